// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes without an owner window, and the shortening of a text too
// long to lay out quickly, which every message and tool tip goes through.
#pragma once

#include <QString>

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

} // namespace tekvar
