// SPDX-License-Identifier: GPL-3.0-or-later
// The record viewer: one window for the whole run, shown modally by each LOG.
#pragma once

#include <QDialog>
#include <QRect>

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

    // The bounds as designed, outer (frame included), in screen pixels.
    static constexpr QRect kDesignedBounds{167, 154, 492, 281};
    // Below this outer size the text box and the CLOSE strip no longer both
    // show; a stored size below it is not used.
    static constexpr int kMinimumWidth = 120;
    static constexpr int kMinimumHeight = 80;
    static constexpr int kButtonHeight = 25;
    // The part of the outer frame taken for its title bar when judging whether
    // the user can reach it: its top this many pixels, of which at least
    // kTitleGrip wide must lie in the screen's available area.
    static constexpr int kTitleBarHeight = 20;
    static constexpr int kTitleGrip = 40;

    // Outer bounds (logical pixels) made to fit `area`, a screen's available
    // area: larger than the area, they are shrunk to it; a title bar out of
    // reach is moved the least way into reach; otherwise they stay as they are.
    static QRect FitToArea(const QRect& outer, const QRect& area);
    // Outer bounds wanted for a window, made usable on the screens as the
    // viewer's stored geometry is: `fallback` when they are smaller than
    // `minimum` or no screen shows any of them, else fitted (FitToArea) to the
    // screen that shows most of them.
    static QRect UsableBounds(const QRect& wanted, const QSize& minimum, const QRect& fallback);

    // The window's outer bounds (frame included), as the store keeps them.
    QRect OuterBounds() const;
    void SetOuterBounds(const QRect& outer);

public slots:
    void Button1Click();
    void FormResize();
    void FormCreate();
    void FormClose();
    // Every way of closing ends here (CLOSE, the close box, the window menu):
    // the geometry is stored, a failure to store it is reported, and the
    // viewer closes all the same.
    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Designed bounds instead of a stored geometry that no screen shows or
    // that is too small to use; else the geometry fitted to the screen that
    // shows most of it (FitToArea).
    void KeepUsable(const QRect& wanted);

    // Outer size asked for before the frame was known; made good once the
    // window is shown and has its frame.
    void MakeOuterSizeGood();
    QSize pendingOuterSize_;
};

// A window's outer bounds (frame included) set before its frame may be
// known: `pending` keeps the outer size asked for until
// MakeWindowOuterSizeGood can make it good.
void SetWindowOuterBounds(QWidget& window, const QRect& outer, QSize& pending);
// Once the window is shown and has its frame, gives it the pending outer size.
void MakeWindowOuterSizeGood(QWidget& window, QSize& pending);

extern TForm1* Form1;
