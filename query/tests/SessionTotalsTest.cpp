// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionTotals.h"
#include "query/TableMemory.h"

#include "tests/support/RowFixtures.h"
#include "query/SessionDate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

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

// Totals worked out by key, in the order address totals are shown.
std::vector<Expected> ByAddressOrder(const std::map<std::string, Expected>& sums)
{
    std::vector<Expected> expected;
    for (const auto& entry : sums)
        expected.push_back(entry.second);
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return a.total != b.total ? a.total > b.total : a.key < b.key;
    });
    return expected;
}

// Sessions added, and the totals in the order they are shown.
struct OrderCase {
    const char* what;
    TotalsKey kind;
    std::vector<std::pair<std::string, int64_t>> sessions;  // key, duration in ms (-1: none)
    std::vector<Expected> expected;
};

TEST(SessionTotals, TotalsComeInTheOrderOfTheirKind)
{
    const std::string longer1 = std::string(100, 'z') + "1", longer2 = std::string(100, 'z') + "2";
    const OrderCase cases[] = {
        {"addresses by total descending, then key bytewise",
         TotalsKey::Address,
         {{"10.0.0.2", 60000},
          {"10.0.0.1", 30000},
          {"10.0.0.1", 30999},  // the seconds shown: 30
          {"b", 120000},
          {"B", 120000},  // bytewise: "B" before "b"
          {"Unknown. Possibly aborted", -1},  // no duration: a session of 0:00:00
          {"\xC0", 0},
          {"a", 120000}},
         {{"B", 1, 120, 120},
          {"a", 1, 120, 120},
          {"b", 1, 120, 120},
          {"10.0.0.1", 2, 60, 30},
          {"10.0.0.2", 1, 60, 60},
          {"Unknown. Possibly aborted", 1, 0, 0},
          {"\xC0", 1, 0, 0}}},
        // Keys that agree in their first bytes, or differ only in a trailing
        // NUL, still come in byte order, and keys longer than what a slot
        // holds are told apart by the rest.
        {"equal totals in byte order of whole keys",
         TotalsKey::Address,
         {{"0123456789abcdefB", 5000},
          {"0123456789abcdefA", 5000},
          {"0123456789abcdef", 5000},
          {"abc", 5000},
          {std::string("abc\0", 4), 5000},
          {std::string("abc\0\0", 5), 5000},
          {"0123456789abcdeF", 5000},
          {longer2, 5000},
          {longer1, 5000},
          {"\xFF", 5000},
          {"", 5000},
          {longer1, 1000}},
         {{longer1, 2, 6, 5},
          {"", 1, 5, 5},
          {"0123456789abcdeF", 1, 5, 5},
          {"0123456789abcdef", 1, 5, 5},
          {"0123456789abcdefA", 1, 5, 5},
          {"0123456789abcdefB", 1, 5, 5},
          {"abc", 1, 5, 5},
          {std::string("abc\0", 4), 1, 5, 5},
          {std::string("abc\0\0", 5), 1, 5, 5},
          {longer2, 1, 5, 5},
          {"\xFF", 1, 5, 5}}},
        {"days in calendar order, unread dates last by text",
         TotalsKey::Day,
         {{"01 Jan 2027", 1000},
          {"31 Dec 2026", 1000},
          {"2026-12-31", 1000},
          {"junk", 1000},
          {"", 1000},
          {"29 Feb 2025", 1000},
          {"05.03.2026", 1000},
          {"31 Dec 2026", 1000},
          {"5 mar 2026", 1000}},
         {{"05.03.2026", 1, 1, 1},
          {"5 mar 2026", 1, 1, 1},
          {"2026-12-31", 1, 1, 1},
          {"31 Dec 2026", 2, 2, 1},
          {"01 Jan 2027", 1, 1, 1},
          {"", 1, 1, 1},
          {"29 Feb 2025", 1, 1, 1},
          {"junk", 1, 1, 1}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        SessionTotals t(c.kind);
        for (const auto& [key, ms] : c.sessions)
            t.add(key, ms);
        ExpectTotals(t, c.expected);
    }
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
                  {4442707, "1234:05:07"}, {int64_t(1) << 40, "305419896:36:16"},
                  // Where the hours take a second and a third digit, and
                  // past 32 bits of seconds.
                  {35999, "9:59:59"}, {36000, "10:00:00"}, {359999, "99:59:59"}, {360000, "100:00:00"},
                  {4294967295, "1193046:28:15"}, {4294967296, "1193046:28:16"}, {-5, "0:00:00"}};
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

// A copy of totals that hold many keys (counted, not waiting in batches) is
// a total of its own: counting on into the original, under the keys both
// hold and under new ones, leaves the copy as it was, and the other way round.
TEST(SessionTotals, ACopyOfCountedTotalsKeepsItsOwnSums)
{
    const auto keyOf = [](int i) { return (i % 3 ? "10.0." : "a key longer than a held head ") + std::to_string(i); };
    SessionTotals original(TotalsKey::Address);
    for (int i = 0; i < 40000; ++i)
        original.add(keyOf(i), 1000 * (i % 7));
    ASSERT_EQ(original.size(), 40000u);
    std::vector<Expected> before;
    for (const SessionTotal& s : original.sorted(3))
        before.push_back({std::string(s.key), s.sessions, s.totalSeconds, s.longestSeconds});
    SessionTotals copy = original;
    for (int i = 0; i < 60000; ++i)
        original.add(keyOf(i), 9000);
    copy.add("only in the copy", 1000);
    const auto inShownOrder = [](std::vector<Expected> e) {
        std::sort(e.begin(), e.end(), [](const Expected& a, const Expected& b) {
            return a.total != b.total ? a.total > b.total : a.key < b.key;
        });
        return e;
    };
    before.push_back({"only in the copy", 1, 1, 1});
    ExpectTotals(copy, inShownOrder(before));
    std::vector<Expected> after;
    for (int i = 0; i < 60000; ++i)
        after.push_back(i < 40000 ? Expected{keyOf(i), 2, i % 7 + 9, std::max(i % 7, 9)} : Expected{keyOf(i), 1, 9, 9});
    after = inShownOrder(after);
    ExpectTotals(original, after);
}

// Enough keys that the order is cut into pieces sorted on several threads:
// the order is the same as on one, and is the order the totals promise. From
// a few thousand keys (the order cut into a few pieces) to many more than a
// piece a thread.
TEST(SessionTotals, ManyKeysSortTheSameOnAnyNumberOfThreads)
{
    struct Spread {
        TotalsKey kind;
        int sessions, addresses, years;
        size_t atLeast;
    };
    for (const Spread spread :
         {Spread{TotalsKey::Address, 12000, 3000, 10, 2500}, Spread{TotalsKey::Day, 12000, 3000, 10, 2500},
          Spread{TotalsKey::Address, 200000, 150000, 400, 65536}, Spread{TotalsKey::Day, 200000, 150000, 400, 65536}}) {
        const TotalsKey kind = spread.kind;
        SCOPED_TRACE(std::to_string(spread.addresses) + " addresses, " + std::to_string(spread.years) + " years");
        SessionTotals t(kind);
        std::mt19937 random(99);
        for (int i = 0; i < spread.sessions; ++i) {
            // Few distinct totals, so that most neighbours tie on them.
            const std::string key = kind == TotalsKey::Day
                ? std::to_string(1 + random() % 28) + "." + std::to_string(1 + random() % 12) + "." +
                      std::to_string(1800 + random() % spread.years) + (random() % 4 ? "" : "x")
                : "10." + std::to_string(random() % spread.addresses);
            t.add(key, static_cast<int64_t>(random() % 5) * 1000);
        }
        const std::vector<SessionTotal> one = t.sorted(1);
        ASSERT_GT(one.size(), spread.atLeast);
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
        // Visited in pieces: the pieces one after another are the same order.
        // Told when each piece is done: once, on the thread that visited it,
        // after its last total (more pieces than the order is cut into, too).
        for (const unsigned pieces : {1u, 3u, 60u, 1000u, 1500u}) {
            std::vector<std::vector<SessionTotal>> got(pieces);
            std::vector<int> doneTimes(pieces, 0);
            std::vector<std::thread::id> visitedOn(pieces);
            std::mutex wrong;
            unsigned outside = 0, afterDone = 0, elsewhere = 0;
            const auto visit = [&](unsigned piece, const SessionTotal& total) {
                const std::lock_guard<std::mutex> hold(wrong);
                if (piece >= pieces) {
                    ++outside;
                    return;
                }
                afterDone += doneTimes[piece] > 0 ? 1 : 0;
                if (got[piece].empty())
                    visitedOn[piece] = std::this_thread::get_id();
                else if (visitedOn[piece] != std::this_thread::get_id())
                    ++elsewhere;
                got[piece].push_back(total);
            };
            if (pieces == 60) {
                t.visitSorted(pieces, 7, visit);
            } else {
                t.visitSorted(pieces, 7, visit, [&](unsigned piece) {
                    const std::lock_guard<std::mutex> hold(wrong);
                    if (piece >= pieces) {
                        ++outside;
                        return;
                    }
                    ++doneTimes[piece];
                    if (!got[piece].empty() && visitedOn[piece] != std::this_thread::get_id())
                        ++elsewhere;
                });
                EXPECT_EQ(std::count(doneTimes.begin(), doneTimes.end(), 1), std::ptrdiff_t(pieces))
                    << pieces << " pieces";
            }
            EXPECT_EQ(outside, 0u) << pieces << " pieces";
            EXPECT_EQ(afterDone, 0u) << pieces << " pieces";
            EXPECT_EQ(elsewhere, 0u) << pieces << " pieces";
            size_t i = 0, filled = 0;
            for (const auto& piece : got) {
                filled += piece.empty() ? 0 : 1;
                for (const SessionTotal& total : piece) {
                    ASSERT_LT(i, one.size()) << pieces << " pieces";
                    ASSERT_EQ(total.key, one[i].key) << pieces << " pieces, line " << i;
                    ASSERT_EQ(total.sessions, one[i].sessions);
                    ASSERT_EQ(total.totalSeconds, one[i].totalSeconds);
                    ++i;
                }
            }
            EXPECT_EQ(i, one.size()) << pieces << " pieces";
            // Work for several threads: the order is cut into many pieces.
            EXPECT_GE(filled, std::min(pieces, 2u)) << pieces << " pieces";
        }
    }
}

// Threads adding to one total at once, each through its own feed, give what
// one total over all the sessions gives: short keys, keys longer than a slot
// holds, keys too long to wait in a batch, and rows whose address is read
// back in pieces.
TEST(SharedSessionTotals, FeedsOnManyThreadsAgreeWithOneTotal)
{
    std::mt19937 random(21);
    std::vector<std::pair<std::string, int64_t>> sessions;
    for (int i = 0; i < 60000; ++i) {
        std::string key = "10." + std::to_string(random() % 9000);
        if (random() % 10 == 0)
            key = "0123456789abcdef" + key;  // agree in all that a slot holds
        if (random() % 2000 == 0)
            key = std::string(5000 + random() % 3, 'L');
        sessions.emplace_back(key, static_cast<int64_t>(random() % 7200000) - 1000);
    }
    const std::string date = "22 Dec 2026", start = "10:00:00";
    const TextPieces pieces("^x" + std::string(70000, 'P'), 999);
    for (const TotalsKey kind : {TotalsKey::Address, TotalsKey::Day}) {
        SessionTotals one(kind);
        for (const auto& [key, ms] : sessions)
            one.add(key, ms);
        one.add(PiecedRow(date, start, pieces, 2, 5000));
        std::vector<Expected> expected;
        for (const SessionTotal& s : one.sorted())
            expected.push_back({std::string(s.key), s.sessions, s.totalSeconds, s.longestSeconds});
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            SharedSessionTotals shared(kind);
            std::vector<std::unique_ptr<TotalsFeed>> feeds;
            std::vector<TotalsFeed*> pointers;
            for (unsigned t = 0; t < threads; ++t) {
                feeds.push_back(std::make_unique<TotalsFeed>(shared));
                pointers.push_back(feeds.back().get());
            }
            std::vector<std::thread> workers;
            for (unsigned t = 0; t < threads; ++t)
                workers.emplace_back([&, t] {
                    for (size_t i = t; i < sessions.size(); i += threads)
                        feeds[t]->add(sessions[i].first, sessions[i].second);
                    if (t == threads - 1)
                        feeds[t]->add(PiecedRow(date, start, pieces, 2, 5000));
                });
            for (std::thread& w : workers)
                w.join();
            // One feed settled on its own, the others all at once.
            feeds[0]->settle();
            shared.settle(pointers, threads);
            ExpectTotals(shared.totals(), expected);
        }
    }
}

// Feeds on many threads counting into the same few shares at once: while a
// share is held by one thread, the others go on setting its sessions aside
// (and wait once they hold many), and every session is counted once.
TEST(SharedSessionTotals, FeedsThatFindTheirShareBusyLoseNoSession)
{
    const struct {
        const char* what;
        unsigned threads;
        std::vector<std::string> keys;
        int perThread;
    } cases[] = {
        {"one key on 8 threads", 8, {"10.0.0.1"}, 60000},
        {"two keys on 6 threads", 6, {"10.0.0.1", "10.0.0.2"}, 40000},
        {"a long key and a short one on 4 threads", 4, {std::string(40, 'k'), "k"}, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Session i of a thread lasts i % 100 seconds, under key i % keys.
        std::map<std::string, Expected> sums;
        for (const std::string& key : c.keys)
            sums.emplace(key, Expected{key, 0, 0, 0});
        for (int i = 0; i < c.perThread; ++i) {
            Expected& e = sums.at(c.keys[i % c.keys.size()]);
            e.sessions += c.threads;
            e.total += int64_t(c.threads) * (i % 100);
            e.longest = std::max<int64_t>(e.longest, i % 100);
        }
        const std::vector<Expected> expected = ByAddressOrder(sums);
        SharedSessionTotals shared(TotalsKey::Address);
        std::vector<std::unique_ptr<TotalsFeed>> feeds;
        std::vector<TotalsFeed*> pointers;
        for (unsigned t = 0; t < c.threads; ++t) {
            feeds.push_back(std::make_unique<TotalsFeed>(shared));
            pointers.push_back(feeds.back().get());
        }
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < c.threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < c.perThread; ++i)
                    feeds[t]->add(c.keys[i % c.keys.size()], int64_t(i % 100) * 1000 + 999);
            });
        for (std::thread& w : workers)
            w.join();
        shared.settle(pointers, c.threads);
        ExpectTotals(shared.totals(), expected);
    }
}

// Keys of every length around the bytes a slot holds, of any bytes (NUL and
// bytes from 0x80 up included), each beside keys that differ from it in its
// first byte, its last byte, or one byte more: each is counted under its own
// bytes, whether added to totals or through a feed.
TEST(SharedSessionTotals, KeysOfEveryLengthKeepTheirBytes)
{
    std::vector<std::string> keys;
    for (size_t n = 0; n <= 34; ++n) {
        std::string key;
        for (size_t i = 0; i < n; ++i)
            key += static_cast<char>((i * 37 + n * 11) % 256);
        keys.push_back(key);
        keys.push_back(key + '\0');
        if (n > 0) {
            std::string first = key, last = key;
            first[0] = static_cast<char>(first[0] ^ 0x80);
            last[n - 1] = static_cast<char>(last[n - 1] ^ 0x01);
            keys.push_back(first);
            keys.push_back(last);
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Key i gets i + 1 sessions of one second: shown from the last key back.
    std::vector<Expected> expected;
    for (size_t i = keys.size(); i-- > 0;)
        expected.push_back({keys[i], int64_t(i + 1), int64_t(i + 1), 1});
    SessionTotals one(TotalsKey::Address);
    SharedSessionTotals shared(TotalsKey::Address);
    TotalsFeed feed(shared);
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t k = 0; k <= i; ++k) {
            one.add(keys[i], 1500);
            feed.add(keys[i], 1500);
        }
    }
    feed.settle();
    SCOPED_TRACE("one total");
    ExpectTotals(one, expected);
    SCOPED_TRACE("through a feed");
    ExpectTotals(shared.totals(), expected);
}

// Keys whose hashes agree in their share and in all that a slot holds of
// them (found among many keys by their hashes) meet in one slot and are told
// apart by their bytes alone: counted one by one, through a feed, and merged.
TEST(SessionTotals, KeysThatMeetInOneSlotAreToldApartByTheirBytes)
{
    const auto meeting = [](uint64_t hash) {
        return (hash >> (64 - SessionTotals::kShareBits)) << 32 | (hash & 0xFFFFFFFFu);
    };
    // Of one length and one first word, so that they differ in the bytes
    // after it alone (keys of 16 bytes, all a slot's entry holds).
    const auto keyOf = [](uint32_t i) {
        std::string digits = std::to_string(i);
        return "192.168." + std::string(8 - digits.size(), '0') + digits;
    };
    std::vector<std::pair<uint64_t, uint32_t>> meetings;
    for (uint32_t i = 0; i < 2000000; ++i)
        meetings.emplace_back(meeting(SessionTotals::KeyHash(keyOf(i))), i);
    std::sort(meetings.begin(), meetings.end());
    std::string a, b;
    for (size_t i = 1; i < meetings.size() && a.empty(); ++i) {
        if (meetings[i].first == meetings[i - 1].first) {
            a = keyOf(meetings[i - 1].second);
            b = keyOf(meetings[i].second);
        }
    }
    ASSERT_FALSE(a.empty()) << "no two keys meet in one slot";
    ASSERT_EQ(a.size(), b.size());
    // a: 3 sessions of 4 s, b: 1 of 5 s, in turns, each key seen first once.
    const std::vector<Expected> expected = {{a, 3, 12, 4}, {b, 1, 5, 5}};
    for (const bool bFirst : {false, true}) {
        SCOPED_TRACE(bFirst ? b + " first" : a + " first");
        SessionTotals one(TotalsKey::Address), half(TotalsKey::Address), rest(TotalsKey::Address);
        SharedSessionTotals shared(TotalsKey::Address);
        TotalsFeed feed(shared);
        std::vector<std::pair<std::string, int64_t>> sessions = {{a, 4000}, {a, 4000}, {a, 4000}};
        sessions.insert(bFirst ? sessions.begin() : sessions.begin() + 1, {b, 5000});
        for (size_t i = 0; i < sessions.size(); ++i) {
            one.add(sessions[i].first, sessions[i].second);
            feed.add(sessions[i].first, sessions[i].second);
            (i % 2 ? half : rest).add(sessions[i].first, sessions[i].second);
        }
        feed.settle();
        half.merge(rest);
        ExpectTotals(one, expected);
        ExpectTotals(shared.totals(), expected);
        ExpectTotals(half, expected);
    }
}

// Sums held in 32 bits until they no longer fit, then wide: a total, a
// count of sessions' seconds or a longest session past 2^32 - 1, on short and
// long keys, stay whole when the totals are copied, merged into empty totals
// (their tables taken over) and into totals that hold the same keys.
TEST(SessionTotals, SumsPastThirtyTwoBitsStayWholeThroughCopiesAndMerges)
{
    const int64_t most = int64_t(0xFFFFFFFF);  // seconds
    const std::string longKey = std::string(40, 'k');
    const struct {
        std::string key;
        std::vector<int64_t> seconds;
    } cases[] = {
        {"fits", {most - 1, 1}},
        {"total past", {most, 1}},
        {"longest past", {most + 1}},
        {"far past", {int64_t(1) << 45, int64_t(1) << 45, 7}},
        {longKey, {most, most, most}},
        {longKey + "2", {3, most + 5}},
    };
    std::vector<Expected> once;
    SessionTotals totals(TotalsKey::Address);
    for (const auto& c : cases) {
        Expected e{c.key, 0, 0, 0};
        for (const int64_t s : c.seconds) {
            totals.add(c.key, s * 1000 + 999);
            ++e.sessions;
            e.total += s;
            e.longest = std::max(e.longest, s);
        }
        once.push_back(e);
    }
    const auto shown = [](std::vector<Expected> e, int64_t times) {
        for (Expected& x : e) {
            x.sessions *= times;
            x.total *= times;
        }
        std::sort(e.begin(), e.end(), [](const Expected& a, const Expected& b) {
            return a.total != b.total ? a.total > b.total : a.key < b.key;
        });
        return e;
    };
    SCOPED_TRACE("counted");
    ExpectTotals(totals, shown(once, 1));
    SessionTotals copy = totals;
    // Counted on in the original: the copy keeps its own sums.
    for (const auto& c : cases)
        for (const int64_t s : c.seconds)
            totals.add(c.key, s * 1000);
    SCOPED_TRACE("copied");
    ExpectTotals(copy, shown(once, 1));
    SCOPED_TRACE("counted twice");
    ExpectTotals(totals, shown(once, 2));
    SessionTotals merged(TotalsKey::Address);
    merged.merge(copy);
    SCOPED_TRACE("merged into empty totals");
    ExpectTotals(merged, shown(once, 1));
    merged.merge(totals);
    SCOPED_TRACE("merged into totals of the same keys");
    ExpectTotals(merged, shown(once, 3));
}

// Sessions set aside in batches and sessions counted at once (keys longer
// than a batch takes, sessions longer than a batch's 32-bit seconds) mixed
// in one batch of a share: every one lands under its own key, with its whole
// seconds, whether added to totals or through feeds.
TEST(SharedSessionTotals, SessionsThatCannotWaitInABatchAreCountedWhole)
{
    const int64_t wide = int64_t(0xFFFFFFFF) * 1000;  // the longest session a batch holds, in ms
    const struct {
        std::string key;
        int64_t ms;
    } sessions[] = {
        {"", 1000},
        {std::string(16, 'h'), 2000},
        {std::string(17, 'h'), 3000},
        {std::string(17, 'h') + "x", 4000},
        {std::string(4096, 'w'), 5000},
        {std::string(4097, 'w'), 6000},
        {"10.0.0.1", wide},
        {"10.0.0.1", wide + 1000},
        {std::string(17, 'h'), int64_t(1) << 50},
        {std::string(4097, 'w'), 7000},
        {"10.0.0.1", -1},
        {std::string(4096, 'w'), 8999},
        {"", (int64_t(1) << 40) * 1000},
    };
    // The totals worked out on their own, as the lines show them.
    std::map<std::string, Expected> sums;
    for (const auto& s : sessions) {
        Expected& e = sums.emplace(s.key, Expected{s.key, 0, 0, 0}).first->second;
        const int64_t seconds = s.ms > 0 ? s.ms / 1000 : 0;
        ++e.sessions;
        e.total += seconds;
        e.longest = std::max(e.longest, seconds);
    }
    std::vector<Expected> expected = ByAddressOrder(sums);
    SessionTotals one(TotalsKey::Address);
    SharedSessionTotals shared(TotalsKey::Address);
    TotalsFeed feed(shared);
    // Many times over, so that batches fill and are counted between them.
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& s : sessions) {
            one.add(s.key, s.ms);
            feed.add(s.key, s.ms);
        }
    }
    feed.settle();
    for (Expected& e : expected) {
        e.sessions *= kRounds;
        e.total *= kRounds;
    }
    SCOPED_TRACE("one total");
    ExpectTotals(one, expected);
    SCOPED_TRACE("through a feed");
    ExpectTotals(shared.totals(), expected);
}


// A table's slots take a cache line each: every block the tables get, from
// the heap or mapped, small or large, must start on a cache line.
TEST(TableMemory, EveryBlockStartsOnACacheLine)
{
    for (const size_t bytes : {size_t(1), size_t(48), size_t(64), size_t(1000), size_t(4096), (size_t(2) << 20) - 16,
                               size_t(2) << 20, size_t(3) << 20}) {
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i) {
            void* const block = AllocateTable(bytes);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kTableAlignment, 0u) << bytes << " bytes";
            static_cast<char*>(block)[0] = 1;
            static_cast<char*>(block)[bytes - 1] = 2;
            blocks.push_back(block);
        }
        for (void* const block : blocks)
            FreeTable(block, bytes);
    }
}

// An arena's blocks, carved or of their own, start on a cache line and never
// overlap while they are held. Carved, a small block given back serves the
// next request of its size; a block of its own (any block of an arena that
// does not carve, a large one of one that does) goes back to the system at
// once.
// Carved blocks given back are cut for later requests they are large enough
// for: the smallest that fits (of equal ones, the one given back last), from
// its start on, before any fresh memory is carved.
TEST(TableArena, BlocksGivenBackAreCutForLaterRequests)
{
    struct Taken {
        int from;       // the block given back it comes out of, -1: fresh memory
        size_t offset;  // where in that block
    };
    const struct {
        const char* what;
        std::vector<size_t> givenBack;
        std::vector<size_t> requests;
        std::vector<Taken> expected;
    } cases[] = {
        {"one block, cut front to back",
         {16384},
         {4096, 4096, 8192, 64},
         {{0, 0}, {0, 4096}, {0, 8192}, {-1, 0}}},
        {"the smallest that fits",
         {8192, 32768, 4096},
         {4096, 8192, 16384, 8192, 8192},
         {{2, 0}, {0, 0}, {1, 0}, {1, 16384}, {1, 24576}}},
        {"a block too small stays for a request it fits",
         {1024},
         {4096, 1024},
         {{-1, 0}, {0, 0}}},
        {"of two of a size, the one given back last",
         {4096, 4096},
         {4096, 4096},
         {{1, 0}, {0, 0}}},
        {"sizes rounded to whole cache lines",
         {4096},
         {100, 1, 3968},
         {{0, 0}, {0, 128}, {-1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableArena arena(true);
        std::vector<char*> blocks;
        for (const size_t bytes : c.givenBack)
            blocks.push_back(static_cast<char*>(arena.allocate(bytes)));
        for (size_t i = 0; i < blocks.size(); ++i)
            arena.giveBack(blocks[i], c.givenBack[i]);
        const size_t held = arena.held();
        size_t freshBytes = 0;
        for (size_t r = 0; r < c.requests.size(); ++r) {
            SCOPED_TRACE("request " + std::to_string(r) + " of " + std::to_string(c.requests[r]) + " bytes");
            char* const got = static_cast<char*>(arena.allocate(c.requests[r]));
            const Taken& want = c.expected[r];
            if (want.from >= 0) {
                EXPECT_EQ(got, blocks[static_cast<size_t>(want.from)] + want.offset);
            } else {
                for (size_t i = 0; i < blocks.size(); ++i)
                    EXPECT_FALSE(got >= blocks[i] && got < blocks[i] + c.givenBack[i]) << "out of block " << i;
                freshBytes += c.requests[r];
            }
        }
        // Only the requests nothing given back could take grew the arena.
        if (freshBytes == 0) {
            EXPECT_EQ(arena.held(), held);
        }
    }
}

TEST(TableArena, BlocksAreApartUntilGivenBackAndThenReusedOrFreed)
{
    const size_t carved = TableArena::kCarved;
    const size_t sizes[] = {1, 64, 100, 4096, 16384, carved / 2, carved - 64, carved, carved + 1, 3 * carved};
    for (const bool carve : {true, false}) {
        SCOPED_TRACE(carve ? "carved" : "from the heap");
        TableArena arena(carve);
        std::vector<std::pair<unsigned char*, size_t>> blocks;
        for (int round = 0; round < 3; ++round) {
            for (const size_t bytes : sizes) {
                auto* const block = static_cast<unsigned char*>(arena.allocate(bytes));
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kTableAlignment, 0u) << bytes << " bytes";
                std::memset(block, static_cast<int>(blocks.size() % 251), bytes);
                blocks.emplace_back(block, bytes);
            }
        }
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto [block, bytes] = blocks[i];
            const auto mark = static_cast<unsigned char>(i % 251);
            EXPECT_TRUE(std::all_of(block, block + bytes, [&](unsigned char c) { return c == mark; }))
                << "block " << i << " of " << bytes << " bytes was written over";
        }
        size_t held = arena.held();
        arena.giveBack(blocks[3].first, 4096);
        if (carve) {
            // A carved block given back is the next one of its size.
            EXPECT_EQ(arena.held(), held);
            EXPECT_EQ(arena.allocate(4096), blocks[3].first);
            EXPECT_NE(arena.allocate(4096), blocks[3].first);
        } else {
            EXPECT_EQ(arena.held(), held - 4096);
        }
        // A block of its own leaves the arena.
        held = arena.held();
        arena.giveBack(blocks[9].first, 3 * carved);
        EXPECT_EQ(arena.held(), held - 3 * carved);
    }
}

} // namespace
} // namespace tekvar
