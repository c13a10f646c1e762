// SPDX-License-Identifier: GPL-3.0-or-later
// A view's rows and totals against the lister's own output: generated logs of
// both shapes filled into a row store as the window fills its grid, filtered
// and written, give byte for byte what tekvar-sessions writes for the same
// filter, in every format, and the same totals.
#include "tests/support/RowsFromLog.h"
#include "bench/generator/LogGenerator.h"
#include "query/SessionView.h"
#include "tests/support/ListerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tekvar {
namespace {

// One parameter of the suite: the arguments SetUp hands to GenerateLog, plus a name. The name
// becomes the end of the test's name, so it must be unique among the logs and hold only letters,
// digits or underscores.
struct Log {
    const char* name;
    LogShape shape;
    uint64_t size;
    bool openEnd;
};

// The short log is long enough for the rows to be filtered in several parts.
const Log kLogs[] = {
    {"long", LogShape::kLong, 1 << 20, true},
    {"short", LogShape::kShort, 20 << 20, false},
};

// The same condition said twice: args for the lister's command line, filter for FilterRows. The
// two must be changed together, or the outputs differ. The name appears only in failure messages,
// so it may hold spaces.
struct Filter {
    const char* name;
    std::vector<std::string> args;
    SessionFilter filter;
};

// A null date leaves its has flag false and its day untouched. Filters() passes -1 for minMs in
// the cases that have no --min-duration.
SessionFilter Of(const std::string& address, const char* since, const char* until, int64_t minMs)
{
    SessionFilter f;
    f.address = address;
    f.hasSince = since != nullptr;
    f.hasUntil = until != nullptr;
    if (since)
        ReadIsoDay(since, f.since);
    if (until)
        ReadIsoDay(until, f.until);
    f.minDurationMs = minMs;
    return f;
}

// Durations are in milliseconds on the filter's side: 0:10:00 is 10 * 60 * 1000 = 600000. Each
// filter except "all" must keep some rows, but not all, of both logs, as the row test checks.
std::vector<Filter> Filters()
{
    return {
        {"all", {}, Of("", nullptr, nullptr, -1)},
        {"address", {"--address", "192.168.7"}, Of("192.168.7", nullptr, nullptr, -1)},
        {"dates", {"--since", "2026-01-02", "--until", "2026-01-04"}, Of("", "2026-01-02", "2026-01-04", -1)},
        {"since", {"--since", "2026-01-03"}, Of("", "2026-01-03", nullptr, -1)},
        {"min duration", {"--min-duration", "0:10:00"}, Of("", nullptr, nullptr, 600000)},
        {"combined",
         {"--address", "10.1", "--since", "2026-01-02", "--min-duration", "0:05:00"},
         Of("10.1", "2026-01-02", nullptr, 300000)},
    };
}

class ViewAgainstLister : public ::testing::TestWithParam<Log> {
protected:
    void SetUp() override
    {
        const Log& log = GetParam();
        // The file must be closed before FillRowsFromLog opens it by path, since buffered output
        // may not be on disk until then. A failed ASSERT here makes gtest skip the test body.
        path_ = folder_.path("radius.log");
        FILE* out = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(GenerateLog(out, 11, log.size, log.openEnd, log.shape));
        std::fclose(out);
        ASSERT_GT(FillRowsFromLog(path_, rows_, 4, &offsets_), 0u);
    }

    // Takes the arguments by value, so adding the log's path at the end leaves the caller's list
    // as it was. The status check is an EXPECT because ASSERT can't be used in a function that
    // returns a value.
    std::string lister(std::vector<std::string> args)
    {
        args.push_back(path_);
        const test::ListerResult r = test::Lister(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Declared first, so it is destroyed after the other members.
    test::TempFolder folder_;
    std::string path_;
    SessionRows rows_;
    RecordOffsetList offsets_;
};

std::string Collect(const std::function<void(const TextSink&)>& write)
{
    std::string text;
    // Each piece is copied as it arrives, so it need not outlive the call to the sink.
    write([&](std::string_view piece) { text.append(piece.data(), piece.size()); });
    return text;
}

TEST_P(ViewAgainstLister, FilteredRowsInEveryFormatAreTheListersBytes)
{
    const std::pair<const char*, OutputFormat> formats[] = {
        {"tsv", OutputFormat::Tsv}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}};
    for (const Filter& f : Filters()) {
        // Starts at a value other than 0, so the check below passes only if FilterRows has set it.
        size_t unreadable = 99;
        const std::vector<uint32_t> kept = FilterRows(rows_, f.filter, 4, &unreadable);
        EXPECT_EQ(unreadable, 0u) << f.name;
        // Kept row numbers must ascend, so the rows are written in the store's order.
        EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << f.name;
        if (f.filter.keepsAll())
            EXPECT_EQ(kept.size(), rows_.size());
        else
            EXPECT_LT(kept.size(), rows_.size()) << f.name << ": the filter keeps something less than all";
        EXPECT_FALSE(kept.empty()) << f.name;
        // Splitting the work must not change which rows are kept or their order.
        EXPECT_EQ(FilterRows(rows_, f.filter, 1), kept) << f.name << " on one thread";
        for (const auto& [name, format] : formats) {
            // A fresh copy for each format, so that --format options don't pile up.
            std::vector<std::string> args = f.args;
            args.insert(args.end(), {"--format", name});
            const std::string expected = lister(args);
            const std::string got = Collect([&](const TextSink& sink) { WriteShownRows(rows_, kept, format, sink, false, &offsets_); });
            EXPECT_EQ(got.size(), expected.size()) << f.name << " " << name;
            // Compared inside EXPECT_TRUE so that a mismatch doesn't print both whole texts; the
            // size check above gives a first hint.
            EXPECT_TRUE(got == expected) << f.name << " " << name;
        }
        // The clipboard's text: the title line, then the lister's rows.
        const std::string copied =
            Collect([&](const TextSink& sink) { WriteShownRows(rows_, kept, OutputFormat::Tsv, sink, true); });
        // Run without --format, the lister must give the same tab-separated rows and no title
        // line.
        EXPECT_TRUE(copied == "date\tstart\taddress\tduration\n" + lister(f.args)) << f.name;
    }
}

TEST_P(ViewAgainstLister, TotalsOfTheFilteredRowsAreTheListersTotals)
{
    const std::pair<const char*, TotalsKey> keys[] = {{"address", TotalsKey::Address}, {"day", TotalsKey::Day}};
    const std::pair<const char*, OutputFormat> formats[] = {{"tsv", OutputFormat::Tsv}, {"csv", OutputFormat::Csv}};
    for (const Filter& f : Filters()) {
        const std::vector<uint32_t> kept = FilterRows(rows_, f.filter, 4);
        for (const auto& [keyName, key] : keys) {
            // Totals are built from the kept rows alone, while the lister applies the filter
            // itself through f.args.
            SessionTotals totals = TotalsOf(rows_, kept, key, 4);
            // Sorted once, then written in each format and as the clipboard's text.
            const std::vector<SessionTotal> sorted = totals.sorted(4);
            for (const auto& [formatName, format] : formats) {
                std::vector<std::string> args = f.args;
                args.insert(args.end(), {"--totals", keyName, "--format", formatName});
                const std::string expected = lister(args);
                const std::string got =
                    Collect([&](const TextSink& sink) { WriteTotals(sorted, key, format, sink); });
                EXPECT_TRUE(got == expected) << f.name << " " << keyName << " " << formatName;
            }
            const std::string copied =
                Collect([&](const TextSink& sink) { WriteTotals(sorted, key, OutputFormat::Tsv, sink, true); });
            std::vector<std::string> args = f.args;
            args.insert(args.end(), {"--totals", keyName});
            // The lister's totals carry no title line here, so it is put in front before
            // comparing.
            EXPECT_TRUE(copied == TotalsTitleLine(key) + lister(args)) << f.name << " " << keyName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ViewAgainstLister, ::testing::ValuesIn(kLogs),
                         [](const ::testing::TestParamInfo<Log>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tekvar
