// SPDX-License-Identifier: GPL-3.0-or-later
// The program's arguments as UTF-8 texts, whatever the system hands over:
// on Windows the wide command line (the 8-bit one holds only what the ANSI
// code page can say), elsewhere the arguments as they are.
#pragma once

#include <string>
#include <vector>

namespace tekvar {

// The arguments after the program's name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

} // namespace tekvar
