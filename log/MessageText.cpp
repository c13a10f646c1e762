// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/MessageText.h"

namespace tekvar {

void AppendMessageText(std::string_view text, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control bytes below.
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        // Doubled, so that a backslash and an n in the text stay distinct from an escaped line
        // feed.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                out += "\\x";
                // High half first: 0x1B gives 1, then 11, so \x1B.
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += c;
            }
        }
    }
}

std::string MessageText(std::string_view text)
{
    std::string out;
    AppendMessageText(text, out);
    return out;
}

} // namespace tekvar
