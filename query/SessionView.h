// SPDX-License-Identifier: GPL-3.0-or-later
// What a view of stored session rows computes: which rows a filter keeps, in
// which order they are shown, their status line, their totals and their text
// for the clipboard or a file. A view is a list of row numbers (4 bytes a
// session) over the rows; no cell text is ever copied.
//
// The filter and the totals are the query layer's own (SessionMatcher,
// SessionTotals), and the text written is the lister's, byte for byte, so
// that a view and `tekvar-sessions` agree on the same rows.
#pragma once

#include "query/SessionFilter.h"
#include "query/SessionFormat.h"
#include "query/SessionRows.h"
#include "query/SessionTotals.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

// The rows `filter` keeps, ascending, judged on up to `threads` threads.
// `dateUnreadable` (when given) receives the number of rows left out for
// their date alone.
std::vector<uint32_t> FilterRows(const SessionRows& rows, const SessionFilter& filter, unsigned threads,
                                 size_t* dateUnreadable = nullptr);

enum class SortKey {
    FileOrder,  // ascending row numbers
    Date,       // the day the date names (ReadSessionDate)
    Start,      // the start as a time of day (ReadSessionStart)
    Address,    // the address text, bytewise
    Duration,   // the duration value
};

// Puts `order` (distinct row numbers of `rows`) in the order of `key`,
// reversed when `descending` (file order too). Rows whose date, start or duration cannot be read come last
// either way; rows of equal keys keep their file order either way.
// `progress` (when given) is told the share done, 0 to 100, now and then.
void SortRows(const SessionRows& rows, std::vector<uint32_t>& order, SortKey key, bool descending,
              const std::function<void(int percent)>& progress = {});

// What the status line tells of a view.
struct ShownSummary {
    size_t shown = 0;  // rows in the view
    size_t all = 0;    // rows of the log
    int64_t totalSeconds = 0;    // the whole seconds each shown row shows, added
    int64_t longestSeconds = 0;  // the longest of them
};

// The summary of the rows `order` names out of all of `rows`.
ShownSummary SummaryOf(const SessionRows& rows, const std::vector<uint32_t>& order, unsigned threads = 1);

// "12,345 of 804,112 sessions · total 1,234:56:07 · longest 23:59:59" (UTF-8,
// the counts and the hours grouped by thousands with commas).
std::string StatusLine(const ShownSummary& summary);

// The totals of the rows `order` names, added on up to `threads` threads.
SessionTotals TotalsOf(const SessionRows& rows, const std::vector<uint32_t>& order, TotalsKey key,
                       unsigned threads);

// Receives written text in pieces, in order.
using TextSink = std::function<void(std::string_view piece)>;

// Writes the rows `order` names, in that order, as the lister writes them
// with `--format`: TSV without a header, CSV (CR LF) with its header, or
// JSON Lines, whose byte offsets of the records come from `offsets` (the
// log's record index) when given, else are 0. With `titleLine` a TSV text
// starts with "date\tstart\taddress\tduration\n" (for the clipboard). The
// durations are H:MM:SS from the rows' values, never the cells' shown texts.
void WriteShownRows(const SessionRows& rows, const std::vector<uint32_t>& order, OutputFormat format,
                    const TextSink& sink, bool titleLine = false, const std::vector<int64_t>* offsets = nullptr);

// Writes totals in the given order as the lister writes them with
// `--totals`: the format's header (CSV only), then a line each.
void WriteTotals(const std::vector<SessionTotal>& totals, TotalsKey key, OutputFormat format,
                 const TextSink& sink, bool titleLine = false);

// The title line of TSV totals for the clipboard:
// "address\tsessions\ttotal\tlongest\n" (or "date\t...").
std::string TotalsTitleLine(TotalsKey key);

} // namespace tekvar
