// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of one session: date, start time, address, duration, written
// from its fields (SessionCells.cpp).
#include "log/SessionSummary.h"

#include "log/SessionCells.h"

#include <string_view>

namespace tekvar {

const char kAddressUnknown[] = "Unknown. Possibly aborted";

namespace {

void Put(SessionRow& row, int column, std::string_view text)
{
    std::string& cell = row.cells[column];
    cell.clear();
    cell.append(text.data(), text.size());
    row.written |= 1u << column;
}

// The cells are written in this order, so that a time that cannot be read
// leaves exactly the cells before it: date, start, address (when found),
// duration, address (when not found).
void WriteRow(const SessionFields& f, const TimeSettings& display, SessionRow& row)
{
    Put(row, ColDate, DateField(f));
    const std::string_view startText = StartField(f);
    Put(row, ColStart, startText);
    const int64_t start = ReadLogTimeMs(startText);
    const bool found = HasAddress(f);
    if (found)
        Put(row, ColAddress, AddressField(f));
    const int64_t duration = DurationMs(start, ReadLogTimeMs(EndField(f)));
    // The duration is written on the 24-hour clock whatever the display's.
    std::string& cell = row.cells[ColDuration];
    cell.clear();
    AppendDurationText(duration, display, cell);
    row.written |= 1u << ColDuration;
    if (!found)
        Put(row, ColAddress, kAddressUnknown);
}

template <class Lines>
void Summarize(const Lines& lines, const TimeSettings& display, SessionRow& row)
{
    SessionFields f;
    FieldsOfLines(lines, f);
    WriteRow(f, display, row);
}

} // namespace

void SummarizeSession(const RecordLines& lines, const TimeSettings& display, SessionRow& row)
{
    Summarize(lines, display, row);
}

void SummarizeSessionViews(const RecordLineViews& lines, const TimeSettings& display, SessionRow& row)
{
    Summarize(lines, display, row);
}

void SummarizeRecord(const char* text, size_t size, const TimeSettings& display, SessionRow& row)
{
    RecordLineViews scratch;
    SessionFields f;
    RecordFields(text, size, f, scratch);
    WriteRow(f, display, row);
}

} // namespace tekvar
