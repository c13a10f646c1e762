// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-loggen: writes a realistic session log of about a given size.
//
//   tekvar-loggen [--seed N] [--size BYTES] [--shape long|short] [--open-end] OUT
//
// --shape picks the sessions' shape: long (the default, about 630 bytes a
// session) or short (about 270). --open-end leaves the last session open and
// unterminated.
#include "bench/generator/LogGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Usage()
{
    std::fputs("usage: tekvar-loggen [--seed N] [--size BYTES] [--shape long|short] [--open-end] OUT\n", stderr);
    return 2;
}

// The shape named `name`, into `shape`; false for no shape.
bool ShapeOf(const char* name, LogShape& shape)
{
    if (std::strcmp(name, "long") == 0)
        shape = LogShape::kLong;
    else if (std::strcmp(name, "short") == 0)
        shape = LogShape::kShort;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t seed = 1, size = 1 << 20;
    bool openEnd = false;
    LogShape shape = LogShape::kLong;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc && ShapeOf(argv[i + 1], shape))
            ++i;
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
    const bool written = GenerateLog(out, seed, size, openEnd, shape);
    if (std::fclose(out) != 0 || !written) {
        std::perror(path);
        return 1;
    }
    return 0;
}
