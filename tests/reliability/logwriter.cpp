// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the server that writes a session log while Tekvar reads it.
//
//   tekvar-logwriter grow PATH SESSIONS SEED
//       appends SESSIONS sessions to PATH, each in a few pieces cut at random
//       bytes (inside a line, a time, a marker) with short pauses between, so
//       that a reader sees half-written sessions; some sessions stay open (no
//       end marker), some have no address line, some use LF-only line ends.
//   tekvar-logwriter churn PATH ROUNDS SEED
//       for ROUNDS rounds appends a few sessions, then cuts the file to a
//       random shorter size, or replaces it by a new file renamed over it.
//
// Only whole writes of the file's own bytes: what a reader finds is always a
// prefix of what was written since the last cut.
#include "tests/reliability/Support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tekvar::reliability::SessionText;

namespace {

std::string TimeText(int seconds)
{
    char buf[16];
    seconds %= 86400;
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

std::string RandomSession(std::mt19937& rng)
{
    int start = int(rng() % 86400);
    int length = int(rng() % 7200);
    std::string address;
    if (rng() % 5 != 0)
        address = "10." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + ".7";
    std::string end = rng() % 6 == 0 ? std::string() : TimeText(start + length);
    return SessionText(TimeText(start), end, address, rng() % 4 == 0 ? "\n" : "\r\n");
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::perror("tekvar-logwriter: write");
            std::exit(1);
        }
        data += n;
        size -= size_t(n);
    }
}

// Appends `text` in one to four pieces, pausing up to a millisecond between.
void AppendInPieces(int fd, const std::string& text, std::mt19937& rng)
{
    size_t done = 0;
    int pieces = 1 + int(rng() % 4);
    for (int i = 1; i <= pieces; ++i) {
        size_t upto = i == pieces ? text.size() : std::min(text.size(), done + rng() % (text.size() + 1));
        WriteAll(fd, text.data() + done, upto - done);
        done = upto;
        usleep(rng() % 1000);
    }
}

int OpenAppend(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("tekvar-logwriter: open");
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tekvar-logwriter grow|churn PATH COUNT SEED\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    const long count = std::atol(argv[3]);
    std::mt19937 rng(unsigned(std::atol(argv[4])));
    if (mode == "grow") {
        int fd = OpenAppend(path);
        for (long i = 0; i < count; ++i)
            AppendInPieces(fd, RandomSession(rng), rng);
        close(fd);
        return 0;
    }
    if (mode == "churn") {
        for (long round = 0; round < count; ++round) {
            int fd = OpenAppend(path);
            for (int i = 0, n = 1 + int(rng() % 5); i < n; ++i)
                AppendInPieces(fd, RandomSession(rng), rng);
            struct stat st;
            fstat(fd, &st);
            if (rng() % 3 == 0) {
                // Replaced: a new file with other sessions is renamed over it.
                std::string fresh = path + ".new";
                int nfd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                std::string text;
                for (int i = 0, n = int(rng() % 4); i < n; ++i)
                    text += RandomSession(rng);
                WriteAll(nfd, text.data(), text.size());
                close(nfd);
                rename(fresh.c_str(), path.c_str());
            } else if (ftruncate(fd, st.st_size ? off_t(rng() % uint64_t(st.st_size)) : 0) != 0) {
                std::perror("tekvar-logwriter: ftruncate");
                return 1;
            }
            close(fd);
            usleep(rng() % 2000);
        }
        return 0;
    }
    std::fprintf(stderr, "tekvar-logwriter: unknown mode %s\n", mode.c_str());
    return 2;
}
