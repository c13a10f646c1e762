// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing times of day.
#include "log/TimeText.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tekvar {

// Turns time-of-day texts into day fractions or milliseconds and back, under settings the caller
// passes. Reading tries the fixed eight-character clock form first, then a scanner that walks the
// text once, token by token, and checks the ranges at the end. Both ways divide whole milliseconds
// by the length of a day, so multiplying back and rounding recovers the same count. Writing also
// starts from whole milliseconds and splits them into fields. An empty separator or designator is
// replaced by a default wherever it is needed.
TimeSettings TimeSettings::logFormat()
{
    TimeSettings s;
    s.timeSeparator = ":";
    s.decimalSeparator = ".";
    s.amDesignator = "AM";
    s.pmDesignator = "PM";
    s.leadingZeroHours = true;
    s.twelveHourClock = false;
    s.designatorFirst = false;
    return s;
}

TimeSettings TimeSettings::durationFormat() const
{
    TimeSettings s = *this;
    s.twelveHourClock = false;
    return s;
}

namespace {

// Returns one of its arguments by reference, so the fallback must outlive the result. That is why
// callers pass the named constants below and not literals, whose temporaries would be gone after
// the call.
const std::string& OrDefault(const std::string& value, const std::string& fallback)
{
    return value.empty() ? fallback : value;
}

const std::string kColon = ":", kDot = ".", kAm = "AM", kPm = "PM";

// Folds ASCII letters only, whatever the locale; other bytes of a designator must match exactly.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A left-to-right reader over the text. Every token may be preceded by spaces
// (the character 32 only).
class TimeScanner {
public:
    explicit TimeScanner(const std::string& text) : s_(text) {}

    void skipSpaces()
    {
        while (i_ < s_.size() && s_[i_] == ' ')
            ++i_;
    }
    bool atEnd() const { return i_ == s_.size(); }

    // A run of digits; reading stops at a non-digit or once the value has
    // reached 1000. At least one digit.
    bool number(int& value)
    {
        skipSpaces();
        const size_t start = i_;
        value = 0;
        // The bound keeps the value at 9999 or less, so it cannot overflow. Of "10000" it takes
        // "1000" and leaves a "0" that no later token accepts.
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && value < 1000)
            value = value * 10 + (s_[i_++] - '0');
        return i_ > start;
    }

    // `token` exactly (separators) or without regard to case (designators).
    bool token(const std::string& token, bool ignoreCase)
    {
        skipSpaces();
        // An empty token never matches. The position never passes the end, so the subtraction
        // cannot wrap.
        if (token.empty() || s_.size() - i_ < token.size())
            return false;
        for (size_t j = 0; j < token.size(); ++j) {
            const char a = s_[i_ + j], b = token[j];
            if (ignoreCase ? AsciiUpper(a) != AsciiUpper(b) : a != b)
                return false;
        }
        // The position moves past the token only on a full match, so after a failure the next
        // candidate is tried at the same place.
        i_ += token.size();
        return true;
    }

    // An AM/PM designator: 0 for AM, 12 for PM, -1 when none stands here.
    // The user's designators and "AM"/"PM" are all tried, the longest first,
    // so that a user's "a" does not hide the "AM" of "10:00 AM".
    int designator(const TimeSettings& settings)
    {
        const std::pair<const std::string*, int> all[4] = {
            {&settings.amDesignator, 0}, {&kAm, 0}, {&settings.pmDesignator, 12}, {&kPm, 12}};
        std::pair<const std::string*, int> order[4];
        std::copy(std::begin(all), std::end(all), std::begin(order));
        // The sort is stable: among designators of equal length the order of the list above
        // decides, the AM ones before the PM ones.
        std::stable_sort(std::begin(order), std::end(order),
                         [](const auto& a, const auto& b) { return a.first->size() > b.first->size(); });
        for (const auto& d : order) {
            if (token(*d.first, true))
                return d.second;
        }
        return -1;
    }

private:
    const std::string& s_;
    size_t i_ = 0;
};

// Accepts an hour alone, hour and minutes, or all three with optional milliseconds, and a
// designator before or after. The result is set only on success.
bool ScanTime(const std::string& text, const TimeSettings& settings, TDateTime& result)
{
    const std::string& timeSep = OrDefault(settings.timeSeparator, kColon);
    const std::string& decimalSep = OrDefault(settings.decimalSeparator, kDot);
    TimeScanner in(text);
    int baseHour = in.designator(settings);
    int hour = 0, minutes = 0, seconds = 0, millis = 0;
    if (!in.number(hour))
        return false;
    if (in.token(timeSep, false)) {
        if (!in.number(minutes))
            return false;
        if (in.token(timeSep, false)) {
            if (!in.number(seconds))
                return false;
            // The digits after the decimal separator are a count of milliseconds, not a fraction:
            // "1:02:03.5" gives 5 ms, not 500. A separator without digits is refused.
            if (in.token(decimalSep, false) && !in.number(millis))
                return false;
        }
    }
    // A trailing designator is looked for only when none came first; with one at both ends the
    // second is left over and the text is refused.
    if (baseHour < 0)
        baseHour = in.designator(settings);
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12)
            return false;
        // The remainder turns 12 into 0 before the offset is added: 12 AM gives 0, 12 PM gives 12
        // and 1 PM gives 13.
        hour = hour % 12 + baseHour;
    }
    in.skipSpaces();
    if (!in.atEnd() || hour >= 24 || minutes >= 60 || seconds >= 60 || millis >= 1000)
        return false;
    const int64_t ms = hour * 3600000LL + minutes * 60000LL + seconds * 1000LL + millis;
    result = static_cast<double>(ms) / 86400000.0;
    return true;
}

void AppendTwoDigits(std::string& out, int value)
{
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

// The short way for "HH:MM:SS", open only when the separator is exactly ":". An empty one also
// means ":" but takes the general way. False means only that the short way does not apply, so
// callers go on to ScanTime.
static bool ScanLogTime(const std::string& text, const TimeSettings& settings, TDateTime& result)
{
    const std::string& sep = settings.timeSeparator;
    int64_t ms;
    if (sep.size() != 1 || sep[0] != ':' || !ReadClockTimeMs(text, ms))
        return false;
    result = static_cast<double>(ms) / 86400000.0;
    return true;
}

bool TryStrToTime(const std::string& text, const TimeSettings& settings, TDateTime& time)
{
    // A refused text leaves 0 in the caller's variable, not its earlier value.
    time = 0;
    return ScanLogTime(text, settings, time) || ScanTime(text, settings, time);
}

TDateTime StrToTime(const std::string& text, const TimeSettings& settings)
{
    TDateTime result = 0;
    if (!ScanLogTime(text, settings, result) && !ScanTime(text, settings, result))
        throw EConvertError("'" + text + "' is not a valid time");
    return result;
}

// The time rounded to the nearest millisecond, whole days dropped.
static int64_t DayMilliseconds(TDateTime time)
{
    constexpr int64_t kDayMs = 86400000;
    double scaled = std::round(time * static_cast<double>(kDayMs));
    // NaN and infinities become midnight, since converting them to an integer is undefined. Large
    // finite values go through fmod before the conversion for the same reason.
    if (!std::isfinite(scaled))
        scaled = 0;
    // Within a day, as a duration always is, the remainder is the value.
    int64_t ms = scaled >= 0 && scaled < static_cast<double>(kDayMs)
                     ? static_cast<int64_t>(scaled)
                     : static_cast<int64_t>(std::fmod(scaled, static_cast<double>(kDayMs)));
    // fmod keeps the sign, so a negative time counts back from midnight: -0.25 gives -21600000,
    // which becomes 64800000, or 18:00.
    if (ms < 0)
        ms += kDayMs;
    return ms;
}

std::string TimeToStr(TDateTime time, const TimeSettings& settings)
{
    const int64_t ms = DayMilliseconds(time);
    // The fields are cut, not rounded, from the milliseconds: 45296789 gives 12, 34 and 56, and
    // the 789 ms are dropped.
    const int hour = static_cast<int>(ms / 3600000);
    const int minutes = static_cast<int>(ms / 60000 % 60);
    const int seconds = static_cast<int>(ms / 1000 % 60);

    int shownHour = hour;
    std::string designator;
    if (settings.twelveHourClock) {
        // A twelve-hour clock has no hour 0: hours 0 and 12 both show as 12, and 13 shows as 1.
        shownHour = hour % 12 == 0 ? 12 : hour % 12;
        designator = hour < 12 ? OrDefault(settings.amDesignator, kAm)
                               : OrDefault(settings.pmDesignator, kPm);
    }
    const std::string& sep = OrDefault(settings.timeSeparator, kColon);
    std::string out;
    // The designator is empty only on a 24-hour clock, because OrDefault fills in an empty
    // setting; so this test also tells the two clocks apart.
    if (!designator.empty() && settings.designatorFirst)
        out += designator + ' ';
    if (shownHour >= 10 || settings.leadingZeroHours)
        AppendTwoDigits(out, shownHour);
    else
        out += static_cast<char>('0' + shownHour);
    out += sep;
    AppendTwoDigits(out, minutes);
    out += sep;
    AppendTwoDigits(out, seconds);
    if (!designator.empty() && !settings.designatorFirst)
        out += ' ' + designator;
    return out;
}

} // namespace tekvar

namespace tekvar {

bool TryReadOtherLogTimeMs(std::string_view text, int64_t& ms)
{
    // Every time the grammar reads holds a digit (its hour): a text without
    // one, as an empty field, is refused without the grammar's steps.
    if (std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) == text.end())
        return false;
    static const TimeSettings log = TimeSettings::logFormat();
    TDateTime time;
    if (!TryStrToTime(std::string(text), log, time))
        return false;
    // The day fraction times the day's length may miss the whole number by a tiny binary error;
    // rounding restores it, where a plain cast could lose a millisecond.
    ms = std::llround(time * static_cast<double>(kDayMilliseconds));
    return true;
}

int64_t ReadLogTimeMs(std::string_view text)
{
    int64_t ms;
    if (!TryReadLogTimeMs(text, ms))
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    return ms;
}

// Builds the text in a stack buffer and appends it in one go for short separators. The range of ms
// matters: an hour of 100 or more would not fit two digits.
void AppendDurationText(int64_t ms, const TimeSettings& settings, std::string& out)
{
    const std::string& sep = OrDefault(settings.timeSeparator, kColon);
    const unsigned hour = static_cast<unsigned>(ms / 3600000);
    const unsigned minutes = static_cast<unsigned>(ms / 60000 % 60);
    const unsigned seconds = static_cast<unsigned>(ms / 1000 % 60);
    constexpr size_t kShortSeparator = 8;
    // Room for six digits and two separators of up to eight bytes each, 22 bytes in all.
    char text[6 + 2 * kShortSeparator];
    char* p = text;
    const auto two = [&](unsigned value) {
        *p++ = static_cast<char>('0' + value / 10);
        *p++ = static_cast<char>('0' + value % 10);
    };
    const auto separator = [&] {
        // A longer separator would overrun the buffer, so the digits so far are flushed, the
        // separator goes straight to the output and the buffer starts again. The flush must come
        // first to keep the order.
        if (sep.size() > kShortSeparator) {
            out.append(text, static_cast<size_t>(p - text));
            out.append(sep);
            p = text;
        } else {
            std::memcpy(p, sep.data(), sep.size());
            p += sep.size();
        }
    };
    if (hour >= 10 || settings.leadingZeroHours)
        two(hour);
    else
        *p++ = static_cast<char>('0' + hour);
    separator();
    two(minutes);
    separator();
    two(seconds);
    out.append(text, static_cast<size_t>(p - text));
}

} // namespace tekvar
