// SPDX-License-Identifier: GPL-3.0-or-later
// The start of a session as a time of day. The start cell holds the log's
// own time text (HH:MM:SS, as the log writes its times); it is read as the
// log's times are read, so that a start the row pass could read is read
// here the same, and one it refused is refused here.
#pragma once

#include <cstdint>
#include <string_view>

namespace tekvar {

// Reads a start text into milliseconds after midnight (0 to 86,399,999);
// false when it is no time of the log.
bool ReadSessionStart(std::string_view text, int64_t& msOfDay);

} // namespace tekvar
