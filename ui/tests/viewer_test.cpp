// SPDX-License-Identifier: GPL-3.0-or-later
// The record viewer TForm1: its make-up, the layout at every size, the
// geometry's round trip through the store, and the ways it closes and does not.
#include "ui/Tekvar_ps2.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <memory>

#include "tests/support/ModalWatcher.h"
#include "tests/support/StandInCheck.h"
#include "tests/support/StoreSandbox.h"
#include "ui/tests/ViewerTestMain.h"

using tekvar::TRegistry;
using tekvar::testing::MakeSettingsKey;
using tekvar::testing::ModalWatcher;
using tekvar::testing::PlacesWindowsFreely;
using tekvar::testing::ShowActive;
using tekvar::testing::StoreInteger;
using tekvar::testing::StoreText;

namespace {

// The four values as the store holds them; -1 stands for a missing value.
struct Stored {
    int left = -1, top = -1, width = -1, height = -1;
};

Stored ReadStored()
{
    TRegistry reg;
    reg.OpenKey(tekvar::kSettingsKey, false);
    Stored s;
    const auto get = [&reg](const char* name, int& into) {
        if (reg.ValueExists(name))
            into = reg.ReadInteger(name);
    };
    get("left", s.left);
    get("top", s.top);
    get("width", s.width);
    get("height", s.height);
    return s;
}

void ExpectLayout(const TForm1& f, const char* what)
{
    const int w = f.width(), h = f.height();
    EXPECT_EQ(f.Button1->geometry(), QRect(0, h - 25, w, 25)) << what;
    EXPECT_EQ(f.Memo1->geometry(), QRect(0, 0, w, h - 27)) << what;
}

class Viewer : public ::testing::Test {
protected:
    tekvar::testing::StoreSandbox sandbox;  // a settings folder of this test's own
    ModalWatcher watcher;                   // answers (and records) every box
};

TEST_F(Viewer, MadeAsDesigned)
{
    MakeSettingsKey();
    TForm1 f;
    EXPECT_EQ(Form1, &f);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Log"));
    const Qt::WindowFlags flags = f.windowFlags();
    EXPECT_EQ(f.windowType(), Qt::Window);
    for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                                Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(hint)) << hint;
    EXPECT_NE(f.minimumSize(), f.maximumSize());  // sizeable
    EXPECT_EQ(f.OuterBounds(), QRect(167, 154, 492, 281));

    EXPECT_EQ(f.Button1->text(), QStringLiteral("CLOSE"));
    EXPECT_FALSE(f.Button1->isDefault());
    EXPECT_TRUE(f.Button1->font().bold());
    EXPECT_EQ(f.Button1->font().pixelSize(), 13);

    QPlainTextEdit* m = f.Memo1;
    EXPECT_TRUE(m->isReadOnly());
    EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(m->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(m->palette().color(QPalette::Base), f.palette().color(QPalette::Button));
    const QFontInfo memoFont(m->font());
    EXPECT_TRUE(tekvar::testing::DrawnInStandIn(m->font(), "Courier"));
    EXPECT_TRUE(tekvar::testing::DrawnInStandIn(f.Button1->font(), "Palatino Linotype"));
    EXPECT_TRUE(tekvar::testing::DrawnInStandIn(f.font(), "MS Sans Serif"));
    EXPECT_TRUE(memoFont.fixedPitch()) << memoFont.family().toStdString();
    EXPECT_EQ(memoFont.pixelSize(), 11);
    std::printf("viewer text font: %s %dpx; CLOSE font: %s\n", qPrintable(memoFont.family()),
                memoFont.pixelSize(), qPrintable(QFontInfo(f.Button1->font()).family()));

    // CLOSE comes first in the tab order and has the focus when shown.
    EXPECT_EQ(f.Button1->nextInFocusChain(), f.Memo1);
    ShowActive(&f);
    EXPECT_EQ(QApplication::focusWidget(), f.Button1);
    EXPECT_TRUE(watcher.seen().empty());  // no store values yet: no message
}

TEST_F(Viewer, TextIsReadOnlyAndUnwrapped)
{
    MakeSettingsKey();
    TForm1 f;
    const QString longLine = QString(400, QLatin1Char('x'));
    f.Memo1->setPlainText(QStringLiteral("first\n") + longLine + QStringLiteral("\nlast"));
    ShowActive(&f);
    f.Memo1->setFocus();
    QTest::keyClicks(f.Memo1, QStringLiteral("typed"));
    QTest::keyClick(f.Memo1, Qt::Key_Backspace);
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("first\n") + longLine + QStringLiteral("\nlast"));
    EXPECT_EQ(f.Memo1->document()->lineCount(), 3);  // the long line is not wrapped...
    EXPECT_GT(f.Memo1->horizontalScrollBar()->maximum(), 0);  // ...it is scrolled to
    EXPECT_TRUE(f.isVisible());  // Enter and keys in the text do not close it
}

TEST_F(Viewer, LayoutFollowsEverySize)
{
    MakeSettingsKey();
    TForm1 f;
    ExpectLayout(f, "created");
    ShowActive(&f);
    ExpectLayout(f, "first shown");
    const QSize sizes[] = {{489, 257}, {120, 80}, {300, 500}, {1000, 700}, {777, 123}};
    for (const QSize& s : sizes) {
        f.resize(s);
        QCoreApplication::processEvents();
        ASSERT_EQ(f.size(), s);
        ExpectLayout(f, qPrintable(QStringLiteral("%1x%2").arg(s.width()).arg(s.height())));
    }
    // Sized while hidden: laid out again when shown.
    f.hide();
    f.resize(640, 480);
    f.show();
    ExpectLayout(f, "resized hidden");
}

// Each way of closing stores the geometry, and the next start restores it.
TEST_F(Viewer, GeometryRoundTripAcrossStarts)
{
    struct Case {
        const char* how;
        QRect bounds;
        void (*close)(TForm1&);
    };
    const Case cases[] = {
        {"CLOSE button", {-8, -8, 600, 400}, [](TForm1& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }},
        {"Enter on CLOSE", {30, 40, 300, 200}, [](TForm1& f) { QTest::keyClick(f.Button1, Qt::Key_Return); }},
        {"close box", {-100, 5, 500, 350}, [](TForm1& f) { f.close(); }},
        {"Button1Click", {250, 60, 321, 123}, [](TForm1& f) { f.Button1Click(); }},
    };
    for (const Case& c : cases) {
        if ((c.bounds.left() < 0 || c.bounds.top() < 0) && !PlacesWindowsFreely()) {
            // The offscreen platform nudges a shown window back on screen;
            // this case runs in the test's run under Xvfb.
            std::printf("not here: %s at a negative place\n", c.how);
            continue;
        }
        tekvar::testing::StoreSandbox own;
        MakeSettingsKey();
        {
            TForm1 first;
            EXPECT_EQ(first.OuterBounds(), TForm1::kDesignedBounds) << c.how;
            ShowActive(&first);
            first.SetOuterBounds(c.bounds);
            QCoreApplication::processEvents();
            ASSERT_EQ(first.OuterBounds(), c.bounds) << c.how;
            c.close(first);
            QCoreApplication::processEvents();
            EXPECT_FALSE(first.isVisible()) << c.how;
        }
        const Stored s = ReadStored();
        EXPECT_EQ(s.left, c.bounds.left()) << c.how;
        EXPECT_EQ(s.top, c.bounds.top()) << c.how;
        EXPECT_EQ(s.width, c.bounds.width()) << c.how;
        EXPECT_EQ(s.height, c.bounds.height()) << c.how;

        TForm1 second;
        EXPECT_EQ(second.OuterBounds(), c.bounds) << c.how;
        ShowActive(&second);
        QCoreApplication::processEvents();
        EXPECT_EQ(second.OuterBounds(), c.bounds) << c.how << " once shown with its frame";
        ExpectLayout(second, c.how);
    }
    EXPECT_TRUE(watcher.seen().empty());
}

TEST_F(Viewer, EscapeLeavesItOpenAndStoresNothing)
{
    MakeSettingsKey();
    TForm1 f;
    ShowActive(&f);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    f.Memo1->setFocus();
    QTest::keyClick(f.Memo1, Qt::Key_Escape);
    QTest::keyClick(&f, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.isVisible());
    const Stored s = ReadStored();
    EXPECT_EQ(s.left, -1);
    EXPECT_EQ(s.width, -1);
}

TEST_F(Viewer, ShownModallyAgainWhereItWasLeft)
{
    MakeSettingsKey();
    TForm1 f;
    f.Memo1->setPlainText(QStringLiteral("record text"));
    std::vector<QRect> seenAt;
    watcher.setAnswer([&](QWidget* w) {
        ASSERT_EQ(w, &f);
        seenAt.push_back(f.OuterBounds());
        if (seenAt.size() == 1)
            f.SetOuterBounds(QRect(50, 60, 400, 250));
        f.Button1->click();
    });
    f.exec();
    f.exec();
    ASSERT_EQ(seenAt.size(), 2u);
    EXPECT_EQ(seenAt[0], TForm1::kDesignedBounds);
    EXPECT_EQ(seenAt[1], QRect(50, 60, 400, 250));
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("record text"));  // kept till the next LOG
}

// Stored values that no screen shows, or too small to use, give way to the
// designed bounds; a window only partly off the screen stays where it was,
// unless its title bar is out of reach (then it is moved into reach).
TEST_F(Viewer, UnusableStoredGeometryFallsBackToDesigned)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* what;
        QRect stored;
        bool used;
        QRect moved = QRect();  // where a used one goes, when not where stored
    };
    const Case cases[] = {
        {"partly beyond the left edge", {screen.left() - 300, 40, 492, 281}, true},
        {"partly beyond the bottom", {100, screen.bottom() - 30, 492, 281}, true},
        {"a sliver on screen at top left", {screen.left() - 491, screen.top() - 280, 492, 281}, true,
         {screen.left() + TForm1::kTitleGrip - 492, screen.top() - TForm1::kTitleBarHeight / 2, 492, 281}},
        {"negative left and top", {-8, -8, 500, 300}, true},
        {"smallest usable", {10, 10, TForm1::kMinimumWidth, TForm1::kMinimumHeight}, true},
        {"wholly left of the screen", {screen.left() - 5000, 40, 492, 281}, false},
        {"wholly right of the screen", {screen.right() + 1, 40, 492, 281}, false},
        {"wholly above the screen", {100, screen.top() - 281, 492, 281}, false},
        {"wholly below the screen", {100, screen.bottom() + 1, 492, 281}, false},
        {"far beyond the range", {2147483147, -2147483000, 492, 281}, false},
        {"too narrow", {100, 100, TForm1::kMinimumWidth - 1, 281}, false},
        {"too low", {100, 100, 492, TForm1::kMinimumHeight - 1}, false},
        {"zero size", {100, 100, 0, 0}, false},
        {"negative size", {100, 100, -492, -281}, false},
    };
    for (const Case& c : cases) {
        tekvar::testing::StoreSandbox own;
        StoreInteger("left", c.stored.left());
        StoreInteger("top", c.stored.top());
        StoreInteger("width", c.stored.width());
        StoreInteger("height", c.stored.height());
        TForm1 f;
        const QRect expected = !c.used ? TForm1::kDesignedBounds : c.moved.isNull() ? c.stored : c.moved;
        EXPECT_EQ(f.OuterBounds(), expected) << c.what;
    }
    EXPECT_TRUE(watcher.seen().empty());
}

// Stored values are logical pixels. Bounds larger than the screen's available
// area are shrunk to it; a title bar out of reach is moved into reach by the
// least way; anything else stays as stored.
TEST(ViewerFit, ToTheScreensAvailableArea)
{
    const QRect area(0, 0, 1280, 1024);
    const int grip = TForm1::kTitleGrip, middle = TForm1::kTitleBarHeight / 2;
    struct Case {
        const char* what;
        QRect outer;
        QRect fitted;
    };
    const Case cases[] = {
        {"within", {100, 100, 492, 281}, {100, 100, 492, 281}},
        {"as a maximised window leaves it", {-8, -8, 1296, 1040}, {-8, -8, 1280, 1024}},
        {"the whole area", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
        {"twice the area", {0, 0, 2560, 2048}, {0, 0, 1280, 1024}},
        {"wider only", {10, 20, 3000, 300}, {10, 20, 1280, 300}},
        {"title just reachable at the bottom", {10, 1023 - middle, 300, 200}, {10, 1023 - middle, 300, 200}},
        {"title below the bottom", {10, 1020, 300, 200}, {10, 1023 - middle, 300, 200}},
        {"title above the top", {10, -50, 300, 200}, {10, -middle, 300, 200}},
        {"only a sliver at the left", {-295, 100, 300, 200}, {grip - 300, 100, 300, 200}},
        {"title grip at the left", {grip - 300, 100, 300, 200}, {grip - 300, 100, 300, 200}},
        {"only a sliver at the right", {1275, 100, 300, 200}, {1280 - grip, 100, 300, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TForm1::FitToArea(c.outer, area), c.fitted) << c.what;
}

// A viewer stored larger than the screen opens within its available area,
// at any scale (the test runs again with QT_SCALE_FACTOR=2).
TEST_F(Viewer, StoredLargerThanTheScreenOpensWithinIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    StoreInteger("left", area.left());
    StoreInteger("top", area.top());
    StoreInteger("width", 1280);
    StoreInteger("height", 1024);
    TForm1 f;
    const QRect expected(area.left(), area.top(), std::min(1280, area.width()), std::min(1024, area.height()));
    EXPECT_EQ(f.OuterBounds(), expected) << "screen " << area.width() << "x" << area.height() << " at scale "
                                         << f.devicePixelRatioF();
    ShowActive(&f);
    EXPECT_TRUE(area.contains(f.frameGeometry())) << "CLOSE must be on the screen";
    EXPECT_TRUE(area.contains(f.Button1->mapToGlobal(f.Button1->rect().center())));
    EXPECT_TRUE(watcher.seen().empty());
}

TEST_F(Viewer, SomeValuesStoredTheRestAsDesigned)
{
    StoreInteger("top", 77);
    StoreInteger("height", 300);
    TForm1 f;
    EXPECT_EQ(f.OuterBounds(), QRect(167, 77, 492, 300));
    EXPECT_TRUE(watcher.seen().empty());
}

TEST_F(Viewer, NoKeyOpensAtDesignedBoundsSilently)
{
    TForm1 f;
    EXPECT_EQ(f.OuterBounds(), TForm1::kDesignedBounds);
    EXPECT_TRUE(watcher.seen().empty());
}

// A value of the wrong type ends the restore at that value: those before it
// stay applied, the window is made all the same and the error is reported.
TEST_F(Viewer, BadStoredTypeEndsTheRestoreThere)
{
    struct Case {
        const char* bad;
        QRect expected;
    };
    const Case cases[] = {
        {"left", {167, 154, 492, 281}},
        {"top", {10, 154, 492, 281}},
        {"width", {10, 20, 492, 281}},
        {"height", {10, 20, 500, 281}},
    };
    for (const Case& c : cases) {
        tekvar::testing::StoreSandbox own;
        StoreInteger("left", 10);
        StoreInteger("top", 20);
        StoreInteger("width", 500);
        StoreInteger("height", 300);
        StoreText(c.bad, "123");
        watcher.clear();
        TForm1 f;
        EXPECT_EQ(Form1, &f);
        EXPECT_EQ(f.OuterBounds(), c.expected) << c.bad;
        ASSERT_EQ(watcher.seen().size(), 1u) << c.bad;
        EXPECT_EQ(watcher.seen()[0].text,
                  QStringLiteral("Invalid data type for '%1'").arg(QLatin1String(c.bad)));
        EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
    }
}

// The key gone while the program runs: the write is reported, and the viewer
// closes all the same.
TEST_F(Viewer, FailedWriteIsReportedAndTheViewerCloses)
{
    TForm1 f;  // no key was made
    ShowActive(&f);
    f.Button1->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("Failed to set data for 'left'"));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);

    // And again on the next close: it never gets stuck open.
    watcher.clear();
    ShowActive(&f);
    f.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(watcher.seen().size(), 1u);
}

} // namespace

TEKVAR_QT_GTEST_MAIN()
