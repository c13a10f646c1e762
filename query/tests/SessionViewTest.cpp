// SPDX-License-Identifier: GPL-3.0-or-later
// Views over stored rows: sorting by each column (unreadable rows last, ties
// in file order, both ways), the status line, the summary and totals of the
// shown rows, and the start as a time of day.
#include "query/SessionStart.h"
#include "query/SessionView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tekvar {
namespace {

struct Cells {
    std::string date, start, address;
    int64_t durationMs;
};

void Fill(SessionRows& rows, const std::vector<Cells>& cells)
{
    rows.clearRows(cells.size());
    for (size_t r = 0; r < cells.size(); ++r) {
        const Cells& c = cells[r];
        const std::string shown = c.durationMs < 0 ? "" : std::to_string(c.durationMs);
        const std::string_view texts[4] = {c.date, c.start, c.address, shown};
        rows.setCells(r, texts, 0xF, c.durationMs);
    }
}

std::vector<uint32_t> AllRows(size_t n)
{
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), uint32_t(0));
    return order;
}

// The order SortRows must give, the plain way: readable rows by key (reversed
// when descending), then the unreadable ones, each group in file order.
std::vector<uint32_t> PlainOrder(const SessionRows& rows, std::vector<uint32_t> order, SortKey key, bool descending)
{
    struct Key {
        bool readable;
        int64_t number;
        std::string text;
    };
    auto keyOf = [&](uint32_t r) {
        Key k{true, 0, {}};
        switch (key) {
        case SortKey::Date: {
            CivilDay day;
            k.readable = ReadSessionDate(rows.cell(r, 0), day);
            k.number = day.key();
            break;
        }
        case SortKey::Start: k.readable = ReadSessionStart(rows.cell(r, 1), k.number); break;
        case SortKey::Duration:
            k.number = rows.durationMs(r);
            k.readable = k.number >= 0;
            break;
        case SortKey::Address: k.text = std::string(rows.cell(r, 2)); break;
        case SortKey::FileOrder: k.number = r; break;
        }
        return k;
    };
    std::vector<Key> keys;
    for (uint32_t r = 0; r < rows.size(); ++r)
        keys.push_back(keyOf(r));
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        if (x.readable != y.readable)
            return x.readable;
        if (!x.readable)
            return false;
        if (x.number != y.number)
            return descending ? x.number > y.number : x.number < y.number;
        return descending ? x.text > y.text : x.text < y.text;
    });
    return order;
}

const SortKey kKeys[] = {SortKey::Date, SortKey::Start, SortKey::Address, SortKey::Duration};

std::string KeyName(SortKey key)
{
    switch (key) {
    case SortKey::FileOrder: return "file order";
    case SortKey::Date: return "date";
    case SortKey::Start: return "start";
    case SortKey::Address: return "address";
    case SortKey::Duration: return "duration";
    }
    return "?";
}

} // namespace

// A small log by hand: dates in several forms and one that names no day,
// starts with one unreadable, a session without a duration, addresses that
// agree in their first 7 bytes and more, and ties.
TEST(SortRows, EachColumnBothWaysUnreadableLastTiesInFileOrder)
{
    SessionRows rows;
    Fill(rows, {
                   {"22 Dec 2026", "10:00:00", "10.20.1.70", 60000},     // 0
                   {"2026-12-21", "09:00:00", "10.20.1.7", 120000},      // 1
                   {"31.04.2026", "11:00:00", "10.20.1.7", 60000},       // 2 no such day
                   {"22-Dec-2026", "xx:00:00", "10.20.1.700", -1},       // 3 bad start, no duration
                   {"01/01/2027", "10:00:00", "10.20.1.", 30000},        // 4
                   {"22.12.2026", "08:00:00", "10.20.1.7\t", 120000},    // 5
                   {"", "23:59:59", "", 0},                              // 6
               });
    struct Case {
        SortKey key;
        bool descending;
        std::vector<uint32_t> order;
    };
    const std::vector<Case> cases = {
        {SortKey::Date, false, {1, 0, 3, 5, 4, 2, 6}},
        {SortKey::Date, true, {4, 0, 3, 5, 1, 2, 6}},
        {SortKey::Start, false, {5, 1, 0, 4, 2, 6, 3}},
        {SortKey::Start, true, {6, 2, 0, 4, 1, 5, 3}},
        {SortKey::Address, false, {6, 4, 1, 2, 5, 0, 3}},
        {SortKey::Address, true, {3, 0, 5, 1, 2, 4, 6}},
        {SortKey::Duration, false, {6, 4, 0, 2, 1, 5, 3}},
        {SortKey::Duration, true, {1, 5, 0, 2, 4, 6, 3}},
        {SortKey::FileOrder, false, {0, 1, 2, 3, 4, 5, 6}},
        {SortKey::FileOrder, true, {6, 5, 4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> order = {6, 2, 4, 0, 3, 1, 5};  // any order before
        SortRows(rows, order, c.key, c.descending);
        EXPECT_EQ(order, c.order) << KeyName(c.key) << (c.descending ? " descending" : " ascending");
        EXPECT_EQ(PlainOrder(rows, AllRows(7), c.key, c.descending), c.order) << "the plain order of the test";
    }
}

// Many rows, so that the keys are sorted in halves on several threads and
// the addresses that tie in their first bytes in runs of many rows: the same
// order as the plain way, for every column both ways, on all rows and on a
// filtered subset in an order of its own; file order back.
TEST(SortRows, ManyRowsSortedOnSeveralThreadsGiveThePlainOrder)
{
    std::mt19937 random(7);
    const char* months[] = {"Jan", "Feb", "Mar", "Xyz"};
    std::vector<Cells> cells;
    constexpr size_t kRows = 150000;
    for (size_t r = 0; r < kRows; ++r) {
        const unsigned v = unsigned(random());
        char start[16];
        std::snprintf(start, sizeof start, "%02u:%02u:%02u", v % 25, (v >> 5) % 60, (v >> 11) % 60);
        const std::string day = std::to_string(1 + (v >> 17) % 28);
        std::string address = "10.200.100." + std::to_string((v >> 3) % 300);
        if (v % 7 == 0)
            address += "." + std::string((v >> 9) % 12, 'a');  // long common prefixes
        cells.push_back({day + " " + months[(v >> 22) % 4] + " 2026", start, address,
                         (v >> 24) % 9 == 0 ? -1 : int64_t((v >> 13) % 5000) * 1000 + (v % 3 == 0 ? 999 : 0)});
    }
    SessionRows rows;
    Fill(rows, cells);
    std::vector<uint32_t> subset;
    for (uint32_t r = 0; r < kRows; ++r)
        if (random() % 3 != 0)
            subset.push_back(r);
    std::shuffle(subset.begin(), subset.end(), random);
    for (const SortKey key : kKeys) {
        for (const bool descending : {false, true}) {
            std::vector<uint32_t> order = AllRows(kRows);
            std::vector<int> told;
            SortRows(rows, order, key, descending, [&](int percent) { told.push_back(percent); });
            EXPECT_EQ(order, PlainOrder(rows, AllRows(kRows), key, descending))
                << KeyName(key) << (descending ? " descending" : " ascending");
            ASSERT_FALSE(told.empty());
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            EXPECT_EQ(told.back(), 100);
            std::vector<uint32_t> some = subset;
            SortRows(rows, some, key, descending);
            std::vector<uint32_t> inFileOrder = subset;
            std::sort(inFileOrder.begin(), inFileOrder.end());
            EXPECT_EQ(some, PlainOrder(rows, inFileOrder, key, descending))
                << "subset " << KeyName(key) << (descending ? " descending" : " ascending");
            SortRows(rows, some, SortKey::FileOrder, false);
            EXPECT_EQ(some, inFileOrder);
        }
    }
}

TEST(StatusLine, CountsAndHoursGroupedByThousands)
{
    struct Case {
        ShownSummary summary;
        const char* line;
    };
    const Case cases[] = {
        {{12345, 804112, 1234 * 3600 + 56 * 60 + 7, 23 * 3600 + 59 * 60 + 59},
         "12,345 of 804,112 sessions \xC2\xB7 total 1,234:56:07 \xC2\xB7 longest 23:59:59"},
        {{0, 0, 0, 0}, "0 of 0 sessions \xC2\xB7 total 0:00:00 \xC2\xB7 longest 0:00:00"},
        {{1, 1, 59, 59}, "1 of 1 session \xC2\xB7 total 0:00:59 \xC2\xB7 longest 0:00:59"},
        {{0, 1, 0, 0}, "0 of 1 session \xC2\xB7 total 0:00:00 \xC2\xB7 longest 0:00:00"},
        {{1, 2, 3600, 3600}, "1 of 2 sessions \xC2\xB7 total 1:00:00 \xC2\xB7 longest 1:00:00"},
        {{999, 1000, 999 * 3600 + 60, 36000}, "999 of 1,000 sessions \xC2\xB7 total 999:01:00 \xC2\xB7 longest 10:00:00"},
        {{5000000, 5000000, int64_t(1234567) * 3600 + 1, 86399},
         "5,000,000 of 5,000,000 sessions \xC2\xB7 total 1,234,567:00:01 \xC2\xB7 longest 23:59:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLine(c.summary), c.line);
}

// Each shown row adds the whole seconds it shows (1999 ms shows 0:00:01), a
// row without a duration 0; the rows left out of the view add nothing. The
// totals of the same rows agree.
TEST(SummaryOf, AddsTheWholeSecondsOfTheShownRowsOnly)
{
    SessionRows rows;
    std::vector<Cells> cells = {
        {"22 Dec 2026", "10:00:00", "a", 1999},  {"22 Dec 2026", "10:00:00", "b", 60000},
        {"22 Dec 2026", "10:00:00", "a", -1},    {"23 Dec 2026", "10:00:00", "a", 0},
        {"23 Dec 2026", "10:00:00", "c", 7200000},  // left out of the view
    };
    // Enough rows that the summary runs in parts on several threads.
    for (int i = 0; i < 200000; ++i)
        cells.push_back({"24 Dec 2026", "10:00:00", "d", 1000});
    Fill(rows, cells);
    std::vector<uint32_t> order = AllRows(cells.size());
    order.erase(order.begin() + 4);
    for (const unsigned threads : {1u, 4u}) {
        const ShownSummary s = SummaryOf(rows, order, threads);
        EXPECT_EQ(s.shown, cells.size() - 1);
        EXPECT_EQ(s.all, cells.size());
        EXPECT_EQ(s.totalSeconds, 1 + 60 + 200000);
        EXPECT_EQ(s.longestSeconds, 60);
        SessionTotals totals = TotalsOf(rows, order, TotalsKey::Address, threads);
        int64_t sum = 0, longest = 0, sessions = 0;
        for (const SessionTotal& t : totals.sorted()) {
            sum += t.totalSeconds;
            longest = std::max(longest, t.longestSeconds);
            sessions += t.sessions;
        }
        EXPECT_EQ(sum, s.totalSeconds);
        EXPECT_EQ(longest, s.longestSeconds);
        EXPECT_EQ(sessions, int64_t(s.shown));
    }
}

// Any thread may take any part: the filter and the totals keep their state
// a thread, so with many more parts than threads they still agree with one
// thread (a thread's state shared by two threads lost counts and freed a
// batch another thread was reading).
TEST(TotalsOf, ManyMorePartsThanThreadsAgreeWithOneThread)
{
    SessionRows rows;
    std::vector<Cells> cells;
    const size_t n = size_t(24) << 16;  // 24 parts of the views' size
    cells.reserve(n);
    for (size_t i = 0; i < n; ++i)
        cells.push_back({"24 Dec 2026", "10:00:00", "10." + std::to_string(i % 50021) + ".1",
                         int64_t(i % 7200) * 1000});
    Fill(rows, cells);
    const std::vector<uint32_t> order = AllRows(n);
    SessionTotals one = TotalsOf(rows, order, TotalsKey::Address, 1);
    const std::vector<SessionTotal> expected = one.sorted();
    SessionFilter filter;
    filter.address = "10.7";
    size_t unreadable = 0;
    const std::vector<uint32_t> kept = FilterRows(rows, filter, 1, &unreadable);
    for (int round = 0; round < 3; ++round) {
        SessionTotals many = TotalsOf(rows, order, TotalsKey::Address, 3);
        const std::vector<SessionTotal> got = many.sorted();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].key, expected[i].key) << i;
            ASSERT_EQ(got[i].sessions, expected[i].sessions) << got[i].key;
            ASSERT_EQ(got[i].totalSeconds, expected[i].totalSeconds) << got[i].key;
        }
        EXPECT_EQ(FilterRows(rows, filter, 3, &unreadable), kept);
    }
}

TEST(ReadSessionStart, TheLogsTimesOfDay)
{
    struct Case {
        const char* text;
        bool ok;
        int64_t ms;
    };
    const Case cases[] = {
        {"10:00:00", true, 36000000}, {"00:00:00", true, 0},   {"23:59:59", true, 86399000},
        {"08:05:07", true, 29107000}, {"", false, 0},          {"xx:00:00", false, 0},
        {"10:61:00", false, 0},       {"10:00:00 garbage", false, 0},
    };
    for (const Case& c : cases) {
        int64_t ms = -5;
        EXPECT_EQ(ReadSessionStart(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

} // namespace tekvar
