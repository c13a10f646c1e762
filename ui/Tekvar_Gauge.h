// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of a load: a small borderless oval with a pie gauge of
// the share of records done. Each load makes its own and destroys it.
#pragma once

#include <QWidget>

// The pie gauge: a circle whose filled sector grows with Progress from
// MinValue to MaxValue, and the whole percentage done as "NN%" in its middle.
class TGauge : public QWidget {
    Q_OBJECT
public:
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Progress() const { return progress_; }
    void SetMaxValue(int value);
    void SetProgress(int value);
    // The whole percentage shown: (Progress - MinValue) * 100 / (MaxValue -
    // MinValue), truncated; 0 for an empty range.
    int PercentDone() const;

    QColor Color;      // the ground around the circle
    QColor ForeColor;  // the outline and the filled sector
    QColor BackColor;  // the empty part of the circle

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Draws at once, and only when the percentage shown has changed; a window
    // not yet on the screen is first given the window system's events.
    void changed();

    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    int shown_ = 0;
};

class TGaugeForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 113;
    static constexpr int kHeight = 63;

    // Owned by `owner` (the main window); runs FormCreate.
    explicit TGaugeForm(QWidget* owner);

    TGauge* Gauge1 = nullptr;

    // Shows the window and waits (handling no user input) until the window
    // system has put it on the screen and it is drawn, or kExposeWaitMs have
    // passed: a window manager maps a window some time after it is shown.
    static constexpr int kExposeWaitMs = 2000;
    void ShowExposed();

public slots:
    void FormCreate();
};
