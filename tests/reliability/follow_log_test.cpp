// SPDX-License-Identifier: GPL-3.0-or-later
// Following a log while a writer process appends to it: after every step the
// index kept up to date step by step is the one a full scan gives of the
// bytes it covers, and its rows (the last one written again, the new ones
// appended) are those of loading every record afresh. And while another
// writer cuts the log short and replaces it, every step either extends the
// index consistently or asks for a full scan.
#include "tests/reliability/Loading.h"
#include "tests/reliability/Support.h"

#include "log/IncrementalScan.h"
#include "log/RecordFollower.h"
#include "log/RowPass.h"
#include "log/SessionCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace tekvar;
using namespace tekvar::reliability;

namespace {

// A pass's row in the load's terms.
SessionRow LoadRowOf(const SessionRowText& row)
{
    SessionRow out;
    std::string address, duration;
    char buffer[512];
    row.forEachAddressPiece([&](std::string_view p) { address += p; }, buffer, sizeof buffer);
    if (row.durationMs >= 0)
        AppendDurationText(row.durationMs, TimeSettings(), duration);
    out.set(ColDate, std::string(row.date));
    out.set(ColStart, std::string(row.start));
    out.set(ColAddress, address);
    out.set(ColDuration, duration);
    return out;
}

// The pass's rows of records first .. last - 1, in the load's terms.
void AppendPassRows(const std::string& log, const RecordOffsetList& offsets, size_t first, size_t last,
                    std::vector<SessionRow>& rows)
{
    FileStream file(log);
    RowPass pass(file);
    pass.runIndex(offsets, first, last,
                  [&](const SessionRowText& row, std::string_view) { rows.push_back(LoadRowOf(row)); });
}

// The part of a later full index that covers the bytes before `end`, ended
// by `end`.
RecordOffsetList IndexUpTo(const RecordOffsetList& full, int64_t end)
{
    RecordOffsetList part;
    for (size_t k = 0; k < RecordCount(full) && full[k] < end; ++k)
        part.push_back(full[k]);
    part.push_back(end);
    return part;
}

bool SameRow(const SessionRow& a, const SessionRow& b)
{
    for (int c = 0; c < 4; ++c)
        if (a.cells[c] != b.cells[c])
            return false;
    return a.written == b.written;
}

} // namespace

TEST(FollowLog, EveryStepMatchesAFullScanWhileAWriterAppends)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, "lines before the first session\r\n" + SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    RecordOffsetList offsets;
    IndexCheck check;
    ScanRecordOffsetsChecked(log, offsets, check);
    std::vector<SessionRow> rows;
    AppendPassRows(log, offsets, 0, RecordCount(offsets), rows);

    Background writer({TEKVAR_LOGWRITER, "grow", log, "2000", "23"});
    size_t steps = 0, grown = 0, lastRewritten = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool last = false;
    for (int i = 0; !last; ++i) {
        // The step after the writer has ended sees the final file.
        last = writer.finished();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const IndexStep s = ScanAppended(log, offsets, check);
        ++steps;
        ASSERT_NE(s.change, IndexChange::kReload) << "step " << i;
        if (s.change != IndexChange::kGrown)
            continue;
        ++grown;
        ASSERT_EQ(s.oldRecords, rows.size());
        const SessionRow before = s.rewrite < rows.size() ? rows[s.rewrite] : SessionRow();
        rows.resize(s.rewrite);
        AppendPassRows(log, offsets, s.rewrite, s.records, rows);
        ASSERT_EQ(rows.size(), RecordCount(offsets));
        if (s.rewrite < s.oldRecords && !SameRow(before, rows[s.rewrite]))
            ++lastRewritten;
        if (i % 7 != 0)
            continue;
        // The index: that of a full scan, up to the bytes this one covers.
        RecordOffsetList full;
        ScanRecordOffsets(log, full);
        ASSERT_EQ(offsets, IndexUpTo(full, offsets.back())) << "step " << i;
        // The rows: those of loading each record afresh.
        const LoadResult load = LoadRows(log, offsets);
        ASSERT_EQ(load.rows.size(), rows.size());
        for (size_t k = 0; k < rows.size(); ++k)
            ASSERT_TRUE(SameRow(rows[k], load.rows[k])) << "record " << k << ": " << Describe(rows[k]) << " / "
                                                        << Describe(load.rows[k]);
    }
    ASSERT_TRUE(writer.finished());
    ASSERT_EQ(writer.exitCode(), 0);
    // The last step saw the final file: all of it, and every row as a full
    // load gives it.
    RecordOffsetList final;
    ScanRecordOffsets(log, final);
    EXPECT_EQ(offsets, final);
    const LoadResult whole = RowsOfBytes(ReadFile(log), final);
    ASSERT_EQ(whole.rows.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        ASSERT_TRUE(SameRow(rows[k], whole.rows[k])) << "record " << k;
    // The test only proves something if steps met a last record half-written
    // that a later step completed.
    EXPECT_GT(lastRewritten, 0u) << "of " << grown << " grown steps";
    std::printf("%zu steps, %zu grown, %zu rewrote a changed last row, %zu records\n", steps, grown,
                lastRewritten, rows.size());
}

TEST(FollowLog, StepsWhileTheLogIsCutAndReplacedGrowConsistentlyOrReload)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    RecordOffsetList offsets;
    IndexCheck check;
    ScanRecordOffsetsChecked(log, offsets, check);
    Background writer({TEKVAR_LOGWRITER, "churn", log, "400", "29"});
    size_t reloads = 0, grown = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (int i = 0; !writer.finished(); ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const RecordOffsetList before = offsets;
        const IndexStep s = ScanAppended(log, offsets, check);
        if (s.change == IndexChange::kReload) {
            ++reloads;
            ASSERT_EQ(offsets, before);
            offsets.clear();
            ScanRecordOffsetsChecked(log, offsets, check);
        } else if (s.change == IndexChange::kGrown) {
            ++grown;
            // The old records stay; the new marks come after them, in order.
            ASSERT_GE(offsets.size(), before.size());
            if (!before.empty()) {
                ASSERT_TRUE(std::equal(before.begin(), before.end() - 1, offsets.begin()));
            }
            ASSERT_EQ(s.records, RecordCount(offsets));
        } else {
            ASSERT_EQ(offsets, before);
        }
        for (size_t k = 0; k + 1 < offsets.size(); ++k)
            ASSERT_LT(offsets[k], offsets[k + 1]);
    }
    ASSERT_TRUE(writer.finished());
    EXPECT_EQ(writer.exitCode(), 0);
    // With the writer gone, one more step finds nothing new, and the index is
    // that of a full scan whatever the steps met.
    if (ScanAppended(log, offsets, check).change == IndexChange::kReload) {
        offsets.clear();
        ScanRecordOffsetsChecked(log, offsets, check);
    }
    RecordOffsetList full;
    ScanRecordOffsets(log, full);
    EXPECT_EQ(offsets, full);
    EXPECT_GT(reloads, 0u);
    EXPECT_GT(grown, 0u);
    std::printf("%zu reloads, %zu grown steps\n", reloads, grown);
}

// The lister's bookkeeping over the same writer: every record listed once,
// in order, with the row a full load gives it once the log is final.
TEST(FollowLog, TheListerListsEveryCompleteRecordOnceWhileAWriterAppends)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    RecordFollower follower(log);
    std::vector<std::pair<int64_t, int64_t>> listed;  // record number, offset
    std::vector<SessionRow> rows;
    const auto sink = [&](const SessionRowText& row, std::string_view) {
        listed.emplace_back(row.record, row.offset);
        rows.push_back(LoadRowOf(row));
    };
    Background writer({TEKVAR_LOGWRITER, "grow", log, "800", "31"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!writer.finished()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ASSERT_EQ(follower.step(RecordFollower::Clock::now(), sink), RecordFollower::Event::kNone);
    }
    ASSERT_EQ(writer.exitCode(), 0);
    // Settled: the last record too, unless it has no end marker.
    follower.step(RecordFollower::Clock::now(), sink);
    std::this_thread::sleep_for(RecordFollower::kSettle + std::chrono::milliseconds(100));
    follower.step(RecordFollower::Clock::now(), sink);

    RecordOffsetList final;
    ScanRecordOffsets(log, final);
    ASSERT_GE(listed.size() + 1, RecordCount(final));
    ASSERT_LE(listed.size(), RecordCount(final));
    const LoadResult whole = RowsOfBytes(ReadFile(log), final);
    for (size_t k = 0; k < listed.size(); ++k) {
        ASSERT_EQ(listed[k].first, int64_t(k) + 1);
        ASSERT_EQ(listed[k].second, final[k]);
        ASSERT_TRUE(SameRow(rows[k], whole.rows[k])) << "record " << k << ": " << Describe(rows[k]) << " / "
                                                     << Describe(whole.rows[k]);
    }
    std::printf("%zu of %zu records listed\n", listed.size(), RecordCount(final));
}
