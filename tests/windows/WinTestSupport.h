// SPDX-License-Identifier: GPL-3.0-or-later
// What the Windows-only tests share: text conversions, a registry key and a
// temporary folder of each test's own, so the tests can run in parallel.
#pragma once

#include <windows.h>

#include <string>

namespace tekvar::wintest {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The running test's own key under HKEY_CURRENT_USER, without a leading
// backslash: Software\Quorvane\TekvarWindowsTest\<suite>\<test>-cp<code page>.
std::string TestKeyPath();
// Removes the key with everything under it; quiet when it is not there.
void DeleteKeyTree(const std::string& path);

// The registry key handles this process holds now, found by asking every
// small handle value whether it is a key (handle values are allocated low).
int OpenKeyCount();

// An empty folder of the running test's own, removed with its files at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder's path in UTF-8, and a file name within it.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

} // namespace tekvar::wintest
