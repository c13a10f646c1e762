// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-index-load FILE: the lines tekvar-sessions writes, made the way the
// main window loads a log (the whole record index first, then one row pass
// over the records it names, on the calling thread), so the benchmark can set
// the two ways side by side and check that they agree. A record whose time
// cannot be read gives its row without a duration, as in the lister; its
// message is not written.
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "log/RecordIndex.h"
#include "log/RowPass.h"

#include <cstdio>
#include <string>

namespace {

void Flush(std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    text.clear();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tekvar-index-load FILE\n", stderr);
        return 2;
    }
    std::string out;
    try {
        tekvar::RecordOffsetList offsets;
        tekvar::ScanRecordOffsets(argv[1], offsets);
        tekvar::FileStream file(argv[1]);
        tekvar::RowPass pass(file);
        tekvar::TsvRowWriter writer;
        pass.runIndex(offsets, 0, tekvar::RecordCount(offsets),
                      [&](const tekvar::SessionRowText& row, std::string_view) {
                          writer.write(row, out);
                          if (out.size() >= (size_t(1) << 18))
                              Flush(out);
                      });
    } catch (const std::exception& e) {
        Flush(out);
        std::fprintf(stderr, "tekvar-index-load: %s\n", e.what());
        return 1;
    }
    Flush(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
