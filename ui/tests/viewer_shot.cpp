// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the viewer with a long record and the About window to PNG files
// in the folder given, for looking at (not a test). Runs on whatever display
// platform Qt picks: offscreen (QT_QPA_PLATFORM=offscreen) or X (xvfb-run -a).
// The settings come from a temporary folder, so the user's are left alone.
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "ui/Tekvar_ps2.h"
#include "ui/Tekvar_ps3.h"

namespace {

// A session's log text as a RADIUS server writes it, with lines longer than
// the window is wide.
QString LongRecord()
{
    QString text;
    text += QStringLiteral("^Mon Dec 21 23:59:58 2026: Access-Request from 192.0.2.17 port 1645, id 213\r\n");
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("        Attribute-%1 = \"%2\"\r\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(QString(20 + 7 * i, QLatin1Char('a' + i % 26)));
    text += QStringLiteral("Mon Dec 21 23:59:59 2026: Session completed successfully\r\n");
    text += QStringLiteral("        Acct-Session-Time = 3661\r\n");
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool Save(QWidget* w, const QString& path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s %s (%dx%d client, frame at %d,%d %dx%d)\n", ok ? "wrote" : "FAILED",
                qPrintable(path), w->width(), w->height(), w->frameGeometry().x(),
                w->frameGeometry().y(), w->frameGeometry().width(), w->frameGeometry().height());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    const QString platform = QGuiApplication::platformName();

    TForm1 viewer;
    viewer.Memo1->setPlainText(LongRecord());
    viewer.show();
    TForm2 about;
    about.show();
    if (!QTest::qWaitForWindowExposed(&viewer) || !QTest::qWaitForWindowExposed(&about))
        return 1;
    QTest::qWait(500);  // a window manager's frame arrives a moment after the show
    bool ok = Save(&viewer, out + QStringLiteral("/viewer-%1.png").arg(platform));
    ok = Save(&about, out + QStringLiteral("/about-%1.png").arg(platform)) && ok;
    // The whole screen as a display shows it (only a real display has one).
    if (platform != QLatin1String("offscreen")) {
        const QString path = out + QStringLiteral("/screen-%1.png").arg(platform);
        ok = QGuiApplication::primaryScreen()->grabWindow(0).save(path) && ok;
        std::printf("wrote %s\n", qPrintable(path));
    }
    viewer.setVisible(false);  // not closed: nothing goes to the store
    about.setVisible(false);
    return ok ? 0 : 1;
}
