// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/Application.h"

#include "qtplatform/DecodeText.h"
#include "qtplatform/MessageBoxes.h"

#include <QFileInfo>
#include <QSettings>

#include <csignal>

namespace tekvar {

// Runs the Qt application so that a C++ exception leaving an event handler ends in a message box
// instead of ending the program. TApplication prepares the process in its constructor, and its
// notify hands what it catches to one of the two report functions, which title the box after the
// program's file name.
void KeepNoToolkitSettings()
{
#ifndef Q_OS_WIN
    // "/dev/null" is a file, so no folder can be made below it. (On Windows
    // the toolkit's settings go to the registry, which this does not reach.)
    const QString nowhere = QStringLiteral("/dev/null/tekvar-keeps-no-toolkit-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
#endif
}

void KeepRunningPastFileSizeLimit()
{
#ifdef SIGXFSZ
    // With the signal ignored, a write past the limit fails with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

QString ApplicationTitle()
{
    return TitleFromProgramPath(QCoreApplication::applicationFilePath());
}

QString TitleFromProgramPath(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    // Cuts at the first dot, not the last: "LOGVIEW.2.exe" becomes "Logview".
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ExceptionReportText(const QString& message)
{
    // Compares character codes: a letter gets a full stop, while '.' and '!' do not.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ReportException(const std::exception& e)
{
    ShowMessageBox(ExceptionReportText(DecodeText(e.what())), ApplicationTitle(), MessageIcon::Stop);
}

void ReportUnknownException()
{
    ShowMessageBox(ExceptionReportText(QStringLiteral("Unknown error")), ApplicationTitle(),
                   MessageIcon::Stop);
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    KeepNoToolkitSettings();
    KeepRunningPastFileSizeLimit();
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ReportUnknownException();
    }
    // After an exception the event counts as not handled.
    return false;
}

} // namespace tekvar
