// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionDate.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

// Each text goes through ReadSessionDate and must give exactly the day beside it. The forms differ
// in separator and in whether the month is a name or a number. Names match in any letter case,
// days and months may have one digit, and spaces around the whole text are allowed.
TEST(ReadSessionDate, ReadsEveryFormTheLogsUse)
{
    const struct {
        const char* text;
        CivilDay day;
    } cases[] = {
        {"22 Dec 2026", {2026, 12, 22}},
        {"22-Dec-2026", {2026, 12, 22}},
        {"22.12.2026", {2026, 12, 22}},
        {"22/12/2026", {2026, 12, 22}},
        {"2026-12-22", {2026, 12, 22}},
        {"01 jan 2026", {2026, 1, 1}},
        {"01-JAN-2026", {2026, 1, 1}},
        {"5 fEb 2026", {2026, 2, 5}},
        {"5.2.2026", {2026, 2, 5}},
        {"2026-2-5", {2026, 2, 5}},
        {"  22 Dec 2026", {2026, 12, 22}},
        {"22 Dec 2026   ", {2026, 12, 22}},
        {" 2026-12-22 ", {2026, 12, 22}},
        // The day against its month and year.
        {"31 Jan 2026", {2026, 1, 31}},
        {"30 Apr 2026", {2026, 4, 30}},
        {"29 Feb 2024", {2024, 2, 29}},
        {"29.02.2000", {2000, 2, 29}},
        {"28 Feb 1900", {1900, 2, 28}},
        {"31 Dec 9999", {9999, 12, 31}},
        {"01 Jan 0001", {1, 1, 1}},
        // Every month's name.
        {"1 Mar 2026", {2026, 3, 1}}, {"1 May 2026", {2026, 5, 1}}, {"1 Jun 2026", {2026, 6, 1}},
        {"1 Jul 2026", {2026, 7, 1}}, {"1 Aug 2026", {2026, 8, 1}}, {"1 Sep 2026", {2026, 9, 1}},
        {"1 Oct 2026", {2026, 10, 1}}, {"1 Nov 2026", {2026, 11, 1}},
    };
    // ASSERT_TRUE ends the test at the first refused text, because day then holds no result worth
    // comparing.
    for (const auto& c : cases) {
        CivilDay day;
        ASSERT_TRUE(ReadSessionDate(c.text, day)) << '"' << c.text << '"';
        EXPECT_EQ(day, c.day) << '"' << c.text << "\" read as " << IsoDayText(day);
    }
}

TEST(ReadSessionDate, RefusesWhatNamesNoDay)
{
    // Most texts are one step away from an accepted form: a day its month lacks, a year of two or
    // five digits, two different separators in one date, or a separator that belongs to another
    // form. Tabs and line ends are refused although spaces around a date are not.
    const char* const cases[] = {
        "", " ", "x", "22 Dec", "Dec 22 2026", "22 December 2026", "22 Dez 2026", "22 De 2026",
        "32 Dec 2026", "00 Dec 2026", "31 Apr 2026", "31.04.2026", "29 Feb 2025", "29 Feb 1900",
        "30.02.2024", "22.13.2026", "22.00.2026", "2026-13-01", "2026-00-10", "2026-02-30", "0000-01-01",
        "22 Dec 26", "22.12.26", "22 Dec 02026", "222 Dec 2026", "22-Dec 2026", "22.12/2026", "22-12-2026",
        "22 12 2026", "2026/12/22", "2026-12-22x", "x2026-12-22", "22 Dec 2026 10:00:00", "2026-012-22",
        "22\tDec\t2026", "\t22 Dec 2026", "22 Dec 2026\r\n", "+1.12.2026", "-1.12.2026", "22..12.2026",
    };
    for (const char* text : cases) {
        CivilDay day;
        EXPECT_FALSE(ReadSessionDate(text, day)) << '"' << text << "\" read as " << IsoDayText(day);
    }
}

// ReadIsoDay is stricter than ReadSessionDate: "2026-2-5" and " 2026-12-22 " are read there, but
// here a missing zero or an outer space is refused.
TEST(ReadIsoDay, TakesOnlyYearMonthDayInFull)
{
    CivilDay day;
    ASSERT_TRUE(ReadIsoDay("2026-12-22", day));
    EXPECT_EQ(day, (CivilDay{2026, 12, 22}));
    ASSERT_TRUE(ReadIsoDay("2024-02-29", day));
    EXPECT_EQ(IsoDayText(day), "2024-02-29");
    for (const char* text : {"2026-2-05", "2026-12-2", " 2026-12-22", "2026-12-22 ", "22 Dec 2026", "22.12.2026",
                             "2025-02-29", "2026-04-31", "2026-12-32", "0000-01-01", "2026_12_22", "", "today"})
        EXPECT_FALSE(ReadIsoDay(text, day)) << '"' << text << '"';
}

TEST(CivilDay, OrdersAsTheCalendar)
{
    // Neighbours are picked so that a smaller part rises as a larger one falls: from 1999-12-31 to
    // 2000-01-01 the month and day drop while the year grows, so comparing days or months first
    // would fail.
    const CivilDay days[] = {{1, 1, 1}, {1999, 12, 31}, {2000, 1, 1}, {2000, 1, 2}, {2000, 2, 1}, {2026, 12, 22}};
    for (size_t i = 0; i + 1 < std::size(days); ++i) {
        EXPECT_LT(days[i], days[i + 1]);
        EXPECT_FALSE(days[i + 1] < days[i]);
        EXPECT_LE(days[i], days[i]);
    }
    // February covers the leap year rule: 2024 divides by 4, 2100 by 100 but not by 400, and 2400
    // by 400.
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2400, 2), 29);
    EXPECT_EQ(DaysInMonth(2026, 11), 30);
    EXPECT_EQ(DaysInMonth(2026, 12), 31);
}

} // namespace
} // namespace tekvar
