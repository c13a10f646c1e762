// SPDX-License-Identifier: GPL-3.0-or-later
// The session lines as the lister writes them by default: one line per
// session, date TAB start TAB address TAB duration LF. Backslash, TAB, LF and
// CR in a field are written as \\, \t, \n and \r, so every session is
// exactly one line. The duration reads H:MM:SS, empty for a row without one.
// The lister and the explorer's copy and export write rows by this one rule.
#pragma once

#include "log/SessionRowText.h"
#include "log/SessionSummary.h"

#include <string>
#include <string_view>

namespace tekvar {

// Appends the line of one session row to `out`.
void AppendSessionLine(const SessionRow& row, std::string& out);

// Turns the rows of the records one worker lists into output bytes (the
// lister's formats, filters and totals). Each writer is used by one thread at
// a time; a writer sees its rows in file order, but the rows of a log are
// shared among the writers of all workers.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Appends what `row` gives (possibly nothing) to `out`; the bytes appended
    // reach standard output in file order.
    virtual void write(const SessionRowText& row, std::string& out) = 0;
    // The same for `count` rows in file order; a writer that can do a run
    // faster than row by row does so.
    virtual void writeRows(const SessionRowText* rows, size_t count, std::string& out)
    {
        for (size_t k = 0; k < count; ++k)
            write(rows[k], out);
    }
};

// The rows as tab-separated lines, as the lister writes them by default: the
// duration H:MM:SS, empty for a row without one; the address read back in
// pieces when it is not held.
class TsvRowWriter : public RowWriter {
public:
    void write(const SessionRowText& row, std::string& out) override;
    void writeRows(const SessionRowText* rows, size_t count, std::string& out) override;
};

// Appends `text` with backslash, TAB, LF and CR escaped as in the rows.
void AppendEscapedField(std::string_view text, std::string& out);
// Writes `text` escaped so at `out`, which has room for twice its size, and
// returns the end of what it wrote.
char* WriteEscapedField(std::string_view text, char* out);

} // namespace tekvar
