// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/reliability/Support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tekvar::reliability {

namespace {

// Reads errno, so it has to be called straight after the call that failed, before anything else
// can change it.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The monotonic clock keeps a change of the system's date from moving a deadline.
int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ApplyLimits(const Limits& limits)
{
    // AddressSanitizer reserves a huge range of addresses for its shadow memory, so a program
    // built with it could not start under such a limit.
    if (limits.addressSpace && !UnderAddressSanitizer()) {
        rlimit r{limits.addressSpace, limits.addressSpace};
        setrlimit(RLIMIT_AS, &r);
    }
    if (limits.user) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. The user's number serves as the group's too.
        if (setgid(limits.user) != 0 || setuid(limits.user) != 0)
            _exit(125);
    }
}

// Reads the child's two pipes until both close or the guard runs out, then
// reaps it (killing it first when the guard ran out).
ChildResult Collect(pid_t pid, int outFd, int errFd, const Limits& limits)
{
    ChildResult r;
    const int64_t deadline = NowMs() + int64_t(limits.seconds) * 1000;
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Waits a second at most, then looks at the deadline again: with 2500 ms left, a silent
        // child is polled for 1000, 1000 and 500 ms.
        int n = poll(fds, 2, int(std::min<int64_t>(left, 1000)));
        if (n < 0 && errno != EINTR)
            Fail("poll");
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable, since bytes may still be waiting in the pipe; the read
            // that returns 0 marks the real end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips a negative descriptor, and so does the closing loop below, so no pipe
                // is closed twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    rusage usage{};
    // wait4 gives the resource use of this one child, where getrusage would mix in the children
    // reaped before it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Linux gives this in kilobytes.
    r.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

} // namespace

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        Fail("write " + path);
}

void AppendFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        Fail("append " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The time is kept in nanoseconds, so that a rewrite with the same bytes within one second can
// still show: 5 s and 20 ns become 5000000020.
FileState StateOf(const std::string& path)
{
    FileState s;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        Fail("stat " + path);
    s.size = st.st_size;
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.bytes = ReadFile(path);
    return s;
}

// A program that is to run as another user may sit in a folder that user
// cannot enter (a build tree in a private temporary folder, say): such a run
// gets a copy of the program in a folder anyone may enter, made once.
std::string ReachableBy(uid_t user, const std::string& program)
{
    // User 0 means no change of user. A program that cannot be executed is returned as it is, so
    // that the failure shows up at the exec.
    if (!user || access(program.c_str(), X_OK) != 0)
        return program;
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("tekvar-exec-" + std::to_string(getpid()));
    const fs::path copy = dir / fs::path(program).filename();
    // Removed when the test program ends.
    static struct Remover {
        fs::path dir;
        // Runs at the normal exit of the test program only: forked children leave through _exit,
        // which skips static destructors, so they don't delete the folder under their parent.
        ~Remover()
        {
            std::error_code ignored;
            if (!dir.empty())
                fs::remove_all(dir, ignored);
        }
    } remover;
    remover.dir = dir;
    std::error_code ec;
    if (!fs::exists(copy, ec)) {
        fs::create_directories(dir, ec);
        // Set explicitly, because the umask may have taken rights away when the folder was
        // created.
        fs::permissions(dir, fs::perms(0755), ec);
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
        fs::permissions(copy, fs::perms(0755), ec);
        if (ec)
            return program;
    }
    return copy.string();
}

ChildResult RunProgram(const std::vector<std::string>& argv, const Limits& limits,
                       const std::vector<std::string>& env)
{
    std::vector<std::string> run = argv;
    if (!run.empty())
        run[0] = ReachableBy(limits.user, run[0]);
    int out[2], err[2];
    // The exec closes these descriptors in the child; the copies dup2 makes on 1 and 2 don't
    // inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        Fail("pipe");
    std::vector<char*> args;
    for (const auto& a : run)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Standard input is at its end from the start, so a program that reads it doesn't wait for
        // a terminal.
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        // Comes last before the exec, which keeps both the limit and the user.
        ApplyLimits(limits);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never reach the end of the pipe and
    // Collect would wait until the guard ran out.
    close(out[1]);
    close(err[1]);
    return Collect(pid, out[0], err[0], limits);
}

ChildResult RunInChild(const std::function<int(std::string& out)>& body, const Limits& limits)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        Fail("pipe");
    // Buffered output would otherwise be copied by the fork and could be written twice if the body
    // flushes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        Fail("fork");
    if (pid == 0) {
        close(out[0]);
        close(err[0]);
        // Only stderr is redirected: what the body puts in its string goes through the other pipe,
        // and its stdout remains the parent's.
        dup2(err[1], 2);
        ApplyLimits(limits);
        int code = 125;
        std::string text;
        try {
            code = body(text);
        } catch (const std::exception& e) {
            // Text gathered before the exception is kept, with the message after it.
            text += std::string("uncaught: ") + e.what();
            code = 124;
        }
        // A write may take only part of the text, so it goes on from where the last one stopped.
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(out[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(code);
    }
    close(out[1]);
    close(err[1]);
    return Collect(pid, out[0], err[0], limits);
}

Background::Background(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        Fail("fork");
    if (pid_ == 0) {
        // No pipe is read here, so the program's output joins the tests' stderr.
        dup2(2, 1);
        execv(args[0], args.data());
        _exit(127);
    }
}

Background::~Background()
{
    // Until it is reaped, even an ended child keeps its process id, so the signal cannot hit a
    // stranger. After finished() has reaped it, the id may be reused and must not be signalled.
    if (!done_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Background::finished()
{
    if (done_)
        return true;
    int status = 0;
    // WNOHANG makes this a poll: 0 means still running. The status can be collected only once,
    // hence done_ and the stored code, which is -1 after a death by signal.
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    done_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::string ListerPath()
{
#ifdef TEKVAR_LISTER
    return TEKVAR_LISTER;
#else
    return {};
#endif
}

std::string SessionText(const std::string& start, const std::string& end,
                        const std::string& address, const std::string& lineEnd)
{
    const std::string date = "Dec 22 2026";
    // Only the first line carries the '^' that begins a record. An empty address leaves its line
    // out, and an empty end gives a session that never completes.
    std::string s = "^ " + date + " " + start + " Session started" + lineEnd;
    s += "  " + date + " " + start + " User-Name : alice" + lineEnd;
    if (!address.empty())
        s += "  " + date + " " + start + "    Address : " + address + lineEnd;
    if (end.empty())
        s += "  " + date + " " + start + " Accounting interim" + lineEnd;
    else
        s += "  " + date + " " + end + " Session completed successfully" + lineEnd;
    return s;
}

// The backslash is doubled too, so an escaped tab and a literal backslash followed by t stay
// distinct: the first gives \t, the second \\t.
std::string ListerField(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace tekvar::reliability
