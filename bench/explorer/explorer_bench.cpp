// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-explorer-bench: the explorer's computations over the rows of a log,
// timed in one run.
//
//   tekvar-explorer-bench LOG [THREADS]
//
// Fills a row store from LOG as the main window fills its grid, then times
// the filters (address, a date range, a least duration, all three), a sort by
// each column both ways, the status line, the totals per address and per day
// and the chart, each over all rows. Prints one line of key=value pairs per
// step: its seconds, its ratio to the fill, the rows it gave, and the bytes
// a session it held at most beyond the rows (counted by this program's own
// allocation counter).
#include "tests/support/RowsFromLog.h"
#include "query/SessionChart.h"
#include "query/SessionView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every allocation of the program is counted: the bytes held now and the
// most held since the last reset.
std::atomic<int64_t> g_held{0}, g_peak{0};

void Count(int64_t bytes)
{
    const int64_t now = g_held += bytes;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now))
        ;
}

// The block's size is kept in front of it.
constexpr size_t kFront = alignof(std::max_align_t);

void* Allocate(size_t n)
{
    void* p = std::malloc(n + kFront);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    Count(int64_t(n));
    return static_cast<char*>(p) + kFront;
}

void Free(void* p)
{
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kFront;
    Count(-int64_t(*reinterpret_cast<size_t*>(block)));
    std::free(block);
}

// An over-aligned block: its size and where its allocation starts are kept
// in the two words in front of it.
void* AllocateAligned(size_t n, std::align_val_t alignment)
{
    const size_t a = std::max(size_t(alignment), kFront);
    char* raw = static_cast<char*>(std::malloc(n + a + kFront));
    if (!raw)
        throw std::bad_alloc();
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + kFront + a - 1) / a * a;
    char* user = reinterpret_cast<char*>(at);
    reinterpret_cast<size_t*>(user)[-1] = n;
    reinterpret_cast<char**>(user)[-2] = raw;
    Count(int64_t(n));
    return user;
}

void FreeAligned(void* p)
{
    if (!p)
        return;
    Count(-int64_t(static_cast<size_t*>(p)[-1]));
    std::free(static_cast<char**>(p)[-2]);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

void* operator new(size_t n)
{
    return Allocate(n);
}
void* operator new[](size_t n)
{
    return Allocate(n);
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}
void* operator new(size_t n, std::align_val_t a)
{
    return AllocateAligned(n, a);
}
void* operator new[](size_t n, std::align_val_t a)
{
    return AllocateAligned(n, a);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    FreeAligned(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    FreeAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    FreeAligned(p);
}
// The nothrow forms too (std::stable_sort's buffer comes from them): a
// block from the library's own heap would be freed above without its front.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return operator new(n, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try {
        return AllocateAligned(n, a);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return operator new(n, a, std::nothrow);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeAligned(p);
}

int main(int argc, char** argv)
{
    using namespace tekvar;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tekvar-explorer-bench LOG [THREADS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const unsigned threads = argc == 3 ? unsigned(std::atoi(argv[2])) : std::max(1u, std::thread::hardware_concurrency());

    SessionRows rows;
    auto t0 = std::chrono::steady_clock::now();
    const size_t sessions = FillRowsFromLog(path, rows, threads);
    const double fill = Seconds(t0);
    if (sessions == 0) {
        std::fprintf(stderr, "tekvar-explorer-bench: no sessions in %s\n", path.c_str());
        return 1;
    }
    std::printf("step=fill sessions=%zu s=%.4f ratio=1.000 row_bytes_per_session=%.2f threads=%u\n", sessions, fill,
                double(rows.memoryUsed()) / double(sessions), threads);

    // Runs `step` with the allocation counter reset; prints its line.
    auto timed = [&](const std::string& name, const auto& step) {
        const int64_t before = g_held.load();
        g_peak = before;
        const auto start = std::chrono::steady_clock::now();
        const size_t shown = step();
        const double s = Seconds(start);
        std::printf("step=%s s=%.4f ratio=%.3f rows=%zu peak_bytes_per_session=%.2f\n", name.c_str(), s, s / fill,
                    shown, double(g_peak.load() - before) / double(sessions));
        std::fflush(stdout);
    };

    // The first day with a session and the two after it.
    CivilDay first{9999, 12, 31};
    for (size_t r = 0; r < sessions; r += 997) {
        CivilDay d;
        if (ReadSessionDate(rows.cell(r, 0), d) && d < first)
            first = d;
    }
    SessionFilter address, dates, longer, combined;
    address.address = "192.168.7";
    dates.hasSince = dates.hasUntil = true;
    dates.since = first;
    dates.until = first;
    dates.until.day = std::min(first.day + 2, DaysInMonth(first.year, first.month));
    longer.minDurationMs = 10 * 60 * 1000;
    combined.address = "10.1";
    combined.hasSince = true;
    combined.since = first;
    combined.minDurationMs = 5 * 60 * 1000;
    const std::pair<const char*, SessionFilter*> filters[] = {
        {"filter_address", &address}, {"filter_dates", &dates}, {"filter_min_duration", &longer},
        {"filter_combined", &combined}};
    for (const auto& [name, filter] : filters)
        timed(name, [&] { return FilterRows(rows, *filter, threads).size(); });

    std::vector<uint32_t> order = FilterRows(rows, SessionFilter(), threads);
    const std::pair<const char*, SortKey> keys[] = {{"date", SortKey::Date},
                                                    {"start", SortKey::Start},
                                                    {"address", SortKey::Address},
                                                    {"duration", SortKey::Duration},
                                                    {"file_order", SortKey::FileOrder}};
    for (const auto& [name, key] : keys) {
        for (const bool descending : {false, true}) {
            if (key == SortKey::FileOrder && descending)
                continue;
            timed(std::string("sort_") + name + (descending ? "_down" : "_up"), [&, key = key] {
                SortRows(rows, order, key, descending);
                return order.size();
            });
        }
    }
    timed("status_line", [&] { return StatusLine(SummaryOf(rows, order, threads)).size(); });
    timed("totals_address", [&] { return TotalsOf(rows, order, TotalsKey::Address, threads).sorted(threads).size(); });
    timed("totals_day", [&] { return TotalsOf(rows, order, TotalsKey::Day, threads).sorted(threads).size(); });
    timed("chart", [&] { return ChartOf(rows, order, 2000, threads).open.size(); });
    std::printf("step=order bytes_per_session=%.2f\n", double(order.capacity() * sizeof(uint32_t)) / double(sessions));
    return 0;
}
