// SPDX-License-Identifier: GPL-3.0-or-later
// The program's pictures, drawn for it and kept as source: the logo (shown
// by the main window's and the About window's Image1) and the program icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

class QLabel;

namespace tekvar {

constexpr int kLogoWidth = 35;
constexpr int kLogoHeight = 36;
constexpr int kIconSize = 32;

// The logo, 35 x 36 pixels in 24-bit colour (QImage::Format_RGB888).
QImage LogoImage();
QPixmap LogoPixmap();

// The program icon, 32 x 32 pixels in 16 colours with a transparency mask
// (an indexed image whose opaque colours all come from one 16-colour palette).
QImage ProgramIconImage();
QIcon ProgramIcon();

// Makes `image` show the logo unscaled from its top-left corner, clipped to
// the label's box.
void ShowLogo(QLabel* image);

} // namespace tekvar
