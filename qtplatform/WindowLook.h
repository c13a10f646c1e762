// SPDX-License-Identifier: GPL-3.0-or-later
// The look the windows of the design share: the form's face ("MS Sans
// Serif"), the buttons' face ("Palatino Linotype"), each in its stand-in
// (StandInFonts.h), and the button-face colour behind a dialog's controls.
// Each window keeps its own sizes, places and button behaviour.
#pragma once

#include <QFont>

class QWidget;

namespace tekvar {

// "MS Sans Serif" at `pixels`, regular or bold: the font of every window and
// of its labels, lists and grid.
QFont FormFont(int pixels = 11, bool bold = false);

// "Palatino Linotype" at `pixels`, regular or bold: the font of the buttons.
QFont ButtonFont(int pixels = 13, bool bold = true);

// Fills `window`'s background with the button-face colour of its palette, as
// the design's dialogs are drawn.
void FillWithButtonFace(QWidget* window);

} // namespace tekvar
