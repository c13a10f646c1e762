// SPDX-License-Identifier: GPL-3.0-or-later
// The follow step of the record index against a full scan of the same bytes:
// a log grown in every way a writer grows it gives the index and the rows a
// full scan gives; a log that did not only grow asks for a full scan; and a
// step reads only the last record and what came after it.
#include "log/AlignedBuffer.h"
#include "log/IncrementalScan.h"
#include "log/tests/PassRows.h"
#include "log/RowPass.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tekvar {
namespace {

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A session as the server logs it, cut off after `keep` bytes (all of it by
// default).
std::string Session(const std::string& start, const std::string& end, const std::string& address,
                    size_t keep = std::string::npos)
{
    std::string t = "^ 22 Dec 2026 " + start + " Session started\r\n";
    if (!address.empty())
        t += "  22 Dec 2026 " + start + "    Address : " + address + "\r\n";
    t += "  22 Dec 2026 " + end + " Session completed successfully\r\n";
    t += "  22 Dec 2026 " + end + " Released address pool slot 1\r\n";
    return t.substr(0, keep);
}

RecordOffsetList FullScan(const std::string& path)
{
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    return offsets;
}

// The index and the rows kept up to date by steps, as a window keeps them.
struct Follower {
    std::string path;
    RecordOffsetList offsets;
    IndexCheck check;
    std::vector<std::string> rows;

    explicit Follower(const std::string& p) : path(p)
    {
        ScanRecordOffsetsChecked(path, offsets, check);
        rows = test::PassRows(path, offsets, 0, RecordCount(offsets));
    }

    IndexStep step(size_t blockSize = 0)
    {
        const IndexStep s = ScanAppended(path, offsets, check, blockSize);
        if (s.change == IndexChange::kGrown) {
            EXPECT_EQ(s.oldRecords, rows.size());
            rows.resize(s.rewrite);
            const std::vector<std::string> fresh = test::PassRows(path, offsets, s.rewrite, s.records);
            rows.insert(rows.end(), fresh.begin(), fresh.end());
        }
        return s;
    }
};

struct Growth {
    const char* name;
    std::string before;
    std::vector<std::string> appended;  // one step after each
};

void PrintTo(const Growth& g, std::ostream* os)
{
    *os << g.name;
}

class GrownLog : public ::testing::TestWithParam<Growth> {};

TEST_P(GrownLog, EachStepGivesTheIndexAndRowsOfAFullScan)
{
    const Growth& g = GetParam();
    for (size_t block : {size_t(0), size_t(1), size_t(7), size_t(4096)}) {
        SCOPED_TRACE("block " + std::to_string(block));
        test::TempFolder dir;
        const std::string log = dir.write("radius.log", g.before);
        Follower follow(log);
        std::string bytes = g.before;
        for (const std::string& more : g.appended) {
            SCOPED_TRACE("after " + std::to_string(bytes.size()) + " bytes, " + std::to_string(more.size()) + " more");
            const size_t oldRecords = RecordCount(follow.offsets);
            Append(log, more);
            bytes += more;
            const IndexStep s = follow.step(block);
            const RecordOffsetList full = FullScan(log);
            EXPECT_EQ(follow.offsets, full);
            EXPECT_EQ(follow.rows, test::PassRows(log, full, 0, RecordCount(full)));
            if (more.empty()) {
                EXPECT_EQ(s.change, IndexChange::kUnchanged);
                continue;
            }
            EXPECT_EQ(s.change, IndexChange::kGrown);
            EXPECT_EQ(s.oldRecords, oldRecords);
            EXPECT_EQ(s.records, RecordCount(full));
            EXPECT_EQ(s.rewrite, oldRecords > 0 ? oldRecords - 1 : 0);
        }
    }
}

const std::string kOne = Session("09:00:00", "09:10:00", "10.0.0.1");
const std::string kTwo = Session("09:20:00", "09:25:30", "10.0.0.2");
const std::string kThree = Session("10:00:00", "11:00:00", "");

INSTANTIATE_TEST_SUITE_P(
    Steps, GrownLog,
    ::testing::Values(
        Growth{"whole_sessions", kOne, {kTwo, kThree}},
        Growth{"from_an_empty_file", "", {"", kOne, kTwo}},
        Growth{"from_text_without_a_mark", "server started\r\n", {"more text\r\n", kOne}},
        // The last record grows line by line, its end time and marker last.
        Growth{"last_record_grows_to_its_end_marker",
               kOne,
               {kTwo.substr(0, 20), kTwo.substr(20, 30), kTwo.substr(50, 60), kTwo.substr(110, 4),
                kTwo.substr(114), kThree}},
        // Cut inside the end time, inside the marker, right before a mark.
        Growth{"cuts_in_a_time_a_marker_and_at_a_mark",
               kOne + kTwo.substr(0, kTwo.find("09:25") + 3),
               {kTwo.substr(kTwo.find("09:25") + 3, 20), kTwo.substr(kTwo.find("09:25") + 23), "^",
                kThree.substr(1)}},
        Growth{"nothing_new", kOne + kTwo, {"", "", kThree}},
        Growth{"many_records_in_one_step", kOne, {kTwo + kThree + kOne + kTwo + kThree}}),
    [](const ::testing::TestParamInfo<Growth>& info) { return std::string(info.param.name); });

// Ways a log can change other than by growing. Each gets the log as
// `before` described, changes it and must be scanned anew.
struct Change {
    const char* name;
    void (*apply)(const std::string& log, const std::string& before);
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

void RewriteAt(const std::string& log, size_t at, const std::string& bytes)
{
    std::fstream out(log, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ChangedLog : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedLog, AsksForAFullScanAndLeavesTheIndex)
{
    test::TempFolder dir;
    const std::string before = kOne + kTwo + kThree;
    const std::string log = dir.write("radius.log", before);
    RecordOffsetList offsets;
    IndexCheck check;
    ScanRecordOffsetsChecked(log, offsets, check);
    const RecordOffsetList kept = offsets;
    GetParam().apply(log, before);
    const IndexStep s = ScanAppended(log, offsets, check);
    EXPECT_EQ(s.change, IndexChange::kReload);
    EXPECT_EQ(offsets, kept);
    EXPECT_TRUE(check.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ChangedLog,
    ::testing::Values(
        Change{"cut_short", [](const std::string& log, const std::string& before) {
                   std::filesystem::resize_file(log, before.size() - 10);
               }},
        Change{"emptied", [](const std::string& log, const std::string&) { std::filesystem::resize_file(log, 0); }},
        // The same bytes and more, but another file renamed over the path.
        Change{"replaced_by_rename", [](const std::string& log, const std::string& before) {
                   std::ofstream(log + ".new", std::ios::binary) << before << kOne;
                   std::filesystem::rename(log + ".new", log);
               }},
        // Rotation: the log renamed away, a new one made at its path.
        Change{"rotated", [](const std::string& log, const std::string& before) {
                   std::filesystem::rename(log, log + ".1");
                   std::ofstream(log, std::ios::binary) << before << kTwo;
               }},
        // Cut to nothing and written again past its old end, in place.
        Change{"truncated_and_rewritten_longer", [](const std::string& log, const std::string& before) {
                   std::filesystem::resize_file(log, 0);
                   Append(log, kTwo + kThree + kOne + before);
               }},
        Change{"first_bytes_of_the_last_record_rewritten", [](const std::string& log, const std::string& before) {
                   RewriteAt(log, before.size() - kThree.size() + 3, "23");
                   Append(log, kOne);
               }},
        Change{"last_bytes_before_the_end_rewritten", [](const std::string& log, const std::string& before) {
                   RewriteAt(log, before.size() - 5, "X");
               }}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST(IncrementalScan, AFileThatCannotBeOpenedThrowsAndLeavesTheIndex)
{
    test::TempFolder dir;
    const std::string log = dir.write("radius.log", kOne);
    RecordOffsetList offsets;
    IndexCheck check;
    ScanRecordOffsetsChecked(log, offsets, check);
    std::filesystem::remove(log);
    const RecordOffsetList kept = offsets;
    EXPECT_THROW(ScanAppended(log, offsets, check), EFOpenError);
    EXPECT_EQ(offsets, kept);
    // Without a checked scan there is nothing to go on from.
    IndexCheck none;
    const std::string other = dir.write("other.log", kOne + kTwo);
    EXPECT_EQ(ScanAppended(other, offsets, none).change, IndexChange::kReload);
}

// Counts the bytes every read delivers, and the lowest offset read.
class CountingSeam : public ReadSeam {
public:
    void afterRead(const std::string&, int64_t offset, char*, size_t& count, std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count > 0) {
            bytes += static_cast<int64_t>(count);
            lowest = std::min(lowest, offset);
        }
    }
    int64_t bytes = 0;
    int64_t lowest = INT64_MAX;

private:
    std::mutex mutex_;
};

struct SeamGuard {
    explicit SeamGuard(ReadSeam* s) { SetReadSeam(s); }
    ~SeamGuard() { SetReadSeam(nullptr); }
};

TEST(IncrementalScan, AStepOnALargeLogReadsOnlyTheLastRecordAndTheNewBytes)
{
    test::TempFolder dir;
    const std::string log = dir.path("radius.log");
    {
        // About 48 MiB of sessions, the last one still open and long.
        std::ofstream out(log, std::ios::binary);
        std::string block;
        for (int i = 0; i < 4000; ++i)
            block += Session("08:00:00", "08:30:00", "10.1.2." + std::to_string(i % 250));
        while (out.tellp() < std::streamoff(48) << 20)
            out << block;
        out << Session("09:00:00", "09:30:00", "10.9.9.9", 60);
        for (int i = 0; i < 100; ++i)
            out << "  22 Dec 2026 09:00:01 Accounting interim update, octets in " << i << "\r\n";
    }
    Follower follow(log);
    const int64_t oldEnd = follow.offsets.back();
    const int64_t lastStart = follow.offsets[RecordCount(follow.offsets) - 1];
    std::string more = "  22 Dec 2026 09:30:00 Session completed successfully\r\n";
    for (int i = 0; i < 100; ++i)
        more += Session("09:31:00", "09:40:00", "10.2.0." + std::to_string(i));
    Append(log, more);

    CountingSeam seam;
    IndexStep s;
    {
        SeamGuard guard(&seam);
        s = follow.step();
    }
    ASSERT_EQ(s.change, IndexChange::kGrown);
    EXPECT_EQ(s.records - s.oldRecords, 100u);
    const int64_t newEnd = oldEnd + static_cast<int64_t>(more.size());
    EXPECT_EQ(follow.offsets.back(), newEnd);
    // The scan reads the new bytes and the checked ones; the pass the last
    // record (from its page) and the new bytes.
    const int64_t span = newEnd - PageFloor(lastStart);
    EXPECT_GE(seam.lowest, PageFloor(lastStart));
    EXPECT_LE(seam.bytes, 2 * span + 4 * static_cast<int64_t>(kCheckBytes));
    EXPECT_LT(seam.bytes, oldEnd / 1000);
    // And the rows are those of a full load.
    const RecordOffsetList full = FullScan(log);
    EXPECT_EQ(follow.offsets, full);
    const std::vector<std::string> tail = test::PassRows(log, full, s.rewrite, s.records);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), follow.rows.end() - static_cast<long>(tail.size())));
}

} // namespace
} // namespace tekvar
