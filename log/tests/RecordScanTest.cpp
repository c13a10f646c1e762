// SPDX-License-Identifier: GPL-3.0-or-later
// The one-pass record scan, every way the processor has (the plain loop, 16
// and 32 bytes at a time), against a byte-by-byte reading of the same rules.
#include "log/RecordScan.h"
#include "log/SessionSummary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tekvar {
namespace {

using namespace std::string_literals;

// What the scan must find, read the slow way: it stops at the first NUL or
// the first marker, whichever stands first; the address is the first address
// text before that; the line feeds are those from position 1 up to it.
struct Expected {
    scan::RecordScan r;
    std::vector<size_t> lineFeeds;
};

Expected Reference(const std::string& text)
{
    Expected e;
    const std::string_view t(text);
    size_t stop = t.size();
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\0') {
            e.r.nul = stop = i;
            break;
        }
        if (t.compare(i, 15, "Session aborted") == 0 || t.compare(i, 30, "Session completed successfully") == 0) {
            e.r.cut = stop = i;
            break;
        }
    }
    const size_t address = t.find("   Address :");
    if (address != std::string_view::npos && address + 12 <= stop)
        e.r.address = address;
    for (size_t i = 1; i < stop; ++i)
        if (t[i] == '\n')
            e.lineFeeds.push_back(i);
    return e;
}

const scan::ScanWay kWays[] = {scan::ScanWay::kPlain, scan::ScanWay::kBy16, scan::ScanWay::kBy32};
const char* const kWayNames[] = {"plain", "16 bytes", "32 bytes"};

// The text in a buffer of exactly its size and the NUL after it, so that a
// read past them shows under the address sanitizer.
struct ExactText {
    explicit ExactText(const std::string& text) : bytes(new char[text.size() + 1]), size(text.size())
    {
        std::memcpy(bytes.get(), text.c_str(), size + 1);
    }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

template <unsigned W>
Expected Scan(scan::ScanWay way, const std::string& text)
{
    const ExactText exact(text);
    Expected got;
    got.r = scan::ScanRecordBy<W>(way, exact.bytes.get(), exact.size, [&](size_t lf) { got.lineFeeds.push_back(lf); });
    return got;
}

size_t FindAddressIn(scan::ScanWay way, const std::string& text)
{
    const ExactText exact(text);
    return scan::FindAddressBy(way, exact.bytes.get(), exact.size);
}

// Checks every way of scanning `text` that this processor has against the
// reference.
void ExpectScans(const std::string& text)
{
    const Expected want = Reference(text);
    const auto check = [&](const Expected& got, bool addresses, const char* way) {
        EXPECT_EQ(got.r.cut, want.r.cut) << way << ' ' << ::testing::PrintToString(text);
        EXPECT_EQ(got.r.nul, want.r.nul) << way << ' ' << ::testing::PrintToString(text);
        EXPECT_EQ(got.r.address, addresses ? want.r.address : scan::kNone) << way << ' ' << ::testing::PrintToString(text);
        EXPECT_EQ(got.lineFeeds, addresses ? std::vector<size_t>() : want.lineFeeds)
            << way << ' ' << ::testing::PrintToString(text);
    };
    for (size_t w = 0; w < 3; ++w) {
        if (!scan::HaveScanWay(kWays[w]))
            continue;
        check(Scan<scan::kWantAddress>(kWays[w], text), true, kWayNames[w]);
        check(Scan<scan::kWantLineFeeds>(kWays[w], text), false, kWayNames[w]);
    }
}

// Filler that holds none of the texts looked for, nor their candidate bytes
// in a way that could make one.
std::string Filler(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += "Sx:Ac  q."[i % 9];
    return s;
}

TEST(RecordScan, FindsWhatAByteWalkFinds)
{
    const std::string items[] = {
        "Session aborted",
        "Session completed successfully",
        "   Address :",
        "\n",
        "\r\n",
        "\0"s,
        "Session abortex",
        "Session completed successfull",
        "session aborted",
        "  Address :",
        "   Address ;",
        "Session \0aborted"s,
        "   Address :Session aborted",
        "Session aborted   Address :",
    };
    // Each item at every place from 0 to 40 in texts of every length around
    // it, so that it straddles every 16-byte border and falls into the last
    // bytes that the plain loop finishes.
    for (const std::string& item : items) {
        for (size_t before = 0; before <= 40; ++before) {
            for (size_t after = 0; after <= 26; ++after) {
                ExpectScans("^" + Filler(before) + item + Filler(after));
                ExpectScans(Filler(before) + item + Filler(after));
            }
        }
    }
}

TEST(RecordScan, TableOfRecords)
{
    const struct {
        const char* name;
        std::string text;
        size_t cut, nul, address;
    } cases[] = {
        {"nothing", "", scan::kNone, scan::kNone, scan::kNone},
        {"mark alone", "^", scan::kNone, scan::kNone, scan::kNone},
        {"NUL before a marker stops the scan", "^ab\0 Session aborted"s, scan::kNone, 3, scan::kNone},
        {"marker before a NUL", "^ab Session aborted\0"s, 4, scan::kNone, scan::kNone},
        {"address before the marker", "^ 22\r\n   Address : 1.2.3.4\r\nx Session aborted\r\n", 30, scan::kNone, 6},
        {"address after the marker is none", "^ x Session aborted   Address : 1\r\n", 4, scan::kNone, scan::kNone},
        {"first of two addresses", "^   Address :1\n   Address :2\n", scan::kNone, scan::kNone, 1},
        {"address cut short by the end", "^   Address", scan::kNone, scan::kNone, scan::kNone},
        {"address at the very end", "^   Address :", scan::kNone, scan::kNone, 1},
        {"marker at the very end", "^Session completed successfully", 1, scan::kNone, scan::kNone},
        {"earlier of both markers", "^ Session completed successfully Session aborted", 2, scan::kNone, scan::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t w = 0; w < 3; ++w) {
            if (!scan::HaveScanWay(kWays[w]))
                continue;
            const Expected got = Scan<scan::kWantAddress>(kWays[w], c.text);
            EXPECT_EQ(got.r.cut, c.cut) << kWayNames[w];
            EXPECT_EQ(got.r.nul, c.nul) << kWayNames[w];
            EXPECT_EQ(got.r.address, c.address) << kWayNames[w];
        }
        ExpectScans(c.text);
    }
}

// Random records of log-like pieces: marks, markers, line ends, NULs and the
// address text at every kind of place.
std::string RandomText(std::mt19937& random)
{
    static const std::string pieces[] = {
        "^", " 22 Dec 2026 ", "10:00:00", " ", "\r\n", "\n", "\r", "   Address : ", "10.1.2.3", "Session aborted",
        "Session completed successfully", "Session ", "Session a", "Session c", "A", ":", "\0"s, "\t", "hello world",
        "Sx", std::string(40, 'y'),
    };
    std::string text = "^";
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i)
        text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    return text;
}

TEST(RecordScan, RandomRecordsEveryWay)
{
    for (size_t w = 0; w < 3; ++w)
        ::testing::Test::RecordProperty(std::string("way ") + kWayNames[w], scan::HaveScanWay(kWays[w]) ? "run" : "absent");
    std::mt19937 random(21);
    for (int round = 0; round < 20000; ++round)
        ExpectScans(RandomText(random));
}

TEST(RecordScan, AddressSearchAndLastLineFeedEveryWay)
{
    // The address text at every place of lines of every length, up to their
    // very end.
    for (size_t before = 0; before <= 40; ++before) {
        for (size_t after = 0; after <= 3; ++after) {
            const std::string line = Filler(before) + "   Address :" + Filler(after);
            const std::string cut = line.substr(0, before + 11);
            for (size_t w = 0; w < 3; ++w) {
                if (!scan::HaveScanWay(kWays[w]))
                    continue;
                EXPECT_EQ(FindAddressIn(kWays[w], line), before) << kWayNames[w] << line;
                EXPECT_EQ(FindAddressIn(kWays[w], cut), scan::kNone) << kWayNames[w] << cut;
            }
        }
    }
    std::mt19937 random(22);
    for (int round = 0; round < 20000; ++round) {
        std::string text = RandomText(random);
        text.erase(0, std::min<size_t>(random() % 3, text.size()));
        const size_t want = text.find("   Address :");
        for (size_t w = 0; w < 3; ++w) {
            if (scan::HaveScanWay(kWays[w])) {
                EXPECT_EQ(FindAddressIn(kWays[w], text), want)
                    << kWayNames[w] << ' ' << ::testing::PrintToString(text);
            }
        }

        const size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        const size_t to = from + random() % (text.size() - from + 1);
        const size_t lf = text.substr(0, to).rfind('\n');
        const size_t last = lf != std::string::npos && lf >= from ? lf : scan::kNone;
        EXPECT_EQ(scan::LastLineFeedWith<false>(text.c_str(), from, to), last) << from << ' ' << to;
        EXPECT_EQ(scan::LastLineFeedWith<true>(text.c_str(), from, to), last) << from << ' ' << to;
    }
}

// The line walk the slow way: after each line feed at p (from 1 on, before
// c - 1) a new line starts at p + 1; the last line ends before c - 1; a line is
// cut at its first NUL.
RecordLines ReferenceLines(const std::string& text)
{
    const size_t nul = text.find('\0');
    const std::string searched = text.substr(0, nul);
    size_t cut = std::min(searched.find("Session aborted"), searched.find("Session completed successfully"));
    if (cut == std::string::npos)
        cut = text.size();
    const auto line = [&](size_t from, size_t to) {
        const std::string l = text.substr(from, to - from);
        return l.substr(0, l.find('\0'));
    };
    RecordLines lines;
    size_t s = 0;
    for (size_t p = 1; p + 1 < cut; ++p) {
        if (text[p] == '\n') {
            lines.push_back(line(s, p + 1));
            s = p + 1;
        }
    }
    lines.push_back(s + 1 < cut ? line(s, cut - 1) : std::string());
    return lines;
}

// The lines as views and as copies, and the row from the views, from the
// copies and straight from the text: each its own way through the code.
TEST(RecordScan, LinesAndRowsAgreeEveryWay)
{
    std::mt19937 random(23);
    RecordLines copies = {"left", "over", "from", "before"};
    RecordLineViews views;
    for (int round = 0; round < 20000; ++round) {
        std::string text = RandomText(random);
        if (random() % 2)
            text.insert(1, " 22 Dec 2026 " + std::string(random() % 4 ? "10:00:00" : "10:0x:00") + " ");
        const RecordLines want = ReferenceLines(text);
        SplitRecordViews(text.c_str(), text.size(), views);
        ASSERT_EQ(RecordLines(views.begin(), views.end()), want) << ::testing::PrintToString(text);
        SplitRecord(text.c_str(), text.size(), copies);
        ASSERT_EQ(copies, want) << ::testing::PrintToString(text);

        SessionRow rows[3];
        std::string errors[3];
        const auto run = [&](int i, auto summarize) {
            try {
                summarize(rows[i]);
            } catch (const EConvertError& e) {
                errors[i] = e.what();
            }
        };
        const TimeSettings display;
        run(0, [&](SessionRow& row) { SummarizeSessionViews(views, display, row); });
        run(1, [&](SessionRow& row) { SummarizeSession(copies, display, row); });
        run(2, [&](SessionRow& row) { SummarizeRecord(text.c_str(), text.size(), display, row); });
        for (int i = 1; i < 3; ++i) {
            ASSERT_EQ(errors[i], errors[0]) << i << ' ' << ::testing::PrintToString(text);
            ASSERT_EQ(rows[i].written, rows[0].written) << i << ' ' << ::testing::PrintToString(text);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(rows[i].cells[c], rows[0].cells[c]) << i << ' ' << ::testing::PrintToString(text);
        }
    }
}

} // namespace
} // namespace tekvar
