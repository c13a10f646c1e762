// SPDX-License-Identifier: GPL-3.0-or-later
// TRegistry on the Windows registry itself: what is stored (types, data
// sizes, raw bytes), how values written by others are read, the missing and
// the unopenable key, and that no key handle outlives an operation.
#include "settings/Registry.h"
#include "tests/windows/WinTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace tekvar;
using namespace tekvar::wintest;

namespace {

class RegistryWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = TestKeyPath();
        DeleteKeyTree(path_);
    }
    void TearDown() override { DeleteKeyTree(path_); }

    // The key as callers name it, counted from the root.
    std::string key() const { return "\\" + path_; }

    // A value as the registry holds it, read with the raw 8-bit call.
    struct Raw {
        LONG rc = ERROR_FILE_NOT_FOUND;
        DWORD type = REG_NONE;
        std::vector<unsigned char> data;
    };
    Raw raw(const std::string& name) const
    {
        Raw r;
        HKEY h = nullptr;
        r.rc = RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &h);
        if (r.rc != ERROR_SUCCESS)
            return r;
        DWORD size = 0;
        r.rc = RegQueryValueExA(h, name.c_str(), nullptr, &r.type, nullptr, &size);
        if (r.rc == ERROR_SUCCESS) {
            r.data.resize(size);
            r.rc = RegQueryValueExA(h, name.c_str(), nullptr, &r.type, r.data.data(), &size);
            r.data.resize(size);
        }
        RegCloseKey(h);
        return r;
    }

    // Stores a value the way another program might, bypassing TRegistry.
    void put(const std::string& name, DWORD type, const std::vector<unsigned char>& data) const
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(h, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                 DWORD(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }

    bool keyExists() const
    {
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }

    std::string path_;
};

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The message of the ERegistryException that `op` raises ("" if none).
std::string RegistryError(const std::function<void()>& op)
{
    try {
        op();
    } catch (const ERegistryException& e) {
        return e.what();
    }
    return std::string();
}

TEST_F(RegistryWin, TextIsStoredAsRegSzWithItsTerminatingNul)
{
    const std::vector<std::string> texts = {"", "x", "C:\\Logs\\radius.log",
                                            std::string(5000, 'L')};
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    for (const std::string& text : texts) {
        SCOPED_TRACE("length " + std::to_string(text.size()));
        reg.WriteString("Log0", text);
        const Raw r = raw("Log0");
        ASSERT_EQ(r.rc, ERROR_SUCCESS);
        EXPECT_EQ(r.type, DWORD(REG_SZ));
        ASSERT_EQ(r.data.size(), text.size() + 1);
        EXPECT_EQ(r.data.back(), 0);
        EXPECT_EQ(std::string(r.data.begin(), r.data.end() - 1), text);
        EXPECT_EQ(reg.ReadString("Log0"), text);
    }
}

TEST_F(RegistryWin, IntegerIsFourLittleEndianBytesOfTwosComplement)
{
    struct Case {
        int32_t value;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {-8, {0xF8, 0xFF, 0xFF, 0xFF}},
        {0, {0x00, 0x00, 0x00, 0x00}},
        {1024, {0x00, 0x04, 0x00, 0x00}},
        {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
        {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        reg.WriteInteger("left", c.value);
        const Raw r = raw("left");
        ASSERT_EQ(r.rc, ERROR_SUCCESS);
        EXPECT_EQ(r.type, DWORD(REG_DWORD));
        EXPECT_EQ(r.data, c.bytes);
        EXPECT_EQ(reg.ReadInteger("left"), c.value);
        // Stored by someone else, the same bytes read as the same number.
        put("top", REG_DWORD, c.bytes);
        EXPECT_EQ(reg.ReadInteger("top"), c.value);
    }
}

TEST_F(RegistryWin, TextDataIsReadUpToItsFirstNul)
{
    struct Case {
        const char* what;
        DWORD type;
        std::string data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no data", REG_SZ, std::string(), ""},
        {"only a NUL", REG_SZ, std::string(1, '\0'), ""},
        {"NUL inside", REG_SZ, std::string("ab\0cd\0", 6), "ab"},
        {"no terminating NUL", REG_SZ, "abc", "abc"},
        {"expandable, taken as stored", REG_EXPAND_SZ, std::string("%SystemRoot%\\radius.log\0", 24),
         "%SystemRoot%\\radius.log"},
        {"expandable, unknown reference", REG_EXPAND_SZ, std::string("%TEKVAR_NOT_SET%\0", 17),
         "%TEKVAR_NOT_SET%"},
        {"another type without data", REG_BINARY, std::string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("Log0", c.type, Bytes(c.data));
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), false));
        EXPECT_EQ(reg.ReadString("Log0"), c.text);
        EXPECT_TRUE(reg.ValueExists("Log0"));
    }
}

TEST_F(RegistryWin, ValueOfAnotherTypeIsAnInvalidDataType)
{
    struct Case {
        const char* what;
        DWORD type;
        std::vector<unsigned char> data;
        bool isText;  // whether ReadString takes it
        bool isInteger;  // whether ReadInteger takes it
    };
    const std::vector<Case> cases = {
        {"REG_SZ", REG_SZ, Bytes(std::string("12\0", 3)), true, false},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, Bytes(std::string("12\0", 3)), true, false},
        {"REG_DWORD", REG_DWORD, {12, 0, 0, 0}, false, true},
        {"REG_BINARY", REG_BINARY, {12, 0, 0, 0}, false, false},
        {"REG_QWORD", REG_QWORD, {12, 0, 0, 0, 0, 0, 0, 0}, false, false},
        {"REG_MULTI_SZ", REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5)), false, false},
        {"REG_NONE", REG_NONE, {1}, false, false},
    };
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("Log1", c.type, c.data);
        const std::string textError = RegistryError([&] { reg.ReadString("Log1"); });
        EXPECT_EQ(textError, c.isText ? "" : "Invalid data type for 'Log1'");
        const std::string intError = RegistryError([&] { reg.ReadInteger("Log1"); });
        EXPECT_EQ(intError, c.isInteger ? "" : "Invalid data type for 'Log1'");
        // The value is left as it was.
        const Raw r = raw("Log1");
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, c.data);
    }
}

TEST_F(RegistryWin, DwordOfAnotherSizeCannotBeRead)
{
    for (const std::vector<unsigned char>& data :
         {std::vector<unsigned char>{}, std::vector<unsigned char>{0xF8, 0xFF},
          std::vector<unsigned char>{1, 0, 0, 0, 0}}) {
        SCOPED_TRACE(data.size());
        put("width", REG_DWORD, data);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), false));
        EXPECT_EQ(RegistryError([&] { reg.ReadInteger("width"); }), "Failed to get data for 'width'");
    }
}

TEST_F(RegistryWin, MissingValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    EXPECT_EQ(reg.ReadString("Log0"), "");
    EXPECT_FALSE(reg.ValueExists("Log0"));
    EXPECT_FALSE(reg.DeleteValue("Log0"));
    EXPECT_EQ(RegistryError([&] { reg.ReadInteger("top"); }), "Failed to get data for 'top'");

    reg.WriteString("Log0", "a.log");
    EXPECT_TRUE(reg.ValueExists("Log0"));
    EXPECT_TRUE(reg.DeleteValue("Log0"));
    EXPECT_EQ(raw("Log0").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(reg.DeleteValue("Log0"));
}

TEST_F(RegistryWin, LeadingBackslashCountsFromTheRootAndParentsAreMade)
{
    const std::string deep = path_ + "\\a\\b";
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\" + deep, true));
        reg.WriteString("Log0", "deep.log");
        // Opening another key from the root, whatever key is open now.
        ASSERT_TRUE(reg.OpenKey(key(), false));
        reg.WriteInteger("left", 5);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(deep, false));
    EXPECT_EQ(reg.ReadString("Log0"), "deep.log");
    EXPECT_FALSE(reg.ValueExists("left"));
    ASSERT_TRUE(reg.OpenKey(path_, false));
    EXPECT_EQ(reg.ReadInteger("left"), 5);
    EXPECT_EQ(raw("left").data, (std::vector<unsigned char>{5, 0, 0, 0}));
}

// Every operation on an accessor whose key could not be opened.
void ExpectNoKeyBehaviour(TRegistry& reg)
{
    EXPECT_EQ(reg.ReadString("Log0"), "");
    EXPECT_FALSE(reg.ValueExists("Log0"));
    EXPECT_FALSE(reg.DeleteValue("Log0"));
    EXPECT_EQ(RegistryError([&] { reg.WriteString("Log0", "a.log"); }), "Failed to set data for 'Log0'");
    EXPECT_EQ(RegistryError([&] { reg.WriteInteger("left", -8); }), "Failed to set data for 'left'");
    EXPECT_EQ(RegistryError([&] { reg.ReadInteger("left"); }), "Failed to get data for 'left'");
}

TEST_F(RegistryWin, MissingKeyIsNotMadeWithoutCreation)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(key(), false));
    ExpectNoKeyBehaviour(reg);
    EXPECT_FALSE(keyExists());
}

TEST_F(RegistryWin, KeyThatCannotBeOpened)
{
    // A key name part longer than the registry allows is refused, with or
    // without creation, and nothing is made.
    const std::string tooLong = key() + "\\" + std::string(300, 'k');
    for (bool canCreate : {false, true}) {
        SCOPED_TRACE(canCreate);
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(tooLong, canCreate));
        ExpectNoKeyBehaviour(reg);
    }
    EXPECT_FALSE(keyExists());
}

// An accessor that had its key and lost it: closed, a failed open of another
// key, or the key removed by someone else while it was open.
TEST_F(RegistryWin, KeyLostAfterUseBehavesLikeNoKey)
{
    struct Case {
        const char* what;
        std::function<void(TRegistry&)> lose;
        bool valuesStay;
    };
    const std::vector<Case> cases = {
        {"closed", [](TRegistry& reg) { reg.CloseKey(); }, true},
        {"failed open", [this](TRegistry& reg) { EXPECT_FALSE(reg.OpenKey(key() + "\\missing", false)); },
         true},
        {"removed", [this](TRegistry&) { DeleteKeyTree(path_); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        reg.WriteString("Log0", "a.log");
        reg.WriteInteger("left", 3);
        c.lose(reg);
        ExpectNoKeyBehaviour(reg);
        // The values stay as they were, and a removed key stays removed.
        EXPECT_EQ(keyExists(), c.valuesStay);
        if (c.valuesStay) {
            EXPECT_EQ(raw("Log0").data, Bytes(std::string("a.log\0", 6)));
            EXPECT_EQ(raw("left").data, (std::vector<unsigned char>{3, 0, 0, 0}));
        }
    }
}

TEST_F(RegistryWin, NoKeyHandleOutlivesAnOperation)
{
    put("Log0", REG_SZ, Bytes(std::string("a.log\0", 6)));
    put("Log1", REG_DWORD, {1, 0, 0, 0});
    const int before = OpenKeyCount();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), false));
        // The count sees the open key, so it can tell a key left open.
        EXPECT_EQ(OpenKeyCount(), before + 1);
        // Opening another key closes the first.
        ASSERT_TRUE(reg.OpenKey(key() + "\\sub", true));
        EXPECT_EQ(OpenKeyCount(), before + 1);
        EXPECT_FALSE(reg.OpenKey(key() + "\\missing", false));
        EXPECT_EQ(OpenKeyCount(), before);
        EXPECT_FALSE(reg.OpenKey(key() + "\\" + std::string(300, 'k'), true));
        EXPECT_EQ(OpenKeyCount(), before);
    }
    EXPECT_EQ(OpenKeyCount(), before);

    // An operation that ends with a registry error: the accessor goes with
    // the unwinding and takes its key along.
    const std::vector<std::function<void(TRegistry&)>> failing = {
        [](TRegistry& reg) { reg.ReadString("Log1"); },
        [](TRegistry& reg) { reg.ReadInteger("Log0"); },
        [](TRegistry& reg) { reg.ReadInteger("Log9"); },
        [](TRegistry& reg) { reg.WriteString("Log\xff", "x"); },
    };
    for (size_t i = 0; i < failing.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(
            {
                TRegistry reg;
                ASSERT_TRUE(reg.OpenKey(key(), false));
                failing[i](reg);
            },
            ERegistryException);
        EXPECT_EQ(OpenKeyCount(), before);
    }
}

// Texts in the system's code page: the 8-bit calls see the code page's
// bytes, the registry itself holds the characters, and TRegistry gives back
// the UTF-8 it was given.
TEST_F(RegistryWin, NonAsciiPathComesBackTheSame)
{
    struct CodePage {
        UINT acp;
        std::string path;  // UTF-8
        std::vector<unsigned char> bytes;  // the path in that code page
        std::string foreign;  // a text the code page cannot hold
    };
    const std::vector<CodePage> pages = {
        {1252, "C:\\Journaux\\\xC3\xA9t\xC3\xA9\\radius.log",
         Bytes("C:\\Journaux\\\xE9t\xE9\\radius.log"), "C:\\\xD0\x9B\xD0\xBE\xD0\xB3.log"},
        {1251, "C:\\\xD0\x9B\xD0\xBE\xD0\xB3\xD0\xB8\\radius.log",
         Bytes("C:\\\xCB\xEE\xE3\xE8\\radius.log"), "C:\\\xC3\xA9t\xC3\xA9.log"},
        {932, "D:\\\xE3\x83\xAD\xE3\x82\xB0\\radius.log", Bytes("D:\\\x83\x8D\x83\x4F\\radius.log"),
         "C:\\\xC3\xA9t\xC3\xA9.log"},
    };
    const UINT acp = GetACP();
    const CodePage* page = nullptr;
    for (const CodePage& p : pages)
        if (p.acp == acp)
            page = &p;
    if (!page)
        GTEST_SKIP() << "no sample for code page " << acp;

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    reg.WriteString("Log0", page->path);
    EXPECT_EQ(reg.ReadString("Log0"), page->path);

    std::vector<unsigned char> stored = page->bytes;
    stored.push_back(0);
    EXPECT_EQ(raw("Log0").data, stored);

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path_).c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    wchar_t wide[256] = {};
    DWORD size = sizeof wide;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(h, L"Log0", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(Utf8(wide), page->path);

    // Stored the other way round: characters in, the same UTF-8 out.
    const std::string name = "Log1";
    put(name, REG_SZ, stored);
    EXPECT_EQ(reg.ReadString(name), page->path);

    // Never stored mangled: a text the code page lacks is a failed write.
    EXPECT_EQ(RegistryError([&] { reg.WriteString("Log2", page->foreign); }),
              "Failed to set data for 'Log2'");
    EXPECT_FALSE(reg.ValueExists("Log2"));

    // A key path with the code page's characters.
    TRegistry sub;
    ASSERT_TRUE(sub.OpenKey(key() + "\\" + page->path.substr(3), true));
    sub.WriteInteger("left", -8);
    ASSERT_TRUE(sub.OpenKey(key() + "\\" + page->path.substr(3), false));
    EXPECT_EQ(sub.ReadInteger("left"), -8);
}

} // namespace
