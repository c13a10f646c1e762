// SPDX-License-Identifier: GPL-3.0-or-later
// One of several copies of the program writing the settings store at once.
//
//   tekvar-storewriter PREFIX COUNT
//   tekvar-storewriter list NAME LENGTH COUNT
//   tekvar-storewriter geometry N COUNT
//
// The first form writes the text values PREFIX0 ... PREFIX<COUNT-1> (each
// holding its own name and the copy's process id) and the integer value
// PREFIX-count, and after each write also the value "shared" that every copy
// writes, each write through an accessor of its own, as the program's
// operations do. `list` saves COUNT times the log file list NAME-0 ...
// NAME-<LENGTH-1> as the setup dialog does (stale values removed); `geometry`
// writes COUNT times the viewer's geometry left N, top N + 1, width N + 2,
// height N + 3 as the viewer does when it closes. Exits 1 at the first write
// that fails.
#include "settings/LogFileList.h"
#include "settings/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each round through an accessor of its own, with the key opened first.
template <class Write>
int Rounds(int count, Write&& write)
{
    for (int i = 0; i < count; ++i) {
        tekvar::TRegistry reg;
        if (!reg.OpenKey(tekvar::kSettingsKey, true)) {
            std::fprintf(stderr, "tekvar-storewriter: cannot open the key\n");
            return 1;
        }
        write(reg, i);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::strcmp(argv[1], "list") == 0) {
            std::vector<std::string> list;
            for (int k = 0; k < std::atoi(argv[3]); ++k)
                list.push_back(std::string(argv[2]) + "-" + std::to_string(k));
            return Rounds(std::atoi(argv[4]),
                          [&](tekvar::TRegistry& reg, int) { tekvar::WriteLogFileList(reg, list, true); });
        }
        if (argc == 4 && std::strcmp(argv[1], "geometry") == 0) {
            const int n = std::atoi(argv[2]);
            return Rounds(std::atoi(argv[3]), [&](tekvar::TRegistry& reg, int) {
                tekvar::WriteViewerGeometry(reg, n, n + 1, n + 2, n + 3);
            });
        }
        if (argc != 3) {
            std::fprintf(stderr, "usage: tekvar-storewriter PREFIX COUNT | list NAME LENGTH COUNT"
                                 " | geometry N COUNT\n");
            return 2;
        }
        const std::string prefix = argv[1];
        return Rounds(std::atoi(argv[2]), [&](tekvar::TRegistry& reg, int i) {
            const std::string name = prefix + std::to_string(i);
            reg.WriteString(name, name + " from " + std::to_string(getpid()));
            reg.WriteInteger(prefix + "-count", i + 1);
            reg.WriteString("shared", name);
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tekvar-storewriter: %s\n", e.what());
        return 1;
    }
}
