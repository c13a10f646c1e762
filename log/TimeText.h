// SPDX-License-Identifier: GPL-3.0-or-later
// Times of day as texts: reading (StrToTime) and writing (TimeToStr) over an
// explicit set of regional settings, so that every choice can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tekvar {

// A time of day: a day fraction, 0.0 for midnight, 1/86400 for one second.
using TDateTime = double;

struct TimeSettings {
    std::string timeSeparator = ":";
    std::string decimalSeparator = ".";
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    bool leadingZeroHours = false;  // "01:05:09" rather than "1:05:09"
    bool twelveHourClock = false;   // hours 12, 1..11 with a designator
    bool designatorFirst = false;   // "AM 1:05:09" rather than "1:05:09 AM"

    // The settings the log's own times are written in, whatever the reader's
    // locale: ":" and ".", AM/PM, two-digit hours, 24-hour clock.
    static TimeSettings logFormat();
    // The same settings on a 24-hour clock: how a duration is written.
    TimeSettings durationFormat() const;
};

// "'%s' is not a valid time", with the whole rejected text in place of %s.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a time of day; throws EConvertError for anything the grammar refuses.
TDateTime StrToTime(const std::string& text, const TimeSettings& settings);
// The same without an exception: false for a text the grammar refuses.
bool TryStrToTime(const std::string& text, const TimeSettings& settings, TDateTime& time);
// Writes a time of day in the long time format of `settings`, rounded to the
// nearest millisecond (whole days dropped).
std::string TimeToStr(TDateTime time, const TimeSettings& settings);

constexpr int64_t kDayMilliseconds = 86400000;

// A time of the log, as StrToTime reads it under TimeSettings::logFormat(),
// in whole milliseconds: StrToTime gives a number of milliseconds over
// kDayMilliseconds, and that number is what is returned.
int64_t ReadLogTimeMs(std::string_view text);
// The same without an exception: false for a text that cannot be read.
bool TryReadLogTimeMs(std::string_view text, int64_t& ms);

// The duration from start to end (milliseconds of a day); one that ends before
// it starts ran past midnight. The same, rounded to milliseconds, as the day
// fractions end - start, or 23:59:59 + end + 0:00:01 - start.
inline int64_t DurationMs(int64_t start, int64_t end)
{
    return end >= start ? end - start : kDayMilliseconds + end - start;
}

// The longest text WriteClockTime writes.
constexpr size_t kClockTimeRoom = 8;
// Writes what TimeToStr(ms / kDayMilliseconds, TimeSettings()) gives
// ("H:MM:SS") for 0 <= ms < kDayMilliseconds at `out`; returns its end.
char* WriteClockTime(int64_t ms, char* out);

// Appends what TimeToStr(ms / kDayMilliseconds, settings.durationFormat())
// gives for 0 <= ms < kDayMilliseconds: the 24-hour form of the long time
// format, the hour with or without its leading zero, never a designator.
void AppendDurationText(int64_t ms, const TimeSettings& settings, std::string& out);

} // namespace tekvar
