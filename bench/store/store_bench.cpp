// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store at a given number of list values, offscreen: the file's
// parse alone, the list read from the store, the list read into the main
// window's drop-down as at start-up, and the list saved as one change. Prints
// one line of key=value figures (seconds, the best of `runs`).
//
//   tekvar-store-bench VALUES [RUNS]
#include "settings/LogFileList.h"
#include "settings/RegFile.h"
#include "settings/RegistryBackend_file.h"
#include "settings/Registry.h"
#include "settings/Tekvar_psSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives the shortest of `runs` timings, since other load on the machine tends to lengthen a run.
// The steady clock keeps changes of the system time out of the figure. With `runs` at 0 or below
// nothing is called and the starting 1e30 comes back.
double Best(int runs, const std::function<void()>& run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tekvar-store-bench VALUES [RUNS]\n");
        return 2;
    }
    const int values = std::atoi(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const char* tmp = std::getenv("TMPDIR");
    std::string config = std::string(tmp && *tmp ? tmp : "/tmp") + "/tekvar-store-bench-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so from here on `config` names the new
    // directory.
    if (!mkdtemp(config.data()))
        return 1;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    std::vector<std::string> list;
    // The number k keeps the paths distinct while the directories repeat after 97: k = 100 gives
    // server-3/radius-100.log.
    for (int k = 0; k < values; ++k)
        list.push_back("/var/log/radius/server-" + std::to_string(k % 97) + "/radius-" + std::to_string(k) + ".log");
    {
        tekvar::TRegistry reg;
        reg.OpenKey(tekvar::kSettingsKey, true);
        reg.WriteInteger("left", -8);
    }
    // `reg` lives inside the timed call, so its destructor counts too. Runs after the first save
    // over a list already stored.
    const double write = Best(runs, [&] {
        tekvar::TRegistry reg;
        reg.OpenKey(tekvar::kSettingsKey, false);
        tekvar::WriteLogFileList(reg, list, true);
    });
    const std::string file = tekvar::SettingsFilePath();
    std::string bytes;
    {
        // Loaded outside the timing, so the parse figure does not include reading the file.
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t parsedValues = 0;
    const double parse = Best(runs, [&] {
        const tekvar::RegParseResult r = tekvar::ParseRegFile(bytes);
        parsedValues = r.ok && !r.store.keys.empty() ? r.store.keys.back().values.size() : 0;
    });
    size_t read = 0;
    const double readList = Best(runs, [&] {
        tekvar::TRegistry reg;
        reg.OpenKey(tekvar::kSettingsKey, false);
        read = tekvar::ReadLogFileList(reg).size();
    });
    int shown = 0;
    const double dropDown = Best(runs, [&] {
        // `combo` is destroyed before `owner` and leaves its parent then, so the parent does not
        // try to delete an object on the stack.
        QWidget owner;
        QComboBox combo(&owner);
        tekvar::LoadLogFileList(&combo, &owner);
        shown = combo.count();
    });
    std::printf("values=%d file_bytes=%zu parsed=%zu read=%zu shown=%d parse_s=%.4f read_list_s=%.4f "
                "dropdown_s=%.4f write_s=%.4f\n",
                values, bytes.size(), parsedValues, read, shown, parse, readList, dropDown, write);
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    // Both counts come from the last run; a mismatch with the number asked for makes the exit
    // status 1.
    return read == size_t(values) && shown == values ? 0 : 1;
}
