// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: one window for the whole run, shown modally.
#pragma once

#include <QDialog>
#include <QRect>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Sets the global Form2.
    explicit TForm2(QWidget* owner = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;  // "&Close"

    // Where the window opens (its outer top-left) and its client size.
    static constexpr QPoint kDesignedPlace{222, 202};
    static constexpr QSize kClientSize{373, 91};

public slots:
    void Button1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

extern TForm2* Form2;
