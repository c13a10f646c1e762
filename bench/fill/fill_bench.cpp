// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-fill-bench: the main window's load of a log into the session grid,
// offscreen, as the window does it at start (scan, then fill).
//
//   tekvar-fill-bench index LOG   scan only (the baseline for memory)
//   tekvar-fill-bench load LOG    scan and fill the grid
//
// Prints one line of key=value pairs: sessions, seconds of the scan and of
// the whole load, the peak resident memory in KiB (for a load also the
// resident memory before it and the bytes of the index), and the bytes the
// grid's rows hold.
#include "bench/OffscreenSettings.h"
#include "log/RecordIndex.h"
#include "qtplatform/Application.h"
#include "ui/Tekvar_ps.h"

#include <QComboBox>
#include <QFile>

#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The resident memory now, in KiB.
long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "index") != 0 && std::strcmp(argv[1], "load") != 0)) {
        std::fprintf(stderr, "usage: tekvar-fill-bench index|load LOG\n");
        return 2;
    }
    const bool load = std::strcmp(argv[1], "load") == 0;
    if (FILE* f = std::fopen(argv[2], "rb")) {
        std::fclose(f);
    } else {
        std::fprintf(stderr, "tekvar-fill-bench: cannot open %s\n", argv[2]);  // no box to wait on
        return 2;
    }
    tekvar::bench::OffscreenSettings settings;
    tekvar::TApplication app(argc, argv);
    {
        const QString one = settings.folder() + "/one.log";
        QFile f(one);
        f.open(QIODevice::WriteOnly);
        f.write("^ 22 Dec 2026 10:00:00 Session started\r\n  22 Dec 2026 10:05:00 Session aborted\r\n");
        f.close();
        settings.ListLogs({one.toStdString(), argv[2]});
    }

    auto t0 = std::chrono::steady_clock::now();
    if (!load) {
        tekvar::RecordOffsetList offsets;
        tekvar::ScanRecordOffsets(argv[2], offsets);
        const double scan = Seconds(t0);
        std::printf("mode=index sessions=%zu scan_s=%.4f peak_kib=%ld\n", tekvar::RecordCount(offsets), scan,
                    PeakKiB());
        return 0;
    }
    // The window opens on a log of one session; the user then picks LOG,
    // which empties the index, scans and fills, as every pick does.
    auto window = std::make_unique<TTekvar>();
    const long before = ResidentKiB();
    t0 = std::chrono::steady_clock::now();
    window->ComboBox1->setCurrentIndex(1);
    emit window->ComboBox1->activated(1);
    const double total = Seconds(t0);
    const size_t sessions = tekvar::RecordCount(window->recordOffsets());
    const size_t indexBytes = window->recordOffsets().capacity() * sizeof(int64_t);
    const size_t rowBytes = window->List1->model()->memoryUsed();
    const bool filled = size_t(window->List1->RowCount()) == sessions + 1
                        && (sessions == 0 || !window->List1->Cells[3][int(sessions)].view().empty());
    std::printf("mode=load sessions=%zu load_s=%.4f peak_kib=%ld before_kib=%ld index_bytes=%zu row_bytes=%zu"
                " filled=%d\n",
                sessions, total, PeakKiB(), before, indexBytes, rowBytes, filled ? 1 : 0);
    return filled ? 0 : 1;
}
