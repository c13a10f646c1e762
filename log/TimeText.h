// SPDX-License-Identifier: GPL-3.0-or-later
// Times of day as texts: reading (StrToTime) and writing (TimeToStr) over an
// explicit set of regional settings, so that every choice can be tested.
#pragma once

#include <stdexcept>
#include <string>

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

} // namespace tekvar
