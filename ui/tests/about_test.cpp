// SPDX-License-Identifier: GPL-3.0-or-later
// The About window TForm2: its make-up, what closes it and what does not, and
// that it is one window shown again where it was.
#include "ui/Tekvar_ps3.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>

#include "tests/support/ModalWatcher.h"
#include "ui/Pictures.h"
#include "tests/support/StandInCheck.h"
#include "ui/tests/ViewerTestMain.h"

using tekvar::testing::ModalWatcher;
using tekvar::testing::ShowActive;

namespace {

TEST(About, MadeAsDesigned)
{
    QWidget owner;  // the main window's place must not matter
    owner.move(500, 300);
    owner.resize(200, 100);
    owner.show();
    TForm2 f(&owner);
    EXPECT_EQ(Form2, &f);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(f.windowType(), Qt::Tool);
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(f.minimumSize(), QSize(373, 91));
    EXPECT_EQ(f.maximumSize(), QSize(373, 91));

    ShowActive(&f);
    EXPECT_EQ(f.size(), QSize(373, 91));
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(222, 202));

    EXPECT_EQ(f.Image1->geometry(), QRect(24, 27, 33, 33));
    EXPECT_EQ(f.Label1->pos(), QPoint(112, 16));
    EXPECT_EQ(f.Label2->pos(), QPoint(112, 41));
    EXPECT_EQ(f.Label3->pos(), QPoint(112, 62));
    EXPECT_EQ(f.Button1->geometry(), QRect(261, 55, 97, 25));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("&Close"));

    EXPECT_TRUE(f.Label1->font().bold());
    EXPECT_FALSE(f.Label2->font().bold());
    EXPECT_TRUE(tekvar::testing::DrawnInStandIn(f.font(), "MS Sans Serif"));
    EXPECT_TRUE(tekvar::testing::DrawnInStandIn(f.Label1->font(), "MS Sans Serif"));
    EXPECT_TRUE(f.Label1->text().startsWith(QStringLiteral("Tekvar")));
    EXPECT_TRUE(f.Label1->text().endsWith(QStringLiteral("the Tekvar authors")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^E-Mail: [a-z.]+@example\\.org$"))
                    .match(f.Label2->text()).hasMatch())
        << f.Label2->text().toStdString();
    // FidoNet zone 0 is never given out.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Fido: 0:\\d+/\\d+$"))
                    .match(f.Label3->text()).hasMatch())
        << f.Label3->text().toStdString();

    // The texts fit the window and stay clear of the button.
    for (QLabel* l : {f.Label1, f.Label2, f.Label3}) {
        EXPECT_LE(l->geometry().right(), 372) << l->objectName().toStdString();
        EXPECT_FALSE(l->geometry().intersects(f.Button1->geometry())) << l->objectName().toStdString();
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
    }

    // CLOSE is the only control that takes the focus.
    for (QWidget* w : f.findChildren<QWidget*>()) {
        if (w != f.Button1) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), f.Button1);
}

// The logo unscaled from its top-left corner, cut at the 33 x 33 box.
TEST(About, LogoShownUnscaledAndClipped)
{
    TForm2 f;
    ShowActive(&f);
    const QImage shown = f.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(33, 33));
    const QImage logo = tekvar::LogoImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, logo.copy(0, 0, 33, 33));
}

TEST(About, WhatClosesItAndWhatDoesNot)
{
    struct Case {
        const char* what;
        std::function<void(TForm2&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"Escape", [](TForm2& f) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); (void)f; }, false},
        {"Escape to the window", [](TForm2& f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"a letter", [](TForm2& f) { QTest::keyClick(&f, Qt::Key_X); }, false},
        {"Enter", [](TForm2&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
        {"keypad Enter", [](TForm2&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"access key Alt+C", [](TForm2& f) { QTest::keyClick(&f, Qt::Key_C, Qt::AltModifier); }, true},
        {"click on Close", [](TForm2& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); }, true},
        {"close box", [](TForm2& f) { f.close(); }, true},
    };
    for (const Case& c : cases) {
        TForm2 f;
        ShowActive(&f);
        c.act(f);
        if (c.closes) {
            // An access key clicks the button a moment later, as a click shows.
            EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.isVisible(); })) << c.what;
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(f.isVisible()) << c.what;
        }
    }
}

// One window for the whole run: the second showing is the same window, where
// the first one was left.
TEST(About, ShownTwiceIsTheSameWindow)
{
    TForm2 f;
    std::vector<QWidget*> shown;
    std::vector<QPoint> shownAt;
    ModalWatcher watcher([&](QWidget* w) {
        shown.push_back(w);
        shownAt.push_back(w->frameGeometry().topLeft());
        if (shown.size() == 1)
            w->move(300, 250);  // the user moves it
        if (auto* about = qobject_cast<TForm2*>(w))
            about->Button1->click();
        else
            w->close();
    });
    Form2->exec();
    Form2->exec();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], &f);
    EXPECT_EQ(shown[1], &f);
    EXPECT_EQ(Form2, &f);
    EXPECT_EQ(shownAt[0], QPoint(222, 202));
    EXPECT_EQ(shownAt[1], QPoint(300, 250));
    EXPECT_FALSE(f.isVisible());
}

} // namespace

TEKVAR_QT_GTEST_MAIN()
