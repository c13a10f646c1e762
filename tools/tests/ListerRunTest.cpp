// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-sessions run as a program: output, messages and exit codes.
#include "tests/support/ListerProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tekvar::test::Lister;
using tekvar::test::ListerResult;
using tekvar::test::TempFolder;

// Builds the path of a stored log under the folder that the build passes in as the string macro
// TEKVAR_FIXTURES. The slash is added here, so names are given bare.
std::string Fixture(const char* name)
{
    return std::string(TEKVAR_FIXTURES) + "/" + name;
}

// Runs that end with status 2 must print exactly this after their own message, while --help may
// print more after it.
const char kUsage[] = "usage: tekvar-sessions [OPTIONS] FILE\n";

TEST(ListerRun, ExitCodesOutputAndMessages)
{
    TempFolder dir;
    // Nothing ever opens the other end of this pipe. A plain blocking open for reading would wait
    // for a writer and hang the run, so the case passes only if the lister turns the pipe away.
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string missing = dir.path("missing log");
    // Status 0 goes with a full listing, 1 with a file or a time that cannot be read, and 2 with a
    // wrong command line. Status 1 does not imply empty output: the badtime.log case expects three
    // rows as well as its message.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{Fixture("basic.log")},
         0,
         "22 Dec 2026\t23:50:00\t10.0.0.1\t0:20:00\n"
         "23 Dec 2026\t01:00:00\t192.168.1.20\t1:05:09\n"
         "23 Dec 2026\t03:00:00\tUnknown. Possibly aborted\t0:00:07\n",
         ""},
        {{"--", Fixture("escapes.log")}, 0, "22 Dec 2026\t10:00:00\ta\\\\b\\tc\\rd\t0:00:02\n", ""},
        // A record whose time cannot be read keeps its row without a
        // duration; the listing goes on, and the status tells of it.
        {{Fixture("badtime.log")},
         1,
         "22 Dec 2026\t10:00:00\t10.0.0.1\t0:00:09\n"
         "22 Dec 2026\t1O:00:00\tUnknown. Possibly aborted\t\n"
         "22 Dec 2026\t11:00:00\tUnknown. Possibly aborted\t0:00:09\n",
         "tekvar-sessions: record 2 at byte 131: '1O:00:00' is not a valid time\n"},
        {{Fixture("empty.log")}, 0, "", ""},
        {{Fixture("nomark.log")}, 0, "", ""},
        {{missing}, 1, "", "tekvar-sessions: Cannot open file " + missing + "\n"},
        {{folder}, 1, "", "tekvar-sessions: Cannot open file " + folder + "\n"},
        {{fifo}, 1, "", "tekvar-sessions: Cannot open file " + fifo + "\n"},
        {{"/dev/zero"}, 1, "", "tekvar-sessions: Cannot open file /dev/zero\n"},
        {{""}, 1, "", "tekvar-sessions: Cannot open file \n"},
        {{}, 2, "", kUsage},
        {{"-x"}, 2, "", std::string("tekvar-sessions: unknown option '-x'\n") + kUsage},
        {{"--verbose", Fixture("basic.log")}, 2, "", std::string("tekvar-sessions: unknown option '--verbose'\n") + kUsage},
        {{Fixture("basic.log"), Fixture("basic.log")},
         2,
         "",
         "tekvar-sessions: one FILE only, '" + Fixture("basic.log") + "' is a second one\n" + kUsage},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, so the case without arguments gets a label of
        // its own.
        SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args.back());
        const ListerResult r = Lister(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ListerRun, HelpPrintsUsage)
{
    const ListerResult r = Lister({"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

// A full disk is a failure, not a success with lines missing.
TEST(ListerRun, WriteFailureIsReported)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output goes to a device where every write fails for lack of space, and the
        // expected error message is thrown away. The alarm stays set across execl, so a lister
        // that hangs is killed after 120 seconds.
        const int full = ::open("/dev/full", O_WRONLY);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(full, 1);
        ::dup2(null, 2);
        ::alarm(120);
        const std::string path = Fixture("basic.log");
        ::execl(TEKVAR_SESSIONS, TEKVAR_SESSIONS, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, such as the alarm's, has no exit status to compare. A failed
    // execl gives 127, which cannot pass for the expected 1.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
