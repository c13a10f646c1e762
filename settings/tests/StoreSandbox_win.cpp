#include "StoreSandbox.h"

#include <windows.h>

namespace tekvar::testing {

const char kTestKeyRoot[] = "\\Software\\Quorvane\\TekvarTest";

namespace {

void RemoveTestKeys()
{
    // kTestKeyRoot without its leading backslash.
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKeyRoot + 1);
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
