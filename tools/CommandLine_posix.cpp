// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/CommandLine.h"

namespace tekvar {

// Copies argv[1] onward byte for byte, giving an empty list when argc is below 2.
std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

} // namespace tekvar
