// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of tekvar-sessions, read by the rules of getopt_long:
// `--name VALUE` or `--name=VALUE`, a long name shortened as long as it stays
// unambiguous, options before and after FILE alike, `--` ending them, the
// last of a repeated option winning.
#pragma once

#include "query/SessionQuery.h"

#include <string>
#include <vector>

namespace tekvar {

struct ListerOptions {
    std::string path;
    SessionQuery query;
    int threads = 0;  // 0: DefaultThreadCount()
    bool follow = false;
};

struct ListerCommand {
    enum Action { Run, Help, Fail } action = Run;
    // For Fail: the message (without the program's name), and whether the
    // usage follows it.
    std::string message;
    bool showUsage = false;
};

// Reads the arguments after the program's name into `options`.
ListerCommand ParseListerArguments(const std::vector<std::string>& args, ListerOptions& options);

// The threads used when --threads is not given: one a processor this
// process may run on, at most kMostPassWorkers (DefaultPassWorkers).
int DefaultThreadCount();
// The threads a listing of `options` runs on: its --threads, or the default.
int ListingThreads(const ListerOptions& options);

extern const char kListerUsage[];  // "usage: tekvar-sessions [OPTIONS] FILE\n"
extern const char kListerHelp[];   // what follows the usage for --help

} // namespace tekvar
