// SPDX-License-Identifier: GPL-3.0-or-later
// Texts from outside (paths, log bytes) made safe to put in a message line:
// a backslash, TAB, LF and CR are written as \\, \t, \n and \r, as in the
// lister's rows; every other control byte and DEL as \xHH (two upper-case hex
// digits). Other bytes stay as they are, so a message is always one line and
// no text can forge a second one.
#pragma once

#include <string>
#include <string_view>

namespace tekvar {

// Appends `text` escaped to `out`.
void AppendMessageText(std::string_view text, std::string& out);
// `text` escaped.
std::string MessageText(std::string_view text);

} // namespace tekvar
