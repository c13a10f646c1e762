// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/MessageBoxes.h"

#include <QMessageBox>

namespace tekvar {

// Shows a modal box and returns once it is closed; its text first passes through the shortening
// below.
void ShowMessageBox(const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox box;  // no owner window
    box.setWindowTitle(caption);
    // Qt's default format guesses, and could render tags in a message as rich text.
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
    // At least 1 here, as the two ends make up kLongText: 3234 characters give 1234. At 2001 the
    // note makes the result longer than the text.
    const qsizetype left = text.size() - 2 * kKeptEnd;
    return text.left(kKeptEnd) + QStringLiteral("\u2026 %1 characters left out \u2026").arg(left)
        + text.right(kKeptEnd);
}

} // namespace tekvar
