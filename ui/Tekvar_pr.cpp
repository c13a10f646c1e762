// SPDX-License-Identifier: GPL-3.0-or-later
// The program tekvar: the application object, the four long-lived windows in
// their order, and the message loop until the main window closes. No command
// line is read.
#include "qtplatform/Application.h"
#include "ui/Pictures.h"
#include "ui/RegionalSettings.h"
#include "qtplatform/StandInFonts.h"
#include "ui/Tekvar_ps.h"
#include "ui/Tekvar_ps2.h"
#include "ui/Tekvar_ps3.h"
#include "settings/Tekvar_psSetup.h"

#include <QEvent>

#include <cstdio>
#include <memory>

namespace {

// Ends the message loop once the main window has closed (OK, the close box,
// the window menu's Close).
class QuitOnClose : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == Tekvar)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::string noDisplay = tekvar::MissingDisplayReason();
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "tekvar: cannot open a display: %s\n", noDisplay.c_str());
        return 1;
    }
    // The command line is not read: the toolkit gets the program's name alone.
    int appArgc = argc > 0 ? 1 : 0;
    tekvar::TApplication app(appArgc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(tekvar::ProgramIcon());
    // The design's faces are drawn in their stand-ins; a missing one is told
    // once, and the system's choice drawn instead.
    for (const QString& missing : tekvar::RegisterStandInFonts())
        std::fprintf(stderr, "tekvar: %s\n", qPrintable(missing));
    tekvar::RouteStoreNoticesToMessageBox();

    // Each constructor sets its global and then runs its FormCreate, whose
    // failure is reported; the window exists all the same. Destroyed in
    // reverse, before the application object.
    auto mainWindow = std::make_unique<TTekvar>();
    auto viewer = std::make_unique<TForm1>();
    auto about = std::make_unique<TForm2>();
    auto setup = std::make_unique<tekvar::TFSetup>();
    tekvar::FSetup = setup.get();  // the shared one; LoadLogFileList made its own

    QuitOnClose quit;
    mainWindow->installEventFilter(&quit);
    mainWindow->show();
    return app.exec();
}
