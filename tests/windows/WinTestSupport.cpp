// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/windows/WinTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tekvar::wintest {

// Text crosses between UTF-8 and UTF-16 here, and the running test's name yields both its registry
// key and its temporary folder. The folder is handled through the wide calls but kept as UTF-8, so
// its constructor and destructor both go through the two conversions.
std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call only measures; with an explicit length no terminator is counted, so n fits
    // the string exactly.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], n);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

namespace {

// Suite and test names, with the '/' of parameterised tests made harmless.
std::string TestName(char separator)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Needs a running test, as info is null outside one.
    std::string name = std::string(info->test_suite_name()) + separator + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

} // namespace

std::string TestKeyPath()
{
    // The code page too: the same test runs once per code page, maybe at once.
    return "Software\\Quorvane\\TekvarWindowsTest\\" + TestName('\\') + "-cp" + std::to_string(GetACP());
}

void DeleteKeyTree(const std::string& path)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    // Takes the key itself if it is still there; both results are ignored, so a missing key is no
    // error.
    RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
}

int OpenKeyCount()
{
    int count = 0;
    // Handle values are multiples of 4, so this tries 4, 8 and so on up to 0x3FFC, 4,095 values.
    for (uintptr_t value = 4; value < 0x4000; value += 4) {
        DWORD subkeys = 0;
        if (RegQueryInfoKeyA(reinterpret_cast<HKEY>(value), nullptr, nullptr, nullptr, &subkeys, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
            == ERROR_SUCCESS)
            ++count;
    }
    return count;
}

TempFolder::TempFolder()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    // GetTempPathW ends its path with a backslash, dropped here because the next line adds one.
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    std::wstring folder = base + L"\\tekvar-" + std::to_wstring(GetCurrentProcessId()) + L"-"
        + Wide(TestName('.'));
    CreateDirectoryW(folder.c_str(), nullptr);
    path_ = Utf8(folder);
}

TempFolder::~TempFolder()
{
    const std::wstring folder = Wide(path_);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        // The search handle is closed first, as an open one would keep the folder from going away.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace tekvar::wintest
