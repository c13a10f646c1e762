// The logo, drawn in code: a page of log text on a deep blue tile, each record
// opened by a red caret, with radio waves going out from its right edge.
// The tile fills all 35 x 36 pixels so that whatever box clips it (33 x 33 in
// the About window, 37 x 31 where the main window's edge cuts its box) shows
// a clean edge; the drawing itself stays in the top-left 31 x 30.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/Pictures.h"

namespace tekvar {

QImage DrawLogo()
{
    QImage image(kLogoWidth, kLogoHeight, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient tile(0, 0, 0, kLogoHeight);
    tile.setColorAt(0.0, QColor(0x2a, 0x5d, 0x9f));
    tile.setColorAt(1.0, QColor(0x12, 0x2c, 0x57));
    p.fillRect(image.rect(), tile);

    // The page, with its top-right corner turned down.
    const qreal left = 4.5, top = 3.5, right = 19.5, bottom = 27.5, ear = 5;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - ear, top);
    page.lineTo(right, top + ear);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.fillPath(page.translated(1.5, 1.5), QColor(0, 0, 0, 90));  // shadow
    p.fillPath(page, QColor(0xfb, 0xfb, 0xf5));
    p.setPen(QPen(QColor(0x0b, 0x1a, 0x33), 1));
    p.drawPath(page);
    QPainterPath earPath;
    earPath.moveTo(right - ear, top);
    earPath.lineTo(right - ear, top + ear);
    earPath.lineTo(right, top + ear);
    p.fillPath(earPath, QColor(0xc8, 0xcc, 0xd4));
    p.drawPath(earPath);

    // Lines of text; records start at the carets.
    p.setRenderHint(QPainter::Antialiasing, false);
    struct Line { int y, x0, x1; bool record; };
    const Line lines[] = {
        {8, 10, 14, true}, {11, 7, 17, false}, {14, 7, 15, false},
        {17, 10, 17, true}, {20, 7, 16, false}, {23, 7, 13, false},
    };
    for (const Line& l : lines) {
        p.fillRect(l.x0, l.y, l.x1 - l.x0 + 1, 1, QColor(0x5a, 0x64, 0x78));
        if (l.record) {
            p.fillRect(6, l.y, 1, 1, QColor(0xd0, 0x20, 0x20));
            p.fillRect(7, l.y - 1, 1, 1, QColor(0xd0, 0x20, 0x20));
            p.fillRect(8, l.y, 1, 1, QColor(0xd0, 0x20, 0x20));
        }
    }

    // Waves from the page's edge.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF source(right + 1, 15.5);
    const QColor waves[] = {QColor(0xff, 0xd1, 0x4a), QColor(0xff, 0xa5, 0x2e),
                            QColor(0xf0, 0x7a, 0x1e)};
    for (int i = 0; i < 3; ++i) {
        const qreal r = 3.5 + 3 * i;
        p.setPen(QPen(waves[i], 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(source.x() - r, source.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
    p.end();
    return image;
}

} // namespace tekvar
