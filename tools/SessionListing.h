// The session lines of a log, as tekvar-sessions writes them: one line per
// session record in file order, date TAB start TAB address TAB duration LF.
// Backslash, TAB, LF and CR in a field are written as \\, \t, \n and \r, so
// every session is exactly one line. The duration reads H:MM:SS.
#pragma once

#include "SessionSummary.h"

#include <functional>
#include <string>

namespace tekvar {

// Writes out what `out` holds and empties it.
using FlushOutput = std::function<void(std::string& out)>;

// Appends the line of one session row to `out`.
void AppendSessionLine(const SessionRow& row, std::string& out);

// The session lines of the log at `path`, appended to `out` (which is flushed
// whenever it has grown past a chunk). One sequential pass that finds the
// records as it reads. Throws EFOpenError; EConvertError for a time that
// cannot be read, with the lines of the records before it still in `out`.
void ListSessions(const std::string& path, std::string& out, const FlushOutput& flush);

// The same lines the way the main window reads a log: the record index first,
// then each record by it, cut into its lines (views into the record text) and
// summarized from them. Gives what ListSessions gives.
void ListSessionsByIndex(const std::string& path, std::string& out, const FlushOutput& flush);

} // namespace tekvar
