// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-sessions --follow as a user runs it: the program in a process of
// its own, a log written beside it, rotated, and the program ended by
// SIGTERM.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tekvar {
namespace {

using test::TempFolder;

std::string Session(const std::string& start, const std::string& end, const std::string& address)
{
    return "^ 22 Dec 2026 " + start + " Acct-Status-Type = Start\r\n  22 Dec 2026 " + start +
           "    Address : " + address + "\r\n  22 Dec 2026 " + end + " Session completed successfully\r\n";
}

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lister running with --follow, its output and messages going to files.
class Follower {
public:
    Follower(const TempFolder& dir, std::vector<std::string> args)
        : out_(dir.path("out.txt")), err_(dir.path("err.txt"))
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv;
            static std::string program = TEKVAR_SESSIONS;
            argv.push_back(&program[0]);
            for (std::string& a : args)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Follower()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Waits (at most 15 s) until the output is `want`.
    bool outputBecomes(const std::string& want) const
    {
        for (int i = 0; i < 300; ++i) {
            if (Slurp(out_) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string out() const { return Slurp(out_); }
    std::string err() const { return Slurp(err_); }

    // SIGTERM (unless `signal` is false), then the exit status.
    int stop(bool signal = true)
    {
        if (signal)
            kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

TEST(ListerFollow, WritesEachSessionOnceCompleteFollowsARotationAndEndsOnSigterm)
{
    TempFolder dir;
    const std::string log = dir.write("radius.log", Session("10:00:00", "10:00:05", "1.1.1.1"));
    Follower f(dir, {"--follow", "--format", "csv", log});
    const std::string header = "date,start,address,duration\r\n";
    std::string want = header + "22 Dec 2026,10:00:00,1.1.1.1,0:00:05\r\n";
    ASSERT_TRUE(f.outputBecomes(want)) << f.out() << f.err();

    // A session written in two pieces shows once, whole, when it is complete.
    const std::string second = Session("11:00:00", "11:00:09", "2.2.2.2");
    Append(log, second.substr(0, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(f.out(), want) << "a half-written session is not listed";
    Append(log, second.substr(40));
    want += "22 Dec 2026,11:00:00,2.2.2.2,0:00:09\r\n";
    ASSERT_TRUE(f.outputBecomes(want)) << f.out() << f.err();

    // Rotation: renamed away, a new file at the path; records count from 1.
    ASSERT_EQ(std::rename(log.c_str(), dir.path("radius.log.1").c_str()), 0);
    dir.write("radius.log", Session("12:00:00", "12:00:02", "3.3.3.3"));
    want += "22 Dec 2026,12:00:00,3.3.3.3,0:00:02\r\n";
    ASSERT_TRUE(f.outputBecomes(want)) << f.out() << f.err();
    EXPECT_EQ(f.stop(), 0);
    EXPECT_EQ(f.out(), want) << "no header twice, nothing half";
    EXPECT_EQ(f.err(), "tekvar-sessions: " + log + " was replaced; following the new file\n");
}

TEST(ListerFollow, ARecordWhoseTimeCannotBeReadIsReportedAsItComes)
{
    TempFolder dir;
    const std::string log = dir.write("radius.log", Session("10:00:00", "10:00:05", "1.1.1.1"));
    Follower f(dir, {log, "--follow"});
    std::string want = "22 Dec 2026\t10:00:00\t1.1.1.1\t0:00:05\n";
    ASSERT_TRUE(f.outputBecomes(want)) << f.out() << f.err();
    Append(log, Session("1O:00:00", "10:00:05", "2.2.2.2") + Session("11:00:00", "11:00:01", "3.3.3.3"));
    want += "22 Dec 2026\t1O:00:00\t2.2.2.2\t\n22 Dec 2026\t11:00:00\t3.3.3.3\t0:00:01\n";
    ASSERT_TRUE(f.outputBecomes(want)) << f.out() << f.err();
    EXPECT_EQ(f.stop(), 1);
    const std::string offset = std::to_string(Session("10:00:00", "10:00:05", "1.1.1.1").size());
    EXPECT_EQ(f.err(), "tekvar-sessions: record 2 at byte " + offset + ": '1O:00:00' is not a valid time\n");
}

// The log as it stands when following starts is listed on every worker and on
// one thread: its rows in file order, every record whose time cannot be read
// reported in order (no cap), then the records written later.
TEST(ListerFollow, ALargeLogIsListedInFileOrderOnAnyNumberOfThreads)
{
    for (const char* threads : {"1", "4", "15"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        TempFolder dir;
        std::string log, want, wantErr;
        // Some 10 MiB, ten parts of the pass.
        for (int k = 0; k < 70000; ++k) {
            const bool bad = k % 997 == 5;
            const std::string start = bad ? "1O:00:00" : "10:00:00";
            const std::string address = "10." + std::to_string(k % 251) + "." + std::to_string(k % 13) + ".1";
            if (bad)
                wantErr += "tekvar-sessions: record " + std::to_string(k + 1) + " at byte " + std::to_string(log.size()) +
                           ": '1O:00:00' is not a valid time\n";
            log += Session(start, "10:10:00", address);
            want += "22 Dec 2026\t" + start + "\t" + address + "\t" + (bad ? "" : "0:10:00") + "\n";
        }
        const std::string path = dir.write("radius.log", log);
        Follower f(dir, {"--follow", "--threads", threads, path});
        ASSERT_TRUE(f.outputBecomes(want)) << f.out().size() << " bytes of " << want.size();
        Append(path, Session("11:00:00", "11:00:01", "3.3.3.3"));
        want += "22 Dec 2026\t11:00:00\t3.3.3.3\t0:00:01\n";
        ASSERT_TRUE(f.outputBecomes(want)) << f.out().size() << " bytes of " << want.size();
        EXPECT_EQ(f.stop(), 1);
        EXPECT_EQ(f.err(), wantErr);
    }
}

TEST(ListerFollow, TotalsCannotBeFollowed)
{
    TempFolder dir;
    const std::string log = dir.write("radius.log", Session("10:00:00", "10:00:05", "1.1.1.1"));
    Follower f(dir, {"--follow", "--totals", "address", log});
    EXPECT_EQ(f.stop(false), 2);
    EXPECT_EQ(f.err().rfind("tekvar-sessions: --totals cannot be used with --follow\n", 0), 0u) << f.err();
    EXPECT_EQ(f.out(), "");
}

} // namespace
} // namespace tekvar
