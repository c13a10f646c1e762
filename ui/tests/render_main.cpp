// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window (on a given log), the progress window and the
// empty-log warning to PNG files, to look at them beside the design.
//
//   tekvar-render-main LOG OUTDIR
//
// Offscreen (QT_QPA_PLATFORM=offscreen) each window is grabbed by itself; on
// a real display (xvfb-run -a) the screen is grabbed too, frames included.
#include "qtplatform/Application.h"
#include "settings/LogFileList.h"
#include "settings/Registry.h"
#include "ui/Tekvar_Gauge.h"
#include "ui/Tekvar_ps.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace tekvar;

namespace {

// The window as the screen shows it: the offscreen grab of its widgets, and
// where a window mask is set only that part.
QImage Shot(QWidget* w)
{
    QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!w->mask().isEmpty()) {
        QImage masked(img.size(), QImage::Format_ARGB32);
        masked.fill(Qt::transparent);
        QPainter p(&masked);
        p.setClipRegion(w->mask());
        p.drawImage(0, 0, img);
        p.end();
        img = masked;
    }
    return img;
}

void Save(const QImage& img, const QString& path)
{
    std::printf("%s %s\n", img.save(path) ? "wrote" : "FAILED", qPrintable(path));
}

void SaveScreen(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && QGuiApplication::platformName() != QLatin1String("offscreen"))
        Save(screen->grabWindow(0).toImage(), path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tekvar-render-main LOG OUTDIR\n");
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    const QString prefix = out + "/" + QGuiApplication::platformName() + "-";
    {
        TRegistry reg;
        reg.OpenKey(kSettingsKey, true);
        QFile empty(config.path() + "/empty.log");
        empty.open(QIODevice::WriteOnly);
        WriteLogFileList(reg, {argv[1], empty.fileName().toStdString()}, true);
    }

    TTekvar main;
    main.show();
    QTest::qWait(300);
    Save(Shot(&main), prefix + "main.png");
    SaveScreen(prefix + "main-screen.png");

    TGaugeForm gauge(&main);
    gauge.Gauge1->SetMaxValue(100);
    gauge.Gauge1->SetProgress(45);
    gauge.show();
    QTest::qWait(300);
    Save(Shot(&gauge), prefix + "gauge.png");
    SaveScreen(prefix + "gauge-screen.png");
    gauge.hide();

    // The warning of an empty log, as the load shows it.
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Save(Shot(box), prefix + "warning.png");
            SaveScreen(prefix + "warning-screen.png");
            box->accept();
        }
    });
    main.ComboBox1->setCurrentIndex(1);
    emit main.ComboBox1->activated(1);
    return 0;
}
