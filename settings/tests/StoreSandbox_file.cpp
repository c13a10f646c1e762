// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/tests/StoreSandbox.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace tekvar::testing {

// Points the store at a fresh temporary folder through XDG_CONFIG_HOME for the sandbox's lifetime,
// then restores the variable and deletes the folder.
const char kTestKeyRoot[] = "\\Software\\Quorvane\\TekvarTest";

StoreSandbox::StoreSandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tekvar-store-XXXXXX";
    // mkdtemp fills in the six X's within pattern itself, so folder_ may take the name only after
    // this call has succeeded.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary settings folder");
    folder_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
        hadSaved_ = true;
        saved_ = old;
    }
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

StoreSandbox::~StoreSandbox()
{
    if (hadSaved_)
        ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

} // namespace tekvar::testing
