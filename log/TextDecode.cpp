// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/TextDecode.h"

namespace tekvar {

namespace {

// Windows-1251, 0x80..0xFF.
const char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

} // namespace

// Checks the text one byte at a time and keeps the unfinished character in the members, so a
// character may be split between two pieces. True means only that nothing wrong has been seen so
// far: the piece may still end inside a character. Once failed, every later call with bytes in it
// returns false.
bool Utf8Check::add(std::string_view piece)
{
    for (const char ch : piece) {
        if (failed_)
            return false;
        // Where char is signed, bytes from 0x80 up would be negative and pass the ASCII test
        // below.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (need_ > 0) {
            if ((c & 0xC0) != 0x80) {
                failed_ = true;
                return false;
            }
            codePoint_ = (codePoint_ << 6) | (c & 0x3F);
            // Judged once the last continuation byte is in: E0 80 80 gives 0, below the 0x800 a
            // three-byte form must reach, and ED A0 80 gives the surrogate 0xD800.
            if (--need_ == 0 && (codePoint_ < lowest_ || codePoint_ > 0x10FFFF
                                 || (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)))
                failed_ = true;
            continue;
        }
        if (c < 0x80)
            continue;
        // C0 and C1 could only start overlong forms of ASCII, so they fail below, as does a
        // continuation byte with no lead.
        if (c >= 0xC2 && c <= 0xDF) {
            need_ = 1;
            codePoint_ = c & 0x1F;
            lowest_ = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need_ = 2;
            codePoint_ = c & 0x0F;
            lowest_ = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // F4 may still lead past the end of Unicode: F4 90 80 80 gives 0x110000, which the
            // final range test refuses.
            need_ = 3;
            codePoint_ = c & 0x07;
            lowest_ = 0x10000;
        } else {
            failed_ = true;
        }
    }
    return !failed_;
}

bool IsValidUtf8(std::string_view text)
{
    Utf8Check check;
    check.add(text);
    // The result of add() alone would accept a text cut off inside its last character.
    return check.valid();
}

char16_t Windows1251Char(unsigned char byte)
{
    return byte < 0x80 ? static_cast<char16_t>(byte) : kCp1251High[byte - 0x80];
}

void AppendUtf8(char32_t codePoint, std::string& out)
{
    const uint32_t c = static_cast<uint32_t>(codePoint);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example, 0x0410 becomes D0 90.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends after what `out` already holds, one to three bytes for each input byte; `text` must not
// point into `out`, which may reallocate as it grows.
void AppendWindows1251AsUtf8(std::string_view text, std::string& out)
{
    for (const char c : text)
        AppendUtf8(Windows1251Char(static_cast<unsigned char>(c)), out);
}

} // namespace tekvar
