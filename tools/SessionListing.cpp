// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "log/MessageText.h"
#include "log/ParallelPass.h"
#include "log/SessionCells.h"

#include <cstdint>
#include <cstring>

namespace tekvar {

ListingReport ListSessionRows(const std::string& path, const std::vector<RowWriter*>& writers,
                           const ListingOutput& output, size_t partSize)
{
    constexpr int64_t kReportedTimes = 100;
    constexpr char kMoreTimes = '\x01';  // never the first byte of a line: lines start "record"
    ListingReport report;
    if (writers.empty())
        return report;
    // Each worker notes a bad time as a line of its part's messages; they
    // are counted, and the first kReportedTimes of the log passed on, as the
    // parts are handed on in file order.
    std::vector<PartRowsHandler> handlers;
    for (RowWriter* writer : writers) {
        // A part's buffer holds at most kReportedTimes whole lines; each bad
        // record past them is one kMoreTimes byte, only counted (no part can
        // have to tell more than the first kReportedTimes of the log).
        handlers.push_back(
            [writer, lines = int64_t(0)](const PassRows& rows, std::string& out, std::string& messages) mutable {
                for (size_t k = 0; k < rows.count; ++k) {
                    const SessionRowText& row = rows.rows[k];
                    if (row.durationMs >= 0)
                        continue;
                    if (messages.empty())
                        lines = 0;
                    if (lines++ < kReportedTimes) {
                        messages +=
                            "record " + std::to_string(row.record) + " at byte " + std::to_string(row.offset) + ": '";
                        AppendMessageText(rows.badTimes[k], messages);
                        messages += "' is not a valid time\n";
                    } else {
                        messages += kMoreTimes;
                    }
                }
                writer->writeRows(rows.rows, rows.count, out);
            });
    }
    std::string lines;
    ParallelPassOutput pass;
    pass.deliver = [&](std::string& out, std::string& messages) {
        if (!out.empty())
            output.rows(out);
        lines.clear();
        size_t from = 0;
        while (from < messages.size()) {
            if (messages[from] == kMoreTimes) {
                ++report.timeErrors;
                ++from;
                continue;
            }
            size_t lf = messages.find('\n', from);
            if (lf == std::string::npos)
                lf = messages.size() - 1;
            if (++report.timeErrors <= kReportedTimes)
                lines.append(messages, from, lf + 1 - from);
            from = lf + 1;
        }
        if (!lines.empty())
            output.messages(lines);
    };
    const auto closing = [&] {
        if (report.timeErrors > kReportedTimes) {
            std::string line = std::to_string(report.timeErrors - kReportedTimes) +
                               " more records with a time that cannot be read\n";
            output.messages(line);
        }
    };
    try {
        report.records = RunParallelPass(path, handlers, pass, partSize);
    } catch (const EReadError&) {
        closing();
        throw;
    }
    closing();
    return report;
}

} // namespace tekvar
