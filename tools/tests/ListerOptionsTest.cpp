// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's command line, read without running the lister.
#include "tools/ListerOptions.h"

#include "log/ParallelPass.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

// Checks how a list of argument strings turns into a command and a set of options, with no process
// started. Parse hands the list to ParseListerArguments and returns both results together, so a
// test reads the action and message from the command and the values from the options. The broader
// rules are held in tables of argument lists, each run through the same checks in a loop. Accepted
// spellings, defaults, file names, help and errors each have their own test.
struct Parsed {
    ListerCommand command;
    ListerOptions options;
};

Parsed Parse(const std::vector<std::string>& args)
{
    // A new object for each call, so options that the arguments do not mention keep their defaults
    // and nothing carries over from an earlier parse.
    Parsed p;
    p.command = ParseListerArguments(args, p.options);
    return p;
}

TEST(ListerOptions, ReadsEachOptionBothWaysAndAnywhere)
{
    // Five spellings of one request: separate values, values joined with '=', the file first,
    // shortened names, and repeated options where the last one counts. Shortening works as long as
    // one option fits: '--th' is enough for '--threads', while '--t' could also be '--totals' and
    // is refused in the error table below.
    const std::vector<std::vector<std::string>> ways = {
        {"--format", "csv", "--address", "10.1", "--since", "2026-01-02", "--until", "2026-03-04", "--min-duration",
         "1:02:03", "--threads", "3", "log"},
        {"--format=csv", "--address=10.1", "--since=2026-01-02", "--until=2026-03-04", "--min-duration=1:02:03",
         "--threads=3", "log"},
        {"log", "--format=csv", "--address", "10.1", "--since=2026-01-02", "--until", "2026-03-04",
         "--min-duration", "1:02:03", "--threads", "3"},
        {"--form", "csv", "--addr=10.1", "--si", "2026-01-02", "--u=2026-03-04", "--m", "1:02:03", "--th", "3",
         "log"},
        {"--format", "json", "--format", "csv", "--address", "x", "--address=10.1", "--since", "2020-01-01",
         "--since", "2026-01-02", "--until", "2026-03-04", "--min-duration", "0:00:00", "--min-duration", "1:02:03",
         "--threads", "9", "--threads", "3", "log"},
    };
    for (const auto& args : ways) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Parsed p = Parse(args);
        // The values mean something only after a successful parse, so a failure here ends the test
        // instead of adding a failure for each field.
        ASSERT_EQ(p.command.action, ListerCommand::Run) << p.command.message;
        EXPECT_EQ(p.options.path, "log");
        EXPECT_EQ(p.options.query.format, OutputFormat::Csv);
        EXPECT_EQ(p.options.query.filter.address, "10.1");
        EXPECT_TRUE(p.options.query.filter.hasSince);
        EXPECT_EQ(p.options.query.filter.since, (CivilDay{2026, 1, 2}));
        EXPECT_TRUE(p.options.query.filter.hasUntil);
        EXPECT_EQ(p.options.query.filter.until, (CivilDay{2026, 3, 4}));
        // 1:02:03 is 3600 + 120 + 3 = 3723 seconds, held in milliseconds.
        EXPECT_EQ(p.options.query.filter.minDurationMs, 3723000);
        EXPECT_EQ(p.options.threads, 3);
        EXPECT_FALSE(p.options.query.totals);
    }
}

TEST(ListerOptions, DefaultsAndTotals)
{
    Parsed p = Parse({"log"});
    ASSERT_EQ(p.command.action, ListerCommand::Run);
    EXPECT_TRUE(p.options.query.plain());
    // Zero stands for no --threads given. It cannot clash with a user's choice, because '--threads
    // 0' is refused as outside 1 to 1024.
    EXPECT_EQ(p.options.threads, 0);
    EXPECT_GE(DefaultThreadCount(), 1);
    // However many processors: the listing's memory grows with its threads.
    EXPECT_LE(DefaultThreadCount(), static_cast<int>(kMostPassWorkers));
    // Assigning the whole result replaces the command and the options together, so the totals seen
    // here come from this call alone.
    p = Parse({"--totals", "day", "log"});
    EXPECT_TRUE(p.options.query.totals);
    EXPECT_EQ(p.options.query.totalsKey, TotalsKey::Day);
    p = Parse({"--totals=day", "--totals", "address", "log"});
    EXPECT_EQ(p.options.query.totalsKey, TotalsKey::Address);
    p = Parse({"--address=", "log"});  // an empty text: every address
    EXPECT_TRUE(p.options.query.plain());
}

TEST(ListerOptions, FileNamesThatLookLikeOptions)
{
    // A lone '-' is a file name, and so is an empty argument, which differs from giving no file at
    // all. After '--' each word is a file name, so in '-- --' the first ends the options and the
    // second is the file.
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{"-"}, "-"},
        {{"--", "--format"}, "--format"},
        {{"--", "-x"}, "-x"},
        {{"--format", "csv", "--", "--"}, "--"},
        {{"--address", "--since", "log"}, "log"},  // a value is taken whatever it looks like
        {{""}, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        ASSERT_EQ(p.command.action, ListerCommand::Run) << ::testing::PrintToString(c.args) << p.command.message;
        EXPECT_EQ(p.options.path, c.path);
    }
    // Shows where '--since' went: it became the address text and was not read as an option lacking
    // its day.
    EXPECT_EQ(Parse({"--address", "--since", "log"}).options.query.filter.address, "--since");
}

TEST(ListerOptions, HelpWinsOverWhatFollows)
{
    // Arguments are read from left to right and --help ends the reading, so the unknown '--x'
    // after it is not noticed. Two file names before it still give help, which means a second file
    // is not refused at the moment it is met.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--help", "log"}, {"log", "--help"}, {"--he"}, {"--help", "--x"}, {"a", "b", "--help"}})
        EXPECT_EQ(Parse(args).command.action, ListerCommand::Help) << ::testing::PrintToString(args);
    // What comes before it is read first.
    EXPECT_EQ(Parse({"--x", "--help"}).command.action, ListerCommand::Fail);
}

TEST(ListerOptions, ErrorsNameTheOptionAndTheValue)
{
    // The flag tells whether the usage text goes with the message. It is true when the shape of
    // the command line is wrong, such as an unknown option, a lacking value or a second file, and
    // false when a known option has a bad value. With no file the message is empty and the usage
    // text alone is the answer.
    const struct {
        std::vector<std::string> args;
        std::string message;
        bool usage;
    } cases[] = {
        {{}, "", true},
        {{"--format", "csv"}, "", true},
        {{"a", "b"}, "one FILE only, 'b' is a second one", true},
        {{"--x", "log"}, "unknown option '--x'", true},
        {{"--x=1", "log"}, "unknown option '--x'", true},
        {{"-x", "log"}, "unknown option '-x'", true},
        {{"-h", "log"}, "unknown option '-h'", true},
        {{"--formats", "csv", "log"}, "unknown option '--formats'", true},
        {{"--t", "day", "log"}, "ambiguous option '--t'", true},
        {{"--=x", "log"}, "unknown option '--'", true},
        {{"--help=1"}, "option '--help' takes no value", true},
        {{"log", "--format"}, "option '--format' needs a value", true},
        {{"log", "--since"}, "option '--since' needs a value", true},
        {{"--format", "xml", "log"}, "--format: 'xml' is not a format (tsv, csv or json)", false},
        {{"--format=", "log"}, "--format: '' is not a format (tsv, csv or json)", false},
        {{"--format=CSV", "log"}, "--format: 'CSV' is not a format (tsv, csv or json)", false},
        {{"--since", "2026-02-30", "log"}, "--since: '2026-02-30' is not a day (YYYY-MM-DD)", false},
        {{"--since", "22 Dec 2026", "log"}, "--since: '22 Dec 2026' is not a day (YYYY-MM-DD)", false},
        {{"--until=2026-1-1", "log"}, "--until: '2026-1-1' is not a day (YYYY-MM-DD)", false},
        {{"--min-duration", "1:00", "log"}, "--min-duration: '1:00' is not a duration (H:MM:SS)", false},
        {{"--min-duration", "0:60:00", "log"}, "--min-duration: '0:60:00' is not a duration (H:MM:SS)", false},
        {{"--totals", "user", "log"}, "--totals: 'user' is not a kind of totals (address or day)", false},
        {{"--threads", "0", "log"}, "--threads: '0' is not a number of threads (1 to 1024)", false},
        {{"--threads", "1025", "log"}, "--threads: '1025' is not a number of threads (1 to 1024)", false},
        {{"--threads", "-1", "log"}, "--threads: '-1' is not a number of threads (1 to 1024)", false},
        {{"--threads", "2x", "log"}, "--threads: '2x' is not a number of threads (1 to 1024)", false},
        // Values and names are escaped: no second line can be forged.
        {{"--format", "x\ntekvar-sessions: fake", "log"},
         "--format: 'x\\ntekvar-sessions: fake' is not a format (tsv, csv or json)", false},
        {{"--\x1b[31m", "log"}, "unknown option '--\\x1B[31m'", true},
        // A good value does not mend a bad one given before it.
        {{"--since", "x", "--since", "2026-01-01", "log"}, "--since: 'x' is not a day (YYYY-MM-DD)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Parsed p = Parse(c.args);
        ASSERT_EQ(p.command.action, ListerCommand::Fail);
        EXPECT_EQ(p.command.message, c.message);
        EXPECT_EQ(p.command.showUsage, c.usage);
    }
}

} // namespace
} // namespace tekvar
