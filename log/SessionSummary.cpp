// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of one session: date, start time, address, duration.
//
// Field layout of a log line: position 2, 11 characters, the date; position
// 14, 8 characters, the line's time; on the address line the text
// "   Address :", one more character and then the address up to the line end.
// A field is cut at the end of its line and is empty when it starts at or past
// that end; nothing is read beyond a line.
#include "log/SessionSummary.h"

#include "log/LogFormat.h"
#include "log/SessionCells.h"

#include <cstring>
#include <string_view>

namespace tekvar {

const char kAddressUnknown[] = "Unknown. Possibly aborted";

namespace {

constexpr size_t kAddressSkip = 13;  // the text and the one character after it
constexpr size_t kDatePos = 2, kDateWidth = 11, kTimePos = 14, kTimeWidth = 8;

std::string_view Field(std::string_view line, size_t pos, size_t width)
{
    if (pos >= line.size())
        return std::string_view();
    return line.substr(pos, width);
}

// The line without its line end: CR LF, LF, or a final CR.
std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool AddressFound(const SessionFields& f)
{
    return f.addressAt != std::string_view::npos;
}

std::string_view AddressOf(const SessionFields& f)
{
    return Field(WithoutLineEnd(f.addressLine), f.addressAt + kAddressSkip, std::string_view::npos);
}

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
    Put(row, ColDate, Field(f.first, kDatePos, kDateWidth));
    const std::string_view startText = Field(f.first, kTimePos, kTimeWidth);
    Put(row, ColStart, startText);
    const int64_t start = ReadLogTimeMs(startText);
    const bool found = AddressFound(f);
    if (found)
        Put(row, ColAddress, AddressOf(f));
    const int64_t duration = DurationMs(start, ReadLogTimeMs(Field(f.last, kTimePos, kTimeWidth)));
    // The duration is written on the 24-hour clock whatever the display's.
    std::string& cell = row.cells[ColDuration];
    cell.clear();
    AppendDurationText(duration, display, cell);
    row.written |= 1u << ColDuration;
    if (!found)
        Put(row, ColAddress, kAddressUnknown);
}

template <class Lines>
void FieldsOfLines(const Lines& lines, SessionFields& f)
{
    const size_t count = lines.size();
    if (count) {
        f.first = lines.front();
        f.last = lines.back();
    }
    // Every line but the last is searched; a record of one line searches it.
    const size_t searched = count > 1 ? count - 1 : count;
    const auto end = [](std::string_view line) { return line.data() + line.size(); };
    for (size_t i = 0; i < searched;) {
        // Lines that stand one after another in memory, each but the last of
        // them ending in a line feed, are searched as one text: the address
        // text holds no line feed, so it never runs from one into the next.
        size_t j = i + 1;
        for (std::string_view prev(lines[i]); j < searched; ++j) {
            const std::string_view line(lines[j]);
            if (prev.empty() || prev.back() != '\n' || line.data() != end(prev))
                break;
            prev = line;
        }
        const char* from = std::string_view(lines[i]).data();
        const std::string_view searchedText(from, static_cast<size_t>(end(lines[j - 1]) - from));
        const size_t at = searchedText.find(logformat::kAddressText);
        if (at != std::string_view::npos) {
            const char* text = from + at;
            while (end(lines[i]) <= text)
                ++i;
            f.addressLine = lines[i];
            f.addressAt = static_cast<size_t>(text - f.addressLine.data());
            return;
        }
        i = j;
    }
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

} // namespace tekvar

namespace tekvar {

// The fields of the record text, through its lines.
void RecordFields(const char* text, size_t size, SessionFields& f, RecordLineViews& scratch)
{
    f = SessionFields();
    SplitRecordViews(text, size, scratch);
    FieldsOfLines(scratch, f);
}

void RecordCellsOrBadTime(const char* text, size_t size, SessionCells& cells, std::string_view& badTime,
                          RecordLineViews& scratch)
{
    SessionFields fields;
    RecordFields(text, size, fields, scratch);
    SessionCellsOrBadTime(fields, cells, badTime);
}

void SummarizeRecord(const char* text, size_t size, const TimeSettings& display, SessionRow& row)
{
    RecordLineViews scratch;
    SessionFields f;
    RecordFields(text, size, f, scratch);
    WriteRow(f, display, row);
}

void SessionCellsOf(const SessionFields& f, SessionCells& cells)
{
    cells.date = Field(f.first, kDatePos, kDateWidth);
    cells.start = Field(f.first, kTimePos, kTimeWidth);
    const int64_t start = ReadLogTimeMs(cells.start);
    const int64_t end = ReadLogTimeMs(Field(f.last, kTimePos, kTimeWidth));
    cells.address = AddressFound(f) ? AddressOf(f) : std::string_view(kAddressUnknown);
    cells.durationMs = DurationMs(start, end);
}

void SessionCellsOrBadTime(const SessionFields& f, SessionCells& cells, std::string_view& badTime)
{
    cells.date = Field(f.first, kDatePos, kDateWidth);
    cells.start = Field(f.first, kTimePos, kTimeWidth);
    cells.address = AddressFound(f) ? AddressOf(f) : std::string_view(kAddressUnknown);
    badTime = std::string_view();
    int64_t start, end;
    const std::string_view endText = Field(f.last, kTimePos, kTimeWidth);
    if (!TryReadLogTimeMs(cells.start, start)) {
        badTime = cells.start;
        cells.durationMs = -1;
    } else if (!TryReadLogTimeMs(endText, end)) {
        badTime = endText;
        cells.durationMs = -1;
    } else {
        cells.durationMs = DurationMs(start, end);
    }
}

} // namespace tekvar
