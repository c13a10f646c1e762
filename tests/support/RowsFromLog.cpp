// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/RowsFromLog.h"

#include "log/FileStream.h"
#include "log/RecordIndex.h"
#include "log/RowPass.h"
#include "log/SessionCells.h"
#include "query/ForEachPart.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tekvar {

// Works in three stages: a scan finds the record offsets, the parts of up to 65,536 rows are then
// read in parallel, and the part writers are joined into the store. The worker threads share the
// offsets read-only, while each part has its own stream, pass and writer, so the filling takes no
// lock here.
size_t FillRowsFromLog(const std::string& path, SessionRows& rows, unsigned threads, RecordOffsetList* index)
{
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    const size_t records = RecordCount(offsets);
    rows.clearRows(records);
    constexpr size_t kPartRows = size_t(1) << 16;
    // Rounds up: 65,537 records make 2 parts, and an empty log makes none.
    const unsigned parts = unsigned((records + kPartRows - 1) / kPartRows);
    std::vector<std::unique_ptr<SessionRows::PartWriter>> writers;
    for (size_t i = 0; i < parts; ++i)
        writers.emplace_back(new SessionRows::PartWriter(rows, i * kPartRows, (i + 1) * kPartRows));
    const TimeSettings shown = TimeSettings().durationFormat();
    // No more threads than parts, but still one when there are no parts.
    threads = std::max(1u, std::min(threads, parts));
    ForEachPart(parts, threads, [&](unsigned p) {
        FileStream file(path);
        RowPass pass(file);
        SessionRows::PartWriter& writer = *writers[p];
        std::string address, duration;
        pass.runIndex(offsets, p * kPartRows, std::min(records, (p + 1) * kPartRows),
                      [&](const SessionRowText& row, std::string_view) {
                          std::string_view held = row.address;
                          if (!row.addressHeld()) {
                              // The buffer outlives this block because held is a view into it
                              // until setCells runs.
                              address.assign(size_t(std::min<int64_t>(row.addressSize, int64_t(kHeldAddress))), '\0');
                              if (row.reader)
                                  address.resize(row.reader->readPiece(row.addressOffset, &address[0], address.size()));
                              held = address;
                          }
                          duration.clear();
                          // A negative duration leaves its cell's text empty.
                          if (row.durationMs >= 0)
                              AppendDurationText(row.durationMs, shown, duration);
                          const std::string_view texts[SessionRows::kColumns] = {row.date, row.start, held, duration};
                          // Records count from 1, rows from 0.
                          writer.setCells(size_t(row.record - 1), texts, row.durationMs);
                      });
    });
    for (auto& w : writers)
        rows.join(*w);
    // Swapped out last, since the passes read the offsets.
    if (index)
        index->swap(offsets);
    return records;
}

} // namespace tekvar
