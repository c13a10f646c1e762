// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the reliability tests: temporary folders and files, and child
// processes run under limits of time and memory, whose output and end the
// tests look at.
#pragma once

#include "tests/support/TempFolder.h"

#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

namespace tekvar::reliability {

// Each test's folder: tests/support/TempFolder.h.
using test::TempFolder;

void WriteFile(const std::string& path, const std::string& bytes);
void AppendFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// What identifies a file's state: its bytes, size and modification time.
struct FileState {
    std::string bytes;
    int64_t size = -1;
    int64_t mtimeNs = -1;
    bool operator==(const FileState& o) const
    {
        return bytes == o.bytes && size == o.size && mtimeNs == o.mtimeNs;
    }
};
FileState StateOf(const std::string& path);

// Limits for a child: address space (0: none, and none under AddressSanitizer,
// which reserves far more than it uses) and a hang guard after which the
// child is killed.
struct Limits {
    uint64_t addressSpace = 3ull << 30;
    int seconds = 300;
    uid_t user = 0;  // 0: stay; else setgid/setuid to it before running
};

struct ChildResult {
    int exitCode = -1;      // -1 when ended by a signal
    int signal = 0;         // the signal that ended it, 0 if none
    bool timedOut = false;  // killed by the hang guard
    std::string out, err;   // standard output and error
    int64_t maxRssKb = 0;
};

// Runs `argv` (argv[0] a path) with `env` added to the environment.
ChildResult RunProgram(const std::vector<std::string>& argv, const Limits& limits = {},
                       const std::vector<std::string>& env = {});
// Runs `body` in a forked child; what it writes to `out` comes back in
// ChildResult::out, its return value is the exit code.
ChildResult RunInChild(const std::function<int(std::string& out)>& body,
                       const Limits& limits = {});

// Starts `argv` in the background (its output to stderr); Finished() tells
// whether it has ended and with what exit code (-1 for a signal).
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();  // kills it if it still runs
    bool finished();
    int exitCode() const { return exitCode_; }

private:
    int pid_ = -1;
    bool done_ = false;
    int exitCode_ = -1;
};

// True when built with AddressSanitizer.
bool UnderAddressSanitizer();

// The lister built beside these tests (empty when there is none).
std::string ListerPath();

// A session as the server logs it: CR LF lines laid out with the date at 2,
// the time at 14 and the message at 23; `end` empty for a session still open.
std::string SessionText(const std::string& start, const std::string& end,
                        const std::string& address, const std::string& lineEnd = "\r\n");

// A cell text as the lister writes it: backslash, TAB, LF, CR escaped.
std::string ListerField(const std::string& text);

} // namespace tekvar::reliability
