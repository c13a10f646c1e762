// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordSplit.h"

#include "log/LogFormat.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

using namespace std::string_literals;

// Checks how a record's text is cut at its end marker and split into lines. Each text in the table
// goes through both SplitRecord, which yields copies, and SplitRecordViews, which yields views,
// and both must give the same expected lines. Two smaller tests fix the cut position alone and the
// marker texts that the tables spell out.
struct SplitCase {
    const char* name;
    std::string text;
    RecordLines expected;
};

// The byte in front of the cut is dropped too: in "^a\r\nx Session aborted" the marker stands at
// 6, so the last line is byte 4 alone, "x". Without a marker the cut is the text's size, and the
// final byte goes instead.
const std::vector<SplitCase>& SplitCases()
{
    static const std::vector<SplitCase> cases = {
        {"three lines, no marker: the last loses its LF", "^a\r\nbb\r\ncc\r\n", {"^a\r\n", "bb\r\n", "cc\r"}},
        {"marker starts the third line", "^a\r\nbb\r\nSession completed successfully\r\nzz\r\n", {"^a\r\n", "bb\r"}},
        {"22 characters, a blank, the marker", "^123456789012345678901 Session aborted\r\n", {"^123456789012345678901"}},
        {"the earlier marker cuts: aborted first", "^a\r\nx Session aborted\r\ny Session completed successfully\r\n",
         {"^a\r\n", "x"}},
        {"the earlier marker cuts: completed first", "^a\r\nx Session completed successfully\r\ny Session aborted\r\n",
         {"^a\r\n", "x"}},
        {"marker in other letter case is none", "^a\r\nx session aborted\r\n", {"^a\r\n", "x session aborted\r"}},
        {"marker cut short is none", "^a\r\nx Session abort", {"^a\r\n", "x Session abor"}},
        {"marker after a NUL is not found", "^a\0b\r\nx Session aborted\r\n"s, {"^a", "x Session aborted\r"}},
        {"marker across a NUL is not found", "^a\r\nSession abo\0rted\r\n"s, {"^a\r\n", "Session abo"}},
        {"marker ending the text", "^a\r\nx Session aborted", {"^a\r\n", "x"}},
        {"marker in the first line", "^ 01 x Session aborted more\r\nline\r\n", {"^ 01 x"}},
        {"marker right after the mark", "^Session aborted", {""}},
        {"one byte: one empty line", "^", {""}},
        {"two bytes: the mark alone", "^x", {"^"}},
        {"two bytes, the second a line feed", "^\n", {"^"}},
        {"LF and one byte before the cut", "^ab\nX", {"^ab\n", ""}},
        {"no LF before the cut", "^abcdef", {"^abcde"}},
        // After a line feed the very next byte is examined too, so an empty
        // line of LF-only text is a line of its own.
        {"empty line in LF-only text", "^a\n\nb\nc\n", {"^a\n", "\n", "b\n", "c"}},
        {"two empty lines in LF-only text", "^a\n\n\nb\n", {"^a\n", "\n", "\n", "b"}},
        {"empty line in CR LF text", "^a\r\n\r\nb\r\n", {"^a\r\n", "\r\n", "b\r"}},
        {"NUL in a line cuts that line only", "^ab\0cd\nef\ngh\n"s, {"^ab", "ef\n", "gh"}},
        {"nothing read", "", {""}},
    };
    return cases;
}

TEST(RecordSplit, CutsAtTheMarkerAndSplitsAfterEachLineFeed)
{
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so that a split which appended to the caller's list, instead of
        // replacing it, would fail.
        RecordLines lines = {"left over"};
        SplitRecord(c.text.c_str(), c.text.size(), lines);
        EXPECT_EQ(lines, c.expected);

        // The views are turned into strings for the comparison; the text they look at belongs to
        // the static table and outlives them.
        RecordLineViews views = {"left over"};
        SplitRecordViews(c.text.c_str(), c.text.size(), views);
        EXPECT_EQ(RecordLines(views.begin(), views.end()), c.expected);
    }
}

TEST(RecordSplit, CutPosition)
{
    // A NUL ends the search for a marker but is not itself the cut: "^ab\0 Session aborted" gives
    // its full size, 3 + 1 + 1 + 15 = 20. An incomplete marker likewise leaves the cut at the
    // size, 4 + 29 = 33.
    const struct {
        std::string text;
        size_t cut;
    } cases[] = {
        {"^abc", 4},
        {"^ab Session aborted", 4},
        {"^ab Session completed successfully x Session aborted", 4},
        {"^ab Session completed successfull", 33},
        {"^ab\0 Session aborted"s, 20},
        {"^Session aborted", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionCutPosition(c.text.c_str(), c.text.size()), c.cut) << c.text;
}

// The tables write the markers out by hand, so a changed constant shows here by itself.
TEST(RecordSplit, MarkerTexts)
{
    EXPECT_STREQ(logformat::kCompletedText, "Session completed successfully");
    EXPECT_STREQ(logformat::kAbortedText, "Session aborted");
}

} // namespace
} // namespace tekvar
