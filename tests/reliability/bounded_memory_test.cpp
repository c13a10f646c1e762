// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded memory: inputs that once made the lister and the window's load hold
// memory in proportion to the file (a hole of zero bytes before the first
// mark, huge records, a record with an early NUL and millions of lines, a run
// of millions of marks). Each is listed in a child process, by the lister
// itself, by the window's way (the record index, then the row pass over it)
// and by the main window itself (offscreen, opening the log at its start),
// and must give exactly its rows while the child's peak resident memory
// (ru_maxrss) stays within 64 MiB of the same run on a log of one session.
// Under AddressSanitizer, whose shadow memory changes every figure, the rows
// are still checked but the memory is not.
#include "tests/reliability/Support.h"

#include "log/FileStream.h"
#include "log/ParallelPass.h"
#include "log/RecordIndex.h"
#include "log/RowPass.h"
#include "tools/SessionListing.h"

#include <gtest/gtest.h>

#ifdef TEKVAR_WITH_WINDOW
#include "qtplatform/Application.h"
#include "settings/LogFileList.h"
#include "tests/support/ModalWatcher.h"
#include "settings/Registry.h"
#include "ui/Tekvar_ps.h"
#endif

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;

namespace {

constexpr int64_t kAllowedKb = 64 * 1024;
constexpr uint64_t kGiB = uint64_t(1) << 30;

Limits Guarded()
{
    Limits l;
    l.addressSpace = 0;  // memory is judged by the peak resident size
    // Only a hang is caught: a run on gigabytes may take minutes on a busy
    // machine.
    l.seconds = UnderAddressSanitizer() ? 1500 : 900;
    return l;
}

// Writes `bytes` at `offset` of `path` (made if missing), leaving what lies
// before it as it is: a hole when the file was shorter.
void WriteAt(const std::string& path, int64_t offset, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size())) << path;
    close(fd);
}

// Makes `path` `size` bytes long; the bytes added are a hole.
void SizeTo(const std::string& path, int64_t size)
{
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// Appends `piece` `count` times, a megabyte at a time.
void AppendRepeated(const std::string& path, const std::string& piece, size_t count)
{
    std::string block;
    const size_t perBlock = std::max<size_t>(1, (size_t(1) << 20) / piece.size());
    for (size_t i = 0; i < perBlock; ++i)
        block += piece;
    for (size_t done = 0; done < count; done += perBlock) {
        if (count - done < perBlock)
            block.resize((count - done) * piece.size());
        AppendFile(path, block);
    }
}

const std::string kDate = "Dec 22 2026";

std::string Line(char first, const std::string& time, const std::string& message)
{
    return std::string(1, first) + " " + kDate + " " + time + " " + message + "\r\n";
}

struct HugeInput {
    const char* name;
    // Makes the input at `path`.
    std::function<void(const std::string& path)> make;
    // The lines the lister writes for it.
    std::string rows;
};

void PrintTo(const HugeInput& c, std::ostream* os)
{
    *os << c.name;
}

std::string TwentyFiveSessions()
{
    std::string text;
    for (int i = 0; i < 25; ++i) {
        const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
        text += Line('^', "10:" + minute + ":00", "Session started");
        text += Line(' ', "10:" + minute + ":01", "   Address : 10.0.0." + std::to_string(i));
        text += Line(' ', "10:" + minute + ":30", "Session completed successfully");
    }
    return text;
}

std::string TwentyFiveRows()
{
    std::string rows;
    for (int i = 0; i < 25; ++i) {
        const std::string minute = (i < 10 ? "0" : "") + std::to_string(i);
        rows += kDate + "\t10:" + minute + ":00\t10.0.0." + std::to_string(i) + "\t0:00:30\n";
    }
    return rows;
}

const HugeInput kHugeInputs[] = {
    // A log rotated by copy, then truncate: a hole as large as the old log
    // before the sessions written since.
    {"HoleOf4GiBBefore25Sessions",
     [](const std::string& path) { WriteAt(path, int64_t(4 * kGiB), TwentyFiveSessions()); },
     TwentyFiveRows()},
    // A whole session, then 6 GiB of zero bytes in the same record.
    {"SparseRecordOf6GiB",
     [](const std::string& path) {
         WriteAt(path, 0,
                 Line('^', "12:00:00", "Session started") + Line(' ', "12:00:01", "   Address : 10.1.2.3") +
                     Line(' ', "12:45:10", "Session completed successfully"));
         SizeTo(path, int64_t(6 * kGiB));
     },
     kDate + "\t12:00:00\t10.1.2.3\t0:45:10\n"},
    // One line of a gigabyte that never ends: its start is also its end.
    {"RecordOf1GiBWithoutLineEnd",
     [](const std::string& path) {
         WriteAt(path, 0, "^ " + kDate + " 12:00:00 ");
         SizeTo(path, int64_t(kGiB));
     },
     kDate + "\t12:00:00\tUnknown. Possibly aborted\t0:00:00\n"},
    // A NUL early in the record: the end markers after it do not count, and
    // the record's last line (half a gigabyte on) gives the end time.
    {"RecordOf500MBWithEarlyNulAndManyLines",
     [](const std::string& path) {
         WriteFile(path, Line('^', "12:00:00", "Session started") + Line(' ', "12:00:01", "   Address : 10.9.8.7") +
                             Line(' ', "12:00:02", std::string("noise \0 here", 12)));
         AppendRepeated(path, Line(' ', "12:05:00", "Session completed successfully"), 9000000);
         AppendFile(path, Line(' ', "13:07:09", "last line"));
     },
     kDate + "\t12:00:00\t10.9.8.7\t1:07:09\n"},
};

const std::string kOneSession = Line('^', "10:00:00", "Session started") + Line(' ', "10:05:00", "Session aborted");

// The window's way in a child: the record index, then one row pass over the
// records it names, each row as the lister writes it.
ChildResult WindowWayOn(const std::string& path)
{
    return RunInChild(
        [&](std::string& out) {
            RecordOffsetList offsets;
            ScanRecordOffsets(path, offsets);
            FileStream file(path);
            RowPass pass(file);
            TsvRowWriter writer;
            pass.runIndex(offsets, 0, RecordCount(offsets),
                          [&](const SessionRowText& row, std::string_view) { writer.write(row, out); });
            return 0;
        },
        Guarded());
}

#ifdef TEKVAR_WITH_WINDOW
// The main window in a child, offscreen, with a store of its own in `home`
// naming `path` as its log: it loads the log as it is made. Writes the texts
// of the message boxes it showed ("box: TEXT"), then its grid's rows as
// tab-separated lines.
ChildResult MainWindowOn(const std::string& path, const std::string& home)
{
    return RunInChild(
        [&](std::string& out) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qputenv("LC_ALL", "C");  // durations as the C locale writes them
            qputenv("HOME", home.c_str());
            qputenv("XDG_CONFIG_HOME", (home + "/config").c_str());
            int argc = 1;
            char name[] = "bounded_memory_test";
            char* argv[] = {name, nullptr};
            TApplication app(argc, argv);
            {
                TRegistry reg;
                if (!reg.OpenKey(kSettingsKey, true))
                    return 2;
                WriteLogFileList(reg, {path}, true);
            }
            tekvar::testing::ModalWatcher watcher;
            TTekvar window;
            for (const auto& box : watcher.seen())
                out += "box: " + box.text.toStdString() + "\n";
            for (int r = 1; r < window.List1->RowCount(); ++r) {
                for (int c = 0; c < 4; ++c)
                    out += std::string(window.List1->Cells[c][r]) + (c < 3 ? "\t" : "\n");
            }
            return 0;
        },
        Guarded());
}
#endif

void ExpectWithinBound(const ChildResult& run, const ChildResult& baseline)
{
    ::testing::Test::RecordProperty("peak_kib", std::to_string(run.maxRssKb));
    ::testing::Test::RecordProperty("one_session_peak_kib", std::to_string(baseline.maxRssKb));
    if (UnderAddressSanitizer())
        return;
    EXPECT_LT(run.maxRssKb, baseline.maxRssKb + kAllowedKb)
        << "peak " << run.maxRssKb << " KiB, one session " << baseline.maxRssKb << " KiB";
}

class HugeInputs : public ::testing::TestWithParam<HugeInput> {
protected:
    void SetUp() override
    {
        WriteFile(one_, kOneSession);
        GetParam().make(path_);
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        RecordProperty("input_bytes", std::to_string(st.st_size));
    }

    TempFolder dir_;
    const std::string one_ = dir_.path("one.log");
    const std::string path_ = dir_.path("huge.log");
};

} // namespace

TEST_P(HugeInputs, ListerGivesTheRowsInBoundedMemory)
{
    const std::string lister = ListerPath();
    ASSERT_FALSE(lister.empty());
    const ChildResult baseline = RunProgram({lister, one_}, Guarded());
    ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
    const ChildResult run = RunProgram({lister, path_}, Guarded());
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().rows);
    EXPECT_EQ(run.err, "");
    ExpectWithinBound(run, baseline);
}

TEST_P(HugeInputs, WindowLoadGivesTheRowsInBoundedMemory)
{
    const ChildResult baseline = WindowWayOn(one_);
    ASSERT_EQ(baseline.exitCode, 0) << baseline.out << baseline.err;
    const ChildResult run = WindowWayOn(path_);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().rows);
    ExpectWithinBound(run, baseline);
}

#ifdef TEKVAR_WITH_WINDOW
// The lister's lines as the grid shows them under the C locale: a duration
// of H:MM:SS with two digits of hours.
std::string AsGridRows(const std::string& lines)
{
    std::string out;
    size_t from = 0;
    for (size_t lf; (lf = lines.find('\n', from)) != std::string::npos; from = lf + 1) {
        const std::string line = lines.substr(from, lf - from);
        const size_t tab = line.rfind('\t');
        const std::string duration = line.substr(tab + 1);
        out += line.substr(0, tab + 1) + (duration.size() == 7 ? "0" : "") + duration + "\n";
    }
    return out;
}

TEST_P(HugeInputs, MainWindowShowsTheRowsInBoundedMemory)
{
    const ChildResult baseline = MainWindowOn(one_, dir_.path("home-one"));
    ASSERT_EQ(baseline.exitCode, 0) << baseline.out << baseline.err;
    ASSERT_EQ(baseline.out, kDate + "\t10:00:00\tUnknown. Possibly aborted\t00:05:00\n");
    const ChildResult run = MainWindowOn(path_, dir_.path("home-huge"));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, AsGridRows(GetParam().rows));
    ExpectWithinBound(run, baseline);
}
#endif

INSTANTIATE_TEST_SUITE_P(BoundedMemory, HugeInputs, ::testing::ValuesIn(kHugeInputs),
                         [](const ::testing::TestParamInfo<HugeInput>& info) { return info.param.name; });

namespace {

// A session whose address is the rest of a line of 128 MiB, between two
// usual ones. Its line is written whole in every format, but handed on a
// part at a time: a worker holds no more of it than a part's output.
struct HugeAddressCase {
    std::string name;
    std::vector<std::string> options;
    // The three lines, the second one's address given as its head and the
    // text that follows it (the run of 'x' between them).
    std::string header, first, secondHead, secondTail, third;
};

constexpr size_t kHugeAddressRun = size_t(128) << 20;

std::string HugeAddressLog(const std::string& path)
{
    const std::string first = Line('^', "10:00:00", "Session started") + Line(' ', "10:00:01", "   Address : 10.0.0.1") +
                              Line(' ', "10:00:30", "Session completed successfully");
    WriteFile(path, first + Line('^', "12:00:00", "Session started") + "  " + kDate + " 12:00:01    Address : a,b\"c\t");
    AppendRepeated(path, std::string(size_t(1) << 20, 'x'), kHugeAddressRun >> 20);
    const std::string rest = "\r\n" + Line(' ', "12:29:59", "Session completed successfully");
    const std::string third = Line('^', "13:00:00", "Session started") + Line(' ', "13:00:01", "   Address : 10.0.0.3") +
                              Line(' ', "13:00:30", "Session aborted");
    AppendFile(path, rest + third);
    // The third record's offset, for the JSON lines.
    return std::to_string(first.size() + Line('^', "12:00:00", "Session started").size() + 2 + kDate.size() +
                          std::string(" 12:00:01    Address : a,b\"c\t").size() + kHugeAddressRun + rest.size());
}

std::vector<HugeAddressCase> HugeAddressCases(const std::string& secondOffset, const std::string& thirdOffset)
{
    const std::string d = kDate;
    // A JSON line up to its address, and what follows the address.
    const auto jsonHead = [&](const std::string& record, const std::string& offset, const std::string& start) {
        return "{\"record\": " + record + ", \"offset\": " + offset + ", \"date\": \"" + d + "\", \"start\": \"" +
               start + "\", \"address\": \"";
    };
    const auto jsonTail = [](const std::string& duration, const std::string& seconds) {
        return "\", \"duration\": \"" + duration + "\", \"seconds\": " + seconds + "}\n";
    };
    const std::vector<HugeAddressCase> formats{
        {"tsv", {}, "", d + "\t10:00:00\t10.0.0.1\t0:00:30\n", d + "\t12:00:00\ta,b\"c\\t", "\t0:29:59\n",
         d + "\t13:00:00\t10.0.0.3\t0:00:30\n"},
        {"csv", {"--format", "csv"}, "date,start,address,duration\r\n", d + ",10:00:00,10.0.0.1,0:00:30\r\n",
         d + ",12:00:00,\"a,b\"\"c\t", "\",0:29:59\r\n", d + ",13:00:00,10.0.0.3,0:00:30\r\n"},
        {"json", {"--format", "json"}, "", jsonHead("1", "0", "10:00:00") + "10.0.0.1" + jsonTail("0:00:30", "30"),
         jsonHead("2", secondOffset, "12:00:00") + "a,b\\\"c\\t", jsonTail("0:29:59", "1799"),
         jsonHead("3", thirdOffset, "13:00:00") + "10.0.0.3" + jsonTail("0:00:30", "30")},
    };
    std::vector<HugeAddressCase> cases;
    for (HugeAddressCase c : formats) {
        cases.push_back(c);
        c.name += ", one thread";
        c.options.push_back("--threads");
        c.options.push_back("1");
        cases.push_back(c);
    }
    return cases;
}

} // namespace

TEST(BoundedMemory, HugeAddressIsWrittenWholeInBoundedMemory)
{
    const std::string lister = ListerPath();
    ASSERT_FALSE(lister.empty());
    TempFolder dir;
    const std::string one = dir.path("one.log"), path = dir.path("huge-address.log");
    WriteFile(one, kOneSession);
    const std::string thirdOffset = HugeAddressLog(path);
    const std::string secondOffset = std::to_string(Line('^', "10:00:00", "Session started").size() +
                                                    Line(' ', "10:00:01", "   Address : 10.0.0.1").size() +
                                                    Line(' ', "10:00:30", "Session completed successfully").size());
    for (const HugeAddressCase& c : HugeAddressCases(secondOffset, thirdOffset)) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{lister};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        std::vector<std::string> oneArgv = argv;
        oneArgv.push_back(one);
        const ChildResult baseline = RunProgram(oneArgv, Guarded());
        ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
        argv.push_back(path);
        const ChildResult run = RunProgram(argv, Guarded());
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string head = c.header + c.first + c.secondHead;
        const std::string tail = c.secondTail + c.third;
        ASSERT_EQ(run.out.size(), head.size() + kHugeAddressRun + tail.size());
        EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out.substr(0, head.size());
        EXPECT_EQ(run.out.find_first_not_of('x', head.size()), head.size() + kHugeAddressRun);
        EXPECT_EQ(run.out.compare(head.size() + kHugeAddressRun, tail.size(), tail), 0)
            << run.out.substr(head.size() + kHugeAddressRun);
        ExpectWithinBound(run, baseline);
    }
}

namespace {

// Every byte a mark: each is a record of one byte whose time cannot be read.
// 16 Mi records keep the test within seconds (the full 500 MiB of the
// benchmark takes minutes); 4 Mi under AddressSanitizer, which checks the
// rows only.
const size_t kMarks = UnderAddressSanitizer() ? size_t(4) << 20 : size_t(16) << 20;
const std::string kMarkRow = "\t\tUnknown. Possibly aborted\t\n";

// The lister's listing (its writers, as many as its default threads) in a
// child; the rows are checked as they come and not kept. Writes "ROWS
// BAD_ROWS" and then the messages.
ChildResult ListMarksInChild(const std::string& path)
{
    return RunInChild(
        [&](std::string& out) {
            std::vector<TsvRowWriter> writers(DefaultPassWorkers());
            std::vector<RowWriter*> pointers;
            for (auto& w : writers)
                pointers.push_back(&w);
            int64_t rows = 0, badRows = 0;
            std::string partial, messages;
            const auto count = [&](std::string& text) {
                partial += text;
                text.clear();
                size_t from = 0;
                for (size_t lf; (lf = partial.find('\n', from)) != std::string::npos; from = lf + 1) {
                    ++rows;
                    if (partial.compare(from, lf + 1 - from, kMarkRow) != 0)
                        ++badRows;
                }
                partial.erase(0, from);
            };
            const auto note = [&](std::string& text) {
                messages += text;
                text.clear();
            };
            ListSessionRows(path, pointers, ListingOutput{count, note});
            out = std::to_string(rows) + " " + std::to_string(badRows + (partial.empty() ? 0 : 1)) + "\n" + messages;
            return 0;
        },
        Guarded());
}

} // namespace

TEST(ManyMarks, EveryMarkGivesItsRowAndItsMessageInBoundedMemory)
{
    TempFolder dir;
    const std::string one = dir.path("one.log"), marks = dir.path("marks.log");
    WriteFile(one, std::string(1, '^'));
    AppendRepeated(marks, "^", kMarks);
    const ChildResult baseline = ListMarksInChild(one);
    ASSERT_EQ(baseline.exitCode, 0) << baseline.out << baseline.err;
    ASSERT_EQ(baseline.out, "1 0\nrecord 1 at byte 0: '' is not a valid time\n");
    const ChildResult run = ListMarksInChild(marks);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string expected = std::to_string(kMarks) + " 0\n";
    for (int k = 1; k <= 100; ++k)
        expected += "record " + std::to_string(k) + " at byte " + std::to_string(k - 1) + ": '' is not a valid time\n";
    expected += std::to_string(kMarks - 100) + " more records with a time that cannot be read\n";
    EXPECT_EQ(run.out, expected);
    ExpectWithinBound(run, baseline);
}

namespace {

// The lister following `path` (with `options`) in a child, its output going
// to `outPath`, until the output has `wantBytes` bytes (or two minutes have
// passed); then SIGTERM. Gives the output, the messages, the exit code and
// the child's peak resident memory.
ChildResult FollowUntil(const std::string& lister, const std::vector<std::string>& options, const std::string& path,
                        const std::string& outPath, const std::string& errPath, size_t wantBytes)
{
    std::vector<std::string> argv{lister, "--follow"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    ChildResult r;
    unlink(outPath.c_str());  // no output of an earlier run is taken for this one's
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0)
        return r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (struct stat st {}; std::chrono::steady_clock::now() < until;) {
        if (stat(outPath.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= wantBytes)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.maxRssKb = usage.ru_maxrss;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

} // namespace

// --follow lists the whole log at its first step: its rows are handed on as
// they are made, and so is the line of a huge address, rather than held until
// the step ends. Each log's rows are those of the plain listing.
TEST(BoundedMemory, FollowListsALargeLogAndAHugeAddressInBoundedMemory)
{
    const std::string lister = ListerPath();
    ASSERT_FALSE(lister.empty());
    TempFolder dir;
    const std::string one = dir.path("one.log"), many = dir.path("many.log"), huge = dir.path("huge-address.log");
    WriteFile(one, Line('^', "10:00:00", "Session started") + Line(' ', "10:00:30", "Session aborted"));
    // 1.5 million sessions: some 80 MiB of rows.
    AppendRepeated(many, Line('^', "10:00:00", "Session started") + Line(' ', "10:00:30", "Session aborted"), 1500000);
    HugeAddressLog(huge);
    const std::string outPath = dir.path("out.txt"), errPath = dir.path("err.txt");
    const std::string oneRows = kDate + "\t10:00:00\tUnknown. Possibly aborted\t0:00:30\n";
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--format", "json"}}) {
        SCOPED_TRACE(options.empty() ? "tsv" : "json");
        std::vector<std::string> plain{lister};
        plain.insert(plain.end(), options.begin(), options.end());
        plain.push_back(one);
        const ChildResult oneListed = RunProgram(plain, Guarded());
        ASSERT_EQ(oneListed.exitCode, 0) << oneListed.err;
        const ChildResult baseline = FollowUntil(lister, options, one, outPath, errPath, oneListed.out.size());
        ASSERT_EQ(baseline.out, oneListed.out) << baseline.err;
        for (const std::string& path : {many, huge}) {
            SCOPED_TRACE(path);
            plain.back() = path;
            // Only the plain listing's size and hash are kept while the
            // follower runs: a child starts with the peak of the process it
            // was forked from.
            size_t wantSize = 0, wantHash = 0;
            {
                const ChildResult listed = RunProgram(plain, Guarded());
                ASSERT_EQ(listed.exitCode, 0) << listed.err;
                wantSize = listed.out.size();
                wantHash = std::hash<std::string>()(listed.out);
            }
            const ChildResult run = FollowUntil(lister, options, path, outPath, errPath, wantSize);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out.size(), wantSize);
            EXPECT_EQ(std::hash<std::string>()(run.out), wantHash) << "the rows differ from the plain listing's";
            ExpectWithinBound(run, baseline);
        }
    }
}
