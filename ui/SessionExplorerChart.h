// SPDX-License-Identifier: GPL-3.0-or-later
// The explorer's Chart tab: the sessions started each day as bars and the
// sessions open at once as a line over time, its peak marked, with the peak
// and the sessions left out also told in words. Hovering a bar or the line
// tells its value. A build without Qt Charts (the Windows cross build) shows
// the words alone.
#pragma once

#include "query/SessionChart.h"

#include <QString>

#include <cstdint>
#include <QWidget>

class QLabel;

namespace tekvar {

// A count with commas between its thousands (1,234,567).
QString GroupedNumber(int64_t n);

class TSessionChartView : public QWidget {
    Q_OBJECT
public:
    explicit TSessionChartView(QWidget* parent = nullptr);

    // Whether the bars and the line are drawn (Qt Charts was there to build
    // with).
    static bool Draws();

    // Shows `chart` (copied; the view keeps what it draws).
    void SetChart(const SessionChart& chart);

    // "Most open at once: N sessions at YYYY-MM-DD HH:MM", or that none is
    // charted.
    QString PeakText() const;
    // "N sessions left out: no readable date, start or duration" (empty for
    // none).
    QString LeftOutText() const;
    // What hovering tells at a place of the bars (days from the first day
    // charted) and of the line (minutes from the first point's minute).
    QString DayHoverText(double x) const;
    QString OpenHoverText(double x) const;
    // The text hovering showed last.
    QString LastHoverText() const { return lastHover_; }

    QLabel* PeakLabel = nullptr;
    QLabel* LeftOutLabel = nullptr;
    QWidget* DaysView = nullptr;  // nullptr without Qt Charts
    QWidget* OpenView = nullptr;  // nullptr without Qt Charts

private:
    void Draw();
    void Hovered(const QString& text);

    SessionChart chart_;
    QString lastHover_;
};

} // namespace tekvar
