// SPDX-License-Identifier: GPL-3.0-or-later
// A row pass over a whole log with several workers, its output in file order.
//
// The file is cut into parts of kPassBlock bytes at the most (smaller where the
// parts before gave much output for their bytes); each worker takes the next
// part, counts the marks in it (so that the rows of every part are numbered
// as in one pass), lists the records that start in it (reading past its end
// to finish the last one) and writes their output into a buffer of the part.
// The parts' buffers are handed on in file order; a part that has more output
// than kPartOutput waits until it is the first one not yet handed on and then
// hands its output on as it goes, so the memory in use stays bounded whatever
// the file holds. Records whose marks stand past the size the file had when
// the pass began are not listed (the last record runs to the next mark, or to
// the end of the file): the pass lists the log as it was when it began.
#pragma once

#include "log/RowPass.h"
#include "log/SessionRowText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

constexpr size_t kPartOutput = size_t(1) << 19;

// The number of processors this process may run on (at least 1).
unsigned UsableProcessors();

// The workers a pass over a log runs on unless it is told otherwise: one a
// processor this process may use, but at most kMostPassWorkers. A worker
// holds about 1.5 MiB while it reads (its block, its run of rows, its part's
// output), so that without a cap a machine of 64 processors would need some
// 100 MiB for a listing that takes 25 here. On this project's machine of 15
// processors 12 workers already list a log as fast as 15.
constexpr unsigned kMostPassWorkers = 16;
// From 1 to kMostPassWorkers.
unsigned DefaultPassWorkers();

// One worker's row handler: appends the output of a run of rows to `out` and
// their message lines to `messages` (both reach their destination in file
// order).
using PartRowsHandler = std::function<void(const PassRows& rows, std::string& out, std::string& messages)>;

struct ParallelPassOutput {
    // Called in file order, under a lock, with output to hand on (it may be
    // emptied by the callee; it is cleared after the call).
    std::function<void(std::string& out, std::string& messages)> deliver;
};

// Lists the records of `path` with handlers.size() workers (one runs on the
// calling thread; a single one runs only there). Returns the number of
// records. Throws EFOpenError, or EReadError once the output of the records
// wholly read before a failed read has been delivered.
// `partSize` (the parts' and the read blocks' size) is for the tests.
// With `limit` (not negative) only the records whose marks stand before it
// are listed: the last of them ends at the mark at `limit`.
int64_t RunParallelPass(const std::string& path, const std::vector<PartRowsHandler>& handlers,
                        const ParallelPassOutput& output, size_t partSize = 0, int64_t limit = -1);

} // namespace tekvar
