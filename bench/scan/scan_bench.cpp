// SPDX-License-Identifier: GPL-3.0-or-later
// The two hand-written parts of a log's read that a library call could seem
// to replace, each against that call, on a log held in memory:
//
//   scan  the one pass over each record (ScanRecordBy: plain, 16 and 32 bytes
//         at a time) that finds its first NUL, its first session-end marker,
//         its first address text and every line feed, against the same facts
//         found by memchr and memmem, one pass each;
//   read  the log read in blocks with pread into a page-aligned buffer (as
//         AlignedBuffer.h gives it) against the same reads 16 bytes off (the
//         alignment an ordinary allocation promises) and one byte off.
//
//   tekvar-scan-bench scan LOG ROUNDS
//   tekvar-scan-bench read LOG ROUNDS BLOCK_BYTES
//
// Prints one line of key=value pairs: the best time of each way over ROUNDS,
// and for scan whether every way found the same facts in every record.
#include "log/AlignedBuffer.h"
#include "log/RecordScan.h"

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

// What a way found in one record, summed over the log so that the ways can
// be compared without keeping every record's facts.
struct Facts {
    size_t records = 0, lineFeeds = 0, cuts = 0, nuls = 0, addresses = 0;
    size_t positions = 0;  // the sum of every cut, NUL and address position
    bool operator==(const Facts& o) const
    {
        return records == o.records && lineFeeds == o.lineFeeds && cuts == o.cuts && nuls == o.nuls
               && addresses == o.addresses && positions == o.positions;
    }
};

constexpr size_t kNone = std::string_view::npos;

size_t Find(std::string_view text, std::string_view what)
{
    const void* at = memmem(text.data(), text.size(), what.data(), what.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : kNone;
}

// The same facts as the one pass, by library calls over the record: the NUL
// and the line feeds by memchr, each marker and the address text by memmem,
// each search stopped where the pass would stop.
void LibraryFacts(std::string_view record, Facts& facts)
{
    const void* z = std::memchr(record.data(), 0, record.size());
    const size_t nul = z ? static_cast<size_t>(static_cast<const char*>(z) - record.data()) : kNone;
    const std::string_view searched = record.substr(0, nul == kNone ? record.size() : nul);
    const size_t cut =
        std::min(Find(searched, tekvar::scan::kCompletedText), Find(searched, tekvar::scan::kAbortedText));
    const std::string_view before = searched.substr(0, cut == kNone ? searched.size() : cut);
    const size_t address = Find(before, tekvar::scan::kAddressText);
    size_t lineFeeds = 0;
    for (const char *p = before.data(), *end = before.data() + before.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p)
        ++lineFeeds;
    ++facts.records;
    facts.lineFeeds += lineFeeds;
    facts.cuts += cut != kNone;
    facts.nuls += nul != kNone && cut == kNone;
    facts.addresses += address != kNone;
    facts.positions +=
        (cut != kNone ? cut : 0) + (nul != kNone && cut == kNone ? nul : 0) + (address != kNone ? address : 0);
}

void PassFacts(tekvar::scan::ScanWay way, std::string_view record, Facts& facts)
{
    size_t lineFeeds = 0;
    const tekvar::scan::RecordScan r =
        tekvar::scan::ScanRecordBy<tekvar::scan::kWantAddress | tekvar::scan::kWantLineFeeds>(
            way, record.data(), record.size(), [&](size_t) { ++lineFeeds; });
    ++facts.records;
    facts.lineFeeds += lineFeeds;
    facts.cuts += r.cut != kNone;
    facts.nuls += r.nul != kNone;
    facts.addresses += r.address != kNone;
    facts.positions +=
        (r.cut != kNone ? r.cut : 0) + (r.nul != kNone ? r.nul : 0) + (r.address != kNone ? r.address : 0);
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

int Scan(const char* path, int rounds)
{
    // Each record with the room the pass may read past its end (it reads
    // whole blocks), as the readers give it.
    const std::string log = ReadWhole(path);
    std::vector<std::string> records;
    for (size_t at = log.find('^'); at != std::string::npos;) {
        const size_t next = log.find('^', at + 1);
        records.push_back(log.substr(at, (next == std::string::npos ? log.size() : next) - at));
        at = next;
    }
    for (std::string& r : records)
        r.reserve(r.size() + 64);
    if (records.empty()) {
        std::fprintf(stderr, "tekvar-scan-bench: no records in %s\n", path);
        return 2;
    }

    struct Way {
        const char* name;
        bool pass;
        tekvar::scan::ScanWay way;
        double best = 1e30;
        Facts facts;
    };
    std::vector<Way> ways = {{"library", false, tekvar::scan::ScanWay::kPlain, 1e30, {}},
                             {"plain", true, tekvar::scan::ScanWay::kPlain, 1e30, {}},
                             {"by16", true, tekvar::scan::ScanWay::kBy16, 1e30, {}},
                             {"by32", true, tekvar::scan::ScanWay::kBy32, 1e30, {}}};
    ways.erase(std::remove_if(ways.begin(), ways.end(),
                              [](const Way& w) { return w.pass && !tekvar::scan::HaveScanWay(w.way); }),
               ways.end());
    for (int round = 0; round < rounds; ++round) {
        for (Way& w : ways) {
            Facts facts;
            const auto t0 = Clock::now();
            for (const std::string& r : records) {
                if (w.pass)
                    PassFacts(w.way, r, facts);
                else
                    LibraryFacts(r, facts);
            }
            w.best = std::min(w.best, SecondsSince(t0));
            w.facts = facts;
        }
    }
    bool same = true;
    for (const Way& w : ways)
        same = same && w.facts == ways.front().facts;
    std::printf("log_bytes=%zu records=%zu line_feeds=%zu same_facts=%s", log.size(), records.size(),
                ways.front().facts.lineFeeds, same ? "yes" : "no");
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
