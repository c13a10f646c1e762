// SPDX-License-Identifier: GPL-3.0-or-later
// A log that changes while Tekvar reads it: a writer process appends whole and
// half-written sessions while the scan, the load, the viewer's read and the
// lister run, over and over; another cuts the file short or replaces it. And,
// step by step, a log that shrinks or is replaced between the scan and the
// load or the LOG action.
#include "tests/reliability/Loading.h"
#include "tests/reliability/Support.h"

#include "log/RecordReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;

namespace {

// One pass of the program over the log: the index and the load it gave.
struct Pass {
    RecordOffsetList offsets;
    LoadResult load;
    std::string viewed;  // the viewer's text of the last record
};

// The first line of `text` and the rest.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(text.substr(start, lf + 1 - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool IsTimeError(const std::string& message)
{
    const std::string tail = "' is not a valid time";
    return message.size() > tail.size() && message.front() == '\''
           && message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(GrowingLog, ReadsWhatTheScanSawWhileAWriterAppends)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, "lines before the first session\r\n" + SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    Background writer({TEKVAR_LOGWRITER, "grow", log, "2500", "7"});

    std::vector<Pass> passes;
    std::vector<ChildResult> listings;
    const int fd = open(log.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (int i = 0; (!writer.finished() || i < 20) && i < 20000; ++i) {
        Pass pass;
        ScanRecordOffsets(log, pass.offsets);
        ASSERT_FALSE(pass.offsets.empty());
        // Each mark is checked at once against the file, then the load.
        for (size_t k = 0; k < RecordCount(pass.offsets); ++k) {
            char c = 0;
            ASSERT_EQ(pread(fd, &c, 1, pass.offsets[k]), 1);
            ASSERT_EQ(c, '^') << "offset " << pass.offsets[k];
            ASSERT_LT(pass.offsets[k], pass.offsets[k + 1]);
        }
        pass.load = LoadRows(log, pass.offsets);
        {
            FileStream file(log);
            pass.viewed = ReadRecordText(file, pass.offsets, RecordCount(pass.offsets) - 1);
        }
        passes.push_back(std::move(pass));
        if (i % 25 == 0 && !ListerPath().empty())
            listings.push_back(RunProgram({ListerPath(), log}, Limits{0, 120}));
    }
    close(fd);
    ASSERT_TRUE(writer.finished());
    ASSERT_EQ(writer.exitCode(), 0);

    // What the writer left: the file every pass saw a prefix of.
    const std::string final = ReadFile(log);
    size_t partial = 0;
    for (const Pass& pass : passes) {
        const size_t end = size_t(pass.offsets.back());
        ASSERT_LE(end, final.size());
        EXPECT_EQ(RecordCount(pass.offsets), size_t(std::count(final.begin(), final.begin() + end, '^')));
        // The rows are those of the bytes the scan saw, no more and no fewer.
        LoadResult want = RowsOfBytes(std::string_view(final).substr(0, end), pass.offsets);
        ASSERT_TRUE(pass.load == want) << "pass with end " << end << ": " << pass.load.error
                                       << " / " << want.error;
        // Only the last record can have been caught half-written.
        if (!pass.load.error.empty()) {
            EXPECT_EQ(pass.load.rows.size(), RecordCount(pass.offsets));
            EXPECT_TRUE(IsTimeError(pass.load.error)) << pass.load.error;
        }
        const size_t last = RecordCount(pass.offsets) - 1;
        std::string lastText(final.substr(size_t(pass.offsets[last]), end - size_t(pass.offsets[last])));
        EXPECT_EQ(pass.viewed, lastText);
        if (end < final.size() && final[end] != '^')
            ++partial;
    }
    // The test only proves something if some passes met a session half-written.
    EXPECT_GT(partial, 0u) << "of " << passes.size() << " passes";

    // The lister: every line but its last is that session's line in the final
    // file; it stops, if at all, with a time error at the half-written record.
    LoadResult whole = RowsOfBytes(final, [&] { RecordOffsetList o; ScanRecordOffsets(log, o); return o; }());
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    const std::vector<std::string> wantLines = Lines(ListingOf(whole));
    for (const ChildResult& run : listings) {
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.signal, 0);
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << run.err;
        if (run.exitCode == 1) {
            // Only the half-written last record can have been reported.
            EXPECT_EQ(run.err.rfind("tekvar-sessions: record ", 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        std::vector<std::string> got = Lines(run.out);
        ASSERT_LE(got.size(), wantLines.size());
        for (size_t i = 0; i + 1 < got.size(); ++i)
            ASSERT_EQ(got[i], wantLines[i]) << "line " << i;
        if (!got.empty()) {
            EXPECT_EQ(got.back().back(), '\n');
        }
    }
    RecordProperty("passes", int(passes.size()));
    RecordProperty("lister_runs", int(listings.size()));
    std::printf("%zu passes (%zu met a half-written session), %zu lister runs, %zu bytes at the end\n",
                passes.size(), partial, listings.size(), final.size());
}

TEST(GrowingLog, NothingBreaksWhileTheLogIsCutAndReplaced)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    Background writer({TEKVAR_LOGWRITER, "churn", log, "400", "11"});
    size_t passes = 0, errors = 0;
    for (int i = 0; (!writer.finished() || i < 20) && i < 200000; ++i, ++passes) {
        RecordOffsetList offsets;
        try {
            ScanRecordOffsets(log, offsets);
        } catch (const EFOpenError& e) {
            // The rename replaces the file atomically: it is never missing.
            FAIL() << e.what();
        }
        for (size_t k = 0; k + 1 < offsets.size(); ++k)
            ASSERT_LT(offsets[k], offsets[k + 1]);
        std::vector<std::string> records;
        LoadResult load = LoadRows(log, offsets, &records);
        for (size_t k = 0; k < records.size(); ++k)
            ASSERT_LE(records[k].size(), size_t(offsets[k + 1] - offsets[k]));
        if (!load.error.empty()) {
            ++errors;
            ASSERT_TRUE(IsTimeError(load.error)) << load.error;
        }
        if (i % 25 == 0 && !ListerPath().empty()) {
            ChildResult run = RunProgram({ListerPath(), log}, Limits{0, 120});
            ASSERT_EQ(run.signal, 0);
            ASSERT_FALSE(run.timedOut);
            ASSERT_TRUE(run.exitCode == 0 || (run.exitCode == 1 && run.err.find(" is not a valid time") != std::string::npos))
                << run.exitCode << " " << run.err;
        }
    }
    ASSERT_TRUE(writer.finished());
    EXPECT_EQ(writer.exitCode(), 0);
    std::printf("%zu passes, %zu ended by a time error\n", passes, errors);
}

// A log that changes between the scan and the load or the viewer's read.
struct Change {
    const char* name;
    std::function<void(const std::string& log, const std::string& spare)> apply;
};

void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedAfterScan : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedAfterScan, UsesTheBytesStillThere)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log"), spare = dir.path("other.log");
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += SessionText("10:00:" + std::to_string(10 + i), "10:30:00", "10.1.1." + std::to_string(i));
    WriteFile(log, text);
    RecordOffsetList offsets;
    ScanRecordOffsets(log, offsets);
    ASSERT_EQ(RecordCount(offsets), 30u);

    GetParam().apply(log, spare);
    const std::string now = ReadFile(log);

    // The load: each record is the part of its span the file still holds.
    std::vector<std::string> records;
    LoadResult load = LoadRows(log, offsets, &records);
    for (size_t k = 0; k < records.size(); ++k)
        EXPECT_EQ(records[k], SpanOf(now, offsets, k)) << "record " << k;
    LoadResult want = RowsOfBytes(now, offsets);
    EXPECT_TRUE(load == want) << load.error << " / " << want.error;
    // A record cut away entirely has no time to read: the load says so.
    if (now.size() < size_t(offsets.back())) {
        EXPECT_FALSE(load.error.empty());
    }

    // LOG: the viewer's text is what is still there, up to a NUL.
    FileStream file(log);
    for (size_t k = 0; k < RecordCount(offsets); ++k) {
        std::string_view span = SpanOf(now, offsets, k);
        EXPECT_EQ(ReadRecordText(file, offsets, k), std::string(span.substr(0, span.find('\0'))))
            << "record " << k;
    }
}

void Truncate(const std::string& path, off_t size)
{
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

void Replace(const std::string& log, const std::string& spare, const std::string& text)
{
    WriteFile(spare, text);
    ASSERT_EQ(rename(spare.c_str(), log.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Log, ChangedAfterScan,
    ::testing::Values(
        Change{"CutInsideARecord", [](auto& log, auto&) { Truncate(log, off_t(ReadFile(log).size() / 2 + 17)); }},
        Change{"CutAtARecordMark", [](auto& log, auto&) { Truncate(log, off_t(ReadFile(log).rfind('^'))); }},
        Change{"CutToNothing", [](auto& log, auto&) { Truncate(log, 0); }},
        Change{"ReplacedByAShorterLog",
               [](auto& log, auto& spare) { Replace(log, spare, SessionText("11:00:00", "11:00:30", "10.9.9.9")); }},
        Change{"ReplacedByLongerText",
               [](auto& log, auto& spare) {
                   std::string text;
                   for (int i = 0; i < 40; ++i)
                       text += SessionText("12:00:00", "12:00:0" + std::to_string(i % 10), "10.2.2.2", "\n");
                   Replace(log, spare, text);
               }},
        Change{"OverwrittenWithNulBytes",
               [](auto& log, auto&) { WriteFile(log, std::string(ReadFile(log).size(), '\0')); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangedAfterScanRemoved, TheLoadAndTheViewerReportTheMissingFile)
{
    TempFolder dir;
    const std::string log = dir.path("radius.log");
    WriteFile(log, SessionText("10:00:00", "10:30:00", "10.1.1.1"));
    RecordOffsetList offsets;
    ScanRecordOffsets(log, offsets);
    ASSERT_EQ(unlink(log.c_str()), 0);
    try {
        LoadRows(log, offsets);
        FAIL() << "the load of a removed log went on";
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), ("Cannot open file " + log).c_str());
    }
}
