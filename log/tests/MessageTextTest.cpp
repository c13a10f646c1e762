// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/MessageText.h"

#include <gtest/gtest.h>

namespace tekvar {
namespace {

// Every byte that could end or forge a message line is written escaped;
// everything else, non-ASCII bytes included, stays as it is.
TEST(MessageText, EscapesWhatCouldForgeALineAndNothingElse)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain /var/log/radius.log", "plain /var/log/radius.log"},
        {"nope\ntekvar-sessions: fake message", "nope\\ntekvar-sessions: fake message"},
        {"a\\b\tc\rd", "a\\\\b\\tc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"\xD0\x9B\xD0\xBE\xD0\xB3 \xCB\xEE\xE3 \x80\xFF", "\xD0\x9B\xD0\xBE\xD0\xB3 \xCB\xEE\xE3 \x80\xFF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageText(c.in), c.out) << c.in;
        EXPECT_EQ(MessageText(c.in).find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace tekvar
