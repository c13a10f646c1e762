// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/SessionSummary.h"

#include <gtest/gtest.h>

#include <random>

namespace tekvar {
namespace {

// Builds records as lists of lines, summarizes them into a SessionRow and checks the cells, the
// bit mask of cells written and the error text. The tables cover the address search, durations
// over midnight, display settings, fields cut short and times that cannot be read. Line and Last
// lay their text out in the fixed columns from which the date and time are taken. The final test
// makes random record texts and demands the same result from SummarizeRecord as from SplitRecord
// followed by SummarizeSession.
constexpr unsigned kAllCells = 0xF;

// A log line as the server writes it: mark or blank, blank, date, blank, time,
// blank, message, CR LF.
std::string Line(char first, const std::string& time, const std::string& message, const char* end = "\r\n")
{
    return std::string(1, first) + " 22 Dec 2026 " + time + " " + message + end;
}

// The final line of a record cut at its marker: the marker's line up to the
// blank in front of the marker.
std::string Last(const std::string& time)
{
    // Two blanks put the date at 2 and the time at 14, as in Line. There is no line end and no
    // trailing blank, because splitting drops the byte in front of the marker.
    return "  22 Dec 2026 " + time;
}

struct SummaryCase {
    const char* name;
    RecordLines lines;
    std::string address;
    std::string duration;
};

// Durations come from the times of day alone, and a negative difference gains 24 hours: 23:50:00
// to 00:10:00 is -23:40:00 + 24:00:00 = 0:20:00. A session longer than a day thus loses its whole
// days.
TEST(SessionSummary, WritesDateStartAddressAndDuration)
{
    const std::string addr = Line(' ', "10:00:01", "   Address : 10.1.2.3");
    const std::string longAddress(300, 'a');
    // The last line is left out of the address search unless it is the only one; a single line
    // also supplies both start and end, hence 0:00:00. The byte right after the address text is
    // skipped whatever it is: in "   Address :x1.2" the text fills 0 to 11, "x" stands at 12 and
    // the address starts at 13.
    const SummaryCase cases[] = {
        {"plain session", {Line('^', "10:00:00", "start"), addr, Last("11:05:09")}, "10.1.2.3", "1:05:09"},
        {"over midnight", {Line('^', "23:50:00", "start"), addr, Last("00:10:00")}, "10.1.2.3", "0:20:00"},
        {"end equals start", {Line('^', "10:00:00", "start"), addr, Last("10:00:00")}, "10.1.2.3", "0:00:00"},
        {"end a second before start", {Line('^', "10:00:00", "x"), addr, Last("09:59:59")}, "10.1.2.3", "23:59:59"},
        {"more than a day looks short", {Line('^', "10:00:00", "x"), addr, Last("11:00:00")}, "10.1.2.3", "1:00:00"},
        {"first of two address lines",
         {Line('^', "10:00:00", "x"), addr, Line(' ', "10:00:02", "   Address : 10.9.9.9"), Last("10:00:03")},
         "10.1.2.3", "0:00:03"},
        {"address on the last line is not searched", {Line('^', "10:00:00", "x"), Last("10:00:05") + "    Address : 1.1.1.1"},
         kAddressUnknown, "0:00:05"},
        {"no address line", {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "y"), Last("10:00:02")}, kAddressUnknown,
         "0:00:02"},
        {"one line with the address", {"^ 22 Dec 2026 10:00:00    Address : 1.2.3.4\r"}, "1.2.3.4", "0:00:00"},
        {"one line without", {"^ 22 Dec 2026 10:00:00 hello"}, kAddressUnknown, "0:00:00"},
        {"address on line 0", {Line('^', "10:00:00", "   Address : 5.6.7.8"), Last("10:01:00")}, "5.6.7.8", "0:01:00"},
        // The address is the rest of its line from 13 after the text, without
        // the line end, wherever the text stands.
        {"LF-only address line keeps its last character",
         {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "   Address : 10.1.2.3", "\n"), Last("10:00:02")}, "10.1.2.3",
         "0:00:02"},
        {"text three positions early", {Line('^', "10:00:00", "x"), std::string(20, ' ') + "   Address : 10.1.2.3\r\n",
                                         Last("10:00:02")},
         "10.1.2.3", "0:00:02"},
        {"text three positions late", {Line('^', "10:00:00", "x"), std::string(26, '.') + "   Address : 10.1.2.3\r\n",
                                        Last("10:00:02")},
         "10.1.2.3", "0:00:02"},
        {"short address line", {Line('^', "10:00:00", "x"), "   Address :x1.2\r\n", Last("10:00:02")}, "1.2", "0:00:02"},
        {"text at the line's end", {Line('^', "10:00:00", "x"), "  22 Dec 2026 10:00:01    Address :\r\n", Last("10:00:02")},
         "", "0:00:02"},
        {"only the line end after the text", {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "   Address : "),
                                               Last("10:00:02")},
         "", "0:00:02"},
        {"one character then the line end", {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "   Address :x"),
                                              Last("10:00:02")},
         "", "0:00:02"},
        {"address longer than 253 is shown whole",
         {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "   Address : " + longAddress), Last("10:00:02")}, longAddress,
         "0:00:02"},
        {"address text in other case is none", {Line('^', "10:00:00", "x"), Line(' ', "10:00:01", "   address : 1.2.3.4"),
                                                 Last("10:00:02")},
         kAddressUnknown, "0:00:02"},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRow row;
        // A throw ends the whole test here, so a partly filled row is not compared.
        ASSERT_NO_THROW(SummarizeSession(c.lines, TimeSettings(), row));
        EXPECT_EQ(row.cells[ColDate], "22 Dec 2026");
        EXPECT_EQ(row.cells[ColStart], c.lines[0].substr(14, 8));
        EXPECT_EQ(row.cells[ColAddress], c.address);
        EXPECT_EQ(row.cells[ColDuration], c.duration);
        // The mask tells a cell written as empty from one not written: an address text at its
        // line's end gives "" and still sets its bit.
        EXPECT_EQ(row.written, kAllCells);

        // The same from views of the lines.
        RecordLineViews views(c.lines.begin(), c.lines.end());
        // A fresh row, so that cells from the first call cannot stand in for missing ones.
        SessionRow fromViews;
        SummarizeSessionViews(views, TimeSettings(), fromViews);
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(fromViews.cells[col], row.cells[col]);
    }
}

// The log's times read the same under every display setting; the duration is
// written in the display's separator and leading zero, never with AM/PM.
TEST(SessionSummary, DurationFollowsTheDisplayButNeverCarriesADesignator)
{
    // Twenty minutes over midnight: the hour is 0, which makes the leading zero setting visible as
    // "0" or "00".
    const RecordLines lines = {Line('^', "23:50:00", "x"), Last("00:10:00")};
    const struct {
        const char* sep;
        bool zero, twelve, first;
        const char* duration;
    } cases[] = {
        {":", false, false, false, "0:20:00"},
        {":", true, false, false, "00:20:00"},
        {":", false, true, false, "0:20:00"},
        {".", true, true, true, "00.20.00"},
        {"h", false, false, false, "0h20h00"},
    };
    for (const auto& c : cases) {
        TimeSettings display;
        display.timeSeparator = c.sep;
        display.leadingZeroHours = c.zero;
        display.twelveHourClock = c.twelve;
        display.designatorFirst = c.first;
        // No expected duration holds a comma, so a decimal part in the output would show as a
        // mismatch.
        display.decimalSeparator = ",";
        SessionRow row;
        ASSERT_NO_THROW(SummarizeSession(lines, display, row)) << c.sep;
        EXPECT_EQ(row.cells[ColDuration], c.duration);
    }
}

// The start field begins at 14, so "^ 22 Dec 2026 ", exactly 14 characters long, gives an empty
// start, and "^ 22 Dec 2026 10:0" gives "10:0". A line shorter than a field's position must give
// an empty cell, not an out-of-range error.
TEST(SessionSummary, FieldsAreCutAtTheEndOfTheirLine)
{
    const struct {
        std::string line0;
        std::string date, start;
    } cases[] = {
        {"^ 22 Dec", "22 Dec", ""},
        {"^ 22 Dec 2026 ", "22 Dec 2026", ""},
        {"^ 22 Dec 2026 10:0", "22 Dec 2026", "10:0"},
        {"^ ", "", ""},
        {"^", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line0);
        SessionRow row;
        // An incomplete time may raise EConvertError. It is swallowed because the date and start
        // cells must hold their text whether or not the call succeeds.
        try {
            SummarizeSession(RecordLines{c.line0}, TimeSettings(), row);
        } catch (const EConvertError&) {
        }
        EXPECT_EQ(row.cells[ColDate], c.date);
        EXPECT_EQ(row.cells[ColStart], c.start);
    }
}

// The masks fix the order of work: date and start are stored before the start time is read, a
// found address before the end time is read, and the duration last. With no address found, a bad
// end time leaves the address cell unwritten, so the "unknown" text must not be stored early.
TEST(SessionSummary, FailureLeavesTheCellsWrittenBeforeIt)
{
    const std::string addr = Line(' ', "10:00:01", "   Address : 10.1.2.3");
    // The message quotes the field as cut from its line, so a line that ends before column 14
    // reports ''.
    const struct {
        const char* name;
        RecordLines lines;
        const char* message;
        unsigned written;
    } cases[] = {
        {"bad start time", {Line('^', "10:00:0x", "x"), addr, Last("10:00:02")}, "'10:00:0x' is not a valid time",
         1u << ColDate | 1u << ColStart},
        {"line 0 too short for a time", {"^ 22 Dec 2026"}, "'' is not a valid time", 1u << ColDate | 1u << ColStart},
        {"bad end time, address found", {Line('^', "10:00:00", "x"), addr, Last("25:00:00")},
         "'25:00:00' is not a valid time", 1u << ColDate | 1u << ColStart | 1u << ColAddress},
        {"bad end time, no address", {Line('^', "10:00:00", "x"), Last("10:0x")}, "'10:0x' is not a valid time",
         1u << ColDate | 1u << ColStart},
        {"last line too short", {Line('^', "10:00:00", "x"), addr, "  22 Dec 2026 "}, "'' is not a valid time",
         1u << ColDate | 1u << ColStart | 1u << ColAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRow row;
        try {
            SummarizeSession(c.lines, TimeSettings(), row);
            // Reached only if the call returns normally; the failure is recorded and the checks
            // below still run.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            // Made a std::string so that the texts are compared, not two pointers.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(row.written, c.written);
        EXPECT_EQ(row.cells[ColDuration], "");
    }
}

// The log's own times are read with ":" whatever the display uses.
TEST(SessionSummary, LogTimesReadWhateverTheDisplaySeparator)
{
    // Reading the log with this separator would reject "10:00:00"; only the written duration may
    // use it.
    TimeSettings display;
    display.timeSeparator = ".";
    SessionRow row;
    ASSERT_NO_THROW(SummarizeSession({Line('^', "10:00:00", "x"), Last("10:30:00")}, display, row));
    EXPECT_EQ(row.cells[ColDuration], "0.30.00");
}

} // namespace
} // namespace tekvar

namespace tekvar {
namespace {

// Records from log-like pieces, so that markers, line ends, NULs and the
// address text fall at every kind of place.
std::string RandomRecord(std::mt19937& random)
{
    // The NUL is built by count, since a "\0" literal would convert to an empty string. Fragments
    // such as "Session " and "   A" give near misses of the texts searched for.
    static const std::vector<std::string> pieces = {
        " 22 Dec 2026 ", "10:00:00", "23:59:59", "00:00:01", " ", "\r\n", "\n", "\r", "   Address : ", "10.1.2.3",
        "Session aborted", "Session completed successfully", "Session ", "x", std::string(1, '\0'), "\t", "   A",
        "Address :", "^",
    };
    // Nine records in ten open with a readable date and start, so that they get past the start
    // time; the rest begin with the bare mark and exercise short first lines.
    std::string text = random() % 10 ? "^ 22 Dec 2026 10:00:00" : "^";
    // The count, 0 to 24, is drawn once, before the loop.
    for (int i = static_cast<int>(random() % 25); i > 0; --i)
        text += pieces[random() % pieces.size()];
    return text;
}

// The row from the record text is the row from its lines, cells, the cells
// written and the error alike.
TEST(SessionSummary, RowFromTheTextIsTheRowFromTheLines)
{
    // The fixed seed gives the same records on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    int rowsWithAddress = 0, failures = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = RandomRecord(random);
        RecordLines lines;
        SplitRecord(text.c_str(), text.size(), lines);
        // Both rows start empty each round; otherwise cells left from an earlier record could hide
        // one that was not written.
        SessionRow byLines, byText;
        std::string errorByLines, errorByText;
        try {
            SummarizeSession(lines, TimeSettings(), byLines);
        } catch (const EConvertError& e) {
            errorByLines = e.what();
        }
        try {
            // The size is passed because the text may hold NULs, at which a length taken from the
            // pointer would stop.
            SummarizeRecord(text.c_str(), text.size(), TimeSettings(), byText);
        } catch (const EConvertError& e) {
            errorByText = e.what();
        }
        // An empty string stands for no error, so this also catches one way throwing where the
        // other does not.
        ASSERT_EQ(errorByText, errorByLines) << ::testing::PrintToString(text);
        ASSERT_EQ(byText.written, byLines.written) << ::testing::PrintToString(text);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(byText.cells[c], byLines.cells[c]) << ::testing::PrintToString(text);
        // Counts complete rows with an address actually found; the "unknown" text also sets the
        // address bit and has to be excluded.
        rowsWithAddress += byLines.written == kAllCells && byLines.cells[ColAddress] != kAddressUnknown;
        failures += !errorByLines.empty();
    }
    // The pieces reach both the address rule and the errors often enough.
    EXPECT_GT(rowsWithAddress, 500);
    // 500 of 20000 rounds is 2.5 percent; if a change to the pieces made errors rarer, the
    // comparison above could pass while hardly testing them.
    EXPECT_GT(failures, 500);
}

} // namespace
} // namespace tekvar
