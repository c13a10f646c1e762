// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows registry behind TRegistry: one key under HKEY_CURRENT_USER,
// opened with full access and closed when the accessor goes or opens another.
//
// The registry is reached through its 8-bit calls, whose texts are in the
// system's code page; our texts are UTF-8, so every name, path and value is
// converted here, through UTF-16. A text the code page cannot hold is never
// stored mangled: writing it fails, and a name that cannot be held names no
// value that exists.
#include "settings/RegistryBackend.h"

#include "settings/DwordBytes.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace tekvar {

namespace {

std::wstring ToWide(const std::string& text, UINT codePage, DWORD flags)
{
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// UTF-8 to the code page. False when the text is not UTF-8 or holds a
// character the code page lacks.
bool ToAnsi(const std::string& utf8, std::string& ansi)
{
    ansi.clear();
    if (utf8.empty())
        return true;
    const std::wstring wide = ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty())
        return false;
    const int len = static_cast<int>(wide.size());
    // The "default character used" answer is refused for UTF-8 and UTF-7.
    const UINT acp = GetACP();
    const bool canAsk = acp != CP_UTF8 && acp != CP_UTF7;
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, canAsk ? WC_NO_BEST_FIT_CHARS : 0, wide.data(), len,
                                      nullptr, 0, nullptr, canAsk ? &lossy : nullptr);
    if (n <= 0 || lossy)
        return false;
    ansi.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, canAsk ? WC_NO_BEST_FIT_CHARS : 0, wide.data(), len, &ansi[0], n,
                        nullptr, canAsk ? &lossy : nullptr);
    return !lossy;
}

// The code page to UTF-8; every byte of a single-byte page has a meaning.
std::string FromAnsi(const std::string& ansi)
{
    const std::wstring wide = ToWide(ansi, CP_ACP, 0);
    if (wide.empty())
        return std::string();
    const int len = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

class Win32RegistryBackend : public RegistryBackend {
public:
    ~Win32RegistryBackend() override { closeKey(); }

    bool openKey(const std::string& key, bool canCreate) override
    {
        closeKey();
        // The path always counts from HKEY_CURRENT_USER; a leading backslash
        // says so, and the registry calls want it without.
        const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
        std::string ansiPath;
        if (!ToAnsi(path, ansiPath))
            return false;
        HKEY opened = nullptr;
        const LONG rc = canCreate
            ? RegCreateKeyExA(HKEY_CURRENT_USER, ansiPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &opened, nullptr)
            : RegOpenKeyExA(HKEY_CURRENT_USER, ansiPath.c_str(), 0, KEY_ALL_ACCESS, &opened);
        if (rc != ERROR_SUCCESS)
            return false;
        key_ = opened;
        return true;
    }

    void closeKey() override
    {
        if (key_) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }

    std::string readString(const std::string& name) override
    {
        std::string ansiName;
        if (!key_ || !ToAnsi(name, ansiName))
            return std::string();
        // The value may change between the size and the data: ask again then.
        for (int attempt = 0; attempt < 8; ++attempt) {
            DWORD type = 0;
            DWORD size = 0;
            if (RegQueryValueExA(key_, ansiName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS
                || size == 0)
                return std::string();
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw InvalidDataType(name);
            std::string data(size, '\0');
            const LONG rc = RegQueryValueExA(key_, ansiName.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(&data[0]), &size);
            if (rc == ERROR_MORE_DATA)
                continue;
            if (rc == ERROR_FILE_NOT_FOUND)
                return std::string();
            if (rc != ERROR_SUCCESS)
                throw FailedToGetData(name);
            if (type != REG_SZ && type != REG_EXPAND_SZ)
                throw InvalidDataType(name);
            // The text runs up to its first NUL (and never past the data).
            data.resize(strnlen(data.data(), size));
            return FromAnsi(data);
        }
        throw FailedToGetData(name);
    }

    void writeString(const std::string& name, const std::string& value) override
    {
        std::string ansiName;
        std::string ansiValue;
        if (!key_ || !ToAnsi(name, ansiName) || !ToAnsi(value, ansiValue))
            throw FailedToSetData(name);
        // The data holds the terminating NUL: its size is the length plus one.
        if (RegSetValueExA(key_, ansiName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(ansiValue.c_str()),
                           static_cast<DWORD>(ansiValue.size() + 1)) != ERROR_SUCCESS)
            throw FailedToSetData(name);
    }

    bool deleteValue(const std::string& name) override
    {
        std::string ansiName;
        if (!key_ || !ToAnsi(name, ansiName))
            return false;
        return RegDeleteValueA(key_, ansiName.c_str()) == ERROR_SUCCESS;
    }

    bool valueExists(const std::string& name) override
    {
        std::string ansiName;
        if (!key_ || !ToAnsi(name, ansiName))
            return false;
        return RegQueryValueExA(key_, ansiName.c_str(), nullptr, nullptr, nullptr, nullptr)
            == ERROR_SUCCESS;
    }

    int32_t readInteger(const std::string& name) override
    {
        std::string ansiName;
        if (!key_ || !ToAnsi(name, ansiName))
            throw FailedToGetData(name);
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExA(key_, ansiName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            throw FailedToGetData(name);
        if (type != REG_DWORD)
            throw InvalidDataType(name);
        char bytes[kDwordSize] = {};
        size = sizeof bytes;
        if (RegQueryValueExA(key_, ansiName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size)
                != ERROR_SUCCESS
            || size != sizeof bytes)
            throw FailedToGetData(name);
        if (type != REG_DWORD)
            throw InvalidDataType(name);
        return static_cast<int32_t>(DwordValue(std::string_view(bytes, sizeof bytes)));
    }

    void writeInteger(const std::string& name, int32_t value) override
    {
        std::string ansiName;
        if (!key_ || !ToAnsi(name, ansiName))
            throw FailedToSetData(name);
        const std::string bytes = DwordBytes(static_cast<uint32_t>(value));
        if (RegSetValueExA(key_, ansiName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size()))
            != ERROR_SUCCESS)
            throw FailedToSetData(name);
    }

private:
    HKEY key_ = nullptr;
};

} // namespace

std::unique_ptr<RegistryBackend> MakeRegistryBackend()
{
    return std::make_unique<Win32RegistryBackend>();
}

} // namespace tekvar
