// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/StoreSandbox.h"

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tekvar::testing {

const char kTestKeyRoot[] = "\\Software\\Quorvane\\TekvarTest";

namespace {

// The running test's name as a key name ("-" outside a test).
std::string TestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return "-";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    return name;
}

// Only the running test's own key (named as the tests name it), so that
// tests running at the same time keep theirs.
void RemoveTestKeys()
{
    // kTestKeyRoot without its leading backslash.
    const std::string key = std::string(kTestKeyRoot + 1) + "\\" + TestName();
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

// The keys HKEY_CURRENT_USER is mapped onto, innermost last; a sandbox made
// inside another one lies within the outer one's key.
struct Mapping {
    HKEY key;
    std::string path;  // under the HKEY_CURRENT_USER of the sandbox outside it
};
std::vector<Mapping>& Mappings()
{
    static std::vector<Mapping> mappings;
    return mappings;
}

} // namespace

// HKEY_CURRENT_USER is mapped onto a fresh key of the sandbox's own for its
// lifetime (RegOverridePredefKey), so that what the program keeps in its own
// key (kSettingsKey) goes there and never into the user's:
//   HKEY_CURRENT_USER\Software\Quorvane\TekvarTest\<suite>.<test>-<process>-<depth>
StoreSandbox::StoreSandbox()
{
    auto& mappings = Mappings();
    const std::string path = std::string(kTestKeyRoot + 1) + "\\" + TestName() + "-"
        + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(mappings.size());
    RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr)
            != ERROR_SUCCESS
        || RegOverridePredefKey(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) {
        // Going on would put the test's values into the user's own key.
        std::fprintf(stderr, "cannot map HKEY_CURRENT_USER onto %s\n", path.c_str());
        std::fflush(stderr);
        std::_Exit(2);
    }
    mappings.push_back({key, path});
    RemoveTestKeys();
}

StoreSandbox::~StoreSandbox()
{
    RemoveTestKeys();
    auto& mappings = Mappings();
    const Mapping own = mappings.back();
    mappings.pop_back();
    RegOverridePredefKey(HKEY_CURRENT_USER, mappings.empty() ? nullptr : mappings.back().key);
    RegCloseKey(own.key);
    RegDeleteTreeA(HKEY_CURRENT_USER, own.path.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, own.path.c_str());
}

} // namespace tekvar::testing
