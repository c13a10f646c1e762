// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/TextDecode.h"

#include <gtest/gtest.h>

#include <string>

namespace tekvar {
namespace {

// Checks the text decoding against fixed byte strings: the UTF-8 validity check, the Windows-1251
// character table, and the writing of code points as UTF-8. Table rows pair an input with the
// expected verdict or bytes. The Windows-1251 output is also fed back to IsValidUtf8, so the
// decoder and the validity check are held to each other.
struct Utf8Case {
    std::string text;
    bool valid;
};

TEST(Utf8Check, TellsValidUtf8FromEveryKindOfInvalid)
{
    // Rows sit on both sides of the limits: ED 9F BF is the last code before the surrogates and ED
    // A0 80 the first of them.
    const Utf8Case cases[] = {
        {"", true},
        {"plain ASCII \x01\x7F", true},
        {"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0", true},         // Cyrillic
        {"\xE6\x97\xA5\xE5\xBF\x97", true},                 // CJK
        {"\xF0\x9F\x98\x80", true},                         // U+1F600
        {"\xF4\x8F\xBF\xBF", true},                         // U+10FFFF
        {"\xED\x9F\xBF", true},                             // U+D7FF
        {"\xEE\x80\x80", true},                             // U+E000
        {"\xC4\xE0\xF2\xE0", false},                        // Windows-1251
        {"\xC0\x80", false},                                // overlong NUL
        {"\xC1\xBF", false},                                // overlong
        {"\xE0\x9F\xBF", false},                            // overlong 3-byte
        {"\xF0\x8F\xBF\xBF", false},                        // overlong 4-byte
        {"\xED\xA0\x80", false},                            // surrogate U+D800
        {"\xED\xBF\xBF", false},                            // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},                        // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},                                    // lone continuation
        {"\xD0", false},                                    // cut short
        {"\xE6\x97", false},
        {"\xD0\x41", false},                                // continuation missing
        {"\xFF", false},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
        // The same verdict however the text is cut into pieces.
        for (size_t cut = 0; cut <= c.text.size(); ++cut) {
            // A fresh check per cut, since it carries state from one add to the next: D0 94 cut at
            // 1 ends the first piece inside a character. Cuts at 0 and at the full size add an
            // empty piece, which must change nothing.
            Utf8Check check;
            check.add(std::string_view(c.text).substr(0, cut));
            check.add(std::string_view(c.text).substr(cut));
            // Asked only after the last piece, so a sequence still open then is invalid, as with
            // the lone D0.
            EXPECT_EQ(check.valid(), c.valid) << ::testing::PrintToString(c.text) << " cut at " << cut;
        }
    }
}

TEST(Windows1251, EveryByteHasItsCharacter)
{
    for (int b = 0; b < 0x80; ++b)
        EXPECT_EQ(Windows1251Char(static_cast<unsigned char>(b)), char16_t(b));
    EXPECT_EQ(Windows1251Char(0x80), u'\u0402');
    EXPECT_EQ(Windows1251Char(0x88), u'\u20AC');
    EXPECT_EQ(Windows1251Char(0x98), u'\u0098');  // unassigned, kept
    EXPECT_EQ(Windows1251Char(0xA8), u'\u0401');
    EXPECT_EQ(Windows1251Char(0xB9), u'\u2116');
    EXPECT_EQ(Windows1251Char(0xC0), u'\u0410');
    EXPECT_EQ(Windows1251Char(0xFF), u'\u044F');
    // Every byte gives a character of its own.
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b)
            ASSERT_NE(Windows1251Char(static_cast<unsigned char>(a)), Windows1251Char(static_cast<unsigned char>(b)));
}

TEST(Windows1251, TextIsWrittenAsUtf8)
{
    std::string out;
    // The blank after \xB9 also ends the escape; a hex digit there would be read as part of it.
    AppendWindows1251AsUtf8("\xC4\xE0\xF2\xE0 \x98\xB9 1", out);
    EXPECT_EQ(out, "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0 \xC2\x98\xE2\x84\x96 1");
    EXPECT_TRUE(IsValidUtf8(out));
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::string decoded;
    AppendWindows1251AsUtf8(all, decoded);
    EXPECT_TRUE(IsValidUtf8(decoded));
}

TEST(AppendUtf8, WritesEachLength)
{
    // The codes pair up around each change of length: 7F and 80, 7FF and 800, FFFF and 10000.
    const struct {
        char32_t code;
        // A C string, so a row for code 0 would compare against empty text.
        const char* bytes;
    } cases[] = {
        {U'A', "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf8(c.code, out);
        EXPECT_EQ(out, c.bytes) << static_cast<uint32_t>(c.code);
    }
}

} // namespace
} // namespace tekvar
