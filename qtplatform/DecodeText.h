// SPDX-License-Identifier: GPL-3.0-or-later
// Log bytes and the program's own 8-bit texts as a QString for the windows.
// The rule (UTF-8 when valid, else Windows-1251) is the log core's
// (log/TextDecode.h); this is its form for Qt.
#pragma once

#include <QString>

#include <string_view>

namespace tekvar {

// Bytes of the log or of the program's own 8-bit texts, as the characters
// they mean: valid UTF-8 as UTF-8, anything else as Windows-1251, byte for
// byte (no byte is dropped).
QString DecodeText(std::string_view bytes);

} // namespace tekvar
