// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's rules for records whose time cannot be read and for reads
// that fail, on logs built byte by byte, with one worker and with several
// (parts small enough that every log is cut into many).
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "tests/support/ReadFaults.h"
#include "log/RecordIndex.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

using test::TempFolder;

const std::string kDate = "22 Dec 2026";

// A log line: the mark (or a blank), the date at 2, the time at 14, the
// message from 23.
std::string Line(char mark, const std::string& time, const std::string& message)
{
    return std::string(1, mark) + " " + kDate + " " + time + " " + message + "\r\n";
}

std::string Session(const std::string& start, const std::string& end, const std::string& address)
{
    return Line('^', start, "Acct-Status-Type = Start") + Line(' ', start, "  Address : " + address) +
           Line(' ', end, "Session completed successfully");
}

std::string Row(const std::string& start, const std::string& address, const std::string& duration)
{
    return kDate + "\t" + start + "\t" + address + "\t" + duration + "\n";
}

struct Listed {
    std::string out, messages, error;
    ListingReport report;
};

Listed List(const std::string& path, size_t writers, size_t partSize)
{
    Listed r;
    std::vector<TsvRowWriter> w(writers);
    std::vector<RowWriter*> p;
    for (auto& x : w)
        p.push_back(&x);
    ListingOutput output{[&](std::string& out) {
                             r.out += out;
                             out.clear();
                         },
                         [&](std::string& m) {
                             r.messages += m;
                             m.clear();
                         }};
    try {
        r.report = ListSessionRows(path, p, output, partSize);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

std::string Offset(const std::string& log, size_t nth)
{
    size_t at = std::string::npos;
    for (size_t i = 0; i <= nth; ++i)
        at = log.find('^', at + 1);
    return std::to_string(at);
}

TEST(ListingRules, ARecordWhoseTimeCannotBeReadKeepsItsRowAndTheListingGoesOn)
{
    TempFolder dir;
    struct Case {
        const char* name;
        std::string log, out, messages;
        int64_t bad;
    };
    std::vector<Case> cases;
    {
        // A stray mark in a user name splits session 2: its first part ends
        // before the mark (no end marker: its last line, less its last byte,
        // gives the end time); the rest of that line starts a record whose
        // line 0 is too short for a start time.
        const std::string second = Line('^', "10:01:00", "start") + "  " + kDate +
                                   " 10:01:05  User-Name = \"us^er179\"\r\n" + Line(' ', "10:01:05", "  Address : 10.0.0.2") +
                                   Line(' ', "10:01:09", "Session completed successfully");
        const std::string log = Session("10:00:00", "10:00:09", "10.0.0.1") + second + Session("10:02:00", "10:02:30", "10.0.0.3");
        cases.push_back({"stray mark",
                         log,
                         Row("10:00:00", "10.0.0.1", "0:00:09") + Row("10:01:00", "Unknown. Possibly aborted", "0:00:05") +
                             "r179\"\\r\\n\t\t10.0.0.2\t\n" + Row("10:02:00", "10.0.0.3", "0:00:30"),
                         "record 3 at byte " + Offset(log, 2) + ": '' is not a valid time\n", 1});
    }
    {
        const std::string log = Session("10:00:00", "10:00:09", "10.0.0.1") + Session("1O:00:00", "10:00:09", "10.0.0.2") +
                                Session("11:00:00", "11:00:01", "10.0.0.3");
        cases.push_back({"bad start", log,
                         Row("10:00:00", "10.0.0.1", "0:00:09") + Row("1O:00:00", "10.0.0.2", "") +
                             Row("11:00:00", "10.0.0.3", "0:00:01"),
                         "record 2 at byte " + Offset(log, 1) + ": '1O:00:00' is not a valid time\n", 1});
    }
    {
        const std::string log = Session("10:00:00", "25:00:00", "10.0.0.1") + Session("11:00:00", "11:00:01", "10.0.0.3");
        cases.push_back({"bad end", log, Row("10:00:00", "10.0.0.1", "") + Row("11:00:00", "10.0.0.3", "0:00:01"),
                         "record 1 at byte 0: '25:00:00' is not a valid time\n", 1});
    }
    {
        std::string log = Session("09:00:00", "09:00:01", "1.1.1.1"), out = Row("09:00:00", "1.1.1.1", "0:00:01"), messages;
        for (int i = 0; i < 3; ++i) {
            const std::string t = "9" + std::to_string(i) + ":00:00";
            messages += "record " + std::to_string(i + 2) + " at byte " + std::to_string(log.size()) + ": '" + t +
                        "' is not a valid time\n";
            log += Session(t, "10:00:00", "2.2.2." + std::to_string(i));
            out += Row(t, "2.2.2." + std::to_string(i), "");
        }
        log += Session("12:00:00", "12:00:02", "3.3.3.3");
        out += Row("12:00:00", "3.3.3.3", "0:00:02");
        cases.push_back({"several in a row", log, out, messages, 3});
    }
    {
        // The last record holds its start line only, cut in its time (and
        // its last byte dropped, as a record without a marker's is).
        const std::string log = Session("10:00:00", "10:00:09", "10.0.0.1") + "^ " + kDate + " 10:0";
        cases.push_back({"bad last record", log,
                         Row("10:00:00", "10.0.0.1", "0:00:09") + kDate + "\t10:\tUnknown. Possibly aborted\t\n",
                         "record 2 at byte " + Offset(log, 1) + ": '10:' is not a valid time\n", 1});
    }
    {
        // Every record bad: the first hundred are told, then how many more.
        std::string log, out, messages;
        for (int i = 0; i < 105; ++i) {
            if (i < 100)
                messages += "record " + std::to_string(i + 1) + " at byte " + std::to_string(log.size()) +
                            ": 'xx:\\t0:00' is not a valid time\n";
            log += Session("xx:\t0:00", "10:00:00", "10.0.0." + std::to_string(i));
            out += kDate + "\txx:\\t0:00\t10.0.0." + std::to_string(i) + "\t\n";
        }
        messages += "5 more records with a time that cannot be read\n";
        cases.push_back({"every record bad", log, out, messages, 105});
    }
    for (const Case& c : cases) {
        const std::string path = dir.write("bad.log", c.log);
        for (size_t writers : {size_t(1), size_t(3)}) {
            for (size_t part : {size_t(128), size_t(0)}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(writers) + " writers, parts of " +
                             std::to_string(part));
                const Listed r = List(path, writers, part);
                EXPECT_EQ(r.error, "");
                EXPECT_EQ(r.out, c.out);
                EXPECT_EQ(r.messages, c.messages);
                EXPECT_EQ(r.report.timeErrors, c.bad);
            }
        }
    }
}

// A read that fails is not taken for the end of the file: the rows of the
// records wholly read before it are written, then the error.
TEST(ListingRules, AFailedReadIsReportedAfterTheRowsWhollyRead)
{
    TempFolder dir;
    std::string log, rows;
    std::vector<size_t> ends;  // where each record ends
    for (int i = 0; i < 2000; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        log += Session("10:00:00", "10:00:07", ip);
        ends.push_back(log.size());
    }
    const std::string path = dir.write("big.log", log);
    for (const int64_t failAt : {int64_t(0), int64_t(1), int64_t(65536), int64_t(log.size() - 3)}) {
        // A record is wholly read once the mark after it has been read.
        std::string want;
        for (size_t k = 0; k + 1 < ends.size() && int64_t(ends[k]) < failAt; ++k) {
            const std::string ip = "10.0." + std::to_string(k / 256) + "." + std::to_string(k % 256);
            want += Row("10:00:00", ip, "0:00:07");
        }
        for (size_t writers : {size_t(1), size_t(4)}) {
            for (size_t part : {size_t(4096), size_t(0)}) {
                SCOPED_TRACE("fail at " + std::to_string(failAt) + ", " + std::to_string(writers) + " writers, parts of " +
                             std::to_string(part));
                test::ReadFaults faults(path, failAt);
                const Listed r = List(path, writers, part);
                EXPECT_EQ(r.error, "Cannot read file " + path + ": Input/output error");
                EXPECT_EQ(r.out, want);
                EXPECT_GT(faults.failures(), 0);
            }
        }
    }
}

} // namespace
} // namespace tekvar
