// SPDX-License-Identifier: GPL-3.0-or-later
// A record's fields, from its lines or straight from its text, and the cells
// of its row.
#include "log/SessionCells.h"

#include "log/LogFormat.h"
#include "log/SessionSummary.h"

namespace tekvar {

namespace {

template <class Lines>
void FieldsOfLinesOf(const Lines& lines, SessionFields& f)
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

} // namespace

void FieldsOfLines(const RecordLines& lines, SessionFields& fields)
{
    FieldsOfLinesOf(lines, fields);
}

void FieldsOfLines(const RecordLineViews& lines, SessionFields& fields)
{
    FieldsOfLinesOf(lines, fields);
}

// The fields of the record text, through its lines.
void RecordFields(const char* text, size_t size, SessionFields& f, RecordLineViews& scratch)
{
    f = SessionFields();
    SplitRecordViews(text, size, scratch);
    FieldsOfLinesOf(scratch, f);
}

void RecordCellsOrBadTime(const char* text, size_t size, SessionCells& cells, std::string_view& badTime,
                          RecordLineViews& scratch)
{
    SessionFields fields;
    RecordFields(text, size, fields, scratch);
    SessionCellsOrBadTime(fields, cells, badTime);
}

void SessionCellsOf(const SessionFields& f, SessionCells& cells)
{
    cells.date = DateField(f);
    cells.start = StartField(f);
    const int64_t start = ReadLogTimeMs(cells.start);
    const int64_t end = ReadLogTimeMs(EndField(f));
    cells.address = HasAddress(f) ? AddressField(f) : std::string_view(kAddressUnknown);
    cells.durationMs = DurationMs(start, end);
}

void SessionCellsOrBadTime(const SessionFields& f, SessionCells& cells, std::string_view& badTime)
{
    cells.date = DateField(f);
    cells.start = StartField(f);
    cells.address = HasAddress(f) ? AddressField(f) : std::string_view(kAddressUnknown);
    badTime = std::string_view();
    int64_t start, end;
    const std::string_view endText = EndField(f);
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
