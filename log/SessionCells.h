// SPDX-License-Identifier: GPL-3.0-or-later
// The parts a session row is made of, for a caller that writes the row's texts
// itself (the lister) rather than through a SessionRow.
#pragma once

#include "log/RecordSplit.h"
#include "log/TimeText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tekvar {

// What a row is made of: line 0, the address line with the position of the
// address text in it (npos: none found), and the last line.
struct SessionFields {
    std::string_view first;
    std::string_view addressLine;
    size_t addressAt = std::string_view::npos;
    std::string_view last;
};

// The fields of the record text[0, size) (text[size] must be a NUL byte),
// taken from its lines, which `scratch` holds afterwards.
void RecordFields(const char* text, size_t size, SessionFields& fields, RecordLineViews& scratch);

// The four cell texts of a row and its duration in milliseconds. The views
// point into the fields' lines (the address may be kAddressUnknown).
struct SessionCells {
    std::string_view date, start, address;
    int64_t durationMs = 0;
};

// Throws EConvertError, as the row does, for a start or end time that cannot
// be read.
void SessionCellsOf(const SessionFields& fields, SessionCells& cells);
// The same without an exception: a start or end time that cannot be read
// leaves durationMs at -1 and its text in `badTime` (the start's when both
// are bad); date, start and address are those of any record.
void SessionCellsOrBadTime(const SessionFields& fields, SessionCells& cells, std::string_view& badTime);
// Both steps over the record text[0, size) (text[size] must be a NUL byte):
// its fields from its lines (held by `scratch` afterwards), then its cells.
void RecordCellsOrBadTime(const char* text, size_t size, SessionCells& cells, std::string_view& badTime,
                          RecordLineViews& scratch);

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
