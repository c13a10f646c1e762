// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the server that writes the log, for the program's run under
// Wine: holds the log open for appending, sharing reading and writing as a
// server does, and appends whole sessions one by one with a pause between.
//   windows_log_writer PATH SESSIONS PAUSE_MS
// Prints "open" once the file is open, and exits 0 when all are written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: windows_log_writer PATH SESSIONS PAUSE_MS\n");
        return 2;
    }
    const int sessions = std::atoi(argv[2]);
    const DWORD pause = DWORD(std::atoi(argv[3]));
    HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "windows_log_writer: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("open\n");
    std::fflush(stdout);
    for (int k = 0; k < sessions; ++k) {
        char text[256];
        const int h = 12 + k / 3600 % 12, m = k / 60 % 60, s = k % 60;
        const int n = std::snprintf(text, sizeof text,
                                    "^ 23 Dec 2026 %02d:%02d:%02d Session started\r\n"
                                    "  23 Dec 2026 %02d:%02d:%02d    Address : 10.1.%d.%d\r\n"
                                    "  23 Dec 2026 %02d:%02d:%02d Session completed successfully\r\n",
                                    h, m, s, h, m, s, k / 250 % 250, k % 250, h, m, s);
        DWORD written = 0;
        if (!WriteFile(file, text, DWORD(n), &written, nullptr) || written != DWORD(n)) {
            std::fprintf(stderr, "windows_log_writer: write failed (error %lu)\n", GetLastError());
            CloseHandle(file);
            return 1;
        }
        if (pause)
            Sleep(pause);
    }
    CloseHandle(file);
    return 0;
}
