// SPDX-License-Identifier: GPL-3.0-or-later
// Fills a row store from a log file the way the main window's load fills its
// grid, without a window: the record index, then the rows of parts of it on
// several threads, each part written by a writer of its own and joined at
// the end. For the explorer's benchmark and the tests of views over stored
// rows.
#pragma once

#include "log/RecordIndex.h"
#include "query/SessionRows.h"

#include <string>

namespace tekvar {

// Empties `rows` and fills it with the rows of the log at `path`, on up to
// `threads` threads: date, start, address (an address the row pass does not
// hold is read back, up to its first kHeldAddress bytes) and the duration as
// H:MM:SS with its value. Returns the number of rows; the record index goes
// to `offsets` when given. Throws what the scan and the row pass throw.
size_t FillRowsFromLog(const std::string& path, SessionRows& rows, unsigned threads,
                       RecordOffsetList* offsets = nullptr);

} // namespace tekvar
