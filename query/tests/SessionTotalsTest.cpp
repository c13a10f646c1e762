// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionTotals.h"

#include "tests/support/RowFixtures.h"
#include "query/SessionDate.h"

#include <gtest/gtest.h>

#include <random>

namespace tekvar {
namespace {

using test::PiecedRow;
using test::Row;
using test::TextPieces;

struct Expected {
    std::string key;
    int64_t sessions, total, longest;
};

void ExpectTotals(SessionTotals& totals, const std::vector<Expected>& expected)
{
    const std::vector<SessionTotal> got = totals.sorted();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ", " + expected[i].key);
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_EQ(got[i].sessions, expected[i].sessions);
        EXPECT_EQ(got[i].totalSeconds, expected[i].total);
        EXPECT_EQ(got[i].longestSeconds, expected[i].longest);
    }
}

TEST(SessionTotals, AddressesByTotalDescendingThenKeyBytewise)
{
    SessionTotals t(TotalsKey::Address);
    t.add("10.0.0.2", 60000);
    t.add("10.0.0.1", 30000);
    t.add("10.0.0.1", 30999);  // the seconds shown: 30
    t.add("b", 120000);
    t.add("B", 120000);        // bytewise: "B" before "b"
    t.add("Unknown. Possibly aborted", -1);  // no duration: a session of 0:00:00
    t.add("\xC0", 0);
    t.add("a", 120000);
    ExpectTotals(t, {{"B", 1, 120, 120},
                     {"a", 1, 120, 120},
                     {"b", 1, 120, 120},
                     {"10.0.0.1", 2, 60, 30},
                     {"10.0.0.2", 1, 60, 60},
                     {"Unknown. Possibly aborted", 1, 0, 0},
                     {"\xC0", 1, 0, 0}});
}

// Keys that agree in their first bytes, or differ only in a trailing NUL,
// still come in byte order, and keys longer than what a slot holds are told
// apart by the rest.
TEST(SessionTotals, EqualTotalsInByteOrderOfWholeKeys)
{
    SessionTotals t(TotalsKey::Address);
    const std::string keys[] = {"0123456789abcdefB", "0123456789abcdefA", "0123456789abcdef", "abc",
                                std::string("abc\0", 4), std::string("abc\0\0", 5), "0123456789abcdeF",
                                std::string(100, 'z') + "2", std::string(100, 'z') + "1", "\xFF", ""};
    for (const std::string& k : keys)
        t.add(k, 5000);
    t.add(std::string(100, 'z') + "1", 1000);
    ExpectTotals(t, {{std::string(100, 'z') + "1", 2, 6, 5},
                     {"", 1, 5, 5},
                     {"0123456789abcdeF", 1, 5, 5},
                     {"0123456789abcdef", 1, 5, 5},
                     {"0123456789abcdefA", 1, 5, 5},
                     {"0123456789abcdefB", 1, 5, 5},
                     {"abc", 1, 5, 5},
                     {std::string("abc\0", 4), 1, 5, 5},
                     {std::string("abc\0\0", 5), 1, 5, 5},
                     {std::string(100, 'z') + "2", 1, 5, 5},
                     {"\xFF", 1, 5, 5}});
}

TEST(SessionTotals, DaysInCalendarOrderUnreadDatesLastByText)
{
    SessionTotals t(TotalsKey::Day);
    for (const char* date : {"01 Jan 2027", "31 Dec 2026", "2026-12-31", "junk", "", "29 Feb 2025", "05.03.2026",
                             "31 Dec 2026", "5 mar 2026"})
        t.add(date, 1000);
    ExpectTotals(t, {{"05.03.2026", 1, 1, 1},
                     {"5 mar 2026", 1, 1, 1},
                     {"2026-12-31", 1, 1, 1},
                     {"31 Dec 2026", 2, 2, 1},
                     {"01 Jan 2027", 1, 1, 1},
                     {"", 1, 1, 1},
                     {"29 Feb 2025", 1, 1, 1},
                     {"junk", 1, 1, 1}});
}

TEST(SessionTotals, HoursRunPastADayAndPastFourDigits)
{
    SessionTotals t(TotalsKey::Address);
    const int64_t longest = 86399999;  // 23:59:59.999 shows as 23:59:59
    for (int i = 0; i < 1000; ++i)
        t.add("a", longest);
    ExpectTotals(t, {{"a", 1000, 86399000, 86399}});
    std::string text;
    AppendLongClock(86399000, text);
    EXPECT_EQ(text, "23999:43:20");
    const struct {
        int64_t seconds;
        const char* text;
    } clocks[] = {{0, "0:00:00"}, {59, "0:00:59"}, {3600, "1:00:00"}, {86399, "23:59:59"}, {86400, "24:00:00"},
                  {4442707, "1234:05:07"}, {int64_t(1) << 40, "305419896:36:16"}};
    for (const auto& c : clocks) {
        std::string s;
        AppendLongClock(c.seconds, s);
        EXPECT_EQ(s, c.text) << c.seconds;
    }
}

TEST(SessionTotals, RowsGiveTheirCellTexts)
{
    const std::string date = "22 Dec 2026", start = "10:00:00", held = "10.0.0.1";
    const TextPieces pieces("^x" + held, 3);
    SessionTotals byAddress(TotalsKey::Address), byDay(TotalsKey::Day);
    for (SessionTotals* t : {&byAddress, &byDay}) {
        t->add(Row(date, start, held, 5000));
        t->add(PiecedRow(date, start, pieces, 2, 7000));
    }
    ExpectTotals(byAddress, {{held, 2, 12, 7}});
    ExpectTotals(byDay, {{date, 2, 12, 7}});
}

// Rows shared among any number of totals, merged at the end, give what one
// total over all of them gives.
TEST(SessionTotals, MergedTotalsOfManyWorkersAgreeWithOne)
{
    std::mt19937 random(13);
    std::vector<std::pair<std::string, int64_t>> rows;
    for (int i = 0; i < 20000; ++i)
        rows.emplace_back("k" + std::to_string(random() % 3001) + std::string(random() % 3 * 9, '-'),
                          static_cast<int64_t>(random() % 86400000) - 1000);
    for (const TotalsKey kind : {TotalsKey::Address, TotalsKey::Day}) {
        SessionTotals one(kind);
        for (const auto& [key, ms] : rows)
            one.add(key, ms);
        for (const size_t workers : {1, 2, 3, 8}) {
            std::vector<SessionTotals> parts(workers, SessionTotals(kind));
            for (size_t i = 0; i < rows.size(); ++i)
                parts[i * workers / rows.size()].add(rows[i].first, rows[i].second);
            // Merged one after another, and all at once on several threads.
            std::vector<SessionTotals> copies = parts;
            SessionTotals merged(kind), together(kind);
            for (SessionTotals& p : parts)
                merged.merge(p);
            std::vector<SessionTotals*> pointers;
            for (SessionTotals& c : copies)
                pointers.push_back(&c);
            together.merge(pointers, 4);
            std::vector<Expected> expected;
            for (const SessionTotal& s : one.sorted())
                expected.push_back({std::string(s.key), s.sessions, s.totalSeconds, s.longestSeconds});
            SCOPED_TRACE(std::to_string(workers) + " workers");
            ExpectTotals(merged, expected);
            EXPECT_EQ(parts.back().size(), 0u);
            EXPECT_EQ(copies.back().size(), 0u);
            const std::vector<SessionTotal> byThreads = together.sorted(7);
            ASSERT_EQ(byThreads.size(), expected.size());
            for (size_t i = 0; i < byThreads.size(); ++i) {
                EXPECT_EQ(byThreads[i].key, expected[i].key) << i;
                EXPECT_EQ(byThreads[i].sessions, expected[i].sessions) << i;
                EXPECT_EQ(byThreads[i].totalSeconds, expected[i].total) << i;
                EXPECT_EQ(byThreads[i].longestSeconds, expected[i].longest) << i;
            }
        }
    }
}

// Enough keys that the sorted shares are merged on several threads: the
// order is the same as on one, and is the order the totals promise.
TEST(SessionTotals, ManyKeysSortTheSameOnAnyNumberOfThreads)
{
    for (const TotalsKey kind : {TotalsKey::Address, TotalsKey::Day}) {
        SessionTotals t(kind);
        std::mt19937 random(99);
        for (int i = 0; i < 200000; ++i) {
            // Few distinct totals, so that most neighbours tie on them.
            const std::string key = kind == TotalsKey::Day
                ? std::to_string(1 + random() % 28) + "." + std::to_string(1 + random() % 12) + "." +
                      std::to_string(1800 + random() % 400) + (random() % 4 ? "" : "x")
                : "10." + std::to_string(random() % 150000);
            t.add(key, static_cast<int64_t>(random() % 5) * 1000);
        }
        const std::vector<SessionTotal> one = t.sorted(1);
        ASSERT_GT(one.size(), 65536u);
        for (size_t i = 1; i < one.size(); ++i) {
            const SessionTotal &a = one[i - 1], &b = one[i];
            if (kind == TotalsKey::Address) {
                ASSERT_TRUE(a.totalSeconds > b.totalSeconds || (a.totalSeconds == b.totalSeconds && a.key < b.key))
                    << i;
            } else {
                CivilDay da, db;
                const bool ra = ReadSessionDate(a.key, da), rb = ReadSessionDate(b.key, db);
                ASSERT_TRUE((ra && !rb) || (ra && rb && (da < db || (da == db && a.key < b.key)))
                            || (!ra && !rb && a.key < b.key))
                    << i << ": " << a.key << " before " << b.key;
            }
        }
        for (const unsigned threads : {2u, 7u, 64u}) {
            const std::vector<SessionTotal> many = t.sorted(threads);
            ASSERT_EQ(many.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i) {
                ASSERT_EQ(many[i].key, one[i].key) << threads << " threads, line " << i;
                ASSERT_EQ(many[i].sessions, one[i].sessions);
                ASSERT_EQ(many[i].totalSeconds, one[i].totalSeconds);
                ASSERT_EQ(many[i].longestSeconds, one[i].longestSeconds);
            }
        }
    }
}

} // namespace
} // namespace tekvar
