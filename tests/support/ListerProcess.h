// SPDX-License-Identifier: GPL-3.0-or-later
// Runs tekvar-sessions as a program for the tests: its standard output and
// error, and its exit status.
#pragma once

#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tekvar::test {

struct ListerResult {
    int status = -1;
    std::string out, err;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the lister with `args`, stdin from /dev/null; a generous alarm guards
// against a hang.
inline ListerResult Lister(const std::vector<std::string>& args)
{
    TempFolder dir;
    const std::string out = dir.path("out"), err = dir.path("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::alarm(120);
        std::vector<char*> argv = {const_cast<char*>(TEKVAR_SESSIONS)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TEKVAR_SESSIONS, argv.data());
        ::_exit(127);
    }
    ListerResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

} // namespace tekvar::test
