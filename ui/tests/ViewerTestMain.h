// SPDX-License-Identifier: GPL-3.0-or-later
// What the viewer's and the About window's tests share: the application on the
// offscreen platform, and small helpers over windows and the store.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/HomeSandbox.h"
#include "settings/Registry.h"

// Readable rectangles and points in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << ',' << p.y();
}

namespace tekvar::testing {

// Shows `w` (not modally) and waits until it is exposed and active, so that
// keys and shortcuts reach it.
inline void ShowActive(QWidget* w)
{
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Whether a shown window goes wherever it is moved: the offscreen platform
// keeps a window's client area from negative coordinates, a real display does not.
inline bool PlacesWindowsFreely()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// The settings key, made as start-up makes it.
inline void MakeSettingsKey()
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
}

inline void StoreInteger(const char* name, int value)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteInteger(name, value);
}

inline void StoreText(const char* name, const std::string& value)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString(name, value);
}

} // namespace tekvar::testing

// The tests' main: a QApplication on the offscreen platform unless the caller
// chose one (xvfb-run, say), in a home of its own.
#define TEKVAR_QT_GTEST_MAIN()                                   \
    int main(int argc, char** argv)                              \
    {                                                            \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))      \
            qputenv("QT_QPA_PLATFORM", "offscreen");             \
        tekvar::testing::HomeSandbox home;                       \
        QApplication app(argc, argv);                            \
        ::testing::InitGoogleTest(&argc, argv);                  \
        return RUN_ALL_TESTS();                                  \
    }
