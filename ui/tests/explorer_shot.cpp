// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the session explorer's three tabs to PNG files in the folder given,
// for looking at (not a test): the main window on a generated log of two
// days, the explorer opened on it with an address filter and a sort. Runs on
// whatever display platform Qt picks (QT_QPA_PLATFORM=offscreen, or
// xvfb-run -a); a second argument sets the log's size in bytes (2,500,000
// by default). HOME and XDG_CONFIG_HOME are a temporary folder.
#include "bench/generator/LogGenerator.h"
#include "settings/LogFileList.h"
#include "settings/Registry.h"
#include "tests/support/HomeSandbox.h"
#include "qtplatform/Application.h"
#include "ui/SessionExplorer.h"
#include "ui/Tekvar_ps.h"

#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

bool Save(QWidget* w, const QString& path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), w->width(), w->height());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    tekvar::testing::HomeSandbox home;
    tekvar::TApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const std::string log = home.home() + "/radius.log";
    FILE* f = std::fopen(log.c_str(), "wb");
    if (!f || !GenerateLog(f, 5, argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2500000, false, LogShape::kShort))
        return 1;
    std::fclose(f);
    {
        tekvar::TRegistry reg;
        reg.OpenKey(tekvar::kSettingsKey, true);
        tekvar::WriteLogFileList(reg, {log}, true);
    }
    TTekvar main;
    main.show();
    main.OpenExplorer();
    tekvar::TSessionExplorer& e = *main.explorer();
    if (!QTest::qWaitForWindowExposed(&e))
        return 1;
    e.AddressEdit->setText(QStringLiteral("192.168.1"));
    e.ApplyFilter();
    e.ClickTitle(4);
    e.ClickTitle(4);  // longest first
    QTest::qWait(300);
    const QString platform = QGuiApplication::platformName();
    bool ok = true;
    const char* names[] = {"sessions", "totals", "chart"};
    for (int tab = 0; tab < 3; ++tab) {
        e.Tabs->setCurrentIndex(tab);
        QTest::qWait(300);
        ok = Save(&e, out + QStringLiteral("/explorer-%1-%2.png").arg(QString::fromLatin1(names[tab]), platform)) && ok;
    }
    e.setVisible(false);  // not closed: nothing goes to the store
    return ok ? 0 : 1;
}
