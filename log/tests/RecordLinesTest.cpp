// SPDX-License-Identifier: GPL-3.0-or-later
// A record's lines (as views and as copies) against a byte-by-byte walk of
// the rules, and its row from the views, from the copies and from the text.
#include "log/SessionCells.h"
#include "log/SessionSummary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tekvar {
namespace {

using namespace std::string_literals;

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
TEST(RecordLines, LinesAndRowsAgreeEveryWay)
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
