// tekvar-index-load [--copies] FILE: the lines tekvar-sessions writes, made the
// way the main window reads a log (the whole index first, then each record by
// it), so the benchmark can set the two ways side by side. With --copies each
// record's lines are copied out into RecordLines (SplitRecord) and summarized
// from those, as the window's grid load does; without, they stay views into
// the record text (ListSessionsByIndex).
#include "SessionListing.h"

#include "FileStream.h"
#include "RecordIndex.h"
#include "RecordReader.h"
#include "RecordSplit.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void ListByCopies(const std::string& path, std::string& out, const tekvar::FlushOutput& flush)
{
    using namespace tekvar;
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    FileStream file(path);
    RecordReader reader(file, offsets);
    RecordLines lines;
    SessionRow row;
    const TimeSettings display;
    for (size_t k = 0; k < RecordCount(offsets); ++k) {
        const std::string_view text = reader.record(k);
        SplitRecord(text.data(), text.size(), lines);
        row.clear();
        SummarizeSession(lines, display, row);
        AppendSessionLine(row, out);
        if (out.size() >= (size_t(1) << 18))
            flush(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool copies = argc == 3 && std::strcmp(argv[1], "--copies") == 0;
    if (argc != 2 && !copies) {
        std::fputs("usage: tekvar-index-load [--copies] FILE\n", stderr);
        return 2;
    }
    std::string out;
    const auto flush = [](std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        text.clear();
    };
    try {
        if (copies)
            ListByCopies(argv[2], out, flush);
        else
            tekvar::ListSessionsByIndex(argv[1], out, flush);
    } catch (const std::exception& e) {
        flush(out);
        std::fprintf(stderr, "tekvar-index-load: %s\n", e.what());
        return 1;
    }
    flush(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
