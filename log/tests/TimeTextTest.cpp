// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/TimeText.h"

#include "log/SessionCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace tekvar {
namespace {

// Checks the reading and writing of times of day held as fractions of a day, and the functions
// that do the same in whole milliseconds. Tables pin down which texts StrToTime takes and refuses
// and what TimeToStr writes under given settings. The later tests then use those two as the
// reference for the millisecond functions, with ReadTwoClockTimesMs held to ReadClockTimeMs, which
// is itself held to StrToTime. Ms and Make build the expected values and the settings.
constexpr double kMsPerDay = 86400000.0;

// Gives the day fraction of a time: Ms(6, 0, 0) is 21600000 / 86400000, or 0.25. The sum is made
// in milliseconds and divided once, so whole arguments meet a single rounding.
double Ms(int h, int m, int s, int ms = 0)
{
    return (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / kMsPerDay;
}

struct ValidCase {
    const char* text;
    double value;
};

TEST(StrToTime, ReadsTheWholeGrammar)
{
    const TimeSettings s;  // ":" "." AM PM
    // The digits after the decimal separator count milliseconds and are not a fraction:
    // "7:05:09.5" is 5 ms past the second, not half a second. Leading zeros do not count against a
    // field, and 12 AM is hour 0 while 12 PM stays 12.
    const ValidCase cases[] = {
        {"10:00:00", Ms(10, 0, 0)},
        {"23:59:59", Ms(23, 59, 59)},
        {"00:00:01", Ms(0, 0, 1)},
        {"0:0:0", 0},
        {"7", Ms(7, 0, 0)},
        {"7:05", Ms(7, 5, 0)},
        {"7:05:09.250", Ms(7, 5, 9, 250)},
        {"7:05:09.5", Ms(7, 5, 9, 5)},
        {"  7 : 05 : 09 . 250  ", Ms(7, 5, 9, 250)},
        {"007:0005", Ms(7, 5, 0)},
        {"1:05:09 PM", Ms(13, 5, 9)},
        {"1:05:09 am", Ms(1, 5, 9)},
        {"12:00:00 AM", 0},
        {"12:30 PM", Ms(12, 30, 0)},
        {"PM 3:00", Ms(15, 0, 0)},
        {"pm3", Ms(15, 0, 0)},
        {"11:59:59.999 pM", Ms(23, 59, 59, 999)},
        {"1:05:09PM", Ms(13, 5, 9)},
    };
    for (const ValidCase& c : cases)
        EXPECT_DOUBLE_EQ(StrToTime(c.text, s), c.value) << '"' << c.text << '"';
}

TEST(StrToTime, RefusesWhatTheGrammarDoesNot)
{
    const TimeSettings s;
    // Several rows are near misses of accepted ones: ".1000" is past 999 ms, hours 0 and 13 do not
    // go with a designator, and "10.5" has a decimal part without seconds. Blanks may stand
    // between the parts, but not inside a number or a designator, and a tab is no blank.
    const char* const cases[] = {
        "", "   ", "24:00:00", "10:60:00", "10:00:60", "10:00:00.1000", "0:00 AM", "13:00 PM",
        "AM 1:00 PM", "10:", "10:00:", "10:00:00.", "10::00", ":10", "10:00:00:00", "10.5",
        "1 0:00", "10:00 x", "x10:00", "10-00", "\t10:00", "10:00\r\n", "1000", "12345:00",
        "AM", "10:00 AMX", "+1:00", "1:00:00 P M",
    };
    for (const char* text : cases) {
        try {
            StrToTime(text, s);
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const EConvertError& e) {
            // The message quotes the input as it was given, with its blanks and line ends, so the
            // expected text is built from the untrimmed row.
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid time");
        }
    }
}

TEST(StrToTime, UsesTheSettingsSeparatorsAndDesignators)
{
    TimeSettings s;
    s.timeSeparator = ".";
    s.decimalSeparator = ",";
    // Both designators end in the character that is also the time separator here, so the reader
    // must not take that dot for the start of another field. Case does not matter: "VORM. 12.01"
    // is one minute past midnight.
    s.amDesignator = "vorm.";
    s.pmDesignator = "nachm.";
    EXPECT_DOUBLE_EQ(StrToTime("1.05.09,5 nachm.", s), Ms(13, 5, 9, 5));
    EXPECT_DOUBLE_EQ(StrToTime("VORM. 12.01", s), Ms(0, 1, 0));
    EXPECT_DOUBLE_EQ(StrToTime("1.05 pm", s), Ms(13, 5, 0));  // "AM"/"PM" always count
    EXPECT_THROW(StrToTime("10:00:00", s), EConvertError);
    // Settings that give no separator fall back to ":" and ".".
    TimeSettings none;
    none.timeSeparator.clear();
    none.decimalSeparator.clear();
    EXPECT_DOUBLE_EQ(StrToTime("10:00:00.5", none), Ms(10, 0, 0, 5));
}

// A user's designator that is a prefix of "AM" or "PM" (or the other way
// round) hides neither: the longer one that matches is taken first.
TEST(StrToTime, EitherDesignatorIsReadTheLongerFirst)
{
    const struct {
        const char *am, *pm, *text;
        double want;
    } cases[] = {
        {"a", "p", "10:00 AM", Ms(10, 0, 0)},
        {"a", "p", "10:00 a", Ms(10, 0, 0)},
        {"a", "p", "10:00 PM", Ms(22, 0, 0)},
        {"a", "p", "10:00 p", Ms(22, 0, 0)},
        {"a", "p", "PM 1:00", Ms(13, 0, 0)},
        {"AMX", "PMX", "10:00 amx", Ms(10, 0, 0)},
        {"AMX", "PMX", "10:00 am", Ms(10, 0, 0)},
        {"AMX", "PMX", "10:00 pmx", Ms(22, 0, 0)},
    };
    for (const auto& c : cases) {
        TimeSettings s;
        s.amDesignator = c.am;
        s.pmDesignator = c.pm;
        // Starts at a value no row expects, so a time left unwritten shows up in the comparison.
        TDateTime t = -1;
        EXPECT_TRUE(TryStrToTime(c.text, s, t)) << c.text;
        EXPECT_DOUBLE_EQ(t, c.want) << c.text;
        EXPECT_DOUBLE_EQ(StrToTime(c.text, s), c.want) << c.text;
    }
    TimeSettings s;
    s.amDesignator = "a";
    // "AM" is the longer match and is taken first; the "a" left over would be a second designator,
    // so the text is refused.
    EXPECT_THROW(StrToTime("10:00 AMa", s), EConvertError);
    TDateTime t;
    EXPECT_FALSE(TryStrToTime("10:00 b", s, t));
}

TEST(StrToTime, LogFormatIsFixed)
{
    const TimeSettings log = TimeSettings::logFormat();
    EXPECT_EQ(log.timeSeparator, ":");
    EXPECT_EQ(log.decimalSeparator, ".");
    EXPECT_DOUBLE_EQ(StrToTime("23:50:00", log), Ms(23, 50, 0));
}

struct FormatCase {
    const char* name;
    TimeSettings settings;
    double value;
    const char* text;
};

// Sets only the four choices the tests vary. The designators and the decimal separator keep the
// defaults of TimeSettings until the caller changes them.
TimeSettings Make(const char* sep, bool zero, bool twelve, bool first)
{
    TimeSettings s;
    s.timeSeparator = sep;
    s.leadingZeroHours = zero;
    s.twelveHourClock = twelve;
    s.designatorFirst = first;
    return s;
}

TEST(TimeToStr, WritesTheLongTimeFormatOfTheSettings)
{
    TimeSettings german = Make(".", true, false, false);
    TimeSettings korean = Make(":", false, true, true);
    korean.amDesignator = "오전";
    korean.pmDesignator = "오후";
    TimeSettings noDesignators = Make(":", false, true, false);
    // Empty designators must not leave a 12-hour time ambiguous: the row that uses these settings
    // expects "PM" all the same.
    noDesignators.amDesignator.clear();
    noDesignators.pmDesignator.clear();
    // Rounding goes to the millisecond, and the seconds are then cut, not rounded. 1:02:02.999
    // plus 0.4 ms stays at .999 and shows second 02; plus 0.6 ms it becomes 1:02:03.000 and shows
    // 03. A value of 2.125 loses its two days and shows 3:00:00.
    const FormatCase cases[] = {
        {"24 h", Make(":", false, false, false), Ms(1, 5, 9), "1:05:09"},
        {"24 h, leading zero", Make(":", true, false, false), Ms(1, 5, 9), "01:05:09"},
        {"12 h", Make(":", false, true, false), Ms(1, 5, 9), "1:05:09 AM"},
        {"12 h, midnight", Make(":", false, true, false), 0, "12:00:00 AM"},
        {"12 h, noon", Make(":", false, true, false), Ms(12, 0, 0), "12:00:00 PM"},
        {"12 h, evening", Make(":", true, true, false), Ms(23, 59, 59), "11:59:59 PM"},
        {"12 h, leading zero", Make(":", true, true, false), Ms(13, 0, 0), "01:00:00 PM"},
        {"designator first", korean, Ms(14, 3, 4), "오후 2:03:04"},
        {"no designators given", noDesignators, Ms(14, 3, 4), "2:03:04 PM"},
        {"other separator", german, Ms(9, 8, 7), "09.08.07"},
        {"24 h midnight", Make(":", false, false, false), 0, "0:00:00"},
        {"rounded to the millisecond", Make(":", false, false, false), Ms(1, 2, 2, 999) + 0.4 / kMsPerDay, "1:02:02"},
        {"rounded up to the next second", Make(":", false, false, false), Ms(1, 2, 2, 999) + 0.6 / kMsPerDay, "1:02:03"},
        {"whole days dropped", Make(":", false, false, false), 2 + Ms(3, 0, 0), "3:00:00"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(TimeToStr(c.value, c.settings), c.text) << c.name;
}

TEST(TimeToStr, DurationFormatIsTheTwentyFourHourForm)
{
    TimeSettings s = Make(".", true, true, true);
    // The separator and the leading zero carry over, while the 12-hour clock goes: under it, a
    // duration of 20 minutes would read as 12.20.00 with a designator.
    const TimeSettings d = s.durationFormat();
    EXPECT_FALSE(d.twelveHourClock);
    EXPECT_EQ(TimeToStr(Ms(0, 20, 0), d), "00.20.00");
}

// Every text TimeToStr writes reads back to the same second, under the same
// settings, for every combination of the choices.
TEST(TimeText, StrToTimeReadsBackWhatTimeToStrWrites)
{
    const char* const separators[] = {":", ".", "h", "-"};
    const std::pair<const char*, const char*> designators[] = {{"AM", "PM"}, {"a.m.", "p.m."}, {"午前", "午後"}, {"", ""}};
    for (const char* sep : separators)
        for (const auto& [am, pm] : designators)
            for (int choice = 0; choice < 8; ++choice) {
                // Each bit of `choice` is one setting, so 0 to 7 covers all combinations: 5 is a
                // leading zero and the designator first, on the 24-hour clock.
                TimeSettings s = Make(sep, choice & 1, choice & 2, choice & 4);
                s.amDesignator = am;
                s.pmDesignator = pm;
                // A step of 61 seconds moves the minute and the second together, so both fields
                // run through their values in 1417 texts instead of 86400.
                for (int second = 0; second < 86400; second += 61) {
                    const double t = second / 86400.0;
                    const std::string text = TimeToStr(t, s);
                    ASSERT_NO_THROW({
                        EXPECT_EQ(std::llround(StrToTime(text, s) * 86400), second) << text;
                    }) << "'" << text << "' sep '" << sep << "' choice " << choice;
                }
            }
}

// The log's times in whole milliseconds are what StrToTime reads under the
// log's settings, the short way for "HH:MM:SS" and the whole grammar for the
// rest, errors alike.
TEST(TimeText, LogTimeInMillisecondsIsWhatStrToTimeReads)
{
    const TimeSettings log = TimeSettings::logFormat();
    // Some rows differ from a good time by one character that a careless digit test could let
    // through: the letter O for a zero, '/' which comes just before '0' in ASCII, and \xb0, which
    // is '0' with its high bit set.
    const char* const texts[] = {
        "00:00:00", "23:59:59", "10:00:00", "09:05:07", "1:2:3", "10:00:00.5", " 10:00:00", "10:00", "7",
        "11:59:59 PM", "am 12:00:00", "24:00:00", "23:60:00", "23:59:60", "1O:00:00", "10-00-00", "10:00:0",
        "10:00:00 ", "", "+1:00:00", "10:00:/0", "10:00:\xb0\x30", "10:00:00\r",
        // without a digit: refused before the grammar is tried
        " ", "AM", "pm", "::", "PM :", "Session ", "\t\r\n",
    };
    for (const char* text : texts) {
        std::string want, got;
        // The two start values differ, so results that were never set cannot pass as equal.
        int64_t wantMs = -1, gotMs = -2;
        try {
            wantMs = std::llround(StrToTime(text, log) * kMsPerDay);
        } catch (const EConvertError& e) {
            want = e.what();
        }
        try {
            gotMs = ReadLogTimeMs(text);
        } catch (const EConvertError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, want) << text;
        // A refusal leaves a message in `want`, so an empty one means that StrToTime read the text
        // and there is a value to compare.
        if (want.empty()) {
            EXPECT_EQ(gotMs, wantMs) << text;
        }
    }
    // Every second of a day, and the digits just past each field's range.
    for (int h = 0; h < 26; ++h) {
        // Hours 24 and 25 are refused whatever follows them, so minutes 0, 30 and 60 are enough
        // there.
        for (int m = 0; m < 61; m += h < 24 ? 1 : 30) {
            for (int sec = 0; sec < 61; ++sec) {
                // Room for "HH:MM:SS" and its terminator. This holds because h, m and sec stay at
                // two digits.
                char text[9];
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, sec);
                int64_t ms = -1;
                const bool read = ReadClockTimeMs(text, ms);
                ASSERT_EQ(read, h < 24 && m < 60 && sec < 60) << text;
                if (read) {
                    ASSERT_EQ(ms, std::llround(StrToTime(text, log) * kMsPerDay)) << text;
                }
                // Two at once: both read as one would be, or neither.
                const char* const others[] = {text,       "13:07:42", "23:59:59", "1O:00:00", "24:00:00", "30:00:00",
                                              "39:59:59", "90:00:00", "09:60:00", "09:00:60", "10:00:0\r"};
                // Beside `text` itself and two good times, the partners each break one rule: a
                // wrong character, an hour past 23, or a minute or second of 60.
                for (const char* other : others) {
                    int64_t one = -1, two = -1, a = -2, b = -2;
                    // The single & runs both readers even when one refuses its text.
                    const bool both = ReadClockTimeMs(text, one) & ReadClockTimeMs(other, two);
                    ASSERT_EQ(ReadTwoClockTimesMs(text, other, a, b), both) << text << ' ' << other;
                    if (both) {
                        ASSERT_EQ(a, one) << text;
                        ASSERT_EQ(b, two) << other;
                    }
                    // Only the verdict is checked with the places swapped; the values in swapped
                    // order are checked by the next test.
                    ASSERT_EQ(ReadTwoClockTimesMs(other, text, b, a), both) << other << ' ' << text;
                }
            }
        }
    }
}

// Every byte value at every place of a time, read two at a time beside a
// good time in either place: both read as one would be, or neither (the two
// texts are looked at side by side, so a byte must not leak into the other's
// verdict or value).
TEST(TimeText, TwoClockTimesTakeEveryByteAtEveryPlaceAsOneDoes)
{
    for (const char* good : {"13:07:42", "00:00:00", "23:59:59"}) {
        for (size_t at = 0; at < 8; ++at) {
            // The 256 values include the digits that still make a good time: at place 0 of
            // "13:07:42", the bytes '0', '1' and '2' all read. The verdict therefore comes from
            // ReadClockTimeMs and is not assumed to be a refusal.
            for (int byte = 0; byte < 256; ++byte) {
                char text[9];
                std::memcpy(text, good, 9);
                text[at] = static_cast<char>(byte);
                int64_t one = -1, two = -1;
                // The length is given because byte 0 is among the values, and a view made from
                // `text` alone would end there.
                const bool read = ReadClockTimeMs(std::string_view(text, 8), one);
                ASSERT_TRUE(ReadClockTimeMs(std::string_view(good, 8), two));
                int64_t a = -2, b = -2;
                ASSERT_EQ(ReadTwoClockTimesMs(text, good, a, b), read) << at << ' ' << byte;
                if (read) {
                    ASSERT_EQ(a, one) << at << ' ' << byte;
                    ASSERT_EQ(b, two) << at << ' ' << byte;
                }
                // Reset, so that the swapped call cannot pass on values left by the first one. `a`
                // still belongs to `text` and `b` to `good`, hence the swapped arguments.
                a = b = -2;
                ASSERT_EQ(ReadTwoClockTimesMs(good, text, b, a), read) << at << ' ' << byte;
                if (read) {
                    ASSERT_EQ(a, one) << at << ' ' << byte;
                    ASSERT_EQ(b, two) << at << ' ' << byte;
                }
            }
        }
    }
}

// The clock text of a duration, the duration in milliseconds against the
// day fractions' way: end - start, or past midnight 23:59:59 + end + 0:00:01
// - start, each written by TimeToStr.
TEST(TimeText, DurationInMillisecondsWritesWhatTheDayFractionsGive)
{
    const TimeSettings display;
    const TDateTime lastSecond = StrToTime("23:59:59", TimeSettings::logFormat());
    const TDateTime oneSecond = StrToTime("00:00:01", TimeSettings::logFormat());
    // A fixed seed, so each run goes through the same times and a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200000; ++round) {
        // Whole seconds mostly, as the log writes them; milliseconds too.
        const int64_t unit = round % 4 ? 1000 : 1;
        // The integer division cuts down to the unit: 12345678 becomes 12345000 for a unit of
        // 1000.
        int64_t start = int64_t(random() % 86400000) / unit * unit, end = int64_t(random() % 86400000) / unit * unit;
        if (round % 7 == 0)
            end = start;
        // An end one unit before the start gives the longest duration, one unit short of a day. A
        // start of 0 has nothing before it, so the end becomes the last unit of the day. This
        // comes after the equal case and wins when both apply.
        if (round % 11 == 0)
            end = start - unit < 0 ? 86400000 - unit : start - unit;
        const TDateTime s = static_cast<double>(start) / kMsPerDay, e = static_cast<double>(end) / kMsPerDay;
        // From 23:50:00 to 0:10:00, in milliseconds, this is 86399000 + 600000 + 1000 - 85800000 =
        // 1200000, or 0:20:00. Equal times take the first branch and last 0, not a day.
        const TDateTime duration = e >= s ? e - s : (lastSecond + e) + oneSecond - s;
        char text[kClockTimeRoom];
        const std::string clock(text, WriteClockTime(DurationMs(start, end), text));
        ASSERT_EQ(clock, TimeToStr(duration, display)) << start << ' ' << end;
    }
}

// A duration's text under any settings is the 24-hour long time form that
// TimeToStr writes for them, without a designator.
TEST(TimeText, DurationTextIsTheTwentyFourHourLongTimeForm)
{
    // Separators come from the settings at whatever length, so there are an empty one, a
    // three-byte character, and texts of eight and nine bytes.
    const char* const separators[] = {":", ".", "", "h", " : ", "\xe6\x99\x82", "12345678", "123456789"};
    // The times sit on both sides of each carry, such as 59999 and 60000, and where the hour gains
    // its second digit. From 12 hours on, a 12-hour clock would show.
    const int64_t times[] = {0, 999, 1000, 59999, 60000, 3599999, 3600000, 9 * 3600000 + 5 * 60000 + 7000,
                             10 * 3600000, 12 * 3600000, 13 * 3600000 + 1, 23 * 3600000 + 59 * 60000 + 59999};
    for (const char* sep : separators) {
        for (int choice = 0; choice < 8; ++choice) {
            const TimeSettings s = Make(sep, choice & 1, choice & 2, choice & 4);
            for (const int64_t ms : times) {
                // The text already there must survive, since the function appends.
                std::string text = "kept|";
                AppendDurationText(ms, s, text);
                EXPECT_EQ(text, "kept|" + TimeToStr(static_cast<double>(ms) / kMsPerDay, s.durationFormat()))
                    << "'" << sep << "' choice " << choice << ' ' << ms;
            }
        }
    }
}

} // namespace
} // namespace tekvar
