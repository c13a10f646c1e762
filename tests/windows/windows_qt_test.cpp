// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on Windows itself, where the platform is the real one: the
// user's regional settings and the announcement of their change, the
// program's own Windows-1251 texts in whatever code page the system has, the
// store's values as the registry holds them after the real dialogs wrote
// them, and a load while the log's writer holds it open and appends.
//
// Each test runs on a registry key of its own (ProgramKeySandbox_win.cpp).
// The regional settings belong to the whole Wine prefix, so the tests that
// change them run alone (RUN_SERIAL) and put them back.
#include "qtplatform/Application.h"
#include "settings/LogFileList.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ModalWatcher.h"
#include "tests/support/WindowTestMain.h"
#include "ui/RegionalSettings.h"
#include "settings/Registry.h"
#include "ui/Tekvar_ps.h"
#include "ui/Tekvar_ps2.h"
#include "settings/Tekvar_psSetup.h"
#include "tests/windows/WinTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tekvar;
using namespace tekvar::testing;
using tekvar::wintest::Wide;

namespace {

// The settings the program reads, put back as they were when it goes.
class RegionalSettingsGuard {
public:
    explicit RegionalSettingsGuard(std::map<LCTYPE, std::wstring> values)
    {
        for (const auto& [type, value] : values) {
            wchar_t old[128] = {};
            GetLocaleInfoW(LOCALE_USER_DEFAULT, type, old, 128);
            saved_[type] = old;
        }
        for (const auto& [type, value] : values)
            EXPECT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str())) << type;
    }
    ~RegionalSettingsGuard()
    {
        for (const auto& [type, value] : saved_)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str());
    }

private:
    std::map<LCTYPE, std::wstring> saved_;
};

// What Windows sends every top-level window when the user has changed the
// regional settings. The offscreen platform has no native windows, so it
// goes to the one native window the thread's event loop keeps (a message
// sent, as Windows sends it: a posted one may not carry a pointer).
void AnnounceSettingChange(const wchar_t* what)
{
    HWND target = nullptr;
    for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
         w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
        wchar_t name[128] = {};
        GetClassNameW(w, name, 128);
        if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()
            && std::wstring(name).rfind(L"QEventDispatcherWin32_Internal_Widget", 0) == 0)
            target = w;
    }
    ASSERT_NE(target, nullptr) << "the event loop's own window";
    SendMessageW(target, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(what));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct TimeFormatCase {
    std::string name;
    std::map<LCTYPE, std::wstring> values;
    std::string separator;
    bool twelveHours;
    bool leadingZero;
    bool designatorFirst;
    std::string am;
    std::string decimal;
};

class WindowsRegionalSettings : public ::testing::TestWithParam<TimeFormatCase> {};

TEST_P(WindowsRegionalSettings, AreTheUsersOwnAsGetLocaleInfoAnswers)
{
    const TimeFormatCase& c = GetParam();
    RegionalSettingsGuard guard(c.values);
    const TimeSettings s = SystemTimeSettings();
    EXPECT_EQ(s.timeSeparator, c.separator);
    EXPECT_EQ(s.twelveHourClock, c.twelveHours);
    EXPECT_EQ(s.leadingZeroHours, c.leadingZero);
    EXPECT_EQ(s.designatorFirst, c.designatorFirst);
    EXPECT_EQ(s.amDesignator, c.am);
    EXPECT_EQ(s.decimalSeparator, c.decimal);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WindowsRegionalSettings,
    ::testing::Values(
        TimeFormatCase{"colon_24h_zero",
                       {{LOCALE_STIMEFORMAT, L"HH:mm:ss"}, {LOCALE_S1159, L"AM"}, {LOCALE_SDECIMAL, L"."}},
                       ":", false, true, false, "AM", "."},
        TimeFormatCase{"dot_12h_designator_first",
                       {{LOCALE_STIMEFORMAT, L"tt h.mm.ss"}, {LOCALE_S1159, L"\x0414\x041F"},
                        {LOCALE_SDECIMAL, L","}},
                       ".", true, false, true, "\xD0\x94\xD0\x9F", ","}),
    [](const ::testing::TestParamInfo<TimeFormatCase>& info) { return info.param.name; });

class WindowsLocaleChange : public MainWindowTest {};

TEST_F(WindowsLocaleChange, MainWindowReadsTheSettingsAgainWhenWindowsAnnouncesIntl)
{
    StoreList({WriteSessions("two.log", Sessions(2))});
    ModalWatcher watcher;
    RegionalSettingsGuard colon({{LOCALE_STIMEFORMAT, L"HH:mm:ss"}});
    TTekvar& w = Open();
    EXPECT_EQ(w.timeSettings().timeSeparator, ":");

    RegionalSettingsGuard dot({{LOCALE_STIMEFORMAT, L"HH.mm.ss"}});
    // Read at start and on the announcement only, not on every look.
    EXPECT_EQ(w.timeSettings().timeSeparator, ":");
    AnnounceSettingChange(L"Policy");
    EXPECT_EQ(w.timeSettings().timeSeparator, ":") << "another setting's change";
    AnnounceSettingChange(L"intl");
    EXPECT_EQ(w.timeSettings().timeSeparator, ".");
    EXPECT_TRUE(watcher.seen().empty());
}

// --- the program's own texts, whatever the system's code page -----------

// The stage runs this program in a Russian (1251) and in an English (1252)
// locale; TEKVAR_EXPECTED_ACP says which, so a locale that Wine did not take
// shows as a failure here and not as a pass in the wrong code page.
class WindowsTexts : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (const char* acp = std::getenv("TEKVAR_EXPECTED_ACP")) {
            ASSERT_EQ(GetACP(), UINT(std::atoi(acp)));
        }
    }
};

TEST_F(WindowsTexts, GridTitlesAndTheEmptyLogWarningAreRussianInEveryCodePage)
{
    StoreList({WriteLog("empty.log", "")});
    ModalWatcher watcher;
    TTekvar& w = Open();
    const QStringList titles = {QString::fromUtf8("Дата"), QString::fromUtf8("Время"),
                                QString::fromUtf8("Адрес"), QString::fromUtf8("Длительность")};
    QStringList shown;
    for (int c = 0; c < 4; ++c)
        shown << w.List1->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(shown, titles) << "code page " << GetACP();
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].text, QString::fromUtf8("Лог-файл пуст или почти пуст ;-)"));
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("Tekvar"));
}

// --- the store as the registry holds it ------------------------------------

// A value of the program's key as RegQueryValueExA gives it: type and bytes.
struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
    bool found = false;
};

RawValue ReadRaw(const char* name)
{
    RawValue v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvane\\Tekvar", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(v.bytes.data()), &size);
        v.bytes.resize(size);
        v.found = true;
    }
    RegCloseKey(key);
    return v;
}

std::string Dword(int32_t value)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = char((uint32_t(value) >> (8 * i)) & 0xFF);
    return b;
}

class WindowsStore : public MainWindowWithViewerTest {
protected:
    // The settings key, made as start-up makes it.
    static void MakeSettingsKey()
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    }
};

TEST_F(WindowsStore, FirstRunEntryIsStoredAsAnAnsiTextWithItsNul)
{
    const std::string log = WriteSessions("first.log", Sessions(3));
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
        } else if (auto* setup = qobject_cast<TFSetup*>(modal)) {
            setup->Edit1->setText(QString::fromStdString(log));
            setup->Button1Click();
            setup->Button3Click();
        } else {
            modal->close();
        }
    });
    TTekvar& w = OpenWithViewer();
    ASSERT_GE(watcher.seen().size(), 2u);
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("Please set Your log file(s)"));
    EXPECT_EQ(GridRows(w).size(), 3u);

    const RawValue v = ReadRaw("Log0");
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.type, DWORD(REG_SZ));
    // The path in the system's code page (the test folder's path is ASCII),
    // followed by one NUL that the data size counts.
    EXPECT_EQ(v.bytes, log + std::string(1, '\0'));
    EXPECT_FALSE(ReadRaw("Log1").found);
}

TEST_F(WindowsStore, ViewerGeometryIsFourDwordsReadBackOnTheNextStart)
{
    MakeSettingsKey();
    const QRect placed(30, 40, 500, 300);
    {
        TForm1 viewer;
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.SetOuterBounds(placed);
        viewer.done(0);  // CLOSE: the geometry goes to the store
    }
    const std::map<std::string, int32_t> expected = {
        {"left", placed.x()}, {"top", placed.y()}, {"width", placed.width()}, {"height", placed.height()}};
    for (const auto& [name, value] : expected) {
        const RawValue v = ReadRaw(name.c_str());
        ASSERT_TRUE(v.found) << name;
        EXPECT_EQ(v.type, DWORD(REG_DWORD)) << name;
        EXPECT_EQ(v.bytes, Dword(value)) << name;
    }
    TForm1 next;
    EXPECT_EQ(next.OuterBounds(), placed);
}

TEST_F(WindowsStore, ViewerTakesANegativeLeftStoredAsItsTwosComplementBits)
{
    MakeSettingsKey();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvane\\Tekvar", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::map<std::string, int32_t> stored = {{"left", -8}, {"top", 20}, {"width", 400}, {"height", 250}};
    for (const auto& [name, value] : stored) {
        const std::string bits = Dword(value);
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(bits.data()), 4);
    }
    RegCloseKey(key);
    TForm1 viewer;
    EXPECT_EQ(viewer.OuterBounds().width(), 400);
    EXPECT_EQ(viewer.OuterBounds().height(), 250);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
}

// --- reading a log its writer holds open -------------------------------

// The log's writer as a server keeps it: open for writing all the time,
// sharing reading and writing, appending whole sessions.
class LogWriter {
public:
    explicit LogWriter(const std::string& path)
    {
        file_ = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~LogWriter()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    bool ok() const { return file_ != INVALID_HANDLE_VALUE; }
    void Append(const std::string& bytes)
    {
        DWORD written = 0;
        WriteFile(file_, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

std::string SessionsText(const std::vector<Session>& sessions, size_t from, size_t to)
{
    std::string t;
    for (size_t k = from; k < to; ++k)
        t += SessionText(sessions[k]);
    return t;
}

// The log, listed as the only one, held open by its writer with `first`
// written.
class WindowsFileShare : public MainWindowTest {
protected:
    LogWriter& StartLog(const std::string& name, const std::string& first)
    {
        const std::string path = WriteLog(name, "");
        writer_ = std::make_unique<LogWriter>(path);
        EXPECT_TRUE(writer_->ok());
        writer_->Append(first);
        StoreList({path});
        return *writer_;
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        writer_.reset();
    }

    std::unique_ptr<LogWriter> writer_;
};

TEST_F(WindowsFileShare, LoadsWhileTheWriterHoldsTheLogAndShowsWhatItAppendedOnTheNextPick)
{
    const std::vector<Session> sessions = Sessions(40);
    LogWriter& writer = StartLog("live.log", SessionsText(sessions, 0, 10));
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_TRUE(watcher.seen().empty()) << watcher.seen()[0].text.toStdString();
    EXPECT_EQ(GridRows(w).size(), 10u);

    writer.Append(SessionsText(sessions, 10, 40));
    emit w.ComboBox1->activated(0);
    EXPECT_TRUE(watcher.seen().empty());
    const auto rows = GridRows(w);
    ASSERT_EQ(rows.size(), 40u);
    EXPECT_EQ(rows[39][2], sessions[39].address);
}

TEST_F(WindowsFileShare, LoadDuringAppendsShowsWholeSessionsOnly)
{
    const std::vector<Session> sessions = Sessions(400);
    LogWriter& writer = StartLog("busy.log", SessionsText(sessions, 0, 100));
    std::atomic<bool> stop{false};
    std::thread appender([&] {
        for (size_t k = 100; k < sessions.size() && !stop; ++k)
            writer.Append(SessionText(sessions[k]));
    });
    ModalWatcher watcher;
    TTekvar& w = Open();
    for (int i = 0; i < 3; ++i)
        emit w.ComboBox1->activated(0);
    stop = true;
    appender.join();
    EXPECT_TRUE(watcher.seen().empty());
    const auto rows = GridRows(w);
    ASSERT_GE(rows.size(), 100u);
    ASSERT_LE(rows.size(), sessions.size());
    // Each row is one of the sessions written, in order; the last may be a
    // session the scan caught half written, so it is left out.
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        EXPECT_EQ(rows[r][1], sessions[r].start) << r;
        EXPECT_EQ(rows[r][2], sessions[r].address) << r;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return tekvar::testing::RunWindowTests(argc, argv);
}
