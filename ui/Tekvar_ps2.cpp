#include "Tekvar_ps2.h"

#include <QPlainTextEdit>
#include <QPushButton>

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner)
    : QDialog(owner)
{
    Form1 = this;
    Memo1 = new QPlainTextEdit(this);
    Button1 = new QPushButton(QStringLiteral("CLOSE"), this);
}

void TForm1::Button1Click() { close(); }
void TForm1::FormResize() {}
void TForm1::FormCreate() {}
void TForm1::FormClose() {}
