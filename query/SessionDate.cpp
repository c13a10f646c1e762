// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionDate.h"

#include <cstdio>

namespace tekvar {

namespace {

// Reads date text into a CivilDay and writes one back as text. The small readers share a position
// `at`, step it past what they accept and return false otherwise, so each date form is a chain of
// them joined by short-circuit tests. Such a chain must end exactly at the end of the text before
// MakeDay checks the numbers against the calendar. MakeDay alone fills the caller's day, so a
// failed read leaves that day as it was.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads `min` to `max` digits at text[at...]; false when fewer stand there.
bool Digits(std::string_view text, size_t& at, size_t min, size_t max, int& value)
{
    // `at` moves only on success, while `value` is overwritten either way. Callers ask for four
    // digits at most, so the sum stays far within an int.
    size_t n = 0;
    value = 0;
    while (n < max && at + n < text.size() && IsDigit(text[at + n])) {
        value = value * 10 + (text[at + n] - '0');
        ++n;
    }
    if (n < min)
        return false;
    // More digits than allowed are no number of this field.
    if (at + n < text.size() && IsDigit(text[at + n]))
        return false;
    at += n;
    return true;
}

bool Expect(std::string_view text, size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// An English month abbreviation of three letters, any case.
bool MonthName(std::string_view text, size_t& at, int& month)
{
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    // DayFirst steps over a separator only after checking that one is there, so `at` is at most
    // the text's size and this unsigned subtraction cannot wrap.
    if (text.size() - at < 3)
        return false;
    const char name[3] = {Lower(text[at]), Lower(text[at + 1]), Lower(text[at + 2])};
    // Month m starts at letter 3 * m: "Apr" matches at m = 3, letters 9 to 11, and gives 4.
    for (int m = 0; m < 12; ++m) {
        if (kMonths[3 * m] == name[0] && kMonths[3 * m + 1] == name[1] && kMonths[3 * m + 2] == name[2]) {
            month = m + 1;
            at += 3;
            return true;
        }
    }
    return false;
}

bool MakeDay(int year, int month, int day, CivilDay& out)
{
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = CivilDay{year, month, day};
    return true;
}

// Year first: YYYY-MM-DD, the month and the day in one or two digits.
bool YearFirst(std::string_view text, CivilDay& out)
{
    size_t at = 0;
    int year, month, day;
    return Digits(text, at, 4, 4, year) && Expect(text, at, '-') && Digits(text, at, 1, 2, month)
        && Expect(text, at, '-') && Digits(text, at, 1, 2, day) && at == text.size()
        && MakeDay(year, month, day, out);
}

// Day first: DD-Mon-YYYY, DD Mon YYYY, DD.MM.YYYY, DD/MM/YYYY; the two
// separators are the same byte.
bool DayFirst(std::string_view text, CivilDay& out)
{
    size_t at = 0;
    int day, month, year;
    if (!Digits(text, at, 1, 2, day) || at >= text.size())
        return false;
    // The separator decides how the month is read: 05-Apr-2026 needs a name and 05.04.2026 a
    // number, so 05-04-2026 is refused.
    const char separator = text[at++];
    bool named;
    if (separator == '-' || separator == ' ')
        named = true;
    else if (separator == '.' || separator == '/')
        named = false;
    else
        return false;
    if (!(named ? MonthName(text, at, month) : Digits(text, at, 1, 2, month)))
        return false;
    return Expect(text, at, separator) && Digits(text, at, 4, 4, year) && at == text.size()
        && MakeDay(year, month, day, out);
}

} // namespace

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 has 29 days in February by the 400 rule, while 1900 falls through to the table's 28.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

bool ReadSessionDate(std::string_view text, CivilDay& day)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // A day-first text has at most two digits before its separator, so four leading digits leave
    // only the year-first form.
    if (text.size() >= 5 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) && IsDigit(text[3]))
        return YearFirst(text, day);
    return DayFirst(text, day);
}

bool ReadIsoDay(std::string_view text, CivilDay& day)
{
    // YearFirst alone would also take 2026-4-5; the length and the fixed places of the dashes
    // force two digits each. The length is tested first, so that both indexes exist.
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && YearFirst(text, day);
}

std::string IsoDayText(CivilDay day)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

} // namespace tekvar
