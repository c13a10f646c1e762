// The parts a session row is made of, for a caller that writes the row's texts
// itself (the lister) rather than through a SessionRow.
#pragma once

#include "RecordSplit.h"
#include "TimeText.h"

#include <cstdint>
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

// The fields of the record text[0, size) (text[size] must be a NUL byte), the
// same as from its lines; `scratch` holds the lines of a record that needs
// them (one holding a NUL before its cut, one of under three bytes).
void RecordFields(const char* text, size_t size, SessionFields& fields, RecordLineViews& scratch);

// The four cell texts of a row and its duration. The views point into the
// fields' lines (the address may be kAddressUnknown).
struct SessionCells {
    std::string_view date, start, address;
    TDateTime duration = 0;
};

// Throws EConvertError, as the row does, for a start or end time that cannot
// be read.
void SessionCellsOf(const SessionFields& fields, SessionCells& cells);

// A time of the log, as StrToTime reads it under TimeSettings::logFormat().
TDateTime ReadLogTime(std::string_view text);

// The longest text WriteClockTime writes.
constexpr size_t kClockTimeRoom = 8;
// Writes what TimeToStr(time, TimeSettings()) gives ("H:MM:SS") at `out` and
// returns the end of it.
char* WriteClockTime(TDateTime time, char* out);

} // namespace tekvar
