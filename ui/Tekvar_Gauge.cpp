// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Tekvar_Gauge.h"

#include "qtplatform/Application.h"
#include "qtplatform/WindowLook.h"
#include "ui/Tekvar_ps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QWindow>

#include <chrono>
#include <thread>
#include <QPainterPath>
#include <QRegion>

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
    , Color(Qt::blue)
    , ForeColor(Qt::blue)
    , BackColor(Qt::white)
{
    setFont(tekvar::FormFont(15, true));
}

void TGauge::SetMaxValue(int value)
{
    maxValue_ = value;
    changed();
}

void TGauge::SetProgress(int value)
{
    progress_ = value;
    changed();
}

int TGauge::PercentDone() const
{
    const long long range = (long long)maxValue_ - minValue_;
    if (range <= 0)
        return 0;
    return int(((long long)progress_ - minValue_) * 100 / range);
}

void TGauge::changed()
{
    const int percent = PercentDone();
    if (percent == shown_)
        return;
    shown_ = percent;
    // The load handles no window messages, so the gauge draws itself now. A
    // window the window system has not exposed takes no drawing: its expose
    // is fetched first (user input stays queued).
    const QWindow* handle = window()->windowHandle();
    if (handle && !handle->isExposed())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Color);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(ForeColor, 1));
    p.setBrush(BackColor);
    p.drawEllipse(circle);
    const int percent = PercentDone();
    if (percent > 0) {
        p.setBrush(ForeColor);
        // From twelve o'clock, clockwise.
        p.drawPie(circle, 90 * 16, -(std::min(percent, 100) * 360 * 16) / 100);
    }
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
}

TGaugeForm::TGaugeForm(QWidget* owner)
    : QWidget(owner, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("GaugeForm"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(tekvar::FormFont());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFixedSize(kWidth, kHeight);
    move(353, 223);

    Gauge1 = new TGauge(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(0, 2, 111, 65);

    tekvar::RunReported([this] { FormCreate(); });
}

void TGaugeForm::ShowExposed()
{
    show();
    const QDeadlineTimer deadline(kExposeWaitMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        const QWindow* handle = windowHandle();
        if (!handle || handle->isExposed() || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Exposed, it has been drawn: the expose paints at once.
}

void TGaugeForm::FormCreate()
{
    if (Tekvar) {
        const QPoint outer = Tekvar->OuterTopLeft();
        move(Tekvar->width() / 2 + outer.x() - width() / 2,
             Tekvar->height() / 2 + outer.y() - height() / 2);
    }
    // The oval: the rectangle from (5, 5) to (w - 5, h - 5) with corner
    // ellipses as wide and as high as the whole window.
    const int w = width();
    const int h = height();
    QPainterPath oval;
    oval.addRoundedRect(QRectF(5, 5, w - 10, h - 10), w / 2.0, h / 2.0);
    setMask(QRegion(oval.toFillPolygon().toPolygon()));
}
