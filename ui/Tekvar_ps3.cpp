#include "Tekvar_ps3.h"

#include <QLabel>
#include <QPushButton>

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner)
    : QDialog(owner)
{
    Form2 = this;
    setWindowTitle(QStringLiteral("About"));
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
}

void TForm2::Button1Click() { close(); }
