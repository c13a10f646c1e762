// SPDX-License-Identifier: GPL-3.0-or-later
// The row pass against a plain model of the rules: every record cut into its
// lines (SplitRecordViews), its fields taken from the lines by plain string
// searches, a time that cannot be read giving a row without a duration. Run
// over random logs for every way of the loop, block sizes that put a block
// border on every byte of short records, and in mark and index mode.
#include "log/ParallelPass.h"
#include "log/RecordIndex.h"
#include "log/RecordSplit.h"
#include "log/RowPass.h"
#include "log/SessionCells.h"
#include "log/tests/PassRows.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace tekvar {
namespace {

std::string Field(std::string_view line, size_t pos, size_t width)
{
    if (pos >= line.size())
        return std::string();
    return std::string(line.substr(pos, width));
}

// One row as the model gives it: date|start|address|duration ms|bad text.
std::string ModelRow(const char* text, size_t size)
{
    RecordLineViews lines;
    SplitRecordViews(text, size, lines);
    const std::string_view first = lines.front(), last = lines.back();
    const size_t searched = lines.size() > 1 ? lines.size() - 1 : 1;
    std::string address = "Unknown. Possibly aborted";
    for (size_t i = 0; i < searched; ++i) {
        const size_t at = lines[i].find("   Address :");
        if (at == std::string_view::npos)
            continue;
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        address = Field(line, at + 13, std::string::npos);
        break;
    }
    const std::string date = Field(first, 2, 11), start = Field(first, 14, 8), end = Field(last, 14, 8);
    int64_t s = 0, e = 0;
    std::string duration, bad;
    if (!TryReadLogTimeMs(start, s))
        bad = start;
    else if (!TryReadLogTimeMs(end, e))
        bad = end;
    else
        duration = std::to_string(DurationMs(s, e));
    return date + "|" + start + "|" + address + "|" + duration + "|" + bad + "\n";
}

std::string Model(const std::string& bytes)
{
    std::string out;
    for (size_t p = bytes.find('^'); p != std::string::npos;) {
        const size_t q = bytes.find('^', p + 1);
        const std::string record = bytes.substr(p, q == std::string::npos ? std::string::npos : q - p);
        out += ModelRow(record.c_str(), record.size());
        p = q;
    }
    return out;
}

std::string AddressText(const SessionRowText& row)
{
    std::string a;
    char buffer[7];
    row.forEachAddressPiece([&](std::string_view piece) { a.append(piece); }, buffer, sizeof buffer);
    return a;
}

std::string Shown(const SessionRowText& row, std::string_view bad)
{
    std::string s = std::string(row.date) + "|" + std::string(row.start) + "|" + AddressText(row) + "|";
    if (row.durationMs >= 0)
        s += std::to_string(row.durationMs);
    s += "|";
    if (row.durationMs < 0)
        s += std::string(bad);
    return s + "\n";
}

// Pieces a random log is made of: whole sessions, and the bytes that the
// rules turn on, at random.
std::string RandomLog(std::mt19937& rng)
{
    // A stretch of about 2 KiB takes some records past the windows the
    // pass lists a record in at once, and others to just below them.
    static const std::string stretch(2020, 'w');
    static const char* pieces[] = {"^", "\r\n", "\n", "\0", "Session completed successfully", "Session aborted",
                                   "   Address : 10.1.2.3", "   Address :", "Session ", "Address", "\r",
                                   " 22 Dec 2026 10:00:00 ", " 23:59:59 ", "x", "yyyyyyyyyyyyyyyyyyyyyyyy", "A:S:c",
                                   stretch.c_str()};
    std::string log;
    const int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; ++i) {
        const int pick = std::uniform_int_distribution<int>(0, 20)(rng);
        if (pick < 4) {
            log += "^ 22 Dec 2026 10:0" + std::to_string(pick) + ":00 start\r\n";
            log += "  22 Dec 2026 10:00:01    Address : 192.168.0." + std::to_string(pick) + "\r\n";
            log += "  22 Dec 2026 10:09:0" + std::to_string(pick) + " Session completed successfully\r\n";
        } else if (pick == 4) {
            log.append(1, '\0');
        } else {
            const size_t k = std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(rng);
            log += pieces[k];
        }
    }
    return log;
}

std::string PassMarks(const std::string& path, size_t threads, size_t partSize)
{
    std::vector<std::string> outs(threads);
    std::vector<PartRowsHandler> handlers;
    for (size_t w = 0; w < threads; ++w)
        handlers.push_back(test::ForEachRow([](const SessionRowText& row, std::string_view bad, std::string& out,
                                         std::string&) { out += Shown(row, bad); }));
    std::string all;
    ParallelPassOutput output;
    output.deliver = [&](std::string& out, std::string&) { all += out; };
    RunParallelPass(path, handlers, output, partSize);
    return all;
}

std::string PassIndex(const std::string& path, size_t blockSize)
{
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    if (offsets.empty())
        return std::string();
    FileStream file(path);
    RowPass pass(file, blockSize);
    std::string all;
    int64_t expect = 1;
    pass.runIndex(offsets, 0, RecordCount(offsets), [&](const SessionRowText& row, std::string_view bad) {
        EXPECT_EQ(row.record, expect++);
        all += Shown(row, bad);
    });
    return all;
}

class RowPassWays : public ::testing::TestWithParam<PassWay> {
protected:
    void SetUp() override
    {
        SetPassWay(GetParam());
        if (CurrentPassWay() != GetParam())
            GTEST_SKIP() << "this processor or build has not got this way of the loop";
    }
    void TearDown() override { SetPassWay(PassWay::kBest); }
};

TEST_P(RowPassWays, RandomLogsGiveTheModelsRowsForEveryPartSizeAndThreadCount)
{
    test::TempFolder dir;
    std::mt19937 rng(20261222);
    for (int round = 0; round < 150; ++round) {
        const std::string log = RandomLog(rng);
        const std::string path = dir.write("r.log", log);
        const std::string want = Model(log);
        for (size_t part : {size_t(128), size_t(129), size_t(200), size_t(4096), size_t(0)}) {
            for (size_t threads : {size_t(1), size_t(2), size_t(3), size_t(8)})
                ASSERT_EQ(PassMarks(path, threads, part), want)
                    << "round " << round << " part " << part << " threads " << threads;
            ASSERT_EQ(PassIndex(path, part), want) << "round " << round << " index mode, block " << part;
        }
    }
}

// Block borders on every byte of a short log: every mark, marker and
// address text is cut at each of its bytes by some block size.
TEST_P(RowPassWays, EveryBlockBorderGivesTheSameRows)
{
    test::TempFolder dir;
    std::string log = "junk before^ 22 Dec 2026 23:50:00 start\r\n  x    Address : 10.20.30.40\r\n";
    log += "  22 Dec 2026 00:10:00 Session aborted\r\n^ 22 Dec 2026 10:00:00\n   Address :\n";
    log += std::string(300, 'z') + "\n^\r\n\0 Session completed successfully\r\n^ 01 Jan 2027 12:00:00 a\r\n";
    log += "  01 Jan 2027 12:00:05    Address : 1.2.3.4\r\n  01 Jan 2027 12:00:07 Session completed successfully\r\n";
    const std::string path = dir.write("b.log", log);
    const std::string want = Model(log);
    for (size_t part = kMinPassBlock; part <= log.size() + 1; ++part) {
        ASSERT_EQ(PassMarks(path, 1, part), want) << "part " << part;
        ASSERT_EQ(PassMarks(path, 3, part), want) << "part " << part;
        ASSERT_EQ(PassIndex(path, part), want) << "block " << part;
    }
}

// Records whose text is one line, whose last line feed stands right before
// the text's end, whose bytes fill just under or just over the stretch the
// pass lists a record in at once: each in the middle of a log and at its
// end, in mark and index mode.
TEST_P(RowPassWays, RecordsAtTheEdgesOfTheirLinesGiveTheModelsRows)
{
    const std::string head = "^ 22 Dec 2026 10:00:00";
    const std::string cases[] = {
        head + "    Address : 1.2.3.4\r\n",
        head + "    Address : 1.2.3.4\r\nx",
        head + "    Address : 1.2.3.4\r Session aborted\r\n",
        head + "    Address : 1.2.3.4\rSession aborted",
        head + "    Address :",
        head + "    Address : ",
        head + " x\r\n  22 Dec 2026 10:00:05    Address : 5.6.7.8\r\nSession completed successfully\r\n",
        head + " x\r\n  22 Dec 2026 10:00:05    Address : 5.6.7.8\n Session completed successfully",
        head + " x\n  22 Dec 2026 10:00:05    Address : 5.6.7.8\r\n",
        head + " x\n  22 Dec 2026 10:00:05    Address : 5.6.7.8\r\r\n",
        head + "\n\n",
        "^\n",
        "^",
        head + " x\r\n  22 Dec 2026 10:00:07 Session completed successfully" + std::string(4000, 'w'),
    };
    test::TempFolder dir;
    std::vector<std::string> records(std::begin(cases), std::end(cases));
    // Records of 2040 to 2056 bytes, their address line last.
    for (size_t size = 2040; size <= 2056; ++size) {
        records.push_back(head + " x\r\n  " + std::string(size - head.size() - 50, 'w') +
                          "\r\n  22 Dec 2026 10:00:09    Address : 9.9\r\n");
    }
    const std::string session = "^ 22 Dec 2026 11:00:00 s\r\n  22 Dec 2026 11:00:01    Address : 10.0.0.1\r\n"
                                "  22 Dec 2026 11:00:03 Session completed successfully\r\n";
    for (const std::string& record : records) {
        for (const std::string& log : {session + record + session, session + record}) {
            const std::string path = dir.write("e.log", log);
            const std::string want = Model(log);
            for (size_t part : {size_t(4096), size_t(0)}) {
                ASSERT_EQ(PassMarks(path, 1, part), want) << "record '" << record << "', part " << part;
                ASSERT_EQ(PassIndex(path, part), want) << "record '" << record << "', index mode, block " << part;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RowPassWays, ::testing::Values(PassWay::kPlain, PassWay::kBy16, PassWay::kBy32),
                         [](const auto& info) {
                             switch (info.param) {
                             case PassWay::kPlain:
                                 return "Plain";
                             case PassWay::kBy16:
                                 return "By16";
                             case PassWay::kBy32:
                                 return "By32";
                             default:
                                 return "Best";
                             }
                         });

// Empty when a == b, else where they part and a few lines of each from there
// (the listings of big logs are too long to show whole).
std::string FirstDifference(const std::string& a, const std::string& b)
{
    if (a == b)
        return std::string();
    const size_t at = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin();
    const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", parting at byte " +
           std::to_string(at) + ":\n" + a.substr(from, 200) + "\n--\n" + b.substr(from, 200);
}

// Stretches of marks (a row for every byte) between ordinary sessions: the
// parts are cut smaller where the output grows, and larger again after; the
// rows, their numbers and offsets are those of one pass on every thread count.
TEST(ParallelPass, DenseStretchesOfMarksGiveTheRowsOfOnePassOnEveryThreadCount)
{
    test::TempFolder dir;
    std::string sessions;
    for (int i = 0; sessions.size() < (size_t(1) << 18); ++i) {
        sessions += "^ 22 Dec 2026 10:00:00 start\r\n  22 Dec 2026 10:00:01    Address : 10.0.0." +
                    std::to_string(i % 250) + "\r\n  22 Dec 2026 10:00:0" + std::to_string(i % 10) +
                    " Session completed successfully\r\n";
    }
    const std::string marks(size_t(1) << 18, '^');
    const std::string log = "junk" + sessions + marks + sessions + marks + "x" + sessions;
    const std::string path = dir.write("dense.log", log);
    const auto listed = [&](size_t threads, size_t part) {
        std::vector<PartRowsHandler> handlers(
            threads, test::ForEachRow([](const SessionRowText& row, std::string_view bad, std::string& out, std::string&) {
                out += std::to_string(row.record) + "@" + std::to_string(row.offset) + " " + Shown(row, bad);
            }));
        std::string all;
        ParallelPassOutput output;
        output.deliver = [&](std::string& out, std::string&) { all += out; };
        const int64_t records = RunParallelPass(path, handlers, output, part);
        EXPECT_EQ(records, static_cast<int64_t>(std::count(log.begin(), log.end(), '^')));
        return all;
    };
    const std::string one = listed(1, 0);
    std::string model;
    {
        const std::string rows = Model(log);
        int64_t number = 0;
        size_t mark = log.find('^');
        for (size_t from = 0; from < rows.size(); mark = log.find('^', mark + 1)) {
            const size_t lf = rows.find('\n', from);
            model += std::to_string(++number) + "@" + std::to_string(mark) + " " + rows.substr(from, lf + 1 - from);
            from = lf + 1;
        }
    }
    ASSERT_EQ(FirstDifference(one, model), "");
    for (size_t part : {size_t(1) << 16, size_t(0)}) {
        for (size_t threads : {size_t(2), size_t(3), size_t(8)})
            ASSERT_EQ(FirstDifference(listed(threads, part), one), "") << "threads " << threads << " part " << part;
    }
}

// A long address is not held: its row names where it stands, and reading it
// back gives the address whole.
TEST(RowPass, AnAddressLongerThanTheHeldLimitIsReadBackWhole)
{
    test::TempFolder dir;
    const std::string address(kHeldAddress * 3 + 17, 'q');
    const std::string log = "^ 22 Dec 2026 10:00:00 a\r\n  22 Dec 2026 10:00:00    Address : " + address +
                            "\r\n  22 Dec 2026 10:00:09 Session completed successfully\r\n";
    const std::string path = dir.write("l.log", log);
    FileStream file(path);
    RowPass pass(file);
    int rows = 0;
    pass.runMarks(0, static_cast<int64_t>(log.size()), [](int64_t) { return 0; },
                  [&](const SessionRowText& row, std::string_view) {
                      ++rows;
                      EXPECT_FALSE(row.addressHeld());
                      EXPECT_EQ(row.addressSize, static_cast<int64_t>(address.size()));
                      EXPECT_EQ(AddressText(row), address);
                      EXPECT_EQ(row.durationMs, 9000);
                  });
    EXPECT_EQ(rows, 1);
}

} // namespace
} // namespace tekvar
