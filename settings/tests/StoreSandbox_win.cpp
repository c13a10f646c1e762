#include "StoreSandbox.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace tekvar::testing {

const char kTestKeyRoot[] = "\\Software\\Quorvane\\TekvarTest";

namespace {

// Only the running test's own key (named as the tests name it), so that
// tests running at the same time keep theirs.
void RemoveTestKeys()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return;
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    // kTestKeyRoot without its leading backslash.
    const std::string key = std::string(kTestKeyRoot + 1) + "\\" + name;
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

} // namespace

StoreSandbox::StoreSandbox()
{
    RemoveTestKeys();
}

StoreSandbox::~StoreSandbox()
{
    RemoveTestKeys();
}

} // namespace tekvar::testing
