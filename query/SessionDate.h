// SPDX-License-Identifier: GPL-3.0-or-later
// The dates of sessions as days of the calendar. A log's date cell is shown
// as the log writes it; to select or sort sessions by day it is read in the
// forms logs use: DD-Mon-YYYY, DD Mon YYYY, DD.MM.YYYY, DD/MM/YYYY and
// YYYY-MM-DD (English month abbreviations in any letter case, the day checked
// against its month and year, spaces around the text ignored).
#pragma once

#include <string>
#include <string_view>

namespace tekvar {

// A day of the (proleptic Gregorian) calendar, year 1 to 9999.
struct CivilDay {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to the month's length

    // A number that orders days as the calendar does (YYYYMMDD).
    int key() const { return (year * 100 + month) * 100 + day; }
    friend bool operator==(CivilDay a, CivilDay b) { return a.key() == b.key(); }
    friend bool operator!=(CivilDay a, CivilDay b) { return a.key() != b.key(); }
    friend bool operator<(CivilDay a, CivilDay b) { return a.key() < b.key(); }
    friend bool operator<=(CivilDay a, CivilDay b) { return a.key() <= b.key(); }
};

// The number of days of `month` (1 to 12) in `year`.
int DaysInMonth(int year, int month);

// Reads a session's date text in any of the forms above; false when it is
// none of them or names no day of the calendar (31.04.2026, 29 Feb 2025). The
// day and the month in numbers take one or two digits, the year four.
bool ReadSessionDate(std::string_view text, CivilDay& day);

// Reads YYYY-MM-DD exactly (two-digit month and day, nothing around it), the
// form a day is given in on the command line.
bool ReadIsoDay(std::string_view text, CivilDay& day);

// YYYY-MM-DD.
std::string IsoDayText(CivilDay day);

} // namespace tekvar
