// SPDX-License-Identifier: GPL-3.0-or-later
// Log bytes as the characters they mean. A log holds 8-bit text without any
// stated code page: a text that is valid UTF-8 is taken as UTF-8, anything
// else as Windows-1251 byte for byte, so that no byte is ever dropped (0x98,
// which Windows-1251 leaves unassigned, stands for U+0098).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tekvar {

// Checks UTF-8 a piece at a time, so that a text read in pieces (a long
// address read back from the file) is judged whole: a character may run from
// one piece into the next. Overlong forms, surrogates and code points above
// U+10FFFF are invalid.
class Utf8Check {
public:
    // Takes the next piece; returns false once the text is known invalid.
    bool add(std::string_view piece);
    // Whether the text given so far is valid UTF-8 and ends on a whole
    // character.
    bool valid() const { return !failed_ && need_ == 0; }

private:
    uint32_t codePoint_ = 0;
    uint32_t lowest_ = 0;  // the smallest code point the current length may hold
    int need_ = 0;         // continuation bytes still to come
    bool failed_ = false;
};

// Whether `text` is valid UTF-8 as a whole.
bool IsValidUtf8(std::string_view text);

// The character a byte stands for in Windows-1251 (bytes below 0x80 as ASCII).
char16_t Windows1251Char(unsigned char byte);

// Appends the UTF-8 form of the Windows-1251 text `text` to `out`.
void AppendWindows1251AsUtf8(std::string_view text, std::string& out);

// Appends the UTF-8 form of one code point (below U+10000 is all that
// Windows-1251 needs, but any code point up to U+10FFFF is written).
void AppendUtf8(char32_t codePoint, std::string& out);

} // namespace tekvar
