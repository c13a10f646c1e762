// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/MemoryBudget.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tekvar {

namespace {

std::atomic<uint64_t> g_override{0};

#ifndef _WIN32
// A control group limit: cgroup v2's memory.max, else v1's
// memory.limit_in_bytes; 0 when there is none.
uint64_t GroupLimit()
{
    // A file that can't be opened fails the read and the next one is tried, as it is after "max",
    // which is cgroup v2's word for no limit.
    for (const char* file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(file);
        std::string text;
        if (in >> text && !text.empty() && text != "max") {
            try {
                // Throws on text that is no number or is out of range; the empty catch then moves
                // on to the next file.
                return std::stoull(text);
            } catch (...) {
            }
        }
    }
    return 0;
}
#endif

} // namespace

void SetUsableMemoryForTests(uint64_t bytes)
{
    g_override = bytes;
}

uint64_t UsableMemory()
{
    if (const uint64_t o = g_override.load())
        return o;
    // Starts at the top so that each figure found can only lower it; with none found, the result
    // means no known limit.
    uint64_t usable = UINT64_MAX;
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        usable = std::min<uint64_t>(usable, status.ullTotalPhys);
        usable = std::min<uint64_t>(usable, status.ullTotalVirtual);
    }
#else
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, which would turn into a huge unsigned number. 4194304
    // pages of 4096 bytes give 16 GiB.
    if (pages > 0 && page > 0)
        usable = std::min<uint64_t>(usable, uint64_t(pages) * uint64_t(page));
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = std::min<uint64_t>(usable, uint64_t(limit.rlim_cur));
    // A 0 must not reach the min, or it would win.
    if (const uint64_t group = GroupLimit())
        usable = std::min(usable, group);
#endif
    return usable;
}

} // namespace tekvar
