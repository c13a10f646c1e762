// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtplatform/WindowLook.h"

#include "qtplatform/StandInFonts.h"

#include <QPalette>
#include <QWidget>

namespace tekvar {

// Gives windows their shared fonts through DesignFont and their background through the palette.
QFont FormFont(int pixels, bool bold)
{
    return DesignFont(QStringLiteral("MS Sans Serif"), pixels, bold);
}

QFont ButtonFont(int pixels, bool bold)
{
    return DesignFont(QStringLiteral("Palatino Linotype"), pixels, bold);
}

void FillWithButtonFace(QWidget* window)
{
    QPalette face = window->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    window->setPalette(face);
    // Without this, a widget that is not a top-level window would not paint the new Window colour.
    window->setAutoFillBackground(true);
}

} // namespace tekvar
