// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionFilter.h"

#include "tests/support/RowFixtures.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

using test::PiecedRow;
using test::Row;
using test::TextPieces;

// Gives failure messages a word instead of a number. The return after the switch serves a value
// that is none of the three verdicts.
const char* VerdictName(FilterVerdict v)
{
    switch (v) {
    case FilterVerdict::Kept: return "kept";
    case FilterVerdict::LeftOut: return "left out";
    case FilterVerdict::DateUnreadable: return "date unreadable";
    }
    return "?";
}

// Only the address text is set. The other filters stay off, as a default SessionFilter keeps even
// a row with a junk date and no duration.
SessionFilter AddressFilter(const char* text)
{
    SessionFilter f;
    f.address = text;
    return f;
}

// A null bound leaves that side open. The bounds are read with ReadIsoDay, and the EXPECT_TRUE
// makes a mistyped bound fail the test instead of silently filtering by some other day.
SessionFilter DayFilter(const char* since, const char* until)
{
    SessionFilter f;
    if (since) {
        f.hasSince = true;
        EXPECT_TRUE(ReadIsoDay(since, f.since)) << since;
    }
    if (until) {
        f.hasUntil = true;
        EXPECT_TRUE(ReadIsoDay(until, f.until)) << until;
    }
    return f;
}

// A bound of 0 is still a filter: it drops a row without a duration (-1), which a default
// SessionFilter keeps.
SessionFilter DurationFilter(int64_t ms)
{
    SessionFilter f;
    f.minDurationMs = ms;
    return f;
}

// One row, the filter it meets and the verdict expected. A durationMs of -1 stands for a row that
// has no duration.
struct FilterCase {
    const char* what;
    SessionFilter filter;
    std::string date, address;
    int64_t durationMs;
    FilterVerdict verdict;
};

// Every case is judged with the address held whole and, unless it is empty, again with the address
// read in pieces. Both ways must give the same verdict.
TEST(SessionMatcher, EachFilterAtItsBorders)
{
    const FilterVerdict kept = FilterVerdict::Kept, out = FilterVerdict::LeftOut,
                        unread = FilterVerdict::DateUnreadable;
    // Both day bounds are inclusive, and so is the least duration: 3600000 ms passes a bound of
    // 3600000 and 3599999 does not. An unreadable date matters only while a day filter is on.
    const FilterCase cases[] = {
        {"no filter", SessionFilter(), "junk", "x", -1, kept},
        {"address inside", AddressFilter("10.1"), "22 Dec 2026", "192.10.1.5", 1000, kept},
        {"address whole", AddressFilter("10.1.2.3"), "22 Dec 2026", "10.1.2.3", 1000, kept},
        {"address at the start", AddressFilter("10.1"), "22 Dec 2026", "10.10.0.1", 1000, kept},
        {"address at the end", AddressFilter(".7"), "22 Dec 2026", "10.0.0.7", 1000, kept},
        {"address absent", AddressFilter("10.1"), "22 Dec 2026", "10.0.1.1", 1000, out},
        {"address longer than the cell", AddressFilter("10.0.0.10"), "22 Dec 2026", "10.0.0.1", 1000, out},
        {"address in other case", AddressFilter("HOST-a"), "22 Dec 2026", "Host-A.example", 1000, kept},
        {"non-ASCII bytes compared exactly", AddressFilter("\xC0"), "22 Dec 2026", "\xE0", 1000, out},
        {"non-ASCII bytes equal", AddressFilter("\xD0\x94"), "22 Dec 2026", "x\xD0\x94y", 1000, kept},
        {"the unknown address is a text", AddressFilter("possibly"), "22 Dec 2026", "Unknown. Possibly aborted",
         1000, kept},
        {"address with an empty cell", AddressFilter("1"), "22 Dec 2026", "", 1000, out},
        {"since, the day itself", DayFilter("2026-12-22", nullptr), "22 Dec 2026", "a", 0, kept},
        {"since, the day before", DayFilter("2026-12-22", nullptr), "21 Dec 2026", "a", 0, out},
        {"since, a year later", DayFilter("2026-12-22", nullptr), "01.01.2027", "a", 0, kept},
        {"until, the day itself", DayFilter(nullptr, "2026-12-22"), "2026-12-22", "a", 0, kept},
        {"until, the day after", DayFilter(nullptr, "2026-12-22"), "23/12/2026", "a", 0, out},
        {"between, inside", DayFilter("2026-01-01", "2026-12-31"), "15-Jun-2026", "a", 0, kept},
        {"between, one day", DayFilter("2026-06-15", "2026-06-15"), "15 jun 2026", "a", 0, kept},
        {"between, after", DayFilter("2026-01-01", "2026-12-31"), "01 Jan 2027", "a", 0, out},
        {"bounds crossed", DayFilter("2026-12-31", "2026-01-01"), "15 Jun 2026", "a", 0, out},
        {"unreadable date, since", DayFilter("2026-01-01", nullptr), "yesterday", "a", 0, unread},
        {"unreadable date, until", DayFilter(nullptr, "2026-01-01"), "31 Feb 2026", "a", 0, unread},
        {"unreadable date, no date filter", AddressFilter("a"), "yesterday", "a", 0, kept},
        {"unreadable date, another filter fails", [] {
             // Both the date and the address fail here. The verdict must be LeftOut, so
             // DateUnreadable is kept for rows that only the date stands against.
             SessionFilter f = DayFilter("2026-01-01", nullptr);
             f.address = "b";
             return f;
         }(), "yesterday", "a", 0, out},
        {"duration, exactly the bound", DurationFilter(3600000), "22 Dec 2026", "a", 3600000, kept},
        {"duration, a millisecond short", DurationFilter(3600000), "22 Dec 2026", "a", 3599999, out},
        {"duration, longer", DurationFilter(3600000), "22 Dec 2026", "a", 86399000, kept},
        {"duration, none", DurationFilter(0), "22 Dec 2026", "a", -1, out},
        {"duration zero, zero bound", DurationFilter(0), "22 Dec 2026", "a", 0, kept},
        {"all hold", [] {
             // All three filters are on, and the row's 60000 ms lies exactly on the duration
             // bound.
             SessionFilter f = DayFilter("2026-12-01", "2026-12-31");
             f.address = "10.";
             f.minDurationMs = 60000;
             return f;
         }(), "22 Dec 2026", "10.0.0.1", 60000, kept},
        {"all but the duration hold", [] {
             // The same filter as in the case before, with the row one millisecond short at 59999:
             // a single failing filter is enough to drop it.
             SessionFilter f = DayFilter("2026-12-01", "2026-12-31");
             f.address = "10.";
             f.minDurationMs = 60000;
             return f;
         }(), "22 Dec 2026", "10.0.0.1", 59999, out},
    };
    for (const FilterCase& c : cases) {
        const std::string start = "10:00:00";
        SessionMatcher matcher(c.filter);
        const FilterVerdict v = matcher.judge(Row(c.date, start, c.address, c.durationMs));
        EXPECT_EQ(v, c.verdict) << c.what << ": " << VerdictName(v);
        // The same verdict with the address read back in pieces.
        if (!c.address.empty()) {
            // The address starts at offset 4, after "lead", and pieces hold at most 3 bytes. A
            // matcher that read from the start of the text instead of from the offset would see
            // the wrong bytes.
            const TextPieces pieces("lead" + c.address, 3);
            // A new matcher is used, so nothing left from judging the whole address can help this
            // verdict.
            const FilterVerdict p = SessionMatcher(c.filter).judge(PiecedRow(c.date, start, pieces, 4, c.durationMs));
            EXPECT_EQ(p, c.verdict) << c.what << " (in pieces): " << VerdictName(p);
        }
    }
}

// Slides the text through a long address, one byte further each time, so that it meets the piece
// borders in every position. The letter case is swapped to check the case-blind comparison across
// borders too.
TEST(SessionMatcher, FindsTheAddressTextAcrossPiecesOfALongAddress)
{
    const std::string needle = "Needle-Text";
    // The text has 11 bytes. A limit of 1 cuts it after every byte, 11 is exactly its length, and
    // 64 leaves room for it inside one piece.
    for (const size_t limit : {1, 2, 5, 11, 64}) {
        // The text always fits: for a limit of 5 the address has 55 bytes, the last position is
        // 34, and the text ends before byte 45.
        for (size_t at = 0; at < 3 * limit + 20; ++at) {
            std::string address(3 * limit + 40, 'x');
            address.replace(at, needle.size(), "nEEDLE-tEXT");
            const TextPieces pieces("^lead" + address, limit);
            SessionMatcher matcher(AddressFilter(needle.c_str()));
            const std::string date = "22 Dec 2026", start = "10:00:00";
            EXPECT_EQ(matcher.judge(PiecedRow(date, start, pieces, 5, 1000)), FilterVerdict::Kept)
                << "pieces of " << limit << ", text at " << at;
            // One byte of the text changed: no match anywhere.
            std::string broken = address;
            // Index 5 is the last letter of the first word, so the five bytes before it still
            // match. The matcher must give up a partial match that may have begun in an earlier
            // piece.
            broken[at + 5] = '_';
            const TextPieces brokenPieces("^lead" + broken, limit);
            // The matcher that just kept the good address judges the broken one, so a match found
            // in one row must not carry over to the next.
            EXPECT_EQ(matcher.judge(PiecedRow(date, start, brokenPieces, 5, 1000)), FilterVerdict::LeftOut)
                << "pieces of " << limit << ", broken text at " << at;
        }
    }
}

TEST(ContainsCaseBlind, ComparesOnlyAsciiLettersWithoutCase)
{
    // An empty text is found everywhere, even in an empty cell.
    EXPECT_TRUE(ContainsCaseBlind("abc", ""));
    EXPECT_TRUE(ContainsCaseBlind("", ""));
    EXPECT_FALSE(ContainsCaseBlind("", "a"));
    EXPECT_TRUE(ContainsCaseBlind("xxABCxx", "abc"));
    // The match begun at the first 'a' fails at the second, and the search must start again there
    // instead of skipping past it.
    EXPECT_TRUE(ContainsCaseBlind("aab", "ab"));
    EXPECT_FALSE(ContainsCaseBlind("ab", "abc"));
    EXPECT_FALSE(ContainsCaseBlind("[", "{"));  // 0x5B is no capital of 0x7B
    // '@' and '`' lie just below 'A' and 'a' and differ by 0x20, as the letters do. Folding case
    // by that bit alone would make them equal.
    EXPECT_FALSE(ContainsCaseBlind("@", "`"));
    // The ends of the capital range change, while its neighbours and the bytes above 0x7F stay as
    // they are.
    EXPECT_EQ(AsciiLower("AZaz@[`{\xC0\xFF"), "azaz@[`{\xC0\xFF");
}

TEST(ReadClockDuration, ReadsHoursMinutesSeconds)
{
    // Hours may have one digit or several and may pass a day: "100:00:00" is 360,000 seconds, or
    // 360000000 ms.
    const struct {
        const char* text;
        int64_t ms;
    } good[] = {
        {"0:00:00", 0}, {"1:00:00", 3600000}, {"01:00:00", 3600000}, {"0:59:59", 3599000},
        {"23:59:59", 86399000}, {"100:00:00", 360000000}, {"0:00:01", 1000},
    };
    for (const auto& c : good) {
        // Starting at -1 makes "0:00:00" a real check: a reader that returned true without writing
        // the result would fail it.
        int64_t ms = -1;
        ASSERT_TRUE(ReadClockDuration(c.text, ms)) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
    }
    // Minutes and seconds need exactly two digits and must be below 60. Signs, spaces and
    // fractions are refused, and so are hours of ten digits.
    for (const char* text : {"", "1", "1:00", ":00:00", "1:60:00", "1:00:60", "1:0:00", "1:00:0", "1:000:00",
                             "-1:00:00", "1:00:00 ", " 1:00:00", "1h", "a:00:00", "1:00:00.5", "1:00:00:00",
                             "1234567890:00:00", "1.00.00"}) {
        int64_t ms;
        EXPECT_FALSE(ReadClockDuration(text, ms)) << '"' << text << '"';
    }
}

} // namespace
} // namespace tekvar
