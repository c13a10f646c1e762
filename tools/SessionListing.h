// SPDX-License-Identifier: GPL-3.0-or-later
// The session lines of a log, as tekvar-sessions writes them: one line per
// session record in file order, date TAB start TAB address TAB duration LF.
// Backslash, TAB, LF and CR in a field are written as \\, \t, \n and \r, so
// every session is exactly one line. The duration reads H:MM:SS.
#pragma once

#include "query/SessionLines.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tekvar {

// Writes out what `out` holds and empties it.
using FlushOutput = std::function<void(std::string& out)>;

// Where a listing's bytes go, each in file order: the rows' output, and the
// lines of its messages (each ending in LF).
struct ListingOutput {
    FlushOutput rows;
    FlushOutput messages;
};

// What a listing found besides its rows.
struct ListingReport {
    int64_t records = 0;     // records listed
    int64_t timeErrors = 0;  // records whose start or end time cannot be read
};

// Lists the sessions of the log at `path` with one worker a writer
// (writers.size() threads, at least one; one runs on the calling thread).
// Every record gives a row; a record whose time cannot be read gives its row
// without a duration and the message "record K at byte B: 'TEXT' is not a
// valid time" (the first 100 of them; then one line saying how many more).
// Messages carry no program name: the caller adds it. Throws EFOpenError, or
// EReadError after writing the rows of the records wholly read before a read
// failed.
// `partSize` is for the tests (the default parts are kPassBlock bytes).
ListingReport ListSessionRows(const std::string& path, const std::vector<RowWriter*>& writers,
                           const ListingOutput& output, size_t partSize = 0);

} // namespace tekvar
