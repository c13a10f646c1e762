// SPDX-License-Identifier: GPL-3.0-or-later
// A whole log file, from its bytes to its rows, as the window and the lister
// read it. The index must mark exactly the '^' bytes and end at the size,
// whatever the scan's block size; each record read by the index must be its
// bytes; the viewer's text must be those bytes up to the first NUL; the lines
// and rows must be those of the plain model; and the lister must write the
// lines the rows say.
#include "tests/fuzz/FuzzSupport.h"
#include "log/RecordIndex.h"
#include "log/RecordReader.h"
#include "tools/SessionListing.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace tekvar;

namespace {

const std::string& LogPath()
{
    // Never destroyed: the exit handler that removes the file still needs it.
    static const std::string& path = *new std::string([] {
        const char* dir = std::getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/tekvar-fuzz-log-XXXXXX";
        int fd = mkstemp(tmpl.data());
        FUZZ_CHECK(fd >= 0);
        close(fd);
        std::atexit([] { unlink(LogPath().c_str()); });
        return tmpl;
    }());
    return path;
}

void WriteLog(const uint8_t* data, size_t size)
{
    // Binary, so that no platform turns LF into CR LF on the way.
    std::FILE* f = std::fopen(LogPath().c_str(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CountInput(size);
    if (size < 2)
        return 0;
    // Two bytes of choices: the display settings and the scan's block size.
    TimeSettings display = fuzz::PickSettings(data[0]);
    const size_t sizes[] = {1, 2, 7, 64, 1023, 1024, 4096, 0};
    const size_t block = sizes[data[1] % 8];
    data += 2;
    size -= 2;
    WriteLog(data, size);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    RecordOffsetList offsets;
    if (block)
        ScanRecordOffsets(LogPath(), offsets, block);
    else
        ScanRecordOffsets(LogPath(), offsets);
    if (size == 0) {
        FUZZ_CHECK(offsets.empty());
        return 0;
    }
    FUZZ_CHECK(!offsets.empty());
    FUZZ_CHECK(offsets.back() == static_cast<int64_t>(size));
    const size_t count = RecordCount(offsets);
    FUZZ_CHECK(count == static_cast<size_t>(std::count(bytes.begin(), bytes.end(), kRecordMark)));
    for (size_t k = 0; k < count; ++k) {
        FUZZ_CHECK(offsets[k] < offsets[k + 1]);
        FUZZ_CHECK(bytes[offsets[k]] == kRecordMark);
    }
    auto recordBytes = [&](size_t k) {
        return bytes.substr(offsets[k], offsets[k + 1] - offsets[k]);
    };

    // The window's load: each record by the index, cut and summarised. The
    // lines the lister would write come from the rows up to the first error.
    FileStream file(LogPath());
    std::string wantListing, wantError;
    {
        RecordLines lines;
        for (size_t k = 0; k < count; ++k) {
            std::string got(size_t(offsets[k + 1] - offsets[k]), '\0');
            got.resize(file.readAt(offsets[k], &got[0], got.size()));
            FUZZ_CHECK(got == recordBytes(k));
            SplitRecord(got.data(), got.size(), lines);
            fuzz::CheckSplit(recordBytes(k), lines);
            fuzz::CheckSummary(lines, display);
            if (wantError.empty()) {
                fuzz::ModelRow row = fuzz::ModelSummary(lines, TimeSettings());
                if (row.error.empty())
                    AppendSessionLine(row.row, wantListing);
                else
                    wantError = row.error;
            }
        }
    }
    // The row pass, on one worker and on three with parts of 128 bytes:
    // the same rows, and a record whose time cannot be read goes on to the
    // end with its message.
    for (size_t workers : {size_t(1), size_t(3)}) {
        std::vector<TsvRowWriter> writers(workers);
        std::vector<RowWriter*> pointers;
        for (auto& w : writers)
            pointers.push_back(&w);
        std::string out, messages;
        const ListingReport report = ListSessionRows(
            LogPath(), pointers,
            ListingOutput{[&](std::string& o) { out += o; o.clear(); }, [&](std::string& m) { messages += m; m.clear(); }},
            workers == 1 ? 0 : 128);
        FUZZ_CHECK(report.records == static_cast<int64_t>(count));
        FUZZ_CHECK(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) == count);
        if (wantError.empty())
            FUZZ_CHECK(out == wantListing && messages.empty());
        else
            FUZZ_CHECK(out.compare(0, wantListing.size(), wantListing) == 0 && report.timeErrors > 0);
    }

    // The viewer reads one record on its own, in any order.
    for (size_t k : {count, count / 2, size_t(0), count + 1}) {
        std::string text = ReadRecordText(file, offsets, k);
        FUZZ_CHECK(text == (k < count ? fuzz::UpToNul(recordBytes(k)) : std::string()));
    }
    return 0;
}
