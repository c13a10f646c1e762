// SPDX-License-Identifier: GPL-3.0-or-later
// The output forms of a query: its rows or its totals as CSV (RFC 4180) or
// JSON Lines. The tab-separated rows are query/SessionLines.h's (TsvRowWriter);
// tab-separated totals are written here, their key escaped as in the rows.
//
// CSV: a header line, CR LF line ends, a field quoted when it holds a comma,
// a double quote, CR or LF (its quotes doubled), every byte otherwise as it
// is. JSON: one object a line (LF), texts decoded as UTF-8 when they are
// valid UTF-8, else as Windows-1251, and written as UTF-8 with `"`, `\` and
// the control characters escaped.
#pragma once

#include "log/SessionRowText.h"
#include "query/SessionTotals.h"

#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

enum class OutputFormat { Tsv, Csv, Json };

// "tsv", "csv" or "json"; false for anything else.
bool ReadOutputFormat(std::string_view text, OutputFormat& format);

// The line that goes before the rows: "date,start,address,duration" CR LF in
// CSV, nothing otherwise.
std::string RowsHeader(OutputFormat format);
// The line that goes before the totals: "address,sessions,total,longest" (or
// "date,...") CR LF in CSV, nothing otherwise.
std::string TotalsHeader(OutputFormat format, TotalsKey key);

// Appends `text` as one CSV field.
void AppendCsvField(std::string_view text, std::string& out);
// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string_view text, std::string& out);
// Appends `text` with backslash, TAB, LF and CR written as \\, \t, \n, \r.
void AppendTsvField(std::string_view text, std::string& out);

// Writes rows as CSV or JSON. Holds the scratch room to read a long address
// back in pieces (each piece is visited twice: once to learn how the whole
// text must be written, once to write it), so each thread has its own.
class RowFormatter {
public:
    explicit RowFormatter(OutputFormat format) : format_(format) {}
    // Appends the row's line. `format` must be Csv or Json.
    void append(const SessionRowText& row, std::string& out);

private:
    void appendCsv(const SessionRowText& row, std::string& out);
    void appendJson(const SessionRowText& row, std::string& out);
    char* buffer();

    OutputFormat format_;
    std::vector<char> buffer_;
};

// Appends the line of one total in `format`:
//   TSV   key TAB sessions TAB total TAB longest LF
//   CSV   key,sessions,total,longest CR LF
//   JSON  {"address": ..., "sessions": N, "total": "H:MM:SS", "total_seconds": N,
//          "longest": "H:MM:SS", "longest_seconds": N} LF ("date" for days)
void AppendTotalLine(OutputFormat format, TotalsKey key, const SessionTotal& total, std::string& out);
// The lines of all `totals`, in order, written on up to `threads` threads.
void AppendTotalLines(OutputFormat format, TotalsKey key, const std::vector<SessionTotal>& totals, std::string& out,
                      unsigned threads = 1);

} // namespace tekvar
