// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordReader.h"
#include "log/RecordStream.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace tekvar {
namespace {

using namespace std::string_literals;
using test::TempFolder;

// Records of many sizes, some far larger than the small buffers used below,
// with bytes before the first mark.
std::string MixedLog()
{
    std::mt19937 random(7);
    std::string log = "preamble, no record\r\n";
    for (int k = 0; k < 300; ++k) {
        log += '^';
        const size_t size = k % 50 == 0 ? 20000 + random() % 30000 : random() % 3000;
        for (size_t i = 0; i < size; ++i) {
            char c = static_cast<char>(random() % 256);
            log += c == '^' ? 'x' : c;
        }
    }
    return log;
}

std::vector<std::string> ExpectedRecords(const std::string& log, const RecordOffsetList& offsets)
{
    std::vector<std::string> out;
    for (size_t k = 0; k + 1 < offsets.size(); ++k)
        out.push_back(log.substr(offsets[k], offsets[k + 1] - offsets[k]));
    return out;
}

void ExpectNulAfter(std::string_view v)
{
    EXPECT_EQ(v.data()[v.size()], '\0');
}

TEST(RecordReader, GivesEveryRecordInOrderWithANulAfterIt)
{
    TempFolder dir;
    const std::string log = MixedLog();
    const std::string path = dir.write("log", log);
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    const auto expected = ExpectedRecords(log, offsets);
    ASSERT_EQ(expected.size(), 300u);
    for (size_t buffer : {size_t(0), size_t(4096), size_t(10000), size_t(1) << 16}) {
        SCOPED_TRACE(buffer);
        FileStream file(path);
        RecordReader reader(file, offsets, buffer);
        for (size_t k = 0; k < expected.size(); ++k) {
            const std::string_view v = reader.record(k);
            ASSERT_EQ(v, expected[k]) << "record " << k;
            ExpectNulAfter(v);
        }
        // Out of order, and back again: the NUL of one view never stays in
        // the bytes of another.
        for (size_t k : {299u, 0u, 150u, 149u, 151u, 0u})
            ASSERT_EQ(reader.record(k), expected[k]) << "record " << k;
        EXPECT_TRUE(reader.record(300).empty());
        EXPECT_TRUE(reader.record(100000).empty());
    }
}

TEST(RecordReader, RecordsOfAShorterFileAreCut)
{
    TempFolder dir;
    const std::string log = "^aaaa^bbbb^cccc";
    const std::string path = dir.write("log", log);
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    std::filesystem::resize_file(path, 7);  // "^aaaa^b"
    FileStream file(path);
    RecordReader reader(file, offsets);
    EXPECT_EQ(reader.record(0), "^aaaa");
    EXPECT_EQ(reader.record(1), "^b");
    ExpectNulAfter(reader.record(1));
    EXPECT_EQ(reader.record(2), "");
    ExpectNulAfter(reader.record(2));
}

TEST(RecordReader, RecordLargerThanTheBufferComesWhole)
{
    TempFolder dir;
    std::string log = "^small\r\n^" + std::string(100u << 20, 'z') + "^end";
    log[9 + 12345678] = '\n';
    const std::string path = dir.write("log", log);
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    ASSERT_EQ(offsets.size(), 4u);
    FileStream file(path);
    RecordReader reader(file, offsets);
    EXPECT_EQ(reader.record(0), "^small\r\n");
    const std::string_view big = reader.record(1);
    EXPECT_EQ(big.size(), (100u << 20) + 1);
    EXPECT_TRUE(big == std::string_view(log).substr(8, big.size()));
    EXPECT_EQ(reader.record(2), "^end");

    FileStream again(path);
    RecordStream stream(again);
    std::string_view v;
    ASSERT_TRUE(stream.next(v));
    ASSERT_TRUE(stream.next(v));
    EXPECT_EQ(stream.offset(), 8);
    EXPECT_EQ(v.size(), big.size());
    ASSERT_TRUE(stream.next(v));
    EXPECT_EQ(v, "^end");
    EXPECT_FALSE(stream.next(v));
}

TEST(RecordStream, GivesTheRecordsTheIndexGives)
{
    TempFolder dir;
    const std::vector<std::string> logs = {
        MixedLog(), "", "no mark at all", "^", "^^", "x^", "ab^de", std::string(4096, 'x') + "^" + std::string(4095, 'y'),
        std::string(4095, 'x') + "^^" + std::string(8192, 'y') + "^", "^a\0b^c\0"s,
    };
    for (size_t i = 0; i < logs.size(); ++i) {
        const std::string path = dir.write("log" + std::to_string(i), logs[i]);
        RecordOffsetList offsets;
        ScanRecordOffsets(path, offsets);
        const auto expected = ExpectedRecords(logs[i], offsets);
        for (size_t buffer : {size_t(0), size_t(4096), size_t(8192)}) {
            SCOPED_TRACE("log " + std::to_string(i) + ", buffer " + std::to_string(buffer));
            FileStream file(path);
            RecordStream stream(file, buffer);
            std::vector<std::string> got;
            std::string_view v;
            for (size_t k = 0; stream.next(v); ++k) {
                ASSERT_LT(k, offsets.size());
                EXPECT_EQ(stream.offset(), offsets[k]);
                ExpectNulAfter(v);
                got.emplace_back(v);
            }
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(ReadRecordText, GivesTheRecordUpToItsFirstNul)
{
    TempFolder dir;
    const std::string path = dir.write("log", "xx^first\r\n^sec\0ond^third"s);
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    ASSERT_EQ(offsets, (RecordOffsetList{2, 10, 18, 24}));
    FileStream file(path);
    EXPECT_EQ(ReadRecordText(file, offsets, 0), "^first\r\n");
    EXPECT_EQ(ReadRecordText(file, offsets, 1), "^sec");
    EXPECT_EQ(ReadRecordText(file, offsets, 2), "^third");
    EXPECT_EQ(ReadRecordText(file, offsets, 3), "");
    EXPECT_EQ(ReadRecordText(file, RecordOffsetList{}, 0), "");
    std::filesystem::resize_file(path, 20);
    EXPECT_EQ(ReadRecordText(file, offsets, 2), "^t");
    std::filesystem::resize_file(path, 5);
    EXPECT_EQ(ReadRecordText(file, offsets, 2), "");
}

} // namespace
} // namespace tekvar
