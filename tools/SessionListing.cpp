#include "SessionListing.h"

#include "FileStream.h"
#include "RecordIndex.h"
#include "RecordReader.h"
#include "RecordSplit.h"
#include "RecordStream.h"

namespace tekvar {

namespace {

constexpr size_t kFlushSize = size_t(1) << 18;

// Writes `field` escaped at `out` and returns the end of what it wrote (at
// most twice the field's length).
char* WriteEscaped(const std::string& field, char* out)
{
    for (const char c : field) {
        // Only backslash, TAB, LF and CR are escaped; every byte above the
        // backslash passes at the first test.
        if (static_cast<unsigned char>(c) > '\\' || (c != '\\' && c != '\t' && c != '\n' && c != '\r')) {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        *out++ = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
    }
    return out;
}

// The summary of one record's text, its line appended to `out`. The main
// window's way cuts each record into RecordLines first; the lister's own takes
// the row straight from the record text.
class SessionLister {
public:
    SessionLister(std::string& out, const FlushOutput& flush, bool byLines)
        : out_(out), flush_(flush), byLines_(byLines)
    {
    }

    void add(std::string_view record)
    {
        row_.clear();
        if (byLines_) {
            SplitRecord(record.data(), record.size(), lines_);
            SummarizeSession(lines_, display_, row_);
        } else {
            SummarizeRecord(record.data(), record.size(), display_, row_);
        }
        AppendSessionLine(row_, out_);
        if (out_.size() >= kFlushSize)
            flush_(out_);
    }

private:
    std::string& out_;
    const FlushOutput& flush_;
    const bool byLines_;
    const TimeSettings display_;  // ":" and H:MM:SS whatever the locale
    RecordLines lines_;
    SessionRow row_;
};

} // namespace

void AppendSessionLine(const SessionRow& row, std::string& out)
{
    size_t room = 4;  // three TABs and the LF
    for (const std::string& cell : row.cells)
        room += 2 * cell.size();
    const size_t old = out.size();
    out.resize(old + room);
    char* p = &out[old];
    for (int c = 0; c < 4; ++c) {
        p = WriteEscaped(row.cells[c], p);
        *p++ = c < 3 ? '\t' : '\n';
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

void ListSessions(const std::string& path, std::string& out, const FlushOutput& flush)
{
    FileStream file(path);
    // An empty file has no records, whatever a read of it might deliver.
    if (file.size() == 0)
        return;
    RecordStream records(file);
    SessionLister lister(out, flush, false);
    std::string_view record;
    while (records.next(record))
        lister.add(record);
}

void ListSessionsByIndex(const std::string& path, std::string& out, const FlushOutput& flush)
{
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    FileStream file(path);
    RecordReader reader(file, offsets);
    SessionLister lister(out, flush, true);
    for (size_t k = 0; k < RecordCount(offsets); ++k)
        lister.add(reader.record(k));
}

} // namespace tekvar
