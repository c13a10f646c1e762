// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Tekvar_ps3.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/Pictures.h"
#include "qtplatform/WindowLook.h"

#ifndef TEKVAR_VERSION_TEXT
#define TEKVAR_VERSION_TEXT ""
#endif

TForm2* Form2 = nullptr;

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();  // labels size themselves to their text
    return label;
}

QString TitleLine()
{
    const QString version = QStringLiteral(TEKVAR_VERSION_TEXT);
    return QStringLiteral("Tekvar%1 (c) the Tekvar authors")
        .arg(version.isEmpty() ? QString() : QLatin1Char(' ') + version);
}

} // namespace

TForm2::TForm2(QWidget* owner)
    : QDialog(owner)
{
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    // A tool window: small caption bar, a close box only, not sizeable.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setFont(tekvar::FormFont());
    tekvar::FillWithButtonFace(this);
    setFixedSize(kClientSize);
    // The designed place, whatever the main window's; the window keeps the
    // place it was last shown at from then on.
    move(kDesignedPlace);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(24, 27, 33, 33);
    tekvar::ShowLogo(Image1);

    Label1 = MakeLabel(this, "Label1", TitleLine(), 112, 16);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    Label2 = MakeLabel(this, "Label2", QStringLiteral("E-Mail: tekvar@example.org"), 112, 41);
    // Zone 0 is never given out, so no node can have this address.
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Fido: 0:999/999"), 112, 62);

    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(261, 55, 97, 25);
    // The only control that takes the focus, so Enter presses it.
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Button1Click()
{
    close();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();  // Escape leaves the window open
        return;
    }
    QDialog::keyPressEvent(event);
}
