// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "log/ParallelPass.h"
#include "log/SessionCells.h"
#include "bench/generator/LogGenerator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace tekvar {
namespace {

using test::TempFolder;

std::string Fixture(const char* name)
{
    return std::string(TEKVAR_FIXTURES) + "/" + name;
}

// What the lister wrote: its rows, its messages and what it threw.
struct Listing {
    std::string out;
    std::string error;
};

Listing ListRows(const std::string& path, size_t threads = 1, size_t partSize = 0)
{
    std::vector<TsvRowWriter> writers(threads);
    std::vector<RowWriter*> pointers;
    for (TsvRowWriter& w : writers)
        pointers.push_back(&w);
    Listing result;
    try {
        ListSessionRows(path, pointers,
                        ListingOutput{[&](std::string& out) {
                                          result.out += out;
                                          out.clear();
                                      },
                                      [&](std::string& messages) {
                                          result.error += messages;
                                          messages.clear();
                                      }},
                        partSize);
    } catch (const std::exception& e) {
        result.error += e.what();
    }
    return result;
}

std::string Escaped(std::string_view field)
{
    std::string out;
    for (const char c : field) {
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r')
            out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        else
            out += c;
    }
    return out;
}

// A row's line the plain way: its texts escaped byte by byte, the duration
// (none for -1) by printf.
std::string ReferenceLine(std::string_view date, std::string_view start, std::string_view address, int64_t durationMs)
{
    std::string line = Escaped(date) + "\t" + Escaped(start) + "\t" + Escaped(address) + "\t";
    if (durationMs >= 0) {
        const int64_t s = durationMs / 1000;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
        line += clock;
    }
    return line + "\n";
}

// The lines the lister must write, the plain way: the records found by a
// walk from each mark to the next, each cut into its lines and its fields
// read from them, a row without a duration for a time that cannot be read.
std::string ReferenceRows(const std::string& bytes)
{
    std::string out;
    for (size_t p = bytes.find('^'); p != std::string::npos;) {
        const size_t q = bytes.find('^', p + 1);
        const std::string record = bytes.substr(p, q == std::string::npos ? std::string::npos : q - p);
        RecordLineViews lines;
        SessionCells cells;
        std::string_view bad;
        RecordCellsOrBadTime(record.c_str(), record.size(), cells, bad, lines);
        out += ReferenceLine(cells.date, cells.start, cells.address, cells.durationMs);
        p = q;
    }
    return out;
}

// The lister's rows are the plain way's on one worker and on three with
// small parts.
void ExpectReferenceRows(const std::string& path, const std::string& bytes)
{
    const std::string want = ReferenceRows(bytes);
    EXPECT_EQ(ListRows(path).out, want) << path;
    EXPECT_EQ(ListRows(path, 3, 128).out, want) << path;
}

TEST(SessionListing, FixturesGiveTheirLines)
{
    const struct {
        const char* file;
        std::string out, error;
    } cases[] = {
        {"basic.log",
         "22 Dec 2026\t23:50:00\t10.0.0.1\t0:20:00\n"
         "23 Dec 2026\t01:00:00\t192.168.1.20\t1:05:09\n"
         "23 Dec 2026\t03:00:00\tUnknown. Possibly aborted\t0:00:07\n",
         ""},
        {"escapes.log", "22 Dec 2026\t10:00:00\ta\\\\b\\tc\\rd\t0:00:02\n", ""},
        {"badtime.log",
         "22 Dec 2026\t10:00:00\t10.0.0.1\t0:00:09\n"
         "22 Dec 2026\t1O:00:00\tUnknown. Possibly aborted\t\n"
         "22 Dec 2026\t11:00:00\tUnknown. Possibly aborted\t0:00:09\n",
         "record 2 at byte 131: '1O:00:00' is not a valid time\n"},
        {"nomark.log", "", ""},
        {"empty.log", "", ""},
        {"missing.log", "", "Cannot open file " + Fixture("missing.log")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (size_t threads : {size_t(1), size_t(3)}) {
            const Listing listed = ListRows(Fixture(c.file), threads, threads == 1 ? 0 : 128);
            EXPECT_EQ(listed.out, c.out);
            EXPECT_EQ(listed.error, c.error);
        }
    }
}

TEST(SessionListing, EscapesBackslashTabLineFeedAndCarriageReturn)
{
    SessionRow row;
    row.set(ColDate, "a\\b");
    row.set(ColStart, "\t");
    row.set(ColAddress, "x\ny\rz");
    row.set(ColDuration, "0:00:01");
    std::string out = "kept|";
    AppendSessionLine(row, out);
    EXPECT_EQ(out, "kept|a\\\\b\t\\t\tx\\ny\\rz\t0:00:01\n");
}

// Random records built from log-like pieces, so that marks, markers, line
// ends, NULs and the address text fall at every kind of place.
std::string RandomLog(std::mt19937& random, size_t records)
{
    const char* const pieces[] = {
        "^", " 22 Dec 2026 ", "10:00:00", "23:59:59", "00:00:01", " ", "\r\n", "\n", "\r", "   Address : ", "10.1.2.3",
        "Session aborted", "Session completed successfully", "Session ", "x", "(NUL)", "\t",
        "\\", "hello world",
    };
    std::string log;
    for (size_t k = 0; k < records; ++k) {
        log += "^ 22 Dec 2026 ";
        log += random() % 20 ? "10:00:00" : "1O:00:00";
        const int n = static_cast<int>(random() % 30);
        for (int i = 0; i < n; ++i) {
            const size_t p = random() % (sizeof pieces / sizeof *pieces);
            if (p == 15)
                log += '\0';
            else
                log += pieces[p];
        }
    }
    return log;
}

TEST(SessionListing, RandomLogsGiveThePlainWaysRows)
{
    TempFolder dir;
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        const std::string log = RandomLog(random, 1 + random() % 40);
        ExpectReferenceRows(dir.write("log", log), log);
    }
}

TEST(SessionListing, GeneratedLogsGiveThePlainWaysRows)
{
    TempFolder dir;
    // Odd seeds end with a completed session, even ones with an open one.
    const struct {
        uint64_t seed, size;
    } logs[] = {{1, 1000}, {2, 100000}, {3, 3000000}, {4, 20000000}};
    for (const auto& l : logs) {
        const std::string path = dir.path("gen" + std::to_string(l.seed));
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        const bool written = GenerateLog(out, l.seed, l.size, l.seed % 2 == 0);
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_TRUE(written);
        const Listing listed = ListRows(path);
        EXPECT_EQ(listed.error, "");
        EXPECT_FALSE(listed.out.empty());
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        ExpectReferenceRows(path, bytes.str());
    }
}

// Fields are copied eight bytes at a time where none of them needs escaping;
// every byte value at every place of a word, in fields of every length up to
// a few words, is written as the byte-by-byte rule writes it.
TEST(SessionListing, EscapesEveryByteAtEveryPlace)
{
    const auto escaped = [](const std::string& field) { return Escaped(field); };
    for (size_t length = 1; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string field(length, 'a');
                field[at] = static_cast<char>(byte);
                SessionRow row;
                row.set(ColDate, field);
                row.set(ColStart, "10:00:00");
                row.set(ColAddress, field + field);
                row.set(ColDuration, "0:00:01");
                std::string out;
                AppendSessionLine(row, out);
                ASSERT_EQ(out, escaped(field) + "\t10:00:00\t" + escaped(field + field) + "\t0:00:01\n")
                    << length << ' ' << at << ' ' << byte;
            }
        }
    }
    // A line too long for the short way.
    std::string longField;
    for (int i = 0; i < 300; ++i)
        longField += i % 7 ? "x" : "\t\\";
    SessionRow row;
    for (int c = 0; c < 4; ++c)
        row.set(c, longField);
    std::string out = "kept|";
    AppendSessionLine(row, out);
    const std::string e = escaped(longField);
    EXPECT_EQ(out, "kept|" + e + "\t" + e + "\t" + e + "\t" + e + "\n");
}

// Rows as the row pass gives them (date and start one byte apart in line 0)
// and their neighbours: addresses of 0 to 20 bytes, a date or a start one
// byte short or apart from each other, a byte at every place of the texts
// that must be escaped or lies just past what must, with and without a
// duration. Each is written in one run and one by one as the byte-by-byte
// rule writes it.
TEST(SessionListing, RowsOfEveryShapeNearTheUsualOneAreWrittenAsTheRuleSays)
{
    struct Case {
        std::string line0, address;
        size_t dateAt, dateSize, startAt, startSize;
        int64_t durationMs;
    };
    const std::string line0 = "^ 22 Dec 2026 10:00:00 Session started";
    std::vector<Case> cases;
    for (size_t n = 0; n <= 20; ++n) {
        const std::string address = std::string("192.168.100.200.17.22.9").substr(0, n);
        cases.push_back({line0, address, 2, 11, 14, 8, 4000});
        cases.push_back({line0, address, 2, 11, 14, 8, -1});
    }
    const int64_t durations[] = {0, 35999999, 36000000, 86399999};
    for (const int64_t d : durations)
        cases.push_back({line0, "10.0.0.1", 2, 11, 14, 8, d});
    // Not the usual shape: a short date or start, or the two apart.
    cases.push_back({line0, "10.0.0.1", 2, 10, 14, 8, 1000});
    cases.push_back({line0, "10.0.0.1", 2, 11, 14, 7, 1000});
    cases.push_back({line0, "10.0.0.1", 2, 11, 15, 8, 1000});
    const char bytes[] = {'\\', '\t', '\n', '\r', '\x0E', '\0', '\x80'};
    for (const char b : bytes) {
        // Every place of the date, the byte between it and the start, and
        // the start; every place of addresses of 8, 12 and 16 bytes.
        for (size_t at = 2; at < 22; ++at) {
            std::string l = line0;
            l[at] = b;
            cases.push_back({l, "10.0.0.1", 2, 11, 14, 8, 2000});
        }
        for (const std::string address : {"10.0.0.1", "10.20.30.40x", "100.200.100.200x"}) {
            for (size_t at = 0; at < address.size(); ++at) {
                std::string a = address;
                a[at] = b;
                cases.push_back({line0, a, 2, 11, 14, 8, 2000});
            }
        }
    }
    std::vector<SessionRowText> rows(cases.size());
    std::string want;
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SessionRowText& row = rows[k];
        row.date = std::string_view(c.line0).substr(c.dateAt, c.dateSize);
        row.start = std::string_view(c.line0).substr(c.startAt, c.startSize);
        row.address = c.address;
        row.addressSize = static_cast<int64_t>(c.address.size());
        row.durationMs = c.durationMs;
        want += ReferenceLine(row.date, row.start, row.address, row.durationMs);
    }
    TsvRowWriter writer;
    std::string run = "kept|", one = "kept|";
    writer.writeRows(rows.data(), rows.size(), run);
    for (const SessionRowText& row : rows)
        writer.write(row, one);
    EXPECT_EQ(run, "kept|" + want);
    EXPECT_EQ(one, "kept|" + want);
}

// A line too long for the lister's line buffer comes out whole.
TEST(SessionListing, LongAddressIsListedWhole)
{
    TempFolder dir;
    std::string address;
    for (int i = 0; i < 700; ++i)
        address += i % 9 ? "a" : "\t";
    std::string shown;
    for (const char c : address)
        shown += c == '\t' ? std::string("\\t") : std::string(1, c);
    const std::string log = "^ 22 Dec 2026 10:00:00 start\r\n  22 Dec 2026 10:00:01    Address : " + address +
                            "\r\n  22 Dec 2026 10:00:09 Session completed successfully\r\n";
    const std::string path = dir.write("long.log", log);
    const std::string want = "22 Dec 2026\t10:00:00\t" + shown + "\t0:00:09\n";
    EXPECT_EQ(ListRows(path).out, want);
    EXPECT_EQ(ListRows(path, 3, 128).out, want);
}

// Addresses longer than a part's output go out a piece at a time, in file
// order, on one worker and on several with parts of every size: no piece
// handed to the output holds a whole huge line.
TEST(SessionListing, HugeAddressesGoOutAPieceAtATimeInFileOrder)
{
    TempFolder dir;
    const std::string date = "22 Dec 2026";
    std::string log, want;
    const auto add = [&](const std::string& time, const std::string& address) {
        log += "^ " + date + " " + time + " start\r\n  " + date + " " + time + "    Address : " + address + "\r\n  " +
               date + " 23:00:00 Session completed successfully\r\n";
        want += ReferenceLine(date, time, address, (23 * 3600 - std::stoi(time.substr(0, 2)) * 3600) * int64_t(1000));
    };
    add("10:00:00", "10.0.0.1");
    add("11:00:00", "\t" + std::string(size_t(3) << 20, 'a'));
    add("12:00:00", "10.0.0.3");
    add("13:00:00", std::string(700 << 10, 'b') + "\\");
    add("14:00:00", std::string((size_t(64) << 10) + 1, 'c'));
    add("15:00:00", "10.0.0.6");
    const std::string path = dir.write("huge-addresses.log", log);
    for (const auto& [threads, part] : {std::pair<size_t, size_t>{1, 0}, {2, 0}, {3, 128}, {3, 4096}, {4, 1 << 16}}) {
        SCOPED_TRACE(std::to_string(threads) + " workers, parts of " + std::to_string(part));
        std::vector<TsvRowWriter> writers(threads);
        std::vector<RowWriter*> pointers;
        for (TsvRowWriter& w : writers)
            pointers.push_back(&w);
        std::string out;
        size_t largest = 0;
        ListSessionRows(path, pointers,
                        ListingOutput{[&](std::string& piece) {
                                          largest = std::max(largest, piece.size());
                                          out += piece;
                                          piece.clear();
                                      },
                                      [](std::string&) {}},
                        part);
        EXPECT_TRUE(out == want) << out.size() << " bytes, " << want.size() << " wanted";
        // A part's output, and at most two pieces of an address escaped.
        EXPECT_LT(largest, kPartOutput + (size_t(1) << 18));
    }
}

} // namespace
} // namespace tekvar
