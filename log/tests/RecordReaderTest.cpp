// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordReader.h"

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

// Every record of a log of many sizes, each read on its own, is its bytes up
// to its first NUL.
TEST(ReadRecordText, GivesEveryRecordOfAMixedLog)
{
    TempFolder dir;
    const std::string log = MixedLog();
    const std::string path = dir.write("log", log);
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    const std::vector<std::string> records = ExpectedRecords(log, offsets);
    ASSERT_EQ(records.size(), 300u);
    FileStream file(path);
    for (size_t k = records.size(); k-- > 0;)
        ASSERT_EQ(ReadRecordText(file, offsets, k), records[k].substr(0, records[k].find('\0'))) << k;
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
