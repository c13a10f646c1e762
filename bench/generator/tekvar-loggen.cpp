// tekvar-loggen: writes a realistic session log of about a given size.
//
//   tekvar-loggen [--seed N] [--size BYTES] [--open-end] OUT
//
// --open-end leaves the last session open and unterminated.
#include "LogGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Usage()
{
    std::fputs("usage: tekvar-loggen [--seed N] [--size BYTES] [--open-end] OUT\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t seed = 1, size = 1 << 20;
    bool openEnd = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--open-end") == 0)
            openEnd = true;
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else
            return Usage();
    }
    if (!path)
        return Usage();
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return 1;
    }
    const bool written = GenerateLog(out, seed, size, openEnd);
    if (std::fclose(out) != 0 || !written) {
        std::perror(path);
        return 1;
    }
    return 0;
}
