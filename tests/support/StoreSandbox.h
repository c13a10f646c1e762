// SPDX-License-Identifier: GPL-3.0-or-later
// A store of the test's own: on the file store a fresh settings folder (a
// temporary XDG_CONFIG_HOME) for the sandbox's lifetime; on the Windows
// registry HKEY_CURRENT_USER mapped onto a fresh key under kTestKeyRoot,
// removed with everything in it at the end.
#pragma once

#include "settings/Registry.h"

#include <cctype>
#include <memory>
#include <string>

namespace tekvar::test {
class TempFolder;
}

namespace tekvar::testing {

// Tests put their values under keys below this one, never in the program's.
extern const char kTestKeyRoot[];  // "\\Software\\Quorvane\\TekvarTest"

class StoreSandbox {
public:
    StoreSandbox();
    ~StoreSandbox();
    StoreSandbox(const StoreSandbox&) = delete;
    StoreSandbox& operator=(const StoreSandbox&) = delete;

    // The sandbox's settings folder (file store only; empty elsewhere).
    const std::string& folder() const { return folder_; }

private:
    std::unique_ptr<test::TempFolder> dir_;  // file store only
    std::string folder_;
    std::string saved_;
    bool hadSaved_ = false;
};

// The message of the ERegistryException that `f` raises ("" for none).
template <class F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return std::string();
}

// A parameterised case's description as a test name: letters and digits,
// everything else '_'.
inline std::string CaseName(std::string what)
{
    for (char& c : what)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return what;
}

} // namespace tekvar::testing
