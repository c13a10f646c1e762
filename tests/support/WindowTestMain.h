// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a window test program's main, once it has chosen its platform
// and locale: a home of its own (HomeSandbox.h), the application object as
// the program makes it, then the tests.
#pragma once

#include "qtplatform/Application.h"
#include "tests/support/HomeSandbox.h"

#include <gtest/gtest.h>

namespace tekvar::testing {

inline int RunWindowTests(int argc, char** argv)
{
    HomeSandbox home;
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace tekvar::testing
