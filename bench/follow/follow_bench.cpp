// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-follow-bench: what a reload costs when the log only grew, against a
// full reload, on one log, offscreen.
//
//   tekvar-follow-bench LOG [STEPS]
//
// LOG is appended to (give it a copy). For each of STEPS steps (default 9)
// 100 sessions are appended; then, in the log core, one follow step (the
// index extended, the rows of the last record and the new ones made) is timed
// against a full scan and pass; and in the main window, F5 (which reads only
// what the log gained) against picking the file again. Prints one line of
// key=value pairs with the medians in seconds and the bytes appended a step.
#include "bench/OffscreenSettings.h"
#include "log/IncrementalScan.h"
#include "log/RowPass.h"
#include "qtplatform/Application.h"
#include "ui/Tekvar_ps.h"

#include <QAction>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// 100 sessions as the server logs them.
std::string HundredSessions(int step)
{
    std::string text;
    char line[160];
    for (int i = 0; i < 100; ++i) {
        const int s = (step * 100 + i) % 86000;
        const int h = s / 3600, m = s / 60 % 60, sec = s % 60;
        std::snprintf(line, sizeof line,
                      "^ 22 Dec 2026 %02d:%02d:%02d Session started\r\n"
                      "  22 Dec 2026 %02d:%02d:%02d    Address : 10.20.%d.%d\r\n"
                      "  22 Dec 2026 %02d:%02d:%02d Session completed successfully\r\n",
                      h, m, sec, h, m, sec, step % 256, i, h, m, std::min(sec + 30, 59));
        text += line;
    }
    return text;
}

void Append(const char* path, const std::string& text)
{
    FILE* f = std::fopen(path, "ab");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "tekvar-follow-bench: cannot append to %s\n", path);
        std::exit(2);
    }
    std::fclose(f);
}

// The rows of records first .. last - 1, as a load makes them; returns how
// many came.
size_t Rows(const char* path, const tekvar::RecordOffsetList& offsets, size_t first, size_t last)
{
    tekvar::FileStream file(path);
    tekvar::RowPass pass(file);
    size_t n = 0;
    pass.runIndex(offsets, first, last, [&](const tekvar::SessionRowText&, std::string_view) { ++n; });
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tekvar-follow-bench LOG [STEPS]\n");
        return 2;
    }
    const char* log = argv[1];
    const int steps = argc == 3 ? std::max(1, std::atoi(argv[2])) : 9;
    if (FILE* f = std::fopen(log, "rb")) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "tekvar-follow-bench: cannot open %s\n", log);
        return 2;
    }

    // The log core.
    std::vector<double> coreStep, coreFull;
    tekvar::RecordOffsetList offsets;
    tekvar::IndexCheck check;
    tekvar::ScanRecordOffsetsChecked(log, offsets, check);
    size_t appended = 0;
    for (int i = 0; i < steps; ++i) {
        const std::string more = HundredSessions(i);
        appended = more.size();
        Append(log, more);
        auto t0 = Clock::now();
        const tekvar::IndexStep s = tekvar::ScanAppended(log, offsets, check);
        const size_t rows = Rows(log, offsets, s.rewrite, s.records);
        coreStep.push_back(Seconds(t0));
        if (s.change != tekvar::IndexChange::kGrown || rows != 101) {
            std::fprintf(stderr, "tekvar-follow-bench: the step gave %zu rows\n", rows);
            return 1;
        }
        t0 = Clock::now();
        tekvar::RecordOffsetList full;
        tekvar::IndexCheck fullCheck;
        tekvar::ScanRecordOffsetsChecked(log, full, fullCheck);
        Rows(log, full, 0, tekvar::RecordCount(full));
        coreFull.push_back(Seconds(t0));
        if (full != offsets) {
            std::fprintf(stderr, "tekvar-follow-bench: the step's index is not the full scan's\n");
            return 1;
        }
    }

    // The main window.
    tekvar::bench::OffscreenSettings settings;
    tekvar::TApplication app(argc, argv);
    settings.ListLogs({log});
    std::vector<double> windowStep, windowFull;
    auto window = std::make_unique<TTekvar>();
    for (int i = 0; i < steps; ++i) {
        Append(log, HundredSessions(steps + i));
        const size_t before = tekvar::RecordCount(window->recordOffsets());
        auto t0 = Clock::now();
        window->reloadAction()->trigger();
        windowStep.push_back(Seconds(t0));
        if (tekvar::RecordCount(window->recordOffsets()) != before + 100) {
            std::fprintf(stderr, "tekvar-follow-bench: F5 did not add 100 rows\n");
            return 1;
        }
        t0 = Clock::now();
        emit window->ComboBox1->activated(0);
        windowFull.push_back(Seconds(t0));
    }
    std::printf("log_bytes=%zu sessions=%zu appended_bytes=%zu core_step_s=%.6f core_full_s=%.4f "
                "window_f5_s=%.6f window_pick_s=%.4f\n",
                size_t(window->recordOffsets().back()), tekvar::RecordCount(window->recordOffsets()), appended,
                Median(coreStep), Median(coreFull), Median(windowStep), Median(windowFull));
    return 0;
}
