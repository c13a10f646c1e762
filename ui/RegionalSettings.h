// SPDX-License-Identifier: GPL-3.0-or-later
// What the program takes from the user's desktop session: the regional
// settings for times (read at start and again when the system announces a
// change) and whether a display can be opened at all. The platform sides live
// in RegionalSettings_posix.cpp (LC_TIME of the user's locale) and
// RegionalSettings_win.cpp (the user's regional settings).
#pragma once

#include "log/TimeText.h"

#include <string>

namespace tekvar {

// The user's time format: separator, leading zero in hours, 12- or 24-hour
// clock, the AM and PM designators and where they stand, and the decimal
// separator. Missing parts keep TimeSettings' defaults.
TimeSettings SystemTimeSettings();

// Reads the settings out of a time format in the notation of strftime
// ("%H:%M:%S", "%I:%M:%S %p", "%p %l.%M.%S", "%r" expanded by `ampmFormat`).
TimeSettings TimeSettingsFromFormat(const std::string& format, const std::string& ampmFormat,
                                    const std::string& am, const std::string& pm,
                                    const std::string& decimalSeparator);

// Empty when a display can be opened (or a platform plug-in was chosen);
// otherwise why not, in a few words for a line on standard error.
std::string MissingDisplayReason();

} // namespace tekvar
