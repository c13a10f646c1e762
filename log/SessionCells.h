// SPDX-License-Identifier: GPL-3.0-or-later
// The parts a session row is made of, for a caller that writes the row's texts
// itself (the lister) rather than through a SessionRow, and for the row itself
// (SessionSummary.h). Where each field stands in its line: log/LogFormat.h. A
// field is cut at the end of its line and is empty when it starts at or past
// that end; nothing is read beyond a line.
#pragma once

#include "log/LogFormat.h"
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

// The fields of a record from its lines (at least one): line 0, the last line,
// and the first address text in a line before the last (in the only line of a
// record of one line).
void FieldsOfLines(const RecordLines& lines, SessionFields& fields);
void FieldsOfLines(const RecordLineViews& lines, SessionFields& fields);

// The fields of the record text[0, size) (text[size] must be a NUL byte),
// taken from its lines, which `scratch` holds afterwards.
void RecordFields(const char* text, size_t size, SessionFields& fields, RecordLineViews& scratch);

// `width` bytes of `line` from `pos` on, cut at its end.
inline std::string_view LineField(std::string_view line, size_t pos, size_t width)
{
    return pos >= line.size() ? std::string_view() : line.substr(pos, width);
}
inline std::string_view DateField(const SessionFields& f)
{
    return LineField(f.first, logformat::kDatePos, logformat::kDateWidth);
}
inline std::string_view StartField(const SessionFields& f)
{
    return LineField(f.first, logformat::kTimePos, logformat::kTimeWidth);
}
inline std::string_view EndField(const SessionFields& f)
{
    return LineField(f.last, logformat::kTimePos, logformat::kTimeWidth);
}
inline bool HasAddress(const SessionFields& f)
{
    return f.addressAt != std::string_view::npos;
}
// The address, when HasAddress: from kAddressSkip bytes after the address
// text's start to the end of its line, less the line end (CR LF, LF or a
// final CR).
inline std::string_view AddressField(const SessionFields& f)
{
    std::string_view line = f.addressLine;
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return LineField(line, f.addressAt + logformat::kAddressSkip, std::string_view::npos);
}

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

} // namespace tekvar
