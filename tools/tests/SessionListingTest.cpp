// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "bench/generator/LogGenerator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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

// The lines of both ways of listing, and what each threw.
struct Listing {
    std::string out;
    std::string error;
};

template <class List>
Listing ListWith(List list, const std::string& path)
{
    Listing result;
    std::string chunk;
    try {
        list(path, chunk, [&](std::string& out) {
            result.out += out;
            out.clear();
        });
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    result.out += chunk;
    return result;
}

void ExpectSameListing(const std::string& path)
{
    const Listing streamed = ListWith(ListSessions, path);
    const Listing indexed = ListWith(ListSessionsByIndex, path);
    EXPECT_EQ(streamed.out, indexed.out) << path;
    EXPECT_EQ(streamed.error, indexed.error) << path;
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
        {"badtime.log", "22 Dec 2026\t10:00:00\t10.0.0.1\t0:00:09\n", "'1O:00:00' is not a valid time"},
        {"nomark.log", "", ""},
        {"empty.log", "", ""},
        {"missing.log", "", "Cannot open file " + Fixture("missing.log")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Listing streamed = ListWith(ListSessions, Fixture(c.file));
        EXPECT_EQ(streamed.out, c.out);
        EXPECT_EQ(streamed.error, c.error);
        const Listing indexed = ListWith(ListSessionsByIndex, Fixture(c.file));
        EXPECT_EQ(indexed.out, c.out);
        EXPECT_EQ(indexed.error, c.error);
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

TEST(SessionListing, OnePassGivesWhatIndexThenLoadGives)
{
    TempFolder dir;
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        const std::string log = RandomLog(random, 1 + random() % 40);
        ExpectSameListing(dir.write("log", log));
    }
}

TEST(SessionListing, GeneratedLogsListTheSameBothWays)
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
        const Listing streamed = ListWith(ListSessions, path);
        EXPECT_EQ(streamed.error, "");
        EXPECT_FALSE(streamed.out.empty());
        ExpectSameListing(path);
    }
}

// Fields are copied eight bytes at a time where none of them needs escaping;
// every byte value at every place of a word, in fields of every length up to
// a few words, is written as the byte-by-byte rule writes it.
TEST(SessionListing, EscapesEveryByteAtEveryPlace)
{
    const auto escaped = [](const std::string& field) {
        std::string out;
        for (const char c : field) {
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r')
                out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
            else
                out += c;
        }
        return out;
    };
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

// A line too long for the lister's line buffer comes out whole, both ways.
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
    EXPECT_EQ(ListWith(ListSessions, path).out, want);
    EXPECT_EQ(ListWith(ListSessionsByIndex, path).out, want);
}

} // namespace
} // namespace tekvar
