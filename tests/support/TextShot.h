// SPDX-License-Identifier: GPL-3.0-or-later
// How well a text drawn on screen matches the same text drawn here in a given
// font: the tests that look at a window's pixels use it to tell which face and
// weight a text was drawn in.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tekvar::testing {

// The fewest pixels of `area` in `shot` that differ clearly from `text`
// drawn in `font` and `ink` on `ground`, left-aligned `indent` pixels in and
// centred upright, over shifts of up to two pixels either way.
inline int TextMismatch(const QImage& shot, const QRect& area, const QString& text, const QFont& font,
                        const QColor& ink, const QColor& ground, int indent)
{
    const QImage seen = shot.copy(area).convertToFormat(QImage::Format_RGB32);
    int best = INT_MAX;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            QImage drawn(seen.size(), QImage::Format_RGB32);
            drawn.fill(ground);
            QPainter p(&drawn);
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRect(indent + dx, dy, drawn.width() - indent, drawn.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            p.end();
            int differing = 0;
            for (int y = 0; y < seen.height(); ++y) {
                for (int x = 0; x < seen.width(); ++x) {
                    const QRgb a = seen.pixel(x, y), b = drawn.pixel(x, y);
                    if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 96)
                        ++differing;
                }
            }
            best = std::min(best, differing);
        }
    }
    return best;
}

} // namespace tekvar::testing
