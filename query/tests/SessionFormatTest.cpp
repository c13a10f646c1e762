// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionFormat.h"

#include "tests/support/RowFixtures.h"
#include "log/TextDecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace tekvar {
namespace {

using test::PiecedRow;
using test::Row;
using test::TextPieces;

// AppendCsvField adds to the end of a string. Starting from an empty one leaves just the field to
// compare.
std::string Csv(std::string_view text)
{
    std::string out;
    AppendCsvField(text, out);
    return out;
}

// The result includes the quotes around the JSON string, so expected values must have them too.
std::string Json(std::string_view text)
{
    std::string out;
    AppendJsonString(text, out);
    return out;
}

// Tries all 256 byte values between two letters, so that exactly four of them may cause quoting.
TEST(CsvField, QuotedExactlyWhenItHoldsACommaAQuoteCrOrLf)
{
    // The counter is an int, since a char cannot count to 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string field = std::string("a") + c + "b";
        const bool special = c == ',' || c == '"' || c == '\r' || c == '\n';
        // A quote is doubled as well as enclosed, so a"b becomes "a""b". The other three special
        // bytes are only enclosed and stay unchanged inside.
        const std::string expected = !special ? field : c == '"' ? "\"a\"\"b\"" : "\"" + field + "\"";
        EXPECT_EQ(Csv(field), expected) << "byte " << b;
    }
    EXPECT_EQ(Csv(""), "");
    // One quote gives four: the opening one, the doubled one and the closing one.
    EXPECT_EQ(Csv("\""), "\"\"\"\"");
    // Three quotes double to six, and the enclosing pair makes eight around the x.
    EXPECT_EQ(Csv("\"\"x\""), "\"\"\"\"\"x\"\"\"");
    EXPECT_EQ(Csv("a, b"), "\"a, b\"");
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end. Tab, space and semicolon do not cause quoting.
    EXPECT_EQ(Csv(std::string("\0\t ;", 4)), std::string("\0\t ;", 4));  // bytes as they are
    EXPECT_EQ(Csv("line\r\nnext"), "\"line\r\nnext\"");
}

// The JSON string must be valid UTF-8 whatever the bytes of the log are. Text that is valid UTF-8
// passes through, and other text is converted as Windows-1251.
TEST(JsonString, EscapesQuoteBackslashAndEveryControlCharacter)
{
    const struct {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"10.0.0.1", "\"10.0.0.1\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\0\x01\x1F\x7F", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0", "\"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0\""},  // UTF-8 kept
        {"\xE6\x97\xA5 \xF0\x9F\x98\x80", "\"\xE6\x97\xA5 \xF0\x9F\x98\x80\""},
        {"\xC4\xE0\xF2\xE0", "\"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0\""},  // Windows-1251
        {"\xC4\xE0\"\n", "\"\xD0\x94\xD0\xB0\\\"\\n\""},
        {"\x98\x88", "\"\xC2\x98\xE2\x82\xAC\""},
        // One bad byte makes the whole text Windows-1251, its UTF-8 too.
        {"\xD0\x94\xFF", "\"\xD0\xA0\xE2\x80\x9D\xD1\x8F\""},
        // Plain bytes first, then UTF-8, Windows-1251 or an escape.
        {"10.0.0.1 \xD0\x94", "\"10.0.0.1 \xD0\x94\""},
        {"10.0.0.1 \xC4\xE0", "\"10.0.0.1 \xD0\x94\xD0\xB0\""},
        {"10.0.0.1\t", "\"10.0.0.1\\t\""},
        // Every byte at its widest.
        {std::string(5000, '\x01'), "\"" + [] {
             // Each byte grows to six, so 5000 bytes become 30,000 and two quotes.
             std::string s;
             for (int i = 0; i < 5000; ++i)
                 s += "\\u0001";
             return s;
         }() + "\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(c.text), c.json) << ::testing::PrintToString(c.text);
    // Every byte: the result is valid UTF-8 with no raw control character.
    for (int b = 0; b < 256; ++b) {
        // A single byte from 0x80 up is never valid UTF-8, so half of these rounds take the
        // Windows-1251 path.
        const std::string json = Json(std::string(1, static_cast<char>(b)));
        EXPECT_TRUE(IsValidUtf8(json)) << b;
        // The range leaves out the enclosing quotes at both ends.
        for (size_t i = 1; i + 1 < json.size(); ++i) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would count as control characters.
            const unsigned char c = static_cast<unsigned char>(json[i]);
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b << " gives " << ::testing::PrintToString(json);
        }
        // Printable ASCII other than the quote and the backslash must come out unchanged, so
        // needless escapes fail too.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            EXPECT_EQ(json, "\"" + std::string(1, static_cast<char>(b)) + "\"");
        }
    }
}

TEST(TsvField, EscapesBackslashTabLineFeedCarriageReturnOnly)
{
    std::string out;
    // Four of the 11 bytes are escaped, each growing by one, which gives 15. The bytes 0x01 and
    // 0x7F stay raw here, unlike in JSON.
    AppendTsvField(std::string("a\\b\tc\nd\re\x01\x7F", 11), out);
    EXPECT_EQ(out, std::string("a\\\\b\\tc\\nd\\re\x01\x7F", 15));
}

// A row and its expected line in both formats. The duration is in milliseconds, and -1 stands for
// none.
struct RowCase {
    std::string date, start, address;
    int64_t durationMs, record, offset;
    std::string csv, json;
};

TEST(RowFormatter, WritesRowsAsCsvAndJsonLines)
{
    // The duration and the seconds must agree: 1200000 ms gives "0:20:00" and 1200. The record
    // number and offset appear only in the JSON lines. The last row puts special characters in
    // every text cell, as the date and start are escaped like the address.
    const RowCase cases[] = {
        {"22 Dec 2026", "23:50:00", "10.0.0.1", 1200000, 1, 0,
         "22 Dec 2026,23:50:00,10.0.0.1,0:20:00\r\n",
         "{\"record\": 1, \"offset\": 0, \"date\": \"22 Dec 2026\", \"start\": \"23:50:00\", \"address\": "
         "\"10.0.0.1\", \"duration\": \"0:20:00\", \"seconds\": 1200}\n"},
        {"23 Dec 2026", "01:00:00", "Unknown. Possibly aborted", 86399999, 12, 123456789012,
         "23 Dec 2026,01:00:00,Unknown. Possibly aborted,23:59:59\r\n",
         "{\"record\": 12, \"offset\": 123456789012, \"date\": \"23 Dec 2026\", \"start\": \"01:00:00\", "
         "\"address\": \"Unknown. Possibly aborted\", \"duration\": \"23:59:59\", \"seconds\": 86399}\n"},
        // The seconds the clock text shows, milliseconds dropped.
        {"d", "s", "a", 1999, 2, 5, "d,s,a,0:00:01\r\n",
         "{\"record\": 2, \"offset\": 5, \"date\": \"d\", \"start\": \"s\", \"address\": \"a\", "
         "\"duration\": \"0:00:01\", \"seconds\": 1}\n"},
        // No duration: an empty field, null.
        {"04 Jan 2026", "1O:00:00", "x,y", -1, 3, 77, "04 Jan 2026,1O:00:00,\"x,y\",\r\n",
         "{\"record\": 3, \"offset\": 77, \"date\": \"04 Jan 2026\", \"start\": \"1O:00:00\", \"address\": "
         "\"x,y\", \"duration\": null, \"seconds\": null}\n"},
        {"\"q\"", "\r\n", "\xC0\xE4\xF0\xE5\xF1\t\\x", 0, 4, 9, "\"\"\"q\"\"\",\"\r\n\",\xC0\xE4\xF0\xE5\xF1\t\\x,0:00:00\r\n",
         "{\"record\": 4, \"offset\": 9, \"date\": \"\\\"q\\\"\", \"start\": \"\\r\\n\", \"address\": "
         "\"\xD0\x90\xD0\xB4\xD1\x80\xD0\xB5\xD1\x81\\t\\\\x\", \"duration\": \"0:00:00\", \"seconds\": 0}\n"},
    };
    for (const RowCase& c : cases) {
        std::string csv, json;
        RowFormatter(OutputFormat::Csv).append(Row(c.date, c.start, c.address, c.durationMs, c.record, c.offset),
                                               csv);
        RowFormatter(OutputFormat::Json).append(Row(c.date, c.start, c.address, c.durationMs, c.record, c.offset),
                                                json);
        EXPECT_EQ(csv, c.csv);
        EXPECT_EQ(json, c.json);
        // The address read back in pieces gives the same lines.
        for (const size_t limit : {1, 2, 3, 100}) {
            // The address starts at offset 3. The line break before it would force quotes around
            // the CSV field if the formatter read any of the bytes in front of the address.
            const TextPieces pieces("^\r\n" + c.address, limit);
            if (c.address.empty())
                continue;
            std::string pcsv, pjson;
            RowFormatter(OutputFormat::Csv)
                .append(PiecedRow(c.date, c.start, pieces, 3, c.durationMs, c.record, c.offset), pcsv);
            RowFormatter(OutputFormat::Json)
                .append(PiecedRow(c.date, c.start, pieces, 3, c.durationMs, c.record, c.offset), pjson);
            EXPECT_EQ(pcsv, c.csv) << "pieces of " << limit;
            EXPECT_EQ(pjson, c.json) << "pieces of " << limit;
        }
    }
}

// Both the CSV quotes and the JSON encoding depend on the whole address, yet they affect its first
// byte of output. A formatter that decided piece by piece would start the field wrongly.
TEST(RowFormatter, LongAddressInPiecesIsJudgedWhole)
{
    // A character of UTF-8 cut between two pieces stays UTF-8; one bad byte
    // at the very end makes the whole address Windows-1251. A quote far into
    // the address quotes the whole CSV field.
    std::string utf8;
    // 40,000 characters of two bytes each make 80,000 bytes.
    for (int i = 0; i < 40000; ++i)
        utf8 += "\xD0\x94";
    const std::string bad = utf8 + "\xFF";
    std::string quoted(100000, 'a');
    // Only nine bytes follow this quote, so nearly the whole address passes before the need for
    // quoting shows.
    quoted[99990] = '"';
    const std::string date = "22 Dec 2026", start = "10:00:00";
    // The list needs elements of one type. bad is const already, and std::as_const makes pointers
    // to the other two match it.
    for (const std::string* address : {&std::as_const(utf8), &bad, &std::as_const(quoted)}) {
        // The lines written from the address held whole are the measure for those written from
        // pieces.
        std::string heldCsv, heldJson;
        RowFormatter(OutputFormat::Csv).append(Row(date, start, *address, 1000), heldCsv);
        RowFormatter(OutputFormat::Json).append(Row(date, start, *address, 1000), heldJson);
        // Pieces of 3 bytes cut through the two-byte characters again and again, while a limit of
        // 1,048,576 bytes is longer than any of the addresses.
        for (const size_t limit : {size_t(3), size_t(4096), size_t(1) << 20}) {
            const TextPieces pieces("^" + *address, limit);
            std::string csv, json;
            RowFormatter csvRows(OutputFormat::Csv), jsonRows(OutputFormat::Json);
            csvRows.append(PiecedRow(date, start, pieces, 1, 1000), csv);
            jsonRows.append(PiecedRow(date, start, pieces, 1, 1000), json);
            EXPECT_EQ(csv, heldCsv) << "pieces of " << limit;
            EXPECT_EQ(json, heldJson) << "pieces of " << limit;
        }
    }
    // Comparing pieces with the whole would not notice a mistake that both share, so the next
    // checks look at the output itself.
    std::string json;
    RowFormatter(OutputFormat::Json).append(Row(date, start, bad, 1000), json);
    // Had the address been taken for UTF-8 up to its bad last byte, its first two bytes would have
    // stayed as they are.
    EXPECT_NE(json.find("\"\xD0\xA0\xE2\x80\x9D"), std::string::npos);  // 0xD0 0x94 as Windows-1251
    EXPECT_NE(json.find("\xD1\x8F\""), std::string::npos);             // 0xFF
    std::string csv;
    RowFormatter(OutputFormat::Csv).append(Row(date, start, quoted, 1000), csv);
    // The date, a comma and the start take 11 + 1 + 8 = 20 characters. The comma at index 20 must
    // be followed by the opening quote, although the quote that calls for it comes 99,990 bytes
    // later.
    EXPECT_EQ(csv.substr(20, 3), ",\"a");
}

// TSV and JSON give empty headers, so a caller can write the header without asking for the format.
// In CSV the first column of the totals is named after the key, address or date.
TEST(Headers, OnlyCsvHasThem)
{
    EXPECT_EQ(RowsHeader(OutputFormat::Csv), "date,start,address,duration\r\n");
    EXPECT_EQ(RowsHeader(OutputFormat::Tsv), "");
    EXPECT_EQ(RowsHeader(OutputFormat::Json), "");
    EXPECT_EQ(TotalsHeader(OutputFormat::Csv, TotalsKey::Address), "address,sessions,total,longest\r\n");
    EXPECT_EQ(TotalsHeader(OutputFormat::Csv, TotalsKey::Day), "date,sessions,total,longest\r\n");
    EXPECT_EQ(TotalsHeader(OutputFormat::Json, TotalsKey::Day), "");
    EXPECT_EQ(TotalsHeader(OutputFormat::Tsv, TotalsKey::Address), "");
    OutputFormat f;
    EXPECT_TRUE(ReadOutputFormat("csv", f));
    EXPECT_EQ(f, OutputFormat::Csv);
    EXPECT_TRUE(ReadOutputFormat("json", f));
    EXPECT_EQ(f, OutputFormat::Json);
    EXPECT_TRUE(ReadOutputFormat("tsv", f));
    EXPECT_EQ(f, OutputFormat::Tsv);
    // Format names match exactly: capitals, a trailing space or a part of a name are refused.
    for (const char* text : {"", "CSV", "xml", "csv ", "js"})
        EXPECT_FALSE(ReadOutputFormat(text, f)) << text;
}

TEST(TotalLine, EachFormat)
{
    // The key holds a byte that each format treats in its own way. TSV escapes only the tab, CSV
    // doubles the quotes and encloses the key, and JSON escapes quotes and tab and converts 0xC4
    // from Windows-1251. Totals count seconds, not milliseconds: 4442707 is 1234 hours, 5 minutes
    // and 7 seconds.
    const SessionTotal total{"a,\"b\"\t\xC4", 3, 4442707, 86399};
    const struct {
        OutputFormat format;
        TotalsKey key;
        std::string line;
    } cases[] = {
        {OutputFormat::Tsv, TotalsKey::Address, "a,\"b\"\\t\xC4\t3\t1234:05:07\t23:59:59\n"},
        {OutputFormat::Csv, TotalsKey::Address, "\"a,\"\"b\"\"\t\xC4\",3,1234:05:07,23:59:59\r\n"},
        {OutputFormat::Json, TotalsKey::Address,
         "{\"address\": \"a,\\\"b\\\"\\t\xD0\x94\", \"sessions\": 3, \"total\": \"1234:05:07\", \"total_seconds\": "
         "4442707, \"longest\": \"23:59:59\", \"longest_seconds\": 86399}\n"},
        {OutputFormat::Json, TotalsKey::Day,
         "{\"date\": \"a,\\\"b\\\"\\t\xD0\x94\", \"sessions\": 3, \"total\": \"1234:05:07\", \"total_seconds\": "
         "4442707, \"longest\": \"23:59:59\", \"longest_seconds\": 86399}\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendTotalLine(c.format, c.key, total, out);
        EXPECT_EQ(out, c.line);
    }
}

// Keys at their widest in each format (every byte escaped, or quoted and
// doubled), short and long, one line after another into the same string:
// each line whole and in its place, whether it fits the writer's room on the
// stack or is written into the string.
TEST(TotalLine, LinesOfEveryWidthFollowOneAnother)
{
    // Each format gets the byte that grows most in it: two bytes for one in TSV and CSV, six for
    // one in JSON.
    const struct {
        OutputFormat format;
        char byte;         // the key is this byte, again and again
        std::string as;    // what each of its bytes becomes
        std::string open, close, end;  // around the key, and the line's end after the numbers
        char separator;
        bool bareWhenEmpty;  // an empty key goes without open and close
    } cases[] = {
        {OutputFormat::Tsv, '\t', "\\t", "", "", "\n", '\t', true},
        {OutputFormat::Csv, '"', "\"\"", "\"", "\"", "\r\n", ',', true},
        {OutputFormat::Json, '\x01', "\\u0001", "{\"address\": \"", "\"", "}\n", ',', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.separator));
        // Neither string is cleared between keys, so each comparison covers all lines written so
        // far and would show an earlier line overwritten by a later one.
        std::string out, expected;
        // The short key after the one of 70,000 bytes checks that a line still lands right behind
        // a very long one.
        for (const size_t n : {size_t(0), size_t(1), size_t(40), size_t(41), size_t(42), size_t(43), size_t(44),
                               size_t(85), size_t(86), size_t(300), size_t(70000), size_t(2)}) {
            const std::string key(n, c.byte);
            // 3661 seconds are 1:01:01 and 59 are 0:00:59, which the expected text below spells
            // out.
            AppendTotalLine(c.format, TotalsKey::Address, SessionTotal{key, 7, 3661, 59}, out);
            // An empty CSV field is written without quotes, but JSON keeps them, because the value
            // must still be a string.
            const bool bare = n == 0 && c.bareWhenEmpty;
            expected += bare ? "" : c.open;
            for (size_t i = 0; i < n; ++i)
                expected += c.as;
            expected += bare ? "" : c.close;
            if (c.format == OutputFormat::Json)
                expected += ", \"sessions\": 7, \"total\": \"1:01:01\", \"total_seconds\": 3661, "
                            "\"longest\": \"0:00:59\", \"longest_seconds\": 59";
            else
                expected += std::string(1, c.separator) + "7" + c.separator + "1:01:01" + c.separator + "0:00:59";
            expected += c.end;
            // ASSERT stops here, since after one wrong line every later comparison would fail as
            // well.
            ASSERT_EQ(out, expected) << "after the key of " << n << " bytes";
        }
    }
}

// A row whose cells are views of nothing at all (no bytes behind them) is
// written, and counted, as one of empty texts.
TEST(RowFormatter, CellsOfNoBytesAreEmptyTexts)
{
    // A default row has record and offset 0 and no duration, hence the null values in JSON.
    SessionRowText row;
    std::string csv, json;
    RowFormatter(OutputFormat::Csv).append(row, csv);
    RowFormatter(OutputFormat::Json).append(row, json);
    // Three commas separate four empty fields.
    EXPECT_EQ(csv, ",,,\r\n");
    EXPECT_EQ(json, "{\"record\": 0, \"offset\": 0, \"date\": \"\", \"start\": \"\", \"address\": \"\", "
                    "\"duration\": null, \"seconds\": null}\n");
    // The row counts under either key: an empty address or date forms a group of its own with an
    // empty key, and the missing duration does not keep the session out.
    for (const TotalsKey kind : {TotalsKey::Address, TotalsKey::Day}) {
        SessionTotals totals(kind);
        totals.add(row);
        const std::vector<SessionTotal> lines = totals.sorted();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].key, "");
        EXPECT_EQ(lines[0].sessions, 1);
    }
}

// Every number at its longest: the line is written whole (each line is
// written into room made for it beforehand, so a line longer than its room
// would run past the end of the output).
TEST(TotalLine, NumbersAtTheirLongest)
{
    // The largest int64_t has 19 digits. Taken as seconds it is 2562047788015215 hours and 1,807
    // seconds, which gives the 30:07 at the end of the clock text.
    const int64_t most = INT64_MAX;
    const SessionTotal total{"k", most, most, most};
    std::string json, tsv;
    AppendTotalLine(OutputFormat::Json, TotalsKey::Address, total, json);
    AppendTotalLine(OutputFormat::Tsv, TotalsKey::Address, total, tsv);
    EXPECT_EQ(json,
              "{\"address\": \"k\", \"sessions\": 9223372036854775807, \"total\": \"2562047788015215:30:07\", "
              "\"total_seconds\": 9223372036854775807, \"longest\": \"2562047788015215:30:07\", "
              "\"longest_seconds\": 9223372036854775807}\n");
    EXPECT_EQ(tsv, "k\t9223372036854775807\t2562047788015215:30:07\t2562047788015215:30:07\n");
    const std::string date = "d", start = "s", address = "a";
    std::string row;
    // Here the record and offset are at their longest, while the duration, in milliseconds, is the
    // last one below 24 hours.
    RowFormatter(OutputFormat::Json).append(Row(date, start, address, 86399999, most, most), row);
    EXPECT_EQ(row,
              "{\"record\": 9223372036854775807, \"offset\": 9223372036854775807, \"date\": \"d\", \"start\": "
              "\"s\", \"address\": \"a\", \"duration\": \"23:59:59\", \"seconds\": 86399}\n");
}

} // namespace
} // namespace tekvar

namespace tekvar {
namespace {

// Lines written by several threads must come out in the order of the totals and byte for byte as
// if written one after another.
TEST(TotalLines, WrittenOnManyThreadsAsOnOne)
{
    std::vector<std::string> keys;
    // The multiplication scatters the numbers, so key 1 is "key,7919" and key 13 is "key,2944". No
    // two keys are equal, as 100003 is a prime above the count of keys. The comma makes CSV quote
    // each one.
    for (int i = 0; i < 50000; ++i)
        keys.push_back("key," + std::to_string(i * 7919 % 100003));
    std::vector<SessionTotal> totals;
    // Keys and numbers vary in width, so the place of a line cannot be worked out from its index
    // alone.
    for (size_t i = 0; i < keys.size(); ++i)
        totals.push_back(SessionTotal{keys[i], int64_t(i % 9 + 1), int64_t(i * 37), int64_t(i % 86400)});
    for (const OutputFormat f : {OutputFormat::Tsv, OutputFormat::Csv, OutputFormat::Json}) {
        // The text already in the string must survive: the lines are appended behind it, also when
        // threads share the work.
        std::string one = "head\n", many = "head\n";
        // The expected text comes from AppendTotalLine, one call for each total, which the tests
        // above check by itself.
        for (const SessionTotal& t : totals)
            AppendTotalLine(f, TotalsKey::Address, t, one);
        AppendTotalLines(f, TotalsKey::Address, totals, many, 5);
        EXPECT_EQ(many, one) << int(f);
        std::string serial = "head\n";
        // A thread count of 1 must give the same text, so that the result does not depend on how
        // the work is divided.
        AppendTotalLines(f, TotalsKey::Address, totals, serial, 1);
        EXPECT_EQ(serial, one) << int(f);
    }
}

} // namespace
} // namespace tekvar
