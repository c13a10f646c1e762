// SPDX-License-Identifier: GPL-3.0-or-later
// The load of a log as the window does it (the index, then each record by
// it, cut and summarised; a time that cannot be read leaves its row without a
// duration), and the same from
// bytes in memory, which the tests take as what the load must give.
#pragma once

#include "log/RecordIndex.h"
#include "log/SessionSummary.h"
#include "log/TimeText.h"

#include <string>
#include <string_view>
#include <vector>

namespace tekvar::reliability {

struct LoadResult {
    std::vector<SessionRow> rows;  // the rows written, one a record
    std::string error;             // the first time that could not be read, if any
    int64_t badTimes = 0;          // the records whose time could not be read
    bool operator==(const LoadResult& o) const;
};

// Loads the records of `offsets` from the file at `path`. With `records`, the
// bytes each record read gave are put there too.
LoadResult LoadRows(const std::string& path, const RecordOffsetList& offsets,
                    std::vector<std::string>* records = nullptr);

// The load of `offsets` over `bytes`, the file's contents: each record is the
// part of its span that `bytes` holds.
// Durations are written with `display` (the lister's H:MM:SS by default).
LoadResult RowsOfBytes(std::string_view bytes, const RecordOffsetList& offsets,
                       const TimeSettings& display = TimeSettings());

// The part of record k's span that `bytes` holds.
std::string_view SpanOf(std::string_view bytes, const RecordOffsetList& offsets, size_t k);

// The lines the lister writes for `result` (without the error).
std::string ListingOf(const LoadResult& result);

std::string Describe(const SessionRow& row);

} // namespace tekvar::reliability
