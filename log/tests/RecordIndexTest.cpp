// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordIndex.h"

#include "log/FileStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tekvar {
namespace {

using test::TempFolder;

// The index as a byte-by-byte walk gives it.
RecordOffsetList ExpectedIndex(const std::string& bytes)
{
    RecordOffsetList out;
    // An empty file has no end entry either: its index is {} and not {0}.
    if (bytes.empty())
        return out;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '^')
            out.push_back(static_cast<int64_t>(i));
    // The closing entry is the file size, so record k spans entry k up to entry k + 1 and the last
    // record needs no special case. "ab^de" gives {2, 5}: one record, of bytes 2 to 4. Without a
    // mark the size stands alone, which means no records.
    out.push_back(static_cast<int64_t>(bytes.size()));
    return out;
}

// `size` bytes of 'x' with marks at `marks`.
std::string WithMarks(size_t size, std::initializer_list<size_t> marks)
{
    // Each mark must be below `size`, as the write into the string is not bounds checked.
    std::string s(size, 'x');
    for (size_t m : marks)
        s[m] = '^';
    return s;
}

struct IndexCase {
    const char* name;
    std::string bytes;
    RecordOffsetList expected;
};

// The parameter is the block size handed to the scan; 0 stands for a call without that argument,
// so that the default is used.
class RecordIndexCases : public ::testing::TestWithParam<size_t> {};

// Every case under the 1024-byte blocks of the simple loop, under the usual
// large blocks, and under blocks of one byte: the index never depends on them.
TEST_P(RecordIndexCases, GivesTheOffsetsOfEveryMarkAndTheEnd)
{
    // 1 MiB is a multiple of 1024 and of 4096, so marks at big - 1 and big fall on the two sides
    // of a block border for both sizes.
    const size_t big = size_t(1) << 20;
    const std::vector<IndexCase> cases = {
        {"empty file", "", {}},
        {"five bytes, no mark", "abcde", {5}},
        {"single mark", "^", {0, 1}},
        {"mark in the middle", "ab^de", {2, 5}},
        {"two marks", "^^", {0, 1, 2}},
        {"mark within a line", "^ line one\r\n x ^ y\r\n", {0, 15, 20}},
        {"1024 bytes, marks at 0 and 1023", WithMarks(1024, {0, 1023}), {0, 1023, 1024}},
        {"1025 bytes, marks at 0, 1023, 1024", WithMarks(1025, {0, 1023, 1024}), {0, 1023, 1024, 1025}},
        {"two whole blocks", WithMarks(2048, {5, 2047}), {5, 2047, 2048}},
        {"1023 bytes", WithMarks(1023, {1022}), {1022, 1023}},
        {"large block border", WithMarks(big + 1, {big - 1, big}), {int64_t(big - 1), int64_t(big), int64_t(big + 1)}},
        {"exactly one large block", WithMarks(big, {0, big - 1}), {0, int64_t(big - 1), int64_t(big)}},
    };
    TempFolder dir;
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ExpectedIndex(c.bytes), c.expected);  // the case itself is right
        RecordOffsetList offsets;
        if (GetParam() == 0)
            ScanRecordOffsets(dir.write("log", c.bytes), offsets);
        else
            ScanRecordOffsets(dir.write("log", c.bytes), offsets, GetParam());
        EXPECT_EQ(offsets, c.expected);
        // The empty index is handled apart because size() - 1 would wrap round to a huge count.
        EXPECT_EQ(RecordCount(offsets), c.expected.empty() ? 0 : c.expected.size() - 1);
    }
}

// 1000 divides none of the non-empty case sizes, so the scan also ends on a partly filled block.
INSTANTIATE_TEST_SUITE_P(BlockSizes, RecordIndexCases, ::testing::Values(0, 1024, 1, 4096, 1000));

TEST(RecordIndex, AppendsToWhatTheListHolds)
{
    TempFolder dir;
    // The 7 stays in front and the new offsets 1 and 3 follow it, so a caller that reuses a list
    // has to clear it first.
    RecordOffsetList offsets = {7};
    ScanRecordOffsets(dir.write("log", "x^y"), offsets);
    EXPECT_EQ(offsets, (RecordOffsetList{7, 1, 3}));
}

TEST(RecordIndex, RandomLogsMatchAByteWalk)
{
    TempFolder dir;
    // The fixed seed gives the same logs on each run, so a failing round can be repeated.
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(random() % 300000, '\0');
        // A larger value means fewer marks: 1 turns every byte into a mark, while 2000 forces
        // about one in 2000, besides those that the random bytes bring by chance.
        const int density = 1 + static_cast<int>(random() % 2000);
        for (char& b : bytes)
            b = random() % density == 0 ? '^' : static_cast<char>(random() % 256);
        RecordOffsetList offsets;
        ScanRecordOffsets(dir.write("log", bytes), offsets);
        EXPECT_EQ(offsets, ExpectedIndex(bytes)) << "round " << round;
    }
}

TEST(RecordIndex, MissingFileFailsAndAppendsNothing)
{
    TempFolder dir;
    RecordOffsetList offsets;
    const std::string path = dir.path("no such log");
    try {
        ScanRecordOffsets(path, offsets);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    EXPECT_TRUE(offsets.empty());
}

// Offsets past 2 GiB are kept whole (a sparse file: little disk is used).
TEST(RecordIndex, FileOfMoreThanTwoGibibytesIsIndexedWhole)
{
    TempFolder dir;
    const std::string path = dir.path("big");
    // The mark is at 2147483653, just above the largest signed 32-bit value, 2147483647; an offset
    // narrowed to 32 bits would not match.
    const int64_t mark = (int64_t(1) << 31) + 5, size = (int64_t(1) << 31) + 10;
    {
        std::ofstream out(path, std::ios::binary);
        out.put('^');
    }
    // Growing the file fills it with zero bytes, which are no marks, so only the two written ones
    // count.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    {
        // Opening with both in and out keeps the contents; out alone would cut the file to
        // nothing.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(mark);
        io.put('^');
        ASSERT_TRUE(io.good());
    }
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    EXPECT_EQ(offsets, (RecordOffsetList{0, mark, size}));
}

} // namespace
} // namespace tekvar

namespace tekvar {
namespace {

// The index built from parts by several workers is the index of one pass,
// whatever the parts' size; more records than allowed are refused with how
// many there are, the index left as it was.
TEST(RecordIndexParallel, GivesTheIndexOfOnePassAndRefusesTooManyRecords)
{
    test::TempFolder dir;
    std::mt19937 rng(77);
    for (int round = 0; round < 40; ++round) {
        // At 4096 bytes a part, up to 40000 bytes make as many as ten parts; empty logs and logs
        // shorter than one part occur too.
        std::string bytes(std::uniform_int_distribution<size_t>(0, 40000)(rng), 'x');
        for (char& c : bytes)
            if (rng() % 23 == 0)
                c = '^';
        const std::string path = dir.write("p.log", bytes);
        RecordOffsetList one, parts;
        ScanRecordOffsets(path, one);
        for (unsigned threads : {1u, 3u, 8u}) {
            parts.clear();
            // size_t(-1) is the largest possible limit, so no log here is refused.
            ScanRecordOffsetsParallel(path, parts, threads, size_t(-1), 4096);
            ASSERT_EQ(parts, one) << "round " << round << ", " << threads << " threads";
        }
        const size_t records = RecordCount(one);
        // With no records, records - 1 would wrap to that same largest limit and nothing could be
        // refused.
        if (records > 0) {
            parts.clear();
            try {
                // One below the true count is the tightest limit that must still fail.
                ScanRecordOffsetsParallel(path, parts, 3, records - 1, 4096);
                ADD_FAILURE() << "not refused";
            } catch (const ETooManyRecords& e) {
                EXPECT_GE(e.found(), records) << "round " << round;
                // rfind from position 0 can match only at the very start, which makes this a
                // prefix check; the rest of the message is left open.
                EXPECT_EQ(std::string(e.what()).rfind("Too many records to show: ", 0), 0u);
            }
            EXPECT_TRUE(parts.empty());
        }
    }
}

} // namespace
} // namespace tekvar
