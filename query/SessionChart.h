// SPDX-License-Identifier: GPL-3.0-or-later
// The sessions of a view over time: how many started each day, and how many
// were open at once, minute by minute.
//
// A session is open from its start (its date and start time) up to its start
// plus its duration; one that starts before midnight and lasts past it is
// open on the next day too. It counts in every minute in which it is open
// for some time: a session of 10:04:30 to 10:05:00 counts in 10:04 alone, one
// of 10:05:00 to 10:05:00 (no time at all) in 10:05. Sessions whose date,
// start or duration cannot be read are left out of both and counted.
//
// Minutes are numbered from 0001-01-01 00:00 (day number times 1440 plus the
// minute of the day).
#pragma once

#include "query/SessionDate.h"
#include "query/SessionRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tekvar {

struct ChartDay {
    CivilDay day;
    int64_t sessions = 0;  // sessions that started on the day
};

struct ChartPoint {
    int64_t minute = 0;  // the first minute of the point's bucket
    int64_t open = 0;    // the most sessions open in any minute of the bucket
};

struct SessionChart {
    std::vector<ChartDay> days;  // in calendar order, days with a start only
    // The buckets from the one of the first session's start to the one of
    // the last session's end, each bucketMinutes long and starting at a
    // multiple of it; empty when no session is charted.
    std::vector<ChartPoint> open;
    int64_t bucketMinutes = 1;
    int64_t peak = 0;          // the most sessions open in one minute
    int64_t peakMinute = -1;   // the earliest minute with that many (-1: none)
    size_t charted = 0;        // sessions charted
    size_t leftOut = 0;        // sessions without a readable date, start or duration
};

// The chart of the rows `order` names, with at most `maxPoints` points (at
// least 1): buckets of 1, 2, 5, 10, 15 or 30 minutes, of 1, 2, 3, 4, 6 or
// 12 hours, of 1, 2 or 7 days, then of 2, 4, 8, ... weeks, the shortest
// that fits.
SessionChart ChartOf(const SessionRows& rows, const std::vector<uint32_t>& order, size_t maxPoints = 2000,
                     unsigned threads = 1);

// Days since 0001-01-01 (day 0) and back.
int64_t DayNumber(CivilDay day);
CivilDay DayOfNumber(int64_t number);

// "YYYY-MM-DD HH:MM" of a minute number.
std::string MinuteText(int64_t minute);

} // namespace tekvar
