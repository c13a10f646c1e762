// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a row pass as one text line each, for the tests that compare
// rows made in steps with those of a full pass.
#pragma once

#include "log/ParallelPass.h"
#include "log/RowPass.h"

#include <string>
#include <vector>

namespace tekvar::test {

// record|offset|date|start|address|duration ms|text of a bad time
inline std::string RowLine(const SessionRowText& row, std::string_view badTime)
{
    std::string address;
    char buffer[256];
    row.forEachAddressPiece([&](std::string_view p) { address += p; }, buffer, sizeof buffer);
    return std::to_string(row.record) + "|" + std::to_string(row.offset) + "|" + std::string(row.date) + "|"
           + std::string(row.start) + "|" + address + "|" + std::to_string(row.durationMs) + "|"
           + std::string(badTime);
}

// The rows of records first .. last - 1 of `offsets` in the file at `path`.
inline std::vector<std::string> PassRows(const std::string& path, const RecordOffsetList& offsets, size_t first,
                                         size_t last)
{
    std::vector<std::string> rows;
    FileStream file(path);
    RowPass pass(file);
    pass.runIndex(offsets, first, last,
                  [&](const SessionRowText& row, std::string_view bad) { rows.push_back(RowLine(row, bad)); });
    return rows;
}

// A parallel pass's handler of runs that gives each row of a run to `each`,
// as the tests write their handlers.
inline PartRowsHandler ForEachRow(
    std::function<void(const SessionRowText& row, std::string_view badTime, std::string& out, std::string& messages)>
        each)
{
    return [each = std::move(each)](const tekvar::PassRows& rows, std::string& out, std::string& messages) {
        for (size_t k = 0; k < rows.count; ++k)
            each(rows.rows[k], rows.badTimes[k], out, messages);
    };
}

} // namespace tekvar::test
