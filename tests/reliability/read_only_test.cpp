// SPDX-License-Identifier: GPL-3.0-or-later
// Tekvar never changes a log: after each operation (the scan, the load, the
// viewer's read, the lister) the log's bytes, size and modification time are
// as before, and the kernel saw it opened for reading only and closed again.
// The operations are run on a plain log, on one read-only for its owner, with
// a writer holding the log open meanwhile, and as a user who may only read it
// (these tests run as root, whom file modes do not stop; the other user is).
#include "tests/reliability/Loading.h"
#include "tests/reliability/Support.h"

#include "log/RecordReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;

namespace {

constexpr uid_t kNobody = 65534;

// What the kernel reports of a file's use while it is watched.
struct Uses {
    int opened = 0, closedRead = 0, closedWrite = 0, modified = 0, attrib = 0;
};

class Watch {
public:
    explicit Watch(const std::string& path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wd_ = inotify_add_watch(fd_, path.c_str(),
                                IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY | IN_ATTRIB);
    }
    ~Watch() { close(fd_); }
    bool ok() const { return fd_ >= 0 && wd_ >= 0; }
    Uses drain()
    {
        Uses u;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                u.opened += !!(e->mask & IN_OPEN);
                u.closedRead += !!(e->mask & IN_CLOSE_NOWRITE);
                u.closedWrite += !!(e->mask & IN_CLOSE_WRITE);
                u.modified += !!(e->mask & IN_MODIFY);
                u.attrib += !!(e->mask & IN_ATTRIB);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return u;
    }

private:
    int fd_ = -1, wd_ = -1;
};

// An operation of the program on the log at `path`; it returns what it found,
// so the test can tell that it really read the log.
struct Operation {
    const char* name;
    std::function<std::string(const std::string& path, uid_t user)> run;
};

std::string InChildAs(uid_t user, const std::function<std::string()>& body)
{
    if (!user)
        return body();
    Limits limits;
    limits.user = user;
    ChildResult r = RunInChild([&](std::string& out) { out = body(); return 0; }, limits);
    return r.exitCode == 0 ? r.out : "child failed: " + std::to_string(r.exitCode) + r.out + r.err;
}

const Operation kOperations[] = {
    {"Scan",
     [](const std::string& path, uid_t user) {
         return InChildAs(user, [&] {
             RecordOffsetList offsets;
             ScanRecordOffsets(path, offsets);
             return std::to_string(RecordCount(offsets)) + " records";
         });
     }},
    {"Load",
     [](const std::string& path, uid_t user) {
         return InChildAs(user, [&] {
             RecordOffsetList offsets;
             ScanRecordOffsets(path, offsets);
             return ListingOf(LoadRows(path, offsets));
         });
     }},
    {"ViewRecord",
     [](const std::string& path, uid_t user) {
         return InChildAs(user, [&] {
             RecordOffsetList offsets;
             ScanRecordOffsets(path, offsets);
             FileStream file(path);
             return ReadRecordText(file, offsets, 0);
         });
     }},
    {"Lister",
     [](const std::string& path, uid_t user) {
         Limits limits;
         limits.user = user;
         ChildResult r = RunProgram({ListerPath(), path}, limits);
         return r.exitCode == 0 ? r.out : "lister failed: " + r.err;
     }},
};

const std::string kLog = SessionText("08:00:00", "08:45:10", "10.0.0.5")
                         + SessionText("23:59:00", "00:01:00", "10.0.0.6")
                         + SessionText("12:00:00", "", "");

struct Condition {
    const char* name;
    mode_t mode;
    bool writerHeld;
    uid_t user;
};

const Condition kConditions[] = {
    {"Plain", 0644, false, 0},
    {"ReadOnlyForOwner", 0400, false, 0},
    {"WriterHeldOpen", 0644, true, 0},
    {"OtherUserMayOnlyRead", 0444, false, kNobody},
    {"OtherUserWriterHeld", 0444, true, kNobody},
};

void PrintTo(const Operation& o, std::ostream* os)
{
    *os << o.name;
}

void PrintTo(const Condition& c, std::ostream* os)
{
    *os << c.name;
}

class ReadOnly : public ::testing::TestWithParam<std::tuple<Operation, Condition>> {};

} // namespace

TEST_P(ReadOnly, LogUnchangedAndNeverOpenedForWriting)
{
    const auto& [op, cond] = GetParam();
    if (std::string(op.name) == "Lister" && ListerPath().empty())
        GTEST_SKIP() << "no lister in this build";
    TempFolder dir;
    const std::string log = dir.path("radius session.log");
    WriteFile(log, kLog);
    // An old modification time, so that any write would show in it.
    timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(log.c_str(), cond.mode), 0);
    const FileState before = StateOf(log);

    int writer = -1;
    if (cond.writerHeld) {
        writer = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
    }
    Watch watch(log);
    ASSERT_TRUE(watch.ok());
    const std::string found = op.run(log, cond.user);
    const Uses uses = watch.drain();
    if (writer >= 0)
        close(writer);

    // It did read the log...
    const std::string expected = kOperations[0].name == std::string(op.name) ? "3 records" : "";
    if (!expected.empty())
        EXPECT_EQ(found, expected);
    else
        EXPECT_NE(found.find("08:00:00"), std::string::npos) << found;
    // ...opened only for reading, and closed every time before it returned.
    EXPECT_GE(uses.opened, 1);
    EXPECT_EQ(uses.closedRead, uses.opened);
    EXPECT_EQ(uses.closedWrite, 0);
    EXPECT_EQ(uses.modified, 0);
    EXPECT_EQ(uses.attrib, 0);
    const FileState after = StateOf(log);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.mtimeNs, before.mtimeNs);
    EXPECT_TRUE(after.bytes == before.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Log, ReadOnly, ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kConditions)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The lister's every open call, as the kernel saw it: the log only ever with
// O_RDONLY, never with a flag that could write, create or cut it.
TEST(ReadOnlyTrace, ListerOpensTheLogForReadingOnly)
{
    if (ListerPath().empty())
        GTEST_SKIP() << "no lister in this build";
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    TempFolder dir;
    const std::string log = dir.path("radius.log"), trace = dir.path("trace.txt");
    WriteFile(log, kLog);
    ChildResult r = RunProgram({"/usr/bin/strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat,truncate",
                                "-o", trace, ListerPath(), log},
                               Limits{}, {"ASAN_OPTIONS=detect_leaks=0"});  // no leak check under ptrace
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(ReadFile(trace));
    int opens = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"" + log + "\"") == std::string::npos)
            continue;
        ++opens;
        EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
        for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "creat(", "truncate("})
            EXPECT_EQ(line.find(flag), std::string::npos) << line;
    }
    EXPECT_GE(opens, 1);
}
