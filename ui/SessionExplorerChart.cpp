// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SessionExplorerChart.h"

#include <QCursor>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

#ifdef TEKVAR_HAVE_CHARTS
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#endif

#include <algorithm>
#include <cmath>

namespace tekvar {

QString GroupedNumber(int64_t n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

namespace {

QString Sessions(int64_t n)
{
    return GroupedNumber(n) + (n == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions"));
}

QString DayText(int64_t dayNumber)
{
    return QString::fromStdString(IsoDayText(DayOfNumber(dayNumber)));
}

QString MinuteLabel(int64_t minute)
{
    return QString::fromStdString(MinuteText(minute));
}

#ifdef TEKVAR_HAVE_CHARTS

// Up to this many days the bars have room between them.
constexpr double kSpacedDays = 100;
// Up to this many days the labels of the bars' axis are dates, past it years.
constexpr double kDatedDays = 730;

// A step between axis labels of at least `least`, from `steps` (ascending),
// else the last one's multiples.
int64_t LabelStep(double least, std::initializer_list<int64_t> steps)
{
    int64_t step = 1;
    for (int64_t s : steps) {
        step = s;
        if (double(s) >= least)
            return s;
    }
    return step * int64_t(std::ceil(least / double(step)));
}

// An axis over [0, span], 0 standing for the value `origin`, labelled by
// `label` (given the value) at each multiple of `step` (days fall on
// midnights, weeks on Mondays).
template <class Label>
QCategoryAxis* LabelledAxis(double span, int64_t origin, int64_t step, Label label)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    // (none so near the right end that it would be cut)
    for (int64_t at = (origin + step - 1) / step * step; double(at - origin) <= span * 0.95; at += step)
        axis->append(label(at), double(at - origin));
    axis->setRange(0, span);
    return axis;
}

// An axis over [0, span] days, 0 standing for day `first`, labelled with
// the years at their first days, every so many years.
QCategoryAxis* YearAxis(double span, int64_t first)
{
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(0);
    const int from = DayOfNumber(first).year + 1;
    const int to = DayOfNumber(first + int64_t(span)).year;
    const int every = std::max(1, int(std::ceil((to - from + 1) / 8.0)));
    for (int year = from; year <= to; year += every) {
        const double at = double(DayNumber(CivilDay{year, 1, 1}) - first);
        if (at <= span * 0.95)
            axis->append(QString::number(year), at);
    }
    axis->setRange(0, span);
    return axis;
}

QValueAxis* CountAxis(int64_t most)
{
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, std::max<double>(1.0, double(most) * 1.1));
    axis->applyNiceNumbers();
    return axis;
}

// Shows `chart` in `view` (a QChartView) in place of the one it showed.
void ReplaceChart(QWidget* view, QChart* chart)
{
    auto* chartView = static_cast<QChartView*>(view);
    QChart* old = chartView->chart();
    chartView->setChart(chart);
    delete old;
}

QChartView* MakeView(QWidget* parent, const char* name)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(120);
    return view;
}

#endif

} // namespace

TSessionChartView::TSessionChartView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    PeakLabel = new QLabel(this);
    PeakLabel->setObjectName(QStringLiteral("PeakLabel"));
    LeftOutLabel = new QLabel(this);
    LeftOutLabel->setObjectName(QStringLiteral("LeftOutLabel"));
    layout->addWidget(PeakLabel);
    layout->addWidget(LeftOutLabel);
#ifdef TEKVAR_HAVE_CHARTS
    DaysView = MakeView(this, "DaysView");
    OpenView = MakeView(this, "OpenView");
    layout->addWidget(DaysView, 1);
    layout->addWidget(OpenView, 1);
#else
    auto* none = new QLabel(QStringLiteral("This build draws no charts."), this);
    none->setObjectName(QStringLiteral("NoChartLabel"));
    layout->addWidget(none);
    layout->addStretch(1);
#endif
    Draw();
}

bool TSessionChartView::Draws()
{
#ifdef TEKVAR_HAVE_CHARTS
    return true;
#else
    return false;
#endif
}

void TSessionChartView::SetChart(const SessionChart& chart)
{
    chart_ = chart;
    Draw();
}

QString TSessionChartView::PeakText() const
{
    if (chart_.peakMinute < 0)
        return QStringLiteral("No session to chart.");
    return QStringLiteral("Most open at once: %1, at %2").arg(Sessions(chart_.peak), MinuteLabel(chart_.peakMinute));
}

QString TSessionChartView::LeftOutText() const
{
    if (chart_.leftOut == 0)
        return QString();
    return QStringLiteral("%1 left out: no readable date, start or duration").arg(Sessions(int64_t(chart_.leftOut)));
}

QString TSessionChartView::DayHoverText(double x) const
{
    if (chart_.days.empty() || x < 0)
        return QString();
    const int64_t day = DayNumber(chart_.days.front().day) + int64_t(std::floor(x));
    const auto at = std::lower_bound(chart_.days.begin(), chart_.days.end(), day,
                                     [](const ChartDay& d, int64_t n) { return DayNumber(d.day) < n; });
    const int64_t started = at != chart_.days.end() && DayNumber(at->day) == day ? at->sessions : 0;
    return QStringLiteral("%1: %2 started").arg(DayText(day), Sessions(started));
}

QString TSessionChartView::OpenHoverText(double x) const
{
    if (chart_.open.empty())
        return QString();
    const double bucket = double(chart_.bucketMinutes);
    const int64_t i = std::clamp<int64_t>(int64_t(std::floor(x / bucket)), 0, int64_t(chart_.open.size()) - 1);
    const ChartPoint& p = chart_.open[size_t(i)];
    if (chart_.bucketMinutes == 1)
        return QStringLiteral("%1: %2 open").arg(MinuteLabel(p.minute), Sessions(p.open));
    return QStringLiteral("%1 to %2: at most %3 open")
        .arg(MinuteLabel(p.minute), MinuteLabel(p.minute + chart_.bucketMinutes), Sessions(p.open));
}

void TSessionChartView::Hovered(const QString& text)
{
    lastHover_ = text;
    QToolTip::showText(QCursor::pos(), text, this);
}

void TSessionChartView::Draw()
{
    PeakLabel->setText(PeakText());
    LeftOutLabel->setText(LeftOutText());
    LeftOutLabel->setVisible(chart_.leftOut > 0);
#ifdef TEKVAR_HAVE_CHARTS
    auto* days = new QChart;
    days->setTitle(QStringLiteral("Sessions started per day"));
    days->legend()->hide();
    if (!chart_.days.empty()) {
        const int64_t first = DayNumber(chart_.days.front().day);
        const double span = double(DayNumber(chart_.days.back().day) - first + 1);
        // Each day a bar: the outline of the bars as one area. Over a long
        // range the bars stand side by side, or they would be too thin to see.
        // (An outline that meets itself draws no area: side by side, one
        // bar steps straight to the next.)
        const bool spaced = span <= kSpacedDays;
        const double gap = spaced ? 0.1 : 0.0;
        auto* outline = new QLineSeries;
        int64_t most = 0;
        for (size_t i = 0; i < chart_.days.size(); ++i) {
            const int64_t day = DayNumber(chart_.days[i].day);
            const double x = double(day - first);
            const double n = double(chart_.days[i].sessions);
            const bool afterOne = !spaced && i > 0 && DayNumber(chart_.days[i - 1].day) == day - 1;
            const bool beforeOne =
                !spaced && i + 1 < chart_.days.size() && DayNumber(chart_.days[i + 1].day) == day + 1;
            if (!afterOne)
                *outline << QPointF(x + gap, 0);
            *outline << QPointF(x + gap, n) << QPointF(x + 1 - gap, n);
            if (!beforeOne)
                *outline << QPointF(x + 1 - gap, 0);
            most = std::max(most, chart_.days[i].sessions);
        }
        auto* bars = new QAreaSeries(outline);
        outline->setParent(bars);  // the area does not own its outline
        bars->setName(QStringLiteral("started"));
        days->addSeries(bars);
        // (A date takes room for about six labels across; over years, the
        // years.)
        QCategoryAxis* x = span <= kDatedDays ? LabelledAxis(span, first, LabelStep(span / 6, {1, 2, 7, 14, 28, 91, 182}),
                                                             [](int64_t day) { return DayText(day); })
                                              : YearAxis(span, first);
        days->addAxis(x, Qt::AlignBottom);
        bars->attachAxis(x);
        QValueAxis* y = CountAxis(most);
        days->addAxis(y, Qt::AlignLeft);
        bars->attachAxis(y);
        connect(bars, &QAreaSeries::hovered, this, [this](const QPointF& at, bool on) {
            if (on)
                Hovered(DayHoverText(at.x()));
        });
    }
    ReplaceChart(DaysView, days);

    auto* open = new QChart;
    open->setTitle(QStringLiteral("Sessions open at once"));
    open->legend()->hide();
    if (!chart_.open.empty()) {
        const int64_t first = chart_.open.front().minute;
        const double bucket = double(chart_.bucketMinutes);
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("open"));
        int64_t most = 0;
        // Each bucket's value held over the bucket.
        for (const ChartPoint& p : chart_.open) {
            const double x = double(p.minute - first);
            *line << QPointF(x, double(p.open)) << QPointF(x + bucket, double(p.open));
            most = std::max(most, p.open);
        }
        open->addSeries(line);
        auto* peak = new QScatterSeries;
        peak->setName(QStringLiteral("peak"));
        peak->setMarkerSize(10);
        peak->setColor(QColor(200, 30, 30));
        *peak << QPointF(double(chart_.peakMinute - first), double(chart_.peak));
        open->addSeries(peak);
        const double span = double(chart_.open.back().minute - first) + bucket;
        const int64_t step =
            LabelStep(span / 6, {1, 5, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080, 40320, 120960, 524160});
        // Labels a day or more apart name the day alone.
        QCategoryAxis* x = LabelledAxis(span, first, step, [step](int64_t minute) {
            return step % 1440 == 0 ? DayText(minute / 1440) : MinuteLabel(minute);
        });
        open->addAxis(x, Qt::AlignBottom);
        line->attachAxis(x);
        peak->attachAxis(x);
        QValueAxis* y = CountAxis(most);
        open->addAxis(y, Qt::AlignLeft);
        line->attachAxis(y);
        peak->attachAxis(y);
        connect(line, &QLineSeries::hovered, this, [this](const QPointF& at, bool on) {
            if (on)
                Hovered(OpenHoverText(at.x()));
        });
    }
    ReplaceChart(OpenView, open);
#endif
}

} // namespace tekvar
