// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's follow bookkeeping on a clock of the test's own: a record is
// listed once the next mark has come, or once it holds its end marker and the
// log has settled; each once, with the row a full pass gives; a rotated or
// cut log gives its last record and starts over.
#include "log/tests/PassRows.h"
#include "log/RecordFollower.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tekvar {
namespace {

using namespace std::chrono_literals;
using Clock = RecordFollower::Clock;

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Session(int k, const char* marker = "Session completed successfully")
{
    const std::string t = "10:0" + std::to_string(k) + ":00";
    return "^ 22 Dec 2026 " + t + " Session started\r\n  22 Dec 2026 " + t + "    Address : 10.0.0."
           + std::to_string(k) + "\r\n  22 Dec 2026 10:2" + std::to_string(k) + ":00 " + marker + "\r\n";
}

// The follower and the rows it gave.
struct Listing {
    explicit Listing(const std::string& path) : follower(path) {}
    RecordFollower::Event step(Clock::time_point at)
    {
        return follower.step(at, [&](const SessionRowText& row, std::string_view bad) {
            rows.push_back(test::RowLine(row, bad));
        });
    }
    RecordFollower follower;
    std::vector<std::string> rows;
};

std::vector<std::string> FullRows(const std::string& path, size_t first, size_t last)
{
    RecordOffsetList offsets;
    ScanRecordOffsets(path, offsets);
    return test::PassRows(path, offsets, first, last);
}

TEST(RecordFollower, ListsARecordOnceTheNextMarkComesOrItsMarkerHasSettled)
{
    test::TempFolder dir;
    const std::string third = Session(3);
    const size_t cut = third.find("Session completed") + 5;
    const std::string log = dir.write("radius.log", "server started\r\n" + Session(1) + Session(2) + third.substr(0, cut));
    Listing l(log);
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(l.step(t0), RecordFollower::Event::kNone);
    EXPECT_EQ(l.rows, FullRows(log, 0, 2));
    // Half a marker does not count however long the log rests.
    l.step(t0 + 5s);
    EXPECT_EQ(l.rows.size(), 2u);
    Append(log, third.substr(cut));
    l.step(t0 + 6s);
    l.step(t0 + 6900ms);
    EXPECT_EQ(l.rows.size(), 2u) << "listed before the log settled";
    l.step(t0 + 7s);
    ASSERT_EQ(l.rows.size(), 3u);
    EXPECT_EQ(l.rows, FullRows(log, 0, 3));
    // Lines after the marker change nothing and list nothing again.
    Append(log, "  22 Dec 2026 10:23:00 Released address pool slot 1\r\n");
    l.step(t0 + 8s);
    l.step(t0 + 10s);
    EXPECT_EQ(l.rows.size(), 3u);

    // A record without a marker waits for the next mark.
    const std::string open = Session(4).substr(0, Session(4).find("10:24"));
    Append(log, open);
    l.step(t0 + 11s);
    l.step(t0 + 20s);
    EXPECT_EQ(l.rows.size(), 3u);
    Append(log, Session(5));
    l.step(t0 + 21s);
    EXPECT_EQ(l.rows, FullRows(log, 0, 4));
    l.step(t0 + 22s);
    EXPECT_EQ(l.rows, FullRows(log, 0, 5));
    EXPECT_EQ(l.follower.listed(), 5u);
}

// Thousands of records, some of whose times cannot be read, listed at the
// first step and as the log grows: the rows (numbers and offsets included)
// are those of a full pass, while the follower holds the index of the last
// record alone.
TEST(RecordFollower, ManyRecordsAreListedWithTheirNumbersWhileTheIndexStaysSmall)
{
    test::TempFolder dir;
    const auto sessions = [](int from, int to) {
        std::string text;
        for (int k = from; k < to; ++k)
            text += k % 7 == 3 ? "^ 22 Dec 2026 1O:00:00 Session started\r\n  22 Dec 2026 10:00:09 Session aborted\r\n"
                               : Session(k % 10);
        return text;
    };
    const std::string log = dir.write("radius.log", "server started\r\n" + sessions(0, 3000));
    Listing l(log);
    const Clock::time_point t0 = Clock::now();
    l.step(t0);
    EXPECT_EQ(l.rows, FullRows(log, 0, 2999));
    EXPECT_LE(l.follower.heldIndex(), 2u);
    Append(log, sessions(3000, 4000));
    l.step(t0 + 1s);
    EXPECT_EQ(l.rows, FullRows(log, 0, 3999));
    EXPECT_EQ(l.follower.records(), 4000u);
    EXPECT_LE(l.follower.heldIndex(), 2u);
    // The last one once it has settled.
    l.step(t0 + 3s);
    EXPECT_EQ(l.rows, FullRows(log, 0, 4000));
    EXPECT_EQ(l.follower.listed(), 4000u);
}

TEST(RecordFollower, TheMarkerIsFoundAcrossStepsAndBlocksAndNotAfterANul)
{
    test::TempFolder dir;
    // A long record: the marker lands across the search's block border.
    std::string big = Session(1).substr(0, Session(1).find("  22 Dec 2026 10:21"));
    while (big.size() < (size_t(1) << 16) - 40)
        big += "  22 Dec 2026 10:01:30 Accounting interim update\r\n";
    big.resize((size_t(1) << 16) - 30, 'x');
    big += "\r\n  22 Dec 2026 10:21:00 Session comp";
    const std::string log = dir.write("radius.log", big);
    Listing l(log);
    const Clock::time_point t0 = Clock::now();
    l.step(t0);
    Append(log, "leted successfully\r\n");
    l.step(t0 + 1s);
    l.step(t0 + 2s);
    ASSERT_EQ(l.rows.size(), 1u);
    EXPECT_EQ(l.rows, FullRows(log, 0, 1));

    // After a NUL the marker is only text.
    Append(log, Session(2).substr(0, 60) + std::string(1, '\0') + " Session aborted\r\n");
    l.step(t0 + 3s);
    l.step(t0 + 9s);
    EXPECT_EQ(l.rows.size(), 1u);
}

TEST(RecordFollower, ARotatedOrCutLogGivesItsLastRecordAndStartsOver)
{
    for (const bool rotate : {true, false}) {
        SCOPED_TRACE(rotate ? "rotated" : "cut short");
        test::TempFolder dir;
        const std::string open = Session(2).substr(0, Session(2).find("10:22"));
        const std::string log = dir.write("radius.log", Session(1) + open);
        Listing l(log);
        const Clock::time_point t0 = Clock::now();
        l.step(t0);
        ASSERT_EQ(l.rows.size(), 1u);
        const std::vector<std::string> before = FullRows(log, 0, 2);
        if (rotate) {
            std::filesystem::rename(log, log + ".1");
            // Not made again yet: nothing happens.
            EXPECT_EQ(l.step(t0 + 1s), RecordFollower::Event::kNone);
            dir.write("radius.log", Session(7) + Session(8));
        } else {
            std::filesystem::resize_file(log, 0);
            Append(log, Session(8));
        }
        EXPECT_EQ(l.step(t0 + 2s), rotate ? RecordFollower::Event::kReplaced : RecordFollower::Event::kCutShort);
        // The old last record as it was last seen.
        EXPECT_EQ(l.rows, before);
        // Then the new file from its start, numbered from 1.
        l.rows.clear();
        EXPECT_EQ(l.step(t0 + 3s), RecordFollower::Event::kNone);
        l.step(t0 + 5s);
        EXPECT_EQ(l.rows, FullRows(log, 0, rotate ? 2 : 1));
        ASSERT_FALSE(l.rows.empty());
        EXPECT_EQ(l.rows.front().substr(0, 2), "1|");
    }
}

TEST(RecordFollower, AMissingLogFailsTheFirstStep)
{
    test::TempFolder dir;
    RecordFollower f(dir.path("missing.log"));
    EXPECT_THROW(f.step(Clock::now(), [](const SessionRowText&, std::string_view) {}), EFOpenError);
}

} // namespace
} // namespace tekvar
