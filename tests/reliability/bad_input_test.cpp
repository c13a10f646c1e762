// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input: paths that are not readable logs, and logs of odd shapes. Each
// run (the program's own scan and load in a child process, and the lister)
// must end by itself within a generous hang guard and under a cap on its
// address space, and give the expected rows or the expected clear message.
#include "tests/reliability/Loading.h"
#include "tests/reliability/Support.h"

#include "log/FileStream.h"
#include "tools/SessionListing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;

namespace {

constexpr uid_t kNobody = 65534;

// Sanitizers make everything slower; the guard only has to catch a hang.
int HangGuard()
{
    return UnderAddressSanitizer() ? 900 : 300;
}

Limits Bounded(uid_t user = 0)
{
    Limits l;
    l.addressSpace = 3ull << 30;
    l.seconds = HangGuard();
    l.user = user;
    return l;
}

// The program's way: scan, then load; the listing of the rows it wrote and
// the message of the error that ended it ("" when none).
ChildResult ProgramOn(const std::string& path, uid_t user = 0)
{
    return RunInChild(
        [&](std::string& out) {
            RecordOffsetList offsets;
            try {
                ScanRecordOffsets(path, offsets);
                LoadResult load = LoadRows(path, offsets);
                out = ListingOf(load);
                if (!load.error.empty()) {
                    out += "error: " + load.error;
                    return 1;
                }
                return 0;
            } catch (const EFOpenError& e) {
                out = std::string("error: ") + e.what();
                return 1;
            }
        },
        Bounded(user));
}

struct BadInput {
    const char* name;
    // Makes the input in `dir` and gives its path.
    std::function<std::string(const std::string& dir)> make;
    // The lines of the sessions, then the error, if any ("" for none).
    std::function<std::string(const std::string& path)> rows;
    std::function<std::string(const std::string& path)> error;
    uid_t user = 0;
};

std::string CannotOpen(const std::string& path)
{
    return "Cannot open file " + path;
}

std::string None(const std::string&)
{
    return "";
}

std::string Make(const std::string& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = dir + "/" + name;
    WriteFile(path, bytes);
    return path;
}

const std::string kSession = SessionText("08:00:00", "08:45:10", "10.0.0.5");
const std::string kSessionLine = "Dec 22 2026\t08:00:00\t10.0.0.5\t0:45:10\n";

const BadInput kBadInputs[] = {
    {"MissingFile", [](const std::string& d) { return d + "/no such.log"; }, None, CannotOpen},
    {"Directory", [](const std::string& d) { return d; }, None, CannotOpen},
    {"Fifo",
     [](const std::string& d) {
         std::string p = d + "/fifo";
         mkfifo(p.c_str(), 0644);
         return p;
     },
     None, CannotOpen},
    {"Device", [](const std::string&) { return std::string("/dev/zero"); }, None, CannotOpen},
    {"NoReadPermission",
     [](const std::string& d) {
         std::string p = Make(d, "secret.log", kSession);
         chmod(p.c_str(), 0);
         return p;
     },
     None, CannotOpen, kNobody},
    {"EmptyPath", [](const std::string&) { return std::string(); }, None, CannotOpen},
    {"SpacesAndNonAscii",
     [](const std::string& d) { return Make(d, "radius \xd0\xb6\xc3\xa9 log \xe2\x82\xac.log", kSession); },
     [](const std::string&) { return kSessionLine; }, None},
    {"EmptyFile", [](const std::string& d) { return Make(d, "empty.log", ""); }, None, None},
    {"NulBytes", [](const std::string& d) { return Make(d, "nul.log", std::string(1 << 20, '\0')); }, None, None},
    {"NulBytesAfterEachMark",
     [](const std::string& d) {
         std::string text;
         for (int i = 0; i < 1000; ++i)
             text += '^' + std::string(100, '\0');
         return Make(d, "nulmarks.log", text);
     },
     None, [](const std::string&) { return std::string("'' is not a valid time"); }},
    {"OneRecordOf100MBWithoutLineFeed",
     [](const std::string& d) {
         return Make(d, "huge.log", "^ Dec 22 2026 12:00:00 " + std::string(100 << 20, 'x'));
     },
     [](const std::string&) { return std::string("Dec 22 2026\t12:00:00\tUnknown. Possibly aborted\t0:00:00\n"); },
     None},
    {"TenMillionOneByteRecords",
     [](const std::string& d) { return Make(d, "marks.log", std::string(10000000, '^')); },
     None, [](const std::string&) { return std::string("'' is not a valid time"); }},
    {"TenMillionRecordsAfterOneSession",
     [](const std::string& d) { return Make(d, "many.log", kSession + std::string(10000000, '^')); },
     [](const std::string&) { return kSessionLine; },
     [](const std::string&) { return std::string("'' is not a valid time"); }},
};

void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

} // namespace

bool IsTimeError(const std::string& message)
{
    const std::string tail = "' is not a valid time";
    return message.size() >= tail.size() + 1 && message.front() == '\''
           && message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
}

// What a listing of bad input `c` gives: its good rows, then (when its error
// is a time that cannot be read) a row without a duration for every record
// after them, and in `err` the lister's messages.
std::string ExpectedListing(const BadInput& c, const std::string& path, std::string& err)
{
    const std::string error = c.error(path);
    std::string rows = c.rows(path);
    err.clear();
    if (IsTimeError(error)) {
        // The good rows come first; every record after them has a time that
        // cannot be read, gives its row without a duration, and is reported
        // (the first hundred, then how many more).
        RecordOffsetList offsets;
        ScanRecordOffsets(path, offsets);
        const size_t good = size_t(std::count(rows.begin(), rows.end(), '\n'));
        const size_t records = RecordCount(offsets);
        for (size_t k = good; k < records; ++k) {
            rows += "\t\tUnknown. Possibly aborted\t\n";
            if (k - good < 100)
                err += "tekvar-sessions: record " + std::to_string(k + 1) + " at byte " + std::to_string(offsets[k]) +
                       ": " + error + "\n";
        }
        if (records - good > 100)
            err += "tekvar-sessions: " + std::to_string(records - good - 100) +
                   " more records with a time that cannot be read\n";
    } else if (!error.empty()) {
        err = "tekvar-sessions: " + error + "\n";
    }
    return rows;
}

TEST_P(BadInputs, ProgramGivesTheRowsOrTheMessage)
{
    const BadInput& c = GetParam();
    TempFolder dir;
    const std::string path = c.make(dir.path());
    RecordOffsetList offsets;
    try {
        ScanRecordOffsets(path, offsets);
    } catch (const std::exception&) {
    }
    if (RecordCount(offsets) > 1000000)
        GTEST_SKIP() << "the test's model holds every row; the lister's and the window's cases cover this input";
    ChildResult r = ProgramOn(path, c.user);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0) << r.err;
    const std::string error = c.error(path);
    EXPECT_EQ(r.exitCode, error.empty() ? 0 : 1) << r.err;
    std::string err;
    EXPECT_TRUE(r.out == ExpectedListing(c, path, err) + (error.empty() ? "" : "error: " + error))
        << r.out.substr(0, 300);
    std::printf("peak memory %lld KiB\n", (long long)r.maxRssKb);
}

TEST_P(BadInputs, ListerGivesTheRowsOrTheMessage)
{
    if (ListerPath().empty())
        GTEST_SKIP() << "no lister in this build";
    const BadInput& c = GetParam();
    TempFolder dir;
    const std::string path = c.make(dir.path());
    ChildResult r = RunProgram({ListerPath(), "--", path}, Bounded(c.user));
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.signal, 0) << r.err;
    const std::string error = c.error(path);
    EXPECT_EQ(r.exitCode, error.empty() ? 0 : 1);
    std::string err;
    const std::string rows = ExpectedListing(c, path, err);
    EXPECT_TRUE(r.out == rows) << "output of " << r.out.size() << " bytes, " << rows.size() << " expected";
    EXPECT_EQ(r.err, err);
    std::printf("peak memory %lld KiB\n", (long long)r.maxRssKb);
}

INSTANTIATE_TEST_SUITE_P(Input, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A record of one line cut at every length around the fields: the date and
// start time are what the line holds of them; the time is read if what is
// left of it is a time, else the message names exactly that text.
TEST(FieldPositions, FirstLineOfEveryLength)
{
    const std::string full = "^ Dec 22 2026 12:00:00 Session started, user alice";
    // Times that are a prefix of "12:00:00" and still read as a time.
    const std::set<std::string> readable = {"1", "12", "12:0", "12:00", "12:00:0", "12:00:00"};
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE("record of " + std::to_string(length) + " bytes");
        // The final line of a record without a marker drops its last byte.
        const std::string line = full.substr(0, length ? length - 1 : 0);
        const std::string date = line.size() > 2 ? line.substr(2, 11) : "";
        const std::string start = line.size() > 14 ? line.substr(14, 8) : "";
        std::string text = full.substr(0, length);
        RecordLines lines;
        SplitRecord(text.c_str(), text.size(), lines);
        ASSERT_EQ(lines, RecordLines{line});
        SessionRow row;
        if (readable.count(start)) {
            ASSERT_NO_THROW(SummarizeSession(lines, TimeSettings(), row));
            EXPECT_EQ(row.cells[ColDuration], "0:00:00");
            EXPECT_EQ(row.cells[ColAddress], kAddressUnknown);
        } else {
            try {
                SummarizeSession(lines, TimeSettings(), row);
                FAIL() << "start time '" << start << "' was read";
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.what(), "'" + start + "' is not a valid time");
            }
        }
        EXPECT_EQ(row.cells[ColDate], date);
        EXPECT_EQ(row.cells[ColStart], start);
    }
}

// The address line cut at every length around "   Address :" and the one
// character after it: the address is what the line holds after them.
TEST(FieldPositions, AddressLineOfEveryLength)
{
    const std::string head = "^ Dec 22 2026 12:00:00 Session started\r\n";
    const std::string tail = "  Dec 22 2026 12:05:00 Session completed successfully\r\n";
    const std::string full = "  Dec 22 2026 12:00:01    Address : 10.20.30.40";
    for (size_t length = 20; length <= full.size(); ++length) {
        SCOPED_TRACE("address line of " + std::to_string(length) + " bytes");
        for (const char* end : {"\r\n", "\n"}) {
            std::string text = head + full.substr(0, length) + end + tail;
            RecordLines lines;
            SplitRecord(text.c_str(), text.size(), lines);
            ASSERT_EQ(lines.size(), 3u);
            SessionRow row;
            ASSERT_NO_THROW(SummarizeSession(lines, TimeSettings(), row));
            const std::string line = full.substr(0, length);
            const std::string want = length < 35 ? kAddressUnknown : line.substr(std::min<size_t>(36, length));
            EXPECT_EQ(row.cells[ColAddress], want);
            EXPECT_EQ(row.cells[ColDuration], "0:05:00");
        }
    }
}

// Random bytes: the lister and the program's own load agree, row for row and
// on the error, and both end by themselves.
TEST(RandomBytes, ListerAndLoadAgree)
{
    TempFolder dir;
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::string bytes(1 << 20, '\0');
        // Seeds 3 and 4 mix in marks, line ends and whole sessions.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(rng());
        if (seed > 2)
            for (size_t i = 0; i < bytes.size(); i += 1 + rng() % 200)
                bytes.replace(i, 1, rng() % 8 ? std::string(1, "^\n\r:0"[rng() % 5]) : kSession);
        const std::string path = Make(dir.path(), "random" + std::to_string(seed) + ".log", bytes);
        ChildResult program = ProgramOn(path);
        ASSERT_FALSE(program.timedOut);
        ASSERT_EQ(program.signal, 0);
        ASSERT_TRUE(program.exitCode == 0 || program.exitCode == 1) << program.out;
        if (ListerPath().empty())
            continue;
        ChildResult lister = RunProgram({ListerPath(), path}, Bounded());
        ASSERT_FALSE(lister.timedOut);
        ASSERT_EQ(lister.signal, 0);
        EXPECT_EQ(lister.exitCode, program.exitCode);
        const size_t cut = program.out.find("error: ");
        EXPECT_EQ(lister.out, program.out.substr(0, cut));
        // The lister reports each record whose time cannot be read.
        if (cut == std::string::npos)
            EXPECT_EQ(lister.err, "");
        else
            EXPECT_EQ(lister.err.rfind("tekvar-sessions: record ", 0), 0u) << lister.err.substr(0, 200);
    }
}
