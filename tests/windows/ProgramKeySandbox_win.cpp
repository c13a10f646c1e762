// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every window test of the Windows build: the windows read and
// write the program's own key, HKEY_CURRENT_USER\Software\Quorvane\Tekvar,
// through the real registry calls. So that no test ever touches the user's
// real key, and tests running at the same time keep apart, each test runs
// inside a StoreSandbox of its own (HKEY_CURRENT_USER mapped onto a key of
// the test's own), whatever fixture and main the test program has.
#include "tests/support/StoreSandbox.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProgramKeySandbox : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        sandbox_ = std::make_unique<tekvar::testing::StoreSandbox>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { sandbox_.reset(); }

private:
    std::unique_ptr<tekvar::testing::StoreSandbox> sandbox_;
};

// Before main, so that it holds for every test whatever main the program has.
const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramKeySandbox);
    return true;
}();

} // namespace
