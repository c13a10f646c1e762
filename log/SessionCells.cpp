// SPDX-License-Identifier: GPL-3.0-or-later
// A record's fields, from its lines or straight from its text, and the cells
// of its row.
#include "log/SessionCells.h"

#include "log/RecordScan.h"
#include "log/SessionSummary.h"

#include <cstring>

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
        const size_t at = scan::FindAddress(from, static_cast<size_t>(end(lines[j - 1]) - from));
        if (at != scan::kNone) {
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

// The fields straight from the record text, without cutting it into lines:
// one pass finds the cut and the first address text; line 0 runs to the first
// line feed after the mark, the last line starts after the last one before
// c - 1, and the address counts when it stands before the last line. A record
// holding a NUL before its cut, whose lines are cut at it, takes the way
// through the lines.
void RecordFields(const char* text, size_t size, SessionFields& f, RecordLineViews& scratch)
{
    f = SessionFields();
    const scan::RecordScan r = scan::ScanRecord<scan::kWantAddress>(text, size, [](size_t) {});
    const size_t cut = r.cut != scan::kNone ? r.cut : size;
    const size_t stop = cut - (size ? 1 : 0);
    if (stop < 2 || r.nul != scan::kNone) {
        SplitRecordViews(text, size, scratch);
        FieldsOfLinesOf(scratch, f);
        return;
    }
    const char* lf = static_cast<const char*>(std::memchr(text + 1, '\n', stop - 1));
    size_t searched;  // the address counts in text[0, searched)
    if (!lf) {
        f.first = f.last = std::string_view(text, stop);
        searched = stop;
    } else {
        f.first = std::string_view(text, static_cast<size_t>(lf - text) + 1);
        const size_t lastStart = scan::LastLineFeed(text, 1, stop) + 1;
        f.last = std::string_view(text + lastStart, stop - lastStart);
        searched = lastStart;
    }
    const size_t at = r.address;
    if (at != scan::kNone && at + scan::kAddressLength <= searched) {
        // The record's first byte never ends a line.
        const size_t lineFeed = scan::LastLineFeed(text, 1, at);
        const size_t from = lineFeed == scan::kNone ? 0 : lineFeed + 1;
        const void* nl = std::memchr(text + at, '\n', searched - at);
        const size_t to = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : searched;
        f.addressLine = std::string_view(text + from, to - from);
        f.addressAt = at - from;
    }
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
