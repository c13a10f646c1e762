// SPDX-License-Identifier: GPL-3.0-or-later
// The program's platform layer over Qt: message boxes without an owner
// window, the application's exception report, and the decoding of 8-bit log
// text for display.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <string_view>

namespace tekvar {

enum class MessageIcon { None, Information, Warning, Stop };

// A modal message box with no owner window and a single OK button. The text
// is shown as plain text (log text never reads as markup), shortened as
// ShortenedText does.
void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon);

// A text for a message or a tool tip: up to kLongText characters as it is;
// a longer one as its first kKeptEnd characters, "… N characters left out …"
// and its last kKeptEnd characters, so that laying it out stays quick.
constexpr qsizetype kLongText = 2000;
constexpr qsizetype kKeptEnd = 1000;
QString ShortenedText(const QString& text);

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

// Bytes of the log or of the program's own 8-bit texts, as the characters
// they mean: valid UTF-8 as UTF-8, anything else as Windows-1251, byte for
// byte (no byte is dropped).
QString DecodeText(std::string_view bytes);

// The application object: no exception ever leaves a handler into Qt's event
// loop; each is shown by the exception report and the program goes on. Made,
// it keeps no toolkit settings and survives the file-size limit (above).
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tekvar
