// The record viewer: one window for the whole run, shown modally by each LOG.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // Sets the global Form1, then runs FormCreate (its failure is reported and
    // the window is created all the same).
    explicit TForm1(QWidget* owner = nullptr);

    QPushButton* Button1 = nullptr;  // "CLOSE"
    QPlainTextEdit* Memo1 = nullptr; // the record's text

public slots:
    void Button1Click();
    void FormResize();
    void FormCreate();
    void FormClose();
};

extern TForm1* Form1;
