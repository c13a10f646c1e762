// SPDX-License-Identifier: GPL-3.0-or-later
// How a benchmark of the main window runs it: offscreen, over a settings
// folder of its own (so the user's store is left alone) that lists the logs
// the run measures.
#pragma once

#include "settings/LogFileList.h"
#include "settings/Registry.h"

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace tekvar::bench {

class OffscreenSettings {
public:
    // Made before the application object: the platform and the store's
    // folder are chosen from the environment when it is made.
    OffscreenSettings()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    OffscreenSettings(const OffscreenSettings&) = delete;
    OffscreenSettings& operator=(const OffscreenSettings&) = delete;

    // The settings folder, for files of the run's own.
    QString folder() const { return dir_.path(); }

    // Stores `paths` as the log file list, the first one selected.
    static void ListLogs(const std::vector<std::string>& paths)
    {
        TRegistry reg;
        reg.OpenKey(kSettingsKey, true);
        WriteLogFileList(reg, paths, true);
    }

private:
    QTemporaryDir dir_;
};

} // namespace tekvar::bench
