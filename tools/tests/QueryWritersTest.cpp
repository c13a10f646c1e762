// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's query writers fed rows directly, shared among any number of
// workers as the listing shares a log: the output is the same for every
// number of writers.
#include "tools/QueryWriters.h"

#include "tests/support/RowFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <random>

namespace tekvar {
namespace {

using test::PiecedRow;
using test::Row;
using test::TextPieces;

// Rows made from a small set of texts, together with the texts themselves, so that a test can work
// out by hand what the writers should keep. Shared feeds the rows to the writers, and the tests
// compare its results with one another or with such a count. The object must stay alive while its
// rows are in use, as the pieced rows all draw on the one longAddress.
struct TestRows {
    std::vector<std::string> dates, starts, addresses;
    std::vector<int64_t> durations;
    // The "10.1" that the filters look for comes after 70,000 other characters, so a match must be
    // found deep inside the text. The comma and quotes at its end call for quoting in CSV.
    TextPieces longAddress{"^lead " + std::string(70000, 'L') + "10.1,\"x\"", 5000};
    std::vector<SessionRowText> rows;

    explicit TestRows(size_t count)
    {
        // A fixed seed gives the same rows on each run, so a failure can be repeated.
        std::mt19937 random(5);
        // Four readable spellings covering three days, then two texts that the tests count as
        // unreadable dates.
        const char* const dateTexts[] = {"22 Dec 2026", "23-Dec-2026", "2026-12-24", "24.12.2026", "bad date", ""};
        const char* const addressTexts[] = {"10.1.0.1", "10.0.0.1", "Unknown. Possibly aborted", "HOST-10.1",
                                            "a,\"b\"", "\xC0\xE4\xF0\xE5\xF1"};
        for (size_t i = 0; i < count; ++i) {
            dates.push_back(dateTexts[random() % 6]);
            starts.push_back("10:00:00");
            addresses.push_back(addressTexts[random() % 6]);
            // About one row in five has no duration (-1). The rest lie below two hours, so the
            // one-hour minimum in Queries falls in the middle of them.
            durations.push_back(random() % 5 == 0 ? -1 : static_cast<int64_t>(random() % 7200000));
        }
        // A second loop, so that all the texts are in place before the first row is made and no
        // growing vector can move a string that a row may refer to.
        for (size_t i = 0; i < count; ++i) {
            const int64_t k = static_cast<int64_t>(i + 1), offset = static_cast<int64_t>(100 * i);
            // Rows 7, 57, 107 and so on take the long address and ignore addresses[i]. Code that
            // counts matches must therefore test for these rows before it looks at addresses.
            if (i % 50 == 7)
                rows.push_back(PiecedRow(dates[i], starts[i], longAddress, 6, durations[i], k, offset));
            else
                rows.push_back(Row(dates[i], starts[i], addresses[i], durations[i], k, offset));
        }
    }
};

struct Result {
    std::string out;
    int64_t dateUnreadable;
};

// The rows cut into `count` runs one after another, each given to its own
// writer, the outputs joined in file order, then the totals.
Result Shared(const SessionQuery& query, const std::vector<SessionRowText>& rows, size_t count)
{
    QueryWriters writers(query, count);
    EXPECT_EQ(writers.writers().size(), count);
    std::vector<std::string> parts(count);
    for (size_t i = 0; i < rows.size(); ++i) {
        // With 1000 rows and 3 writers, rows 0 to 333 go to writer 0, 334 to 666 to writer 1 and
        // the rest to writer 2. The index never falls, so joining the parts by writer restores the
        // file order.
        const size_t w = i * count / rows.size();
        writers.writers()[w]->write(rows[i], parts[w]);
    }
    // The count of unreadable dates is taken only now, after the last write.
    Result r{writers.header(), writers.dateUnreadable()};
    for (const std::string& p : parts)
        r.out += p;
    writers.appendTotals(r.out);
    return r;
}

std::vector<SessionQuery> Queries()
{
    // Each format gives eight queries: no filter, address, address with a first day, the same with
    // a minimum duration, and for each totals key one with the address alone and one with all
    // three filters.
    std::vector<SessionQuery> queries;
    for (const OutputFormat f : {OutputFormat::Tsv, OutputFormat::Csv, OutputFormat::Json}) {
        SessionQuery q;
        q.format = f;
        queries.push_back(q);
        q.filter.address = "10.1";
        queries.push_back(q);
        SessionQuery days = q;
        days.filter.hasSince = true;
        days.filter.since = CivilDay{2026, 12, 23};
        queries.push_back(days);
        days.filter.minDurationMs = 3600000;
        queries.push_back(days);
        for (const TotalsKey key : {TotalsKey::Address, TotalsKey::Day}) {
            SessionQuery t = q;
            t.totals = true;
            t.totalsKey = key;
            queries.push_back(t);
            t.filter = days.filter;
            queries.push_back(t);
        }
    }
    return queries;
}

TEST(QueryWriters, SameOutputForOneTwoAndThreeWriters)
{
    const TestRows rows(1000);
    for (const SessionQuery& q : Queries()) {
        SCOPED_TRACE("format " + std::to_string(int(q.format)) + ", totals " + std::to_string(q.totals)
                     + ", address '" + q.filter.address + "', since " + std::to_string(q.filter.hasSince));
        const Result one = Shared(q, rows.rows, 1);
        // Without this, writers that put out nothing at all would agree with one another and pass.
        EXPECT_FALSE(one.out.empty());
        for (const size_t count : {size_t(2), size_t(3)}) {
            const Result many = Shared(q, rows.rows, count);
            EXPECT_EQ(many.out, one.out) << count << " writers";
            EXPECT_EQ(many.dateUnreadable, one.dateUnreadable) << count << " writers";
        }
        // Writers left without rows (more writers than rows) change nothing.
        const std::vector<SessionRowText> few(rows.rows.begin(), rows.rows.begin() + 2);
        // Two rows over three writers go to writers 0 and 1 (1 * 3 / 2 = 1), which leaves writer 2
        // idle.
        EXPECT_EQ(Shared(q, few, 3).out, Shared(q, few, 1).out);
    }
}

TEST(QueryWriters, FiltersCountsAndTotalsAgreeWithTheRows)
{
    const TestRows rows(1000);
    SessionQuery q;
    q.filter.address = "10.1";
    q.filter.hasUntil = true;
    // The last day is itself included: rows of 23 December are counted as kept below.
    q.filter.until = CivilDay{2026, 12, 23};
    q.format = OutputFormat::Csv;
    // Counted by hand from the rows' texts.
    int64_t kept = 0, unread = 0;
    int64_t seconds = 0;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        // The address is tested before the date, so a row with another address does not count as
        // unreadable even when its date is.
        const bool address = i % 50 == 7 || rows.addresses[i].find("10.1") != std::string::npos;
        if (!address)
            continue;
        const std::string& d = rows.dates[i];
        if (d == "bad date" || d.empty()) {
            ++unread;
        } else if (d == "22 Dec 2026" || d == "23-Dec-2026") {
            ++kept;
            // Each row is cut to whole seconds before it is added: two rows of 1999 ms give 2
            // seconds, not 3. A row without a duration adds nothing but is still kept.
            seconds += rows.durations[i] > 0 ? rows.durations[i] / 1000 : 0;
        }
    }
    // Makes sure the random rows really exercise both outcomes.
    ASSERT_GT(kept, 10);
    ASSERT_GT(unread, 10);
    for (const size_t count : {size_t(1), size_t(2), size_t(3)}) {
        const Result r = Shared(q, rows.rows, count);
        EXPECT_EQ(r.dateUnreadable, unread);
        size_t lines = 0;
        // Stepping by 2 moves past the line end just found. The extra line expected below is the
        // CSV header.
        for (size_t at = 0; (at = r.out.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        // The long address holds a quoted CR-free field, so lines are rows.
        EXPECT_EQ(static_cast<int64_t>(lines), kept + 1) << count << " writers";
    }
    q.totals = true;
    q.totalsKey = TotalsKey::Day;
    q.format = OutputFormat::Json;
    // The reference totals get only rows that pass the filter by hand. Their sum is checked
    // against the seconds counted above before their lines serve as the expected output.
    SessionTotals expected(TotalsKey::Day);
    for (size_t i = 0; i < rows.rows.size(); ++i)
        if ((i % 50 == 7 || rows.addresses[i].find("10.1") != std::string::npos)
            && (rows.dates[i] == "22 Dec 2026" || rows.dates[i] == "23-Dec-2026"))
            expected.add(rows.dates[i], rows.durations[i]);
    int64_t total = 0;
    for (const SessionTotal& t : expected.sorted())
        total += t.totalSeconds;
    EXPECT_EQ(total, seconds);
    std::string lines;
    for (const SessionTotal& t : expected.sorted())
        AppendTotalLine(OutputFormat::Json, TotalsKey::Day, t, lines);
    // Equality with the bare lines also shows that JSON totals come without a header or any
    // session rows.
    EXPECT_EQ(Shared(q, rows.rows, 3).out, lines);
}

// Totals of enough keys that they are sorted and written in many pieces on
// several threads: the pieces are handed on one at a time, in order, and
// together are every line in the order of the totals.
TEST(QueryWriters, TotalsOfManyKeysAreHandedOnPieceByPieceInOrder)
{
    std::mt19937 random(8);
    std::vector<std::string> keys;
    std::vector<int64_t> durations;
    std::map<std::string, std::array<int64_t, 3>> sums;  // sessions, total, longest
    for (int i = 0; i < 300000; ++i) {
        keys.push_back("10." + std::to_string(random() % 120000));
        // The extra 999 ms exposes a total that adds milliseconds first: two sessions of 1999 ms
        // must give 2 seconds, while 3998 ms would give 3.
        durations.push_back(static_cast<int64_t>(random() % 7200) * 1000 + 999);
        auto& sum = sums[keys.back()];
        ++sum[0];
        sum[1] += durations.back() / 1000;
        sum[2] = std::max(sum[2], durations.back() / 1000);
    }
    std::vector<std::pair<std::string, std::array<int64_t, 3>>> order(sums.begin(), sums.end());
    // Largest total first, equal totals by key. Keys are unique in the map, so the order is fully
    // determined.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second[1] != b.second[1] ? a.second[1] > b.second[1] : a.first < b.first;
    });
    std::string expected;
    for (const auto& [key, sum] : order) {
        expected += key + "\t" + std::to_string(sum[0]) + "\t";
        AppendLongClock(sum[1], expected);
        expected += "\t";
        AppendLongClock(sum[2], expected);
        expected += "\n";
    }
    SessionQuery q;
    q.totals = true;
    q.totalsKey = TotalsKey::Address;
    for (const size_t count : {size_t(1), size_t(3), size_t(8)}) {
        QueryWriters writers(q, count);
        std::string ignored;
        // Dealing the rows out in turn spreads the sessions of one key over several writers, so
        // their sums must be merged before sorting.
        for (size_t i = 0; i < keys.size(); ++i)
            writers.writers()[i % count]->write(Row("22 Dec 2026", "10:00:00", keys[i], durations[i]), ignored);
        std::string got;
        std::atomic<int> inside{0};
        int overlapping = 0, pieces = 0;
        writers.writeTotals([&](std::string& piece) {
            // fetch_add returns the value before the addition, so anything but 0 means another
            // call is still inside. The other counters and got are plain variables because they
            // rely on calls coming one at a time.
            if (inside.fetch_add(1) != 0)
                ++overlapping;
            pieces += piece.empty() ? 0 : 1;
            got += piece;
            piece.clear();
            inside.fetch_sub(1);
        });
        EXPECT_EQ(overlapping, 0) << count << " writers";
        EXPECT_GT(pieces, int(count)) << count << " writers";
        // Sizes are compared first and the texts through a bare ==, so that a failure does not
        // print both huge strings.
        ASSERT_EQ(got.size(), expected.size()) << count << " writers";
        EXPECT_TRUE(got == expected) << count << " writers";
    }
}

} // namespace
} // namespace tekvar
