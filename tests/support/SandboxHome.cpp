// SPDX-License-Identifier: GPL-3.0-or-later
// For a program of plain tests (GTest::gtest_main): HOME and XDG_CONFIG_HOME
// point into a home of its own (HomeSandbox.h) from before the first test to
// after the last, so nothing a test runs can reach the real home.
#include "tests/support/HomeSandbox.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SandboxHome : public ::testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<tekvar::testing::HomeSandbox>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<tekvar::testing::HomeSandbox> home_;
};

const ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new SandboxHome);

} // namespace
