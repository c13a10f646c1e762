// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/StoreSandbox.h"

#include "tests/support/TempFolder.h"

#include <cstdlib>

namespace tekvar::testing {

// Points XDG_CONFIG_HOME at a temporary folder while a sandbox lives, then puts the earlier state
// back.
const char kTestKeyRoot[] = "\\Software\\Quorvane\\TekvarTest";

StoreSandbox::StoreSandbox()
    : dir_(std::make_unique<test::TempFolder>())
    , folder_(dir_->path())
{
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        hadSaved_ = true;
        // Copied, because setenv may invalidate the pointer from getenv.
        saved_ = old;
    }
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

StoreSandbox::~StoreSandbox()
{
    // A variable that was unset is removed, not left empty.
    if (hadSaved_)
        ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace tekvar::testing
