// SPDX-License-Identifier: GPL-3.0-or-later
// The chart of a view: starts per day, sessions open per minute (edges of
// minutes, midnight, the earliest peak), buckets that keep each minute's
// most, and ranges of many years.
#include "query/SessionChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace tekvar {
namespace {

struct Session {
    std::string date, start;
    int64_t durationMs;
};

void Fill(SessionRows& rows, const std::vector<Session>& sessions)
{
    rows.clearRows(sessions.size());
    for (size_t r = 0; r < sessions.size(); ++r) {
        const Session& s = sessions[r];
        const std::string_view texts[4] = {s.date, s.start, "10.0.0.1", s.durationMs < 0 ? "" : "x"};
        rows.setCells(r, texts, 0xF, s.durationMs);
    }
}

std::vector<uint32_t> AllRows(size_t n)
{
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), uint32_t(0));
    return order;
}

int64_t MinuteOf(int year, int month, int day, int hour, int minute)
{
    return DayNumber(CivilDay{year, month, day}) * 1440 + hour * 60 + minute;
}

int64_t OpenAt(const SessionChart& chart, int64_t minute)
{
    for (const ChartPoint& p : chart.open)
        if (p.minute <= minute && minute < p.minute + chart.bucketMinutes)
            return p.open;
    ADD_FAILURE() << "no point for " << MinuteText(minute);
    return -1;
}

constexpr int64_t kS = 1000;

// A small log by hand.
const std::vector<Session> kSessions = {
    {"22 Dec 2026", "10:00:00", 300 * kS},  // 10:00 to 10:05:00: not in 10:05
    {"22 Dec 2026", "10:05:00", 60 * kS},   // 10:05 alone
    {"22 Dec 2026", "10:04:30", 30 * kS},   // ends at 10:05:00: 10:04 alone
    {"22 Dec 2026", "10:04:59", 2 * kS},    // 10:04 and 10:05
    {"22 Dec 2026", "23:59:00", 120 * kS},  // 23:59 and 00:00 of the next day
    {"23 Dec 2026", "00:00:30", 10 * kS},   // 00:00
    {"23 Dec 2026", "00:00:40", 5 * kS},    // 00:00: as many as 10:04, later
    {"23 Dec 2026", "06:00:00", 0},         // no time at all: its start minute
    {"31.04.2026", "10:00:00", 60 * kS},    // no such day: left out
    {"23 Dec 2026", "bad", 60 * kS},        // start unreadable: left out
    {"23 Dec 2026", "10:00:00", -1},        // no duration: left out
};

} // namespace

TEST(ChartOf, OpenSessionsPerMinuteAtMinuteEdgesAndPastMidnight)
{
    SessionRows rows;
    Fill(rows, kSessions);
    const SessionChart chart = ChartOf(rows, AllRows(kSessions.size()));
    EXPECT_EQ(chart.charted, 8u);
    EXPECT_EQ(chart.leftOut, 3u);
    EXPECT_EQ(chart.bucketMinutes, 1);
    EXPECT_EQ(chart.peak, 3);
    EXPECT_EQ(chart.peakMinute, MinuteOf(2026, 12, 22, 10, 4));  // the earliest of two
    EXPECT_EQ(MinuteText(chart.peakMinute), "2026-12-22 10:04");
    struct At {
        int day, hour, minute;
        int64_t open;
    };
    const At expected[] = {
        {22, 10, 0, 1}, {22, 10, 3, 1}, {22, 10, 4, 3}, {22, 10, 5, 2}, {22, 10, 6, 0},
        {22, 23, 58, 0}, {22, 23, 59, 1}, {23, 0, 0, 3}, {23, 0, 1, 0}, {23, 6, 0, 1},
    };
    for (const At& a : expected)
        EXPECT_EQ(OpenAt(chart, MinuteOf(2026, 12, a.day, a.hour, a.minute)), a.open)
            << a.day << " " << a.hour << ":" << a.minute;
    ASSERT_FALSE(chart.open.empty());
    EXPECT_EQ(chart.open.front().minute, MinuteOf(2026, 12, 22, 10, 0));
    EXPECT_EQ(chart.open.back().minute, MinuteOf(2026, 12, 23, 6, 0));
    for (size_t i = 1; i < chart.open.size(); ++i)
        ASSERT_EQ(chart.open[i].minute, chart.open[i - 1].minute + 1);
    ASSERT_EQ(chart.days.size(), 2u);
    EXPECT_EQ(chart.days[0].day, (CivilDay{2026, 12, 22}));
    EXPECT_EQ(chart.days[0].sessions, 5);
    EXPECT_EQ(chart.days[1].day, (CivilDay{2026, 12, 23}));
    EXPECT_EQ(chart.days[1].sessions, 3);

    // The view's rows only: without the sessions of 10:04 the peak is past
    // midnight.
    std::vector<uint32_t> some = {0, 1, 4, 5, 6, 8};
    const SessionChart part = ChartOf(rows, some);
    EXPECT_EQ(part.peak, 3);
    EXPECT_EQ(part.peakMinute, MinuteOf(2026, 12, 23, 0, 0));
    EXPECT_EQ(part.leftOut, 1u);
}

// Merged into buckets, each point is the most of its minutes, and the
// buckets are the shortest of the list that fit.
TEST(ChartOf, BucketsKeepTheMostOfTheirMinutes)
{
    SessionRows rows;
    Fill(rows, kSessions);
    const SessionChart minutes = ChartOf(rows, AllRows(kSessions.size()));
    struct Case {
        size_t maxPoints;
        int64_t bucket;
    };
    // From 22 Dec 10:00 to 23 Dec 06:00: 1,201 minutes. Buckets start at
    // multiples of their length from 0001-01-01: 22 and 23 Dec 2026 (days
    // 739,971 and 739,972) fall in two buckets of two days, one of a week.
    const Case cases[] = {{2000, 1}, {1201, 1}, {1200, 2}, {300, 5}, {100, 15}, {21, 60}, {20, 120},
                          {11, 120}, {10, 180}, {2, 1440}, {1, 10080}};
    for (const Case& c : cases) {
        const SessionChart chart = ChartOf(rows, AllRows(kSessions.size()), c.maxPoints, 3);
        EXPECT_EQ(chart.bucketMinutes, c.bucket) << c.maxPoints;
        EXPECT_LE(chart.open.size(), c.maxPoints);
        EXPECT_EQ(chart.peak, minutes.peak);
        EXPECT_EQ(chart.peakMinute, minutes.peakMinute);
        for (const ChartPoint& p : chart.open) {
            EXPECT_EQ(p.minute % c.bucket, 0);
            int64_t most = 0;
            for (const ChartPoint& m : minutes.open)
                if (m.minute >= p.minute && m.minute < p.minute + c.bucket)
                    most = std::max(most, m.open);
            EXPECT_EQ(p.open, most) << c.maxPoints << " at " << MinuteText(p.minute);
        }
    }
}

// Sessions thirty years apart: the minutes are too many to count one by one,
// and the sorted starts and ends give the same peaks and buckets as each
// cluster charted alone.
TEST(ChartOf, ARangeOfManyYearsGivesWhatItsClustersGive)
{
    std::vector<Session> early, late;
    for (int i = 0; i < 50; ++i)
        early.push_back({"01 Jan 2000", "10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00",
                         (5 + i % 7) * 60 * kS});
    for (int i = 0; i < 50; ++i)
        late.push_back({"31 Dec 2030", "23:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":30",
                        (20 + i % 3) * 60 * kS});  // past midnight into 2031
    SessionRows rows;
    Fill(rows, early);
    const SessionChart a = ChartOf(rows, AllRows(early.size()));
    Fill(rows, late);
    const SessionChart b = ChartOf(rows, AllRows(late.size()));
    std::vector<Session> both = early;
    both.insert(both.end(), late.begin(), late.end());
    Fill(rows, both);
    const SessionChart all = ChartOf(rows, AllRows(both.size()), 2000, 4);
    ASSERT_GT(a.peak, 0);
    ASSERT_GT(b.peak, a.peak);
    EXPECT_EQ(all.peak, b.peak);
    EXPECT_EQ(all.peakMinute, b.peakMinute);
    EXPECT_EQ(all.charted, 100u);
    EXPECT_LE(all.open.size(), 2000u);
    EXPECT_EQ(all.bucketMinutes, 10080);  // 31 years in weeks
    // The buckets holding each cluster have its peak.
    EXPECT_EQ(OpenAt(all, a.peakMinute), a.peak);
    EXPECT_EQ(OpenAt(all, b.peakMinute), b.peak);
    EXPECT_EQ(OpenAt(all, MinuteOf(2015, 6, 1, 0, 0)), 0);
    ASSERT_EQ(all.days.size(), 2u);
    EXPECT_EQ(all.days[0].sessions, 50);
    EXPECT_EQ(all.days[1].day, (CivilDay{2030, 12, 31}));
    // Equal peaks: the earliest.
    std::vector<Session> twice = early;
    for (Session s : early) {
        s.date = "01 Jan 2040";
        twice.push_back(s);
    }
    Fill(rows, twice);
    const SessionChart tie = ChartOf(rows, AllRows(twice.size()));
    EXPECT_EQ(tie.peak, a.peak);
    EXPECT_EQ(tie.peakMinute, a.peakMinute);
}

TEST(ChartOf, NothingChartedGivesNoPoints)
{
    SessionRows rows;
    Fill(rows, {{"bad", "10:00:00", 1000}});
    const SessionChart chart = ChartOf(rows, AllRows(1));
    EXPECT_TRUE(chart.open.empty());
    EXPECT_TRUE(chart.days.empty());
    EXPECT_EQ(chart.peak, 0);
    EXPECT_EQ(chart.peakMinute, -1);
    EXPECT_EQ(chart.leftOut, 1u);
    EXPECT_TRUE(ChartOf(rows, {}).open.empty());
}

// Every day of the calendar has the number after the day before's.
TEST(DayNumber, CountsEveryDayOfTheCalendarAndBack)
{
    EXPECT_EQ(DayNumber(CivilDay{1, 1, 1}), 0);
    EXPECT_EQ(DayNumber(CivilDay{1970, 1, 1}), 719162);
    int64_t n = 0;
    for (int y = 1; y <= 9999; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d, ++n) {
                const CivilDay day{y, m, d};
                if (DayNumber(day) != n || DayOfNumber(n) != day)
                    FAIL() << IsoDayText(day) << " is not day " << n;
            }
    EXPECT_EQ(MinuteText(0), "0001-01-01 00:00");
    EXPECT_EQ(MinuteText(MinuteOf(2026, 12, 22, 21, 5)), "2026-12-22 21:05");
}

} // namespace tekvar
