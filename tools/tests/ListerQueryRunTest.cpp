// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-sessions run as a program with its query options: each option, their
// combinations and their errors, on logs built byte by byte.
#include "tests/support/ListerProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using tekvar::test::Lister;
using tekvar::test::ListerResult;
using tekvar::test::TempFolder;

// Runs the lister on small logs and compares its exit status, output and messages with exact text.
// Session builds one record, QueryLog joins six of them and remembers where each starts, and kTsv
// holds the row each should give. Rows picks such rows by record number, so a filter's expected
// result reads as a list of the records that remain. Most tests write a log to a temporary folder
// and pass a table of cases to ExpectRuns, which puts the real path in place of "LOG" and runs the
// program once for each case.
const char kUsage[] = "usage: tekvar-sessions [OPTIONS] FILE\n";

// One session record: its first line, an address line when there is an
// address, and its end line. `date` is the 11 bytes the row's date is cut
// from.
std::string Session(const std::string& date, const std::string& start, const std::string& end,
                    const char* address, const char* ending = "Session completed successfully")
{
    // The caret is the first byte of the record, and its position is the offset expected in JSON
    // rows and in messages about unreadable times.
    std::string s = "^ " + date + " " + start + " Session started\r\n";
    s += "  " + date + " " + start + " NAS-Port = 7\r\n";
    // Without an address the line is left out altogether. Record 3 of QueryLog is built this way,
    // and its row shows "Unknown. Possibly aborted" in the address column.
    if (address)
        s += "  " + date + " " + start + "    Address : " + address + "\r\n";
    // The duration runs from the first line's time to this one. The date is the same on both lines
    // even when midnight lies between: 23:50:00 to 00:10:00 is expected as 0:20:00.
    s += "  " + date + " " + end + " " + ending + "\r\n";
    return s;
}

// A log of six sessions of every kind a query tells apart, and where each
// record starts.
struct QueryLog {
    std::string bytes;
    // Counted from 0, while record numbers count from 1: offsets[3] belongs to record 4.
    std::vector<size_t> offsets;

    QueryLog()
    {
        // Dates are padded with spaces to 11 bytes, and the rows keep that padding. The set covers
        // a session over midnight, one without an address, three readable ways of writing a date,
        // one unreadable date, and an address whose comma and quotes need escaping in CSV or JSON.
        // Changing a session means changing kTsv and the expected texts of several tests.
        const std::string sessions[] = {
            Session("22 Dec 2026", "23:50:00", "00:10:00", "10.1.0.5"),
            Session("23 Dec 2026", "01:00:00", "02:05:09", "192.168.1.20"),
            Session("23 Dec 2026", "03:00:00", "03:00:07", nullptr, "Session aborted"),
            Session("24.12.2026 ", "10:00:00", "11:30:00", "10.1.0.5"),
            Session("yesterday  ", "12:00:00", "12:00:30", "HOST-10.1"),
            Session("2026-12-24 ", "13:00:00", "13:00:01", "a,\"10.1\""),
        };
        // Twelve bytes that belong to no record, so the first record starts at offset 12 and not
        // at 0. The line gives no row and does not shift the record numbers.
        bytes = "log opened\r\n";
        for (const std::string& s : sessions) {
            // Must come before the append, while the size is still the position where this record
            // will start.
            offsets.push_back(bytes.size());
            bytes += s;
        }
    }
};

// The rows of the log, as TSV lines, by record number from 1.
const char* const kTsv[] = {
    nullptr,
    "22 Dec 2026\t23:50:00\t10.1.0.5\t0:20:00\n",
    "23 Dec 2026\t01:00:00\t192.168.1.20\t1:05:09\n",
    "23 Dec 2026\t03:00:00\tUnknown. Possibly aborted\t0:00:07\n",
    "24.12.2026 \t10:00:00\t10.1.0.5\t1:30:00\n",
    "yesterday  \t12:00:00\tHOST-10.1\t0:00:30\n",
    "2026-12-24 \t13:00:00\ta,\"10.1\"\t0:00:01\n",
};

// Accepts 1 to 6 only: entry 0 is a null pointer, which must not be appended to a string. Rows
// come out in the order given, so the numbers have to rise to match a listing in file order.
std::string Rows(std::initializer_list<int> records)
{
    std::string out;
    for (const int k : records)
        out += kTsv[k];
    return out;
}

// Goes with the runs that put a day bound on QueryLog: "yesterday" cannot be compared with a day,
// so record 5 is dropped and counted. The exit status stays 0.
const std::string kOneUnread = "tekvar-sessions: 1 session left out: its date cannot be read\n";

struct RunCase {
    std::vector<std::string> args;  // "LOG" stands for the log's path
    // 0 for a completed run, 1 when the file cannot be opened or a record's time cannot be read, 2
    // for a command line that is refused.
    int status;
    std::string out, err;
};

void ExpectRuns(const std::string& log, const std::vector<RunCase>& cases)
{
    for (const RunCase& c : cases) {
        // A copy, so that the case itself stays as written and the trace below shows "LOG" instead
        // of a temporary path.
        std::vector<std::string> args = c.args;
        // Only an argument that is exactly "LOG" is replaced. Cases about other files put the full
        // path in their arguments and pass through unchanged.
        for (std::string& a : args)
            if (a == "LOG")
                a = log;
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ListerResult r = Lister(args);
        // These checks do not stop the loop, so one failing case shows its status, output and
        // messages together and the later cases still run.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ListerQueryRun, EachFilterAlone)
{
    TempFolder dir;
    const std::string log = dir.write("sessions.log", QueryLog().bytes);
    // The address filter looks for the text anywhere and ignores case: "10.1" also finds
    // HOST-10.1, and "POSSIBLY" finds the text shown for a lacking address. Bounds include their
    // own value: 1:05:09 keeps record 2 and 1:05:10 drops it, and equal --since and --until days
    // keep that one day. Dates compare as days however they are written, so records 4 and 6 both
    // pass from 2026-12-24 on.
    ExpectRuns(log, {
        {{"LOG"}, 0, Rows({1, 2, 3, 4, 5, 6}), ""},
        {{"--address", "10.1", "LOG"}, 0, Rows({1, 4, 5, 6}), ""},
        {{"--address", "host", "LOG"}, 0, Rows({5}), ""},
        {{"--address", "POSSIBLY", "LOG"}, 0, Rows({3}), ""},
        {{"--address", "10.1.0.5", "LOG"}, 0, Rows({1, 4}), ""},
        {{"--address", "10.2", "LOG"}, 0, "", ""},
        {{"--since", "2026-12-23", "LOG"}, 0, Rows({2, 3, 4, 6}), kOneUnread},
        {{"--since", "2026-12-24", "LOG"}, 0, Rows({4, 6}), kOneUnread},
        {{"--since", "2026-12-25", "LOG"}, 0, "", kOneUnread},
        {{"--until", "2026-12-22", "LOG"}, 0, Rows({1}), kOneUnread},
        {{"--until", "2026-12-21", "LOG"}, 0, "", kOneUnread},
        {{"--since", "2026-12-23", "--until", "2026-12-23", "LOG"}, 0, Rows({2, 3}), kOneUnread},
        // Bounds crossed: no rows, no error.
        {{"--since", "2026-12-24", "--until", "2026-12-22", "LOG"}, 0, "", kOneUnread},
        {{"--min-duration", "1:00:00", "LOG"}, 0, Rows({2, 4}), ""},
        {{"--min-duration", "1:05:09", "LOG"}, 0, Rows({2, 4}), ""},
        {{"--min-duration", "1:05:10", "LOG"}, 0, Rows({4}), ""},
        {{"--min-duration", "0:00:07", "LOG"}, 0, Rows({1, 2, 3, 4, 5}), ""},
        {{"--min-duration", "0:00:00", "LOG"}, 0, Rows({1, 2, 3, 4, 5, 6}), ""},
        {{"--min-duration", "24:00:00", "LOG"}, 0, "", ""},
    });
}

TEST(ListerQueryRun, FormatsOfRows)
{
    TempFolder dir;
    const QueryLog q;
    const std::string log = dir.write("sessions.log", q.bytes);
    // CSV lines end in CR LF, unlike the TSV and JSON ones. A field holding a comma or a quote is
    // put in quotes with its own quotes doubled, so a,"10.1" becomes "a,""10.1""".
    const std::string csv =
        "date,start,address,duration\r\n"
        "22 Dec 2026,23:50:00,10.1.0.5,0:20:00\r\n"
        "23 Dec 2026,01:00:00,192.168.1.20,1:05:09\r\n"
        "23 Dec 2026,03:00:00,Unknown. Possibly aborted,0:00:07\r\n"
        "24.12.2026 ,10:00:00,10.1.0.5,1:30:00\r\n"
        "yesterday  ,12:00:00,HOST-10.1,0:00:30\r\n"
        "2026-12-24 ,13:00:00,\"a,\"\"10.1\"\"\",0:00:01\r\n";
    // The seconds are written out here, not computed from the duration text, so the two are
    // checked independently: 1:05:09 is 3600 + 300 + 9 = 3909. The last address already holds the
    // backslashes expected in JSON.
    const struct {
        const char *date, *start, *address, *duration;
        int seconds;
    } json[] = {
        {"22 Dec 2026", "23:50:00", "10.1.0.5", "0:20:00", 1200},
        {"23 Dec 2026", "01:00:00", "192.168.1.20", "1:05:09", 3909},
        {"23 Dec 2026", "03:00:00", "Unknown. Possibly aborted", "0:00:07", 7},
        {"24.12.2026 ", "10:00:00", "10.1.0.5", "1:30:00", 5400},
        {"yesterday  ", "12:00:00", "HOST-10.1", "0:00:30", 30},
        {"2026-12-24 ", "13:00:00", "a,\\\"10.1\\\"", "0:00:01", 1},
    };
    std::string jsonLines, jsonFiltered;
    for (size_t i = 0; i < 6; ++i) {
        const std::string line = "{\"record\": " + std::to_string(i + 1) + ", \"offset\": "
            + std::to_string(q.offsets[i]) + ", \"date\": \"" + json[i].date + "\", \"start\": \"" + json[i].start
            + "\", \"address\": \"" + json[i].address + "\", \"duration\": \"" + json[i].duration
            + "\", \"seconds\": " + std::to_string(json[i].seconds) + "}\n";
        jsonLines += line;
        // Indexes 3 and 5 are records 4 and 6, the ones with "10.1" in the address and a day from
        // 2026-12-24 on. Their lines are reused whole, because a filtered row keeps its number and
        // offset in the log and is not counted anew.
        if (i == 3 || i == 5)
            jsonFiltered += line;
    }
    // A CSV listing has its header even when no row passes the filter.
    ExpectRuns(log, {
        {{"--format", "tsv", "LOG"}, 0, Rows({1, 2, 3, 4, 5, 6}), ""},
        {{"--format", "csv", "LOG"}, 0, csv, ""},
        {{"--format", "json", "LOG"}, 0, jsonLines, ""},
        {{"--format=csv", "--address", "192.", "LOG"}, 0,
         "date,start,address,duration\r\n23 Dec 2026,01:00:00,192.168.1.20,1:05:09\r\n", ""},
        {{"--format", "csv", "--address", "nothing", "LOG"}, 0, "date,start,address,duration\r\n", ""},
        {{"--format=json", "--address", "10.1", "--since=2026-12-24", "LOG"}, 0, jsonFiltered, kOneUnread},
    });
}

TEST(ListerQueryRun, TotalsInEachFormat)
{
    TempFolder dir;
    const std::string log = dir.write("sessions.log", QueryLog().bytes);
    ExpectRuns(log, {
        {{"--totals", "address", "LOG"}, 0,
         "10.1.0.5\t2\t1:50:00\t1:30:00\n"
         "192.168.1.20\t1\t1:05:09\t1:05:09\n"
         "HOST-10.1\t1\t0:00:30\t0:00:30\n"
         "Unknown. Possibly aborted\t1\t0:00:07\t0:00:07\n"
         "a,\"10.1\"\t1\t0:00:01\t0:00:01\n",
         ""},
        {{"--totals", "day", "LOG"}, 0,
         "22 Dec 2026\t1\t0:20:00\t0:20:00\n"
         "23 Dec 2026\t2\t1:05:16\t1:05:09\n"
         "2026-12-24 \t1\t0:00:01\t0:00:01\n"
         "24.12.2026 \t1\t1:30:00\t1:30:00\n"
         "yesterday  \t1\t0:00:30\t0:00:30\n",
         ""},
        {{"--totals", "day", "--format", "csv", "LOG"}, 0,
         "date,sessions,total,longest\r\n"
         "22 Dec 2026,1,0:20:00,0:20:00\r\n"
         "23 Dec 2026,2,1:05:16,1:05:09\r\n"
         "2026-12-24 ,1,0:00:01,0:00:01\r\n"
         "24.12.2026 ,1,1:30:00,1:30:00\r\n"
         "yesterday  ,1,0:00:30,0:00:30\r\n",
         ""},
        {{"--totals", "address", "--format", "csv", "--address", "10.1", "LOG"}, 0,
         "address,sessions,total,longest\r\n"
         "10.1.0.5,2,1:50:00,1:30:00\r\n"
         "HOST-10.1,1,0:00:30,0:00:30\r\n"
         "\"a,\"\"10.1\"\"\",1,0:00:01,0:00:01\r\n",
         ""},
        {{"--totals", "address", "--format", "json", "--min-duration", "1:00:00", "LOG"}, 0,
         "{\"address\": \"10.1.0.5\", \"sessions\": 1, \"total\": \"1:30:00\", \"total_seconds\": 5400, "
         "\"longest\": \"1:30:00\", \"longest_seconds\": 5400}\n"
         "{\"address\": \"192.168.1.20\", \"sessions\": 1, \"total\": \"1:05:09\", \"total_seconds\": 3909, "
         "\"longest\": \"1:05:09\", \"longest_seconds\": 3909}\n",
         ""},
        {{"--totals=day", "--format=json", "--since", "2026-12-24", "LOG"}, 0,
         "{\"date\": \"2026-12-24 \", \"sessions\": 1, \"total\": \"0:00:01\", \"total_seconds\": 1, "
         "\"longest\": \"0:00:01\", \"longest_seconds\": 1}\n"
         "{\"date\": \"24.12.2026 \", \"sessions\": 1, \"total\": \"1:30:00\", \"total_seconds\": 5400, "
         "\"longest\": \"1:30:00\", \"longest_seconds\": 5400}\n",
         kOneUnread},
        {{"--totals", "address", "--format", "csv", "--address", "none", "LOG"}, 0,
         "address,sessions,total,longest\r\n", ""},
    });
}

TEST(ListerQueryRun, OptionsAnywhereLastWinsAndTheSameForEveryThreadCount)
{
    TempFolder dir;
    const std::string log = dir.write("sessions.log", QueryLog().bytes);
    const std::string dashed = dir.write("--totals", QueryLog().bytes);
    const std::string totals = "10.1.0.5\t2\t1:50:00\t1:30:00\n"
                               "HOST-10.1\t1\t0:00:30\t0:00:30\n"
                               "a,\"10.1\"\t1\t0:00:01\t0:00:01\n";
    // An option may follow the file, and the last of a repeated option wins, also when one of the
    // two is shortened. After '--' nothing is an option any more, so '--totals' in the last case
    // is taken as a second file and the run is refused.
    std::vector<RunCase> cases = {
        {{"LOG", "--address", "10.1"}, 0, Rows({1, 4, 5, 6}), ""},
        {{"--address=10.2", "LOG", "--address=10.1"}, 0, Rows({1, 4, 5, 6}), ""},
        {{"--format", "csv", "--format", "tsv", "--addr", "10.1", "LOG"}, 0, Rows({1, 4, 5, 6}), ""},
        {{"--tot", "day", "--totals=address", "--address", "10.1", "LOG"}, 0, totals, ""},
        {{"--address", "10.1", "--", dashed}, 0, Rows({1, 4, 5, 6}), ""},
        {{"--address", "10.1", "--", "LOG", "--totals", "day"}, 2, "",
         "tekvar-sessions: one FILE only, '--totals' is a second one\n" + std::string(kUsage)},
    };
    // The expected text is the same for each count, so neither row order, nor totals, nor the
    // number of unread dates may depend on how the work is divided. Eight threads are more than
    // the log has records.
    for (const char* threads : {"1", "2", "3", "8"}) {
        cases.push_back({{"--threads", threads, "--address", "10.1", "LOG"}, 0, Rows({1, 4, 5, 6}), ""});
        // The conversion to std::string is needed because a literal and a char pointer cannot be
        // joined with '+'.
        cases.push_back({{"LOG", "--threads=" + std::string(threads), "--totals", "address", "--address", "10.1"},
                         0, totals, ""});
        cases.push_back({{"--threads", threads, "--since", "2026-12-23", "LOG"}, 0, Rows({2, 3, 4, 6}), kOneUnread});
    }
    ExpectRuns(log, cases);
}

TEST(ListerQueryRun, TimeErrorsAreReportedWhateverTheFilter)
{
    TempFolder dir;
    std::string bytes = Session("04 Jan 2026", "08:00:00", "08:00:09", "10.0.0.1");
    // The size before record 2 is added is that record's offset, which the message has to name.
    const size_t bad = bytes.size();
    bytes += Session("04 Jan 2026", "08:00:00", "25:99:99", "10.0.0.2");
    // Here the times are good and the date is not, so the record brings no time message and is
    // left out only when a day bound is set.
    bytes += Session("bad date   ", "09:00:00", "09:00:01", "10.0.0.3");
    const std::string log = dir.write("badtime.log", bytes);
    const std::string message = "tekvar-sessions: record 2 at byte " + std::to_string(bad) + ": '25:99:99' is not a valid time\n";
    // Each run reports record 2 and exits with 1, even when the filter drops its row. Having no
    // duration, the record fails even a minimum of 0:00:00. Where it does pass, the duration is
    // empty in TSV and CSV and null in JSON, and in totals it counts as one session that adds no
    // time.
    ExpectRuns(log, {
        {{"--address", "10.0.0.1", "LOG"}, 1, "04 Jan 2026\t08:00:00\t10.0.0.1\t0:00:09\n", message},
        {{"--address", "nothing", "--format", "json", "LOG"}, 1, "", message},
        {{"--min-duration", "0:00:00", "LOG"}, 1,
         "04 Jan 2026\t08:00:00\t10.0.0.1\t0:00:09\nbad date   \t09:00:00\t10.0.0.3\t0:00:01\n", message},
        {{"--format", "csv", "--address", "10.0.0.2", "LOG"}, 1,
         "date,start,address,duration\r\n04 Jan 2026,08:00:00,10.0.0.2,\r\n", message},
        {{"--format", "json", "--address", "10.0.0.2", "LOG"}, 1,
         "{\"record\": 2, \"offset\": " + std::to_string(bad) + ", \"date\": \"04 Jan 2026\", \"start\": "
         "\"08:00:00\", \"address\": \"10.0.0.2\", \"duration\": null, \"seconds\": null}\n", message},
        {{"--totals", "address", "LOG"}, 1,
         "10.0.0.1\t1\t0:00:09\t0:00:09\n10.0.0.3\t1\t0:00:01\t0:00:01\n10.0.0.2\t1\t0:00:00\t0:00:00\n",
         message},
        // The time message comes as the listing finds it, the date count last.
        {{"--since", "2026-01-01", "LOG"}, 1,
         "04 Jan 2026\t08:00:00\t10.0.0.1\t0:00:09\n04 Jan 2026\t08:00:00\t10.0.0.2\t\n", message + kOneUnread},
    });
    // Many sessions with unreadable dates: counted in one closing line.
    std::string many;
    // The remainder is 0 for 50 of the 250 sessions, and those get the readable date. The other
    // 200 must show up in the closing count.
    for (int i = 0; i < 250; ++i)
        many += Session(i % 5 ? "bad date   " : "05 Jan 2026", "10:00:00", "10:00:01", "10.0.0.9");
    const std::string manyLog = dir.write("dates.log", many);
    // Run on three threads, so the result has to be a single count for the whole log. The 50
    // sessions of one second each give a total of 0:00:50 and a longest of 0:00:01.
    const ListerResult r = Lister({"--until", "2026-01-05", "--totals", "day", "--threads", "3", manyLog});
    // Unreadable dates alone leave the status at 0, in contrast to the unreadable time above.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "05 Jan 2026\t50\t0:00:50\t0:00:01\n");
    EXPECT_EQ(r.err, "tekvar-sessions: 200 sessions left out: their date cannot be read\n");
}

TEST(ListerQueryRun, ErrorsExitTwoAndNameTheOptionAndTheValue)
{
    TempFolder dir;
    const std::string log = dir.write("sessions.log", QueryLog().bytes);
    const std::string empty = dir.write("empty.log", "");
    // Only the path is formed and no file is written there, so opening it fails.
    const std::string missing = dir.path("missing.log");
    // The name contains a line break. The message must show it as a backslash and an n, which
    // keeps the whole name on one line of the error output.
    const std::string forged = dir.path("nope\ntekvar-sessions: fake message");
    // Refused command lines exit with 2 and print nothing to the output. The usage text follows
    // errors of shape but not bad values, such as 2026-02-29, a day that does not exist because
    // 2026 is no leap year. The CSV header depends on the file being opened: a missing file gives
    // none, an empty one gives the header alone. JSON has no header, so an empty log gives no
    // output at all.
    ExpectRuns(log, {
        {{"--x", "LOG"}, 2, "", "tekvar-sessions: unknown option '--x'\n" + std::string(kUsage)},
        {{"LOG", "--x=3"}, 2, "", "tekvar-sessions: unknown option '--x'\n" + std::string(kUsage)},
        {{"--t", "day", "LOG"}, 2, "", "tekvar-sessions: ambiguous option '--t'\n" + std::string(kUsage)},
        {{"LOG", "--since"}, 2, "", "tekvar-sessions: option '--since' needs a value\n" + std::string(kUsage)},
        {{"--format", "xml", "LOG"}, 2, "", "tekvar-sessions: --format: 'xml' is not a format (tsv, csv or json)\n"},
        {{"--since", "2026-02-29", "LOG"}, 2, "",
         "tekvar-sessions: --since: '2026-02-29' is not a day (YYYY-MM-DD)\n"},
        {{"--until", "tomorrow", "LOG"}, 2, "", "tekvar-sessions: --until: 'tomorrow' is not a day (YYYY-MM-DD)\n"},
        {{"--min-duration", "90", "LOG"}, 2, "",
         "tekvar-sessions: --min-duration: '90' is not a duration (H:MM:SS)\n"},
        {{"--totals", "user", "LOG"}, 2, "",
         "tekvar-sessions: --totals: 'user' is not a kind of totals (address or day)\n"},
        {{"--threads", "0", "LOG"}, 2, "",
         "tekvar-sessions: --threads: '0' is not a number of threads (1 to 1024)\n"},
        {{"--address", "10.1"}, 2, "", kUsage},
        // Files that cannot be opened: no header either.
        {{"--format", "csv", missing}, 1, "", "tekvar-sessions: Cannot open file " + missing + "\n"},
        {{"--totals", "day", "--format", "csv", missing}, 1, "", "tekvar-sessions: Cannot open file " + missing + "\n"},
        {{forged}, 1, "", "tekvar-sessions: Cannot open file " + dir.path("nope\\ntekvar-sessions: fake message") + "\n"},
        {{"--format", "csv", "--since", "2026-01-01", forged}, 1, "",
         "tekvar-sessions: Cannot open file " + dir.path("nope\\ntekvar-sessions: fake message") + "\n"},
        // An empty log: the header alone.
        {{"--format", "csv", empty}, 0, "date,start,address,duration\r\n", ""},
        {{"--totals", "address", "--format", "csv", empty}, 0, "address,sessions,total,longest\r\n", ""},
        {{"--format", "json", empty}, 0, "", ""},
    });
}

TEST(ListerQueryRun, HelpDocumentsEveryOption)
{
    const ListerResult r = Lister({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, so this means that the
    // help begins with the usage line.
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u);
    // Only these pieces are looked for, so the wording around them can change freely, but renaming
    // an option or its value's placeholder needs a change here too.
    for (const char* text : {"--format tsv|csv|json", "--address TEXT", "--since DAY", "--until DAY",
                             "--min-duration H:MM:SS", "--totals address|day", "--threads N", "--help",
                             "Unknown. Possibly", "Windows-1251", "DD-Mon-YYYY", "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

} // namespace
