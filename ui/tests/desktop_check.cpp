// SPDX-License-Identifier: GPL-3.0-or-later
// Checks, for the desktop test stage, what the real program put on an X
// display, from window dumps taken outside it (xwd), and writes each dump as
// a PNG to look at. Exits 0 when the check holds, 1 with a line saying what
// failed, 2 on a usage or file error.
//
//   tekvar-desktop-check png DUMP.xwd OUT.png
//       only converts. DUMP may also be an image file Qt reads (a PNG).
//   tekvar-desktop-check gauge|grid DUMP.xwd OUT.png [X Y]
//       with X Y, DUMP is the whole screen and the window's client area
//       stands at X, Y in it (the progress window 113 x 63, the main window
//       414 x 298).
//   tekvar-desktop-check gauge DUMP.xwd OUT.png
//       the progress window shows its pie: the gauge's blue and the white of
//       the empty part of the circle both within the oval.
//   tekvar-desktop-check grid DUMP.xwd OUT.png
//       the main window's client area: the title row drawn bold (the ink of
//       its widest title as wide as the text in the grid's bold face), and no
//       text of a visible cell reaching the end of its column.
//   tekvar-desktop-check cells
//       the main window made on this display from the store in
//       XDG_CONFIG_HOME: every cell of every row, and each title, as wide as
//       its text in the grid's registered face is no wider than its column.
#include "qtplatform/Application.h"
#include "qtplatform/StandInFonts.h"
#include "tests/support/TextShot.h"
#include "ui/Tekvar_ps.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

using namespace tekvar;

namespace {

// The grid as the main window lays it out (client coordinates).
constexpr int kGridLeft = 1;
constexpr int kGridTop = 0;
constexpr int kColumns[] = {78, 57, 167, 87};
constexpr int kPitch = TStringGrid::kDefaultRowHeight + TStringGrid::kGridLineWidth;
const QColor kInk(224, 223, 160);
const QColor kFixed(153, 153, 153);

uint32_t Card32(const QByteArray& data, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int Shift(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A window dump (XWD, version 7, ZPixmap of 24 or 32 bits per pixel) as an
// image; a null image when it is not one.
QImage ReadXwd(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = f.readAll();
    if (d.size() < 100 || Card32(d, 4) != 7 || Card32(d, 8) != 2)
        return {};
    const uint32_t headerSize = Card32(d, 0), width = Card32(d, 16), height = Card32(d, 20);
    const uint32_t byteOrder = Card32(d, 28), bpp = Card32(d, 44), bytesPerLine = Card32(d, 48);
    const uint32_t red = Card32(d, 56), green = Card32(d, 60), blue = Card32(d, 64);
    const uint32_t ncolors = Card32(d, 76);
    const qint64 start = qint64(headerSize) + qint64(ncolors) * 12;
    if ((bpp != 32 && bpp != 24) || start + qint64(bytesPerLine) * height > d.size())
        return {};
    QImage img(int(width), int(height), QImage::Format_RGB32);
    const auto* px = reinterpret_cast<const unsigned char*>(d.constData()) + start;
    const int bytes = int(bpp / 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = px + y * bytesPerLine + x * bytes;
            uint32_t v = 0;
            for (int i = 0; i < bytes; ++i)
                v |= uint32_t(p[i]) << (byteOrder == 0 ? 8 * i : 8 * (bytes - 1 - i));
            img.setPixel(int(x), int(y), qRgb(int((v & red) >> Shift(red)), int((v & green) >> Shift(green)),
                                              int((v & blue) >> Shift(blue))));
        }
    }
    return img;
}

int Distance(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

int Fail(const char* what, const QString& detail)
{
    std::printf("%s: FAILED: %s\n", what, qPrintable(detail));
    return 1;
}

int CheckGauge(const QImage& img)
{
    // Within the oval: the rectangle (5, 5)-(108, 58) less its corners.
    int blue = 0, white = 0, other = 0;
    std::set<QRgb> colours;
    for (int y = 12; y < 52 && y < img.height(); ++y) {
        for (int x = 20; x < 93 && x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            colours.insert(c);
            if (Distance(c, Qt::blue) < 60)
                ++blue;
            else if (Distance(c, Qt::white) < 60)
                ++white;
            else
                ++other;
        }
    }
    std::printf("gauge: %zu colours in the oval; blue %d, white %d, other %d pixels\n", colours.size(), blue,
                white, other);
    if (colours.size() < 2)
        return Fail("gauge", QStringLiteral("one flat colour: the pie was never drawn"));
    if (blue == 0 || white == 0)
        return Fail("gauge", QStringLiteral("no pie: blue %1, white %2 pixels").arg(blue).arg(white));
    return 0;
}

// The first and last column in [left, right] whose pixels in rows [top,
// bottom] differ from `ground` by more than half the way to `ink`.
std::pair<int, int> InkColumns(const QImage& img, int left, int right, int top, int bottom, QRgb ground,
                               const QColor& ink)
{
    const int threshold = Distance(ground, ink) / 2;
    int first = -1, last = -1;
    right = std::min(right, img.width() - 1);
    bottom = std::min(bottom, img.height() - 1);
    for (int x = std::max(left, 0); x <= right; ++x)
        for (int y = std::max(top, 0); y <= bottom; ++y)
            if (Distance(img.pixel(x, y), QColor::fromRgb(ground)) > threshold) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

int CheckGrid(const QImage& img)
{
    const QFont bold = DesignFont(QStringLiteral("MS Sans Serif"), 11, true);
    QFont regular = bold;
    regular.setBold(false);
    int failures = 0;
    // The title row: its last title, the widest, as the bold stand-in draws
    // it and not as the regular one (nor as another face) does.
    const QString title = QString::fromUtf8("Длительность");
    int left = kGridLeft;
    for (int c = 0; c < 3; ++c)
        left += kColumns[c] + 1;
    const QRect section(left, kGridTop, kColumns[3], kPitch - 1);
    const int asBold = testing::TextMismatch(img, section, title, bold, kInk, kFixed, TStringGrid::kTextLeft);
    const int asRegular = testing::TextMismatch(img, section, title, regular, kInk, kFixed, TStringGrid::kTextLeft);
    std::printf("title row: \"%s\" differs from %s bold in %d pixels, from regular in %d\n", qPrintable(title),
                qPrintable(QFontInfo(bold).family()), asBold, asRegular);
    if (asBold >= asRegular || asBold > 12)
        failures += Fail("title row", QStringLiteral("not drawn in the grid's bold face"));
    // The data rows in view: no text runs into the last columns it may use.
    int cells = 0;
    for (int top = kGridTop + kPitch; top + kPitch <= kGridTop + 265 && top + kPitch <= img.height(); top += kPitch) {
        int x = kGridLeft;
        for (int c = 0; c < 4; ++c) {
            const QRgb ground = img.pixel(x + 1, top + kPitch / 2);
            const int textLeft = x + TStringGrid::kTextLeft;
            const int textRight = x + kColumns[c] - TStringGrid::kTextRight;  // the last column it may use
            const auto [a, b] = InkColumns(img, textLeft, textRight, top + 1, top + kPitch - 2, ground, kInk);
            if (a >= 0) {
                ++cells;
                if (b >= textRight - 1)
                    failures += Fail("grid", QStringLiteral("the text of column %1 in the row at y %2 reaches x %3, the end of its column")
                                                 .arg(c).arg(top).arg(b));
            }
            x += kColumns[c] + 1;
        }
    }
    std::printf("grid: %d cells with text in view, none cut unless said above\n", cells);
    if (cells == 0)
        failures += Fail("grid", QStringLiteral("no cell text in view"));
    return failures ? 1 : 0;
}

int CheckCells()
{
    // Any report (a log that cannot be read) is a failure of the check.
    QString reported;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            reported += box->text();
            box->accept();
        }
    });
    answer.start(20);
    TTekvar w;
    if (!reported.isEmpty())
        return Fail("cells", reported);
    const QFont font = w.List1->font();
    const QFontMetrics metrics(font);
    const SessionTableModel* m = w.List1->model();
    long long measured = 0;
    int widest[4] = {0, 0, 0, 0};
    int failures = 0;
    for (int r = 0; r < w.List1->RowCount(); ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString text = r == 0 ? m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()
                                        : m->data(m->index(r - 1, c), Qt::DisplayRole).toString();
            const int width = metrics.horizontalAdvance(text);
            widest[c] = std::max(widest[c], width);
            ++measured;
            if (width > w.List1->TextRoom(c) && failures++ < 10)
                Fail("cells", QStringLiteral("row %1 column %2: \"%3\" is %4 px in %5 px").arg(r).arg(c).arg(text).arg(width).arg(w.List1->TextRoom(c)));
        }
    }
    std::printf("cells: %lld texts measured in %s %dpx%s; widest per column %d/%d, %d/%d, %d/%d, %d/%d px\n", measured,
                qPrintable(QFontInfo(font).family()), QFontInfo(font).pixelSize(), QFontInfo(font).bold() ? " bold" : "",
                widest[0], w.List1->TextRoom(0), widest[1], w.List1->TextRoom(1), widest[2], w.List1->TextRoom(2),
                widest[3], w.List1->TextRoom(3));
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int appArgc = 1;
    TApplication app(appArgc, argv);
    for (const QString& missing : RegisterStandInFonts())
        std::printf("%s\n", qPrintable(missing));
    if (mode == QLatin1String("cells") && argc == 2)
        return CheckCells();
    if ((argc != 4 && argc != 6) || (mode != QLatin1String("png") && mode != QLatin1String("gauge") && mode != QLatin1String("grid"))) {
        std::fprintf(stderr, "usage: tekvar-desktop-check png|gauge|grid DUMP.xwd OUT.png [X Y] | cells\n");
        return 2;
    }
    QImage img = ReadXwd(QString::fromLocal8Bit(argv[2]));
    if (img.isNull())
        img.load(QString::fromLocal8Bit(argv[2]));  // a dump already converted
    if (argc == 6 && !img.isNull()) {
        const QSize size = mode == QLatin1String("gauge") ? QSize(113, 63) : QSize(414, 298);
        img = img.copy(QRect(QPoint(std::atoi(argv[4]), std::atoi(argv[5])), size));
    }
    if (img.isNull()) {
        std::fprintf(stderr, "tekvar-desktop-check: %s is not a window dump\n", argv[2]);
        return 2;
    }
    if (!img.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "tekvar-desktop-check: cannot write %s\n", argv[3]);
        return 2;
    }
    if (mode == QLatin1String("gauge"))
        return CheckGauge(img);
    if (mode == QLatin1String("grid"))
        return CheckGrid(img);
    return 0;
}
