// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/Application.h"
#include "qtplatform/DecodeText.h"
#include "qtplatform/MessageBoxes.h"

#include "log/TextDecode.h"

#include <gtest/gtest.h>

#include <string>

using tekvar::DecodeText;
using tekvar::ExceptionReportText;

TEST(ExceptionReportText, FullStopAfterCharactersAboveTheDot)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Cannot open file /tmp/x.log", "Cannot open file /tmp/x.log."},
        {"Cannot open file ", "Cannot open file "},       // blank sorts before '.'
        {"'' is not a valid time", "'' is not a valid time."},
        {"Invalid data type for 'Log1'", "Invalid data type for 'Log1'"},  // quote sorts before '.'
        {"ends with a dot.", "ends with a dot."},        // '.' is not after '.'
        {"ends with a dash-", "ends with a dash-"},      // '-' sorts before '.'
        {"ends with a slash/", "ends with a slash/."},   // '/' sorts after '.'
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionReportText(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(DecodeText, Utf8AsUtf8ElseWindows1251)
{
    // Valid UTF-8 stays as it is.
    EXPECT_EQ(DecodeText("\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0"), QString::fromUtf8("Дата"));
    // The same word in Windows-1251 is not valid UTF-8.
    EXPECT_EQ(DecodeText("\xC4\xE0\xF2\xE0"), QString::fromUtf8("Дата"));
    // Every byte is kept: a lone 0x98 and an ASCII tail survive.
    const QString s = DecodeText(std::string_view("\x98\xFF" "ab", 4));
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s.at(0).unicode(), 0x0098);
    EXPECT_EQ(s.at(1).unicode(), 0x044F);
    EXPECT_EQ(s.mid(2), QStringLiteral("ab"));
    // Overlong forms and surrogates are not UTF-8.
    EXPECT_EQ(DecodeText("\xC0\xAF").size(), 2);
    EXPECT_EQ(DecodeText("\xED\xA0\x80").size(), 3);
    // A NUL inside stays a character.
    EXPECT_EQ(DecodeText(std::string_view("a\0b", 3)).size(), 3);
}

// The windows judge a text by Qt's UTF-8 check and the lister by the log
// core's: both must take the same texts as UTF-8, or a window and the lister
// would show one log's bytes as different characters.
TEST(DecodeText, TakesAsUtf8ExactlyWhatTheLogCoreTakes)
{
    const std::string ascii32(32, 'a');  // long enough for any vector path
    const std::string cases[] = {
        "\xC2",                  // a lead byte at the end
        "\xE2\x82",              // three-byte form cut short
        "\xF0\x9F\x98",          // four-byte form cut short
        "\x80",                  // a lone continuation byte
        "\xC1\xBF",              // overlong two-byte form
        "\xE0\x9F\xBF",          // overlong three-byte form
        "\xF0\x8F\xBF\xBF",      // overlong four-byte form
        "\xED\x9F\xBF",          // U+D7FF, just below the surrogates
        "\xED\xBF\xBF",          // U+DFFF, a surrogate
        "\xEE\x80\x80",          // U+E000, just above them
        "\xEF\xBF\xBE",          // U+FFFE, a noncharacter
        "\xEF\xBB\xBF" "abc",     // a byte order mark
        "\xF4\x8F\xBF\xBF",      // U+10FFFF, the last code point
        "\xF4\x90\x80\x80",      // U+110000, past it
        "\xF8\x88\x80\x80\x80",  // a five-byte form
        "\xFE\xFF",              // bytes UTF-8 never has
        ascii32 + "\xD0\x94" + ascii32,
        ascii32 + "\xC4\xE0\xF2\xE0" + ascii32,  // Windows-1251 between ASCII
        ascii32 + "\xE2\x82",    // cut short after a long ASCII run
    };
    for (const std::string& bytes : cases) {
        std::string asUtf8;
        if (tekvar::IsValidUtf8(bytes))
            asUtf8 = bytes;
        else
            tekvar::AppendWindows1251AsUtf8(bytes, asUtf8);
        EXPECT_EQ(DecodeText(bytes), QString::fromUtf8(asUtf8.data(), qsizetype(asUtf8.size())))
            << QByteArray::fromStdString(bytes).toHex(' ').toStdString();
    }
}

TEST(ApplicationTitle, FromTheProgramFileName)
{
    struct Case { const char* path; const char* title; };
    const Case cases[] = {
        {"/usr/bin/tekvar", "tekvar"},
        {"C:/Program Files/Tekvar/TEKVAR.EXE", "Tekvar"},
        {"/opt/x/Tekvar.old.exe", "Tekvar"},
        {"/opt/x/.hidden", ""},
        {"/opt/x/T", "T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tekvar::TitleFromProgramPath(QString::fromUtf8(c.path)).toStdString(), c.title)
            << c.path;
}

TEST(ShortenedText, KeepsBothEndsOfATextTooLongToLayOutQuickly)
{
    const QString limit(tekvar::kLongText, QLatin1Char('a'));
    EXPECT_EQ(tekvar::ShortenedText(limit), limit);
    EXPECT_EQ(tekvar::ShortenedText(QString()), QString());
    const QString longer = QString(1000, QLatin1Char('b')) + QString(1234, QLatin1Char('m')) + QString(1000, QLatin1Char('e'));
    EXPECT_EQ(tekvar::ShortenedText(longer),
              QString(1000, QLatin1Char('b')) + QString::fromUtf8("… 1234 characters left out …") + QString(1000, QLatin1Char('e')));
    const QString justOver(tekvar::kLongText + 1, QLatin1Char('c'));
    EXPECT_EQ(tekvar::ShortenedText(justOver).size(), 2000 + QString::fromUtf8("… 1 characters left out …").size());
}
