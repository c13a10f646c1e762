// SPDX-License-Identifier: GPL-3.0-or-later
// The application object and the exception report: no exception ever leaves
// a handler into Qt's event loop; each is shown in a stop-icon box captioned
// with the application title, and the program goes on.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace tekvar {

// The toolkit keeps no state of its own in the user's folders: its settings
// (the file dialog's history and last folder) are pointed at a folder that
// cannot be made, so no file besides the program's store is ever written.
// Idempotent; the application object calls it.
void KeepNoToolkitSettings();

// A write beyond the process's file-size limit fails as any other failed
// write does, instead of ending the program (where the system has such a
// signal). The application object calls it.
void KeepRunningPastFileSizeLimit();

// The application title: the program file's name without its folder and
// without everything from its first full stop, the letters after the first in
// lower case.
QString ApplicationTitle();
QString TitleFromProgramPath(const QString& programPath);

// The report's text: the message, with "." appended when its last character
// comes after "." in character order.
QString ExceptionReportText(const QString& message);

// The exception report: a stop-icon box captioned with the application title.
void ReportException(const std::exception& e);
void ReportUnknownException();

// Runs `step`; an exception that leaves it is reported and goes no further.
template <class Step>
void RunReported(Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        ReportException(e);
    } catch (...) {
        ReportUnknownException();
    }
}

// The application object: an exception that leaves a handler is reported
// (above) and the event goes no further. Made, it keeps no toolkit settings
// and survives the file-size limit.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tekvar
