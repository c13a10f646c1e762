// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Pictures.h"

#include <QLabel>

#include "ui/res/tekvar.xpm"

namespace tekvar {

// Supplies the logo and the program icon in the forms Qt's widgets take, and sets up a label for
// the logo. Both images are made on first use and kept; QImage shares its pixels, so returning one
// is cheap.
QImage DrawLogo();  // res/Logo.cpp

QImage LogoImage()
{
    static const QImage logo = DrawLogo();
    return logo;
}

QPixmap LogoPixmap()
{
    return QPixmap::fromImage(LogoImage());
}

QImage ProgramIconImage()
{
    static const QImage icon(tekvar_icon_xpm);
    return icon;
}

QIcon ProgramIcon()
{
    return QIcon(QPixmap::fromImage(ProgramIconImage()));
}

void ShowLogo(QLabel* image)
{
    image->setScaledContents(false);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setContentsMargins(0, 0, 0, 0);
    image->setMargin(0);
    image->setIndent(0);
    image->setPixmap(LogoPixmap());
}

} // namespace tekvar
