// tekvar-index-load FILE: the lines tekvar-sessions writes, made the way the
// main window reads a log (the whole index first, then each record by it), so
// the benchmark can set the two ways side by side.
#include "SessionListing.h"

#include "FileStream.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tekvar-index-load FILE\n", stderr);
        return 2;
    }
    std::string out;
    const auto flush = [](std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        text.clear();
    };
    try {
        tekvar::ListSessionsByIndex(argv[1], out, flush);
    } catch (const std::exception& e) {
        flush(out);
        std::fprintf(stderr, "tekvar-index-load: %s\n", e.what());
        return 1;
    }
    flush(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
