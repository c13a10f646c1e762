// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures: the logo's and the icon's sizes and colour depths, and the
// logo shown unscaled and clipped in a box of the main window's size.
#include "ui/Pictures.h"

#include <QLabel>
#include <QSet>

#include "ui/tests/ViewerTestMain.h"

namespace {

QSet<QRgb> OpaqueColours(const QImage& image)
{
    QSet<QRgb> colours;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) == 255)
                colours.insert(p & 0xFFFFFF);
        }
    return colours;
}

TEST(Pictures, LogoIs35By36InTrueColour)
{
    const QImage logo = tekvar::LogoImage();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(35, 36));
    EXPECT_EQ(logo.format(), QImage::Format_RGB888);
    EXPECT_EQ(logo.depth(), 24);
    EXPECT_GT(OpaqueColours(logo).size(), 16);  // a drawing, not a flat tile
    EXPECT_EQ(tekvar::LogoPixmap().size(), QSize(35, 36));
}

TEST(Pictures, IconIs32By32InSixteenColours)
{
    const QImage icon = tekvar::ProgramIconImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    // The classic sixteen: every opaque pixel is one of them.
    const QSet<QRgb> palette = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    const QSet<QRgb> used = OpaqueColours(icon);
    EXPECT_GE(used.size(), 4);
    for (QRgb c : used)
        EXPECT_TRUE(palette.contains(c)) << std::hex << c;
    // The transparency mask: corners show the desktop behind.
    EXPECT_EQ(qAlpha(icon.pixel(31, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 31)), 0);

    const QIcon programIcon = tekvar::ProgramIcon();
    ASSERT_FALSE(programIcon.isNull());
    EXPECT_EQ(programIcon.pixmap(32, 32).size(), QSize(32, 32));
}

// The main window's box is 37 x 33: two columns wider than the logo and three
// rows lower, so it shows all the logo's width and cuts its bottom.
TEST(Pictures, ShowLogoDrawsUnscaledFromTheTopLeft)
{
    QWidget form;
    form.resize(60, 60);
    QLabel* image = new QLabel(&form);
    image->setGeometry(4, 4, 37, 33);
    tekvar::ShowLogo(image);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(37, 33));
    const QImage logo = tekvar::LogoImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(0, 0, 35, 33), logo.copy(0, 0, 35, 33));
    // Right of the logo: the label's own background.
    EXPECT_EQ(shown.pixel(36, 10), image->palette().color(QPalette::Window).rgb());
}

} // namespace

TEKVAR_QT_GTEST_MAIN()
