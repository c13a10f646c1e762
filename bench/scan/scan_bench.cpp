// SPDX-License-Identifier: GPL-3.0-or-later
// The two hand-written parts of a log's read that a library call could seem
// to replace, each against that call:
//
//   scan  the row pass over the whole log on one worker (RowPass: the plain
//         loop, 16 bytes at a time, and the best way the processor has),
//         whose one loop finds the marks, NULs, line feeds, session-end
//         markers and address texts together and makes every row, against
//         library calls finding the same bytes over the log held in memory:
//         memchr for the marks, the NULs and the line feeds, memmem for each
//         marker and for the address text, a pass each. The library way only
//         counts and reads no file, so its time is the least those passes
//         cost;
//   read  the log read in blocks with pread into a page-aligned buffer (as
//         AlignedBuffer.h gives it) against the same reads 16 bytes off (the
//         alignment an ordinary allocation promises) and one byte off.
//
//   tekvar-scan-bench scan LOG ROUNDS
//   tekvar-scan-bench read LOG ROUNDS BLOCK_BYTES
//
// Prints one line of key=value pairs: the best time of each way over ROUNDS,
// and for scan whether every way of the pass gave a row for every mark.
#include "log/AlignedBuffer.h"
#include "log/FileStream.h"
#include "log/LogFormat.h"
#include "log/RowPass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string ReadWhole(const char* path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

size_t CountByte(std::string_view text, char c)
{
    size_t n = 0;
    for (const char *p = text.data(), *end = text.data() + text.size();
         (p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)))); ++p)
        ++n;
    return n;
}

size_t CountText(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (const char *p = text.data(), *end = text.data() + text.size();
         (p = static_cast<const char*>(memmem(p, static_cast<size_t>(end - p), what.data(), what.size())));
         p += what.size())
        ++n;
    return n;
}

int Scan(const char* path, int rounds)
{
    const std::string log = ReadWhole(path);
    size_t marks = 0;
    double library = 1e30;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        marks = CountByte(log, tekvar::logformat::kRecordMark);
        size_t found = CountByte(log, '\0') + CountByte(log, '\n');
        found += CountText(log, tekvar::logformat::kCompletedText) + CountText(log, tekvar::logformat::kAbortedText);
        found += CountText(log, tekvar::logformat::kAddressText);
        library = std::min(library, SecondsSince(t0));
        if (found == 0)
            std::fprintf(stderr, "tekvar-scan-bench: nothing found in %s\n", path);
    }
    if (marks == 0) {
        std::fprintf(stderr, "tekvar-scan-bench: no records in %s\n", path);
        return 2;
    }

    struct Way {
        const char* name;
        tekvar::PassWay way;
        double best;
        size_t rows;
    };
    Way ways[] = {{"plain", tekvar::PassWay::kPlain, 1e30, 0},
                  {"by16", tekvar::PassWay::kBy16, 1e30, 0},
                  {"best", tekvar::PassWay::kBest, 1e30, 0}};
    for (int round = 0; round < rounds; ++round) {
        for (Way& w : ways) {
            tekvar::SetPassWay(w.way);
            tekvar::FileStream file(path);
            tekvar::RowPass pass(file);
            size_t rows = 0;
            const auto t0 = Clock::now();
            // Part by part, as one worker of the lister goes (each part's
            // marks counted first, so that its rows are numbered).
            int64_t before = 0;
            const auto counted = [&](int64_t n) {
                const int64_t first = before;
                before += n;
                return first;
            };
            const auto sink = [&](const tekvar::SessionRowText&, std::string_view) { ++rows; };
            for (int64_t from = 0;; from += int64_t(tekvar::kPassBlock))
                if (!pass.runMarks(from, from + int64_t(tekvar::kPassBlock), counted, sink))
                    break;
            w.best = std::min(w.best, SecondsSince(t0));
            w.rows = rows;
        }
    }
    tekvar::SetPassWay(tekvar::PassWay::kBest);
    bool same = true;
    for (const Way& w : ways)
        same = same && w.rows == marks;
    std::printf("log_bytes=%zu records=%zu same_rows=%s library_s=%.4f", log.size(), marks, same ? "yes" : "no",
                library);
    for (const Way& w : ways)
        std::printf(" %s_s=%.4f", w.name, w.best);
    std::printf("\n");
    return same ? 0 : 1;
}

int Read(const char* path, int rounds, size_t block)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "tekvar-scan-bench: cannot open %s\n", path);
        return 2;
    }
    tekvar::AlignedBuffer buffer(block + tekvar::kPageSize);
    const int shifts[] = {0, 16, 1};
    double best[3] = {1e30, 1e30, 1e30};
    unsigned long long sum = 0;  // so that no read is left out
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            char* into = buffer.data() + shifts[k];
            const auto t0 = Clock::now();
            for (off_t at = 0; at < st.st_size;) {
                const ssize_t n = ::pread(fd, into, block, at);
                if (n <= 0)
                    break;
                sum += static_cast<unsigned char>(into[n - 1]);
                at += n;
            }
            best[k] = std::min(best[k], SecondsSince(t0));
        }
    }
    ::close(fd);
    std::printf("log_bytes=%lld block_bytes=%zu aligned_s=%.4f off_by_16_s=%.4f off_by_one_s=%.4f check=%llu\n",
                static_cast<long long>(st.st_size), block, best[0], best[1], best[2], sum % 1000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "scan") == 0)
        return Scan(argv[2], std::max(1, std::atoi(argv[3])));
    if (argc == 5 && std::strcmp(argv[1], "read") == 0)
        return Read(argv[2], std::max(1, std::atoi(argv[3])), static_cast<size_t>(std::atoll(argv[4])));
    std::fprintf(stderr, "usage: tekvar-scan-bench scan LOG ROUNDS | read LOG ROUNDS BLOCK_BYTES\n");
    return 2;
}
