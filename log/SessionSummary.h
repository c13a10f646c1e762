// SPDX-License-Identifier: GPL-3.0-or-later
// The four texts of a session's grid row, from the lines of its record.
#pragma once

#include "log/RecordSplit.h"
#include "log/TimeText.h"

#include <string>

namespace tekvar {

extern const char kAddressUnknown[];  // "Unknown. Possibly aborted"

enum SessionColumn { ColDate = 0, ColStart = 1, ColAddress = 2, ColDuration = 3 };

// One session row. `written` has bit c set once cell c has been written, so a
// summary that failed part-way shows what it wrote before the failure.
struct SessionRow {
    std::string cells[4];
    unsigned written = 0;
    void set(int column, std::string text)
    {
        cells[column] = std::move(text);
        written |= 1u << column;
    }
    void clear()
    {
        for (auto& c : cells)
            c.clear();
        written = 0;
    }
};

// Writes the date, start time, address and duration of the record whose lines
// are `lines` (at least one) into `row`, in that order. The log's times are
// read in TimeSettings::logFormat(); the duration is written with `display`'s
// durationFormat(). Throws EConvertError for a start or end time that cannot
// be read; the cells written until then stay in `row`.
void SummarizeSession(const RecordLines& lines, const TimeSettings& display, SessionRow& row);
// The same over lines held as views (SplitRecordViews).
void SummarizeSessionViews(const RecordLineViews& lines, const TimeSettings& display, SessionRow& row);

// The row of a record straight from its text (text[size] must be a NUL byte):
// the same row as SplitRecord followed by SummarizeSession, without cutting
// out every line.
void SummarizeRecord(const char* text, size_t size, const TimeSettings& display, SessionRow& row);

} // namespace tekvar
