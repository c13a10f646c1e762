// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Dialogs.h"

#include "log/TextDecode.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <csignal>

namespace tekvar {

// Shows the program's message boxes and turns uncaught exceptions into them. TApplication::notify
// catches what an event handler throws and passes it to ReportException or ReportUnknownException,
// which finish the text, take the caption from the program's file name and call ShowMessageBox;
// its exec blocks until the box is closed. An exception's bytes go through DecodeText first, and
// long texts are cut by ShortenedText.
void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox box;  // no owner window
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(ShortenedText(text));
    switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString ShortenedText(const QString& text)
{
    if (text.size() <= kLongText)
        return text;
    // 2500 characters give left = 500, and the shortest text that gets here, 2001, gives 1. The
    // count stays above zero as long as kLongText is at least twice kKeptEnd.
    const qsizetype left = text.size() - 2 * kKeptEnd;
    return text.left(kKeptEnd) + QStringLiteral("\u2026 %1 characters left out \u2026").arg(left)
        + text.right(kKeptEnd);
}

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
    // The cut is at the first dot: "TEKVAR.1.exe" becomes "TEKVAR" and then "Tekvar". A name that
    // starts with a dot gives an empty title.
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ExceptionReportText(const QString& message)
{
    // "Not found" gains a dot, while a text ending in "." or "!" stays as it is, since neither
    // sorts after the dot.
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

QString DecodeText(std::string_view bytes)
{
    // The whole text is tested at once, so one stray byte sends all of it through the Windows-1251
    // table below.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.resize(static_cast<qsizetype>(bytes.size()));
    QChar* d = out.data();
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        d[i] = QChar(Windows1251Char(c));
    }
    return out;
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
    // Reached after a report; false tells Qt that the event was not handled.
    return false;
}

} // namespace tekvar
