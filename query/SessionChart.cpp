// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionChart.h"

#include "log/SessionCells.h"
#include "query/DateCache.h"
#include "query/ForEachPart.h"
#include "query/ParallelSort.h"
#include "query/SessionStart.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace tekvar {

namespace {

constexpr int64_t kDayMinutes = 1440;
constexpr int64_t kMinuteMs = 60000;
constexpr size_t kPartRows = size_t(1) << 16;
// Up to this many minutes (about 16 years), or 4 a session, the minutes are
// counted in an array (4 bytes a minute: at most 16 bytes a session beyond
// that); a longer range sorts the starts and ends instead (16 bytes a
// session).
constexpr int64_t kDenseMinutes = int64_t(1) << 23;

// Days from 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t DaysFrom1970(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

const int64_t kDayOne = DaysFrom1970(1, 1, 1);

// The first and last minute a session is open in, or false.
struct Span {
    int64_t first, last;
    int64_t day;
};

bool SpanOf(const SessionRows& rows, uint32_t row, DateCache& dates, Span& span)
{
    const int64_t duration = rows.durationMs(row);
    if (duration < 0)
        return false;
    CivilDay day;
    int64_t start = 0;
    if (!dates.read(rows.cell(row, 0), day) || !ReadSessionStart(rows.cell(row, 1), start))
        return false;
    span.day = DayNumber(day);
    const int64_t at = span.day * kDayMinutes * kMinuteMs + start;
    span.first = at / kMinuteMs;
    span.last = (at + std::max<int64_t>(duration - 1, 0)) / kMinuteMs;
    return true;
}

// The bucket lengths in minutes, shortest first; past the list, weeks doubled.
const int64_t kBuckets[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 240, 360, 720, 1440, 2880, 10080};

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t BucketFor(int64_t first, int64_t last, size_t maxPoints)
{
    const auto fits = [&](int64_t b) {
        return FloorDiv(last, b) - FloorDiv(first, b) + 1 <= int64_t(maxPoints);
    };
    for (const int64_t b : kBuckets)
        if (fits(b))
            return b;
    int64_t b = kBuckets[sizeof kBuckets / sizeof kBuckets[0] - 1];
    while (!fits(b))
        b *= 2;
    return b;
}

// Takes the open count minute by minute, as runs of equal counts in order,
// and keeps the peak and each bucket's most.
class Sweep {
public:
    Sweep(SessionChart& chart, int64_t first, int64_t last) : chart_(chart), first_(first)
    {
        const int64_t b = chart.bucketMinutes;
        const int64_t buckets = FloorDiv(last, b) - FloorDiv(first, b) + 1;
        chart.open.resize(size_t(buckets));
        for (int64_t i = 0; i < buckets; ++i)
            chart.open[size_t(i)].minute = (FloorDiv(first, b) + i) * b;
    }
    // Minutes [from, to] have `open` sessions open.
    void run(int64_t from, int64_t to, int64_t open)
    {
        if (open > chart_.peak) {
            chart_.peak = open;
            chart_.peakMinute = from;
        }
        if (open == 0)
            return;
        const int64_t b = chart_.bucketMinutes;
        const int64_t base = FloorDiv(first_, b);
        for (int64_t k = FloorDiv(from, b); k <= FloorDiv(to, b); ++k) {
            ChartPoint& p = chart_.open[size_t(k - base)];
            p.open = std::max(p.open, open);
        }
    }

private:
    SessionChart& chart_;
    int64_t first_;
};

} // namespace

int64_t DayNumber(CivilDay day)
{
    return DaysFrom1970(day.year, day.month, day.day) - kDayOne;
}

CivilDay DayOfNumber(int64_t number)
{
    const int64_t z = number + kDayOne + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilDay day;
    day.day = int(doy - (153 * mp + 2) / 5 + 1);
    day.month = int(mp < 10 ? mp + 3 : mp - 9);
    day.year = int(yoe + era * 400 + (day.month <= 2));
    return day;
}

std::string MinuteText(int64_t minute)
{
    const int64_t ofDay = ((minute % kDayMinutes) + kDayMinutes) % kDayMinutes;
    std::string text = IsoDayText(DayOfNumber(FloorDiv(minute, kDayMinutes)));
    text += ' ';
    text += char('0' + ofDay / 600);
    text += char('0' + ofDay / 60 % 10);
    text += ':';
    text += char('0' + ofDay % 60 / 10);
    text += char('0' + ofDay % 10);
    return text;
}

SessionChart ChartOf(const SessionRows& rows, const std::vector<uint32_t>& order, size_t maxPoints,
                     unsigned threads)
{
    SessionChart chart;
    const size_t n = order.size();
    const unsigned parts = unsigned((n + kPartRows - 1) / kPartRows);
    // First pass: the range, the counts and the starts per day (as runs of
    // one day, which file order keeps few).
    struct Part {
        int64_t first = INT64_MAX, last = INT64_MIN;
        size_t charted = 0, leftOut = 0;
        std::vector<ChartDay> days;
    };
    std::vector<Part> of(parts);
    ForEachPart(parts, threads, [&](unsigned p) {
        Part& part = of[p];
        DateCache dates;
        const size_t end = std::min(n, size_t(p + 1) * kPartRows);
        int64_t runDay = -1;
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            rows.prefetchAhead(order.data(), i, end);
            Span s;
            if (!SpanOf(rows, order[i], dates, s)) {
                ++part.leftOut;
                continue;
            }
            ++part.charted;
            part.first = std::min(part.first, s.first);
            part.last = std::max(part.last, s.last);
            if (s.day != runDay || part.days.empty()) {
                part.days.push_back({DayOfNumber(s.day), 0});
                runDay = s.day;
            }
            ++part.days.back().sessions;
        }
    });
    int64_t first = INT64_MAX, last = INT64_MIN;
    std::vector<ChartDay> runs;
    for (Part& part : of) {
        chart.charted += part.charted;
        chart.leftOut += part.leftOut;
        first = std::min(first, part.first);
        last = std::max(last, part.last);
        runs.insert(runs.end(), part.days.begin(), part.days.end());
        std::vector<ChartDay>().swap(part.days);
    }
    std::stable_sort(runs.begin(), runs.end(), [](const ChartDay& a, const ChartDay& b) { return a.day < b.day; });
    for (const ChartDay& d : runs) {
        if (!chart.days.empty() && chart.days.back().day == d.day)
            chart.days.back().sessions += d.sessions;
        else
            chart.days.push_back(d);
    }
    if (chart.charted == 0)
        return chart;

    chart.bucketMinutes = BucketFor(first, last, std::max<size_t>(maxPoints, 1));
    Sweep sweep(chart, first, last);
    const int64_t range = last - first + 1;
    if (range <= std::max<int64_t>(kDenseMinutes, 4 * int64_t(chart.charted))) {
        // Second pass: +1 at each first minute, -1 after each last, counted
        // by all threads into one array.
        std::unique_ptr<std::atomic<int32_t>[]> change(new std::atomic<int32_t>[size_t(range) + 1]);
        for (int64_t m = 0; m <= range; ++m)
            change[size_t(m)].store(0, std::memory_order_relaxed);
        ForEachPart(parts, threads, [&](unsigned p) {
            DateCache dates;
            const size_t end = std::min(n, size_t(p + 1) * kPartRows);
            for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
                Span s;
                if (!SpanOf(rows, order[i], dates, s))
                    continue;
                change[size_t(s.first - first)].fetch_add(1, std::memory_order_relaxed);
                change[size_t(s.last + 1 - first)].fetch_sub(1, std::memory_order_relaxed);
            }
        });
        int64_t open = 0, runFrom = first, runOpen = -1;
        for (int64_t m = 0; m < range; ++m) {
            open += change[size_t(m)].load(std::memory_order_relaxed);
            if (open != runOpen) {
                if (runOpen >= 0)
                    sweep.run(runFrom, first + m - 1, runOpen);
                runFrom = first + m;
                runOpen = open;
            }
        }
        sweep.run(runFrom, last, runOpen);
        return chart;
    }
    // A range of many years: the starts and ends sorted, each as its minute
    // times two, an end (the minute after the last) before a start. Each
    // part writes its own from where the parts before it end.
    std::vector<size_t> from(parts + 1, 0);
    for (unsigned p = 0; p < parts; ++p)
        from[p + 1] = from[p] + 2 * of[p].charted;
    std::vector<int64_t> events(from[parts]);
    ForEachPart(parts, threads, [&](unsigned p) {
        DateCache dates;
        const size_t end = std::min(n, size_t(p + 1) * kPartRows);
        size_t at = from[p];
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            rows.prefetchAhead(order.data(), i, end);
            Span s;
            if (!SpanOf(rows, order[i], dates, s))
                continue;
            events[at++] = (s.first - first) * 2 + 1;
            events[at++] = (s.last + 1 - first) * 2;
        }
    });
    ParallelSort(events.data(), events.data() + events.size(), std::less<int64_t>(), threads, 2 * kPartRows);
    int64_t open = 0;
    size_t i = 0;
    while (i < events.size()) {
        const int64_t minute = events[i] / 2;
        for (; i < events.size() && events[i] / 2 == minute; ++i)
            open += (events[i] & 1) ? 1 : -1;
        const int64_t next = i < events.size() ? events[i] / 2 : range;
        if (next > minute)
            sweep.run(first + minute, first + next - 1, open);
    }
    return chart;
}

} // namespace tekvar
