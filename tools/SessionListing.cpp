#include "SessionListing.h"

#include "FileStream.h"
#include "RecordIndex.h"
#include "RecordReader.h"
#include "RecordSplit.h"
#include "RecordStream.h"

#include <type_traits>

namespace tekvar {

namespace {

constexpr size_t kFlushSize = size_t(1) << 18;

void AppendEscaped(const std::string& field, std::string& out)
{
    for (const char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// The summary of one record's text, its line appended to `out`. `Lines` is
// RecordLines for the main window's way (each line copied out), RecordLineViews
// for the lister's own.
template <class Lines>
class SessionLister {
public:
    SessionLister(std::string& out, const FlushOutput& flush) : out_(out), flush_(flush) {}

    void add(std::string_view record)
    {
        row_.clear();
        if constexpr (std::is_same_v<Lines, RecordLines>) {
            SplitRecord(record.data(), record.size(), lines_);
            SummarizeSession(lines_, display_, row_);
        } else {
            SplitRecordViews(record.data(), record.size(), lines_);
            SummarizeSessionViews(lines_, display_, row_);
        }
        AppendSessionLine(row_, out_);
        if (out_.size() >= kFlushSize)
            flush_(out_);
    }

private:
    std::string& out_;
    const FlushOutput& flush_;
    const TimeSettings display_;  // ":" and H:MM:SS whatever the locale
    Lines lines_;
    SessionRow row_;
};

} // namespace

void AppendSessionLine(const SessionRow& row, std::string& out)
{
    for (int c = 0; c < 4; ++c) {
        if (c)
            out += '\t';
        AppendEscaped(row.cells[c], out);
    }
    out += '\n';
}

void ListSessions(const std::string& path, std::string& out, const FlushOutput& flush)
{
    FileStream file(path);
    // An empty file has no records, whatever a read of it might deliver.
    if (file.size() == 0)
        return;
    RecordStream records(file);
    SessionLister<RecordLineViews> lister(out, flush);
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
    SessionLister<RecordLines> lister(out, flush);
    for (size_t k = 0; k < RecordCount(offsets); ++k)
        lister.add(reader.record(k));
}

} // namespace tekvar
