// One of several copies of the program writing the settings store at once.
//
//   tekvar-storewriter PREFIX COUNT
//
// Writes the text values PREFIX0 ... PREFIX<COUNT-1> (each holding its own
// name and the copy's process id) and the integer value PREFIX-count, and
// after each write also the value "shared" that every copy writes, each write
// through an accessor of its own, as the program's operations do. Exits 1 at
// the first write that fails.
#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tekvar-storewriter PREFIX COUNT\n");
        return 2;
    }
    const std::string prefix = argv[1];
    const int count = std::atoi(argv[2]);
    try {
        for (int i = 0; i < count; ++i) {
            tekvar::TRegistry reg;
            if (!reg.OpenKey(tekvar::kSettingsKey, true)) {
                std::fprintf(stderr, "tekvar-storewriter: cannot open the key\n");
                return 1;
            }
            const std::string name = prefix + std::to_string(i);
            reg.WriteString(name, name + " from " + std::to_string(getpid()));
            reg.WriteInteger(prefix + "-count", i + 1);
            reg.WriteString("shared", name);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tekvar-storewriter: %s\n", e.what());
        return 1;
    }
    return 0;
}
