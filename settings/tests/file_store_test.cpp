// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on Linux: where it lies, its syntax, a damaged file, a
// failed write and two processes writing at once.
#include "settings/LogFileList.h"
#include "settings/RegFile.h"
#include "settings/RegistryBackend_file.h"
#include "settings/Registry.h"
#include "tests/support/StoreSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tekvar {
namespace {

namespace fs = std::filesystem;
using testing::CaseName;
using testing::ErrorOf;
using testing::StoreSandbox;

// Checks the file-backed settings store from both sides: tests plant raw bytes and read them
// through TRegistry, or write through TRegistry and compare the bytes on disk. The FileStore
// fixture gives each test its own configuration folder and collects the store's notices in
// notices_. Cases that need a size limit, a changed user or a guard against hanging run in a
// forked child, whose exit code tells the parent which step failed. The RegFileSyntax tests at the
// end need no files: they work on the parser, the formatter and the key container in memory.
const char kHeader[] = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\n";

// Binary mode keeps CR and NUL bytes as they are. A file that can't be opened gives an empty
// string, so a missing file and an empty one look the same here; tests that must tell them apart
// ask the file system.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and rewrites in place, as an editor might, and so writes through a symbolic link
// instead of replacing it. Missing parent folders are made first, which lets a test plant a store
// before any accessor has run.
void WriteFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names in the store's folder, the store itself and its lock file left out.
std::vector<std::string> OtherFiles(const fs::path& folder)
{
    // An empty answer proves that no temporary file or copy kept aside was left behind. Directory
    // order is unspecified, so callers that compare several names sort them first.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n != "Tekvar.reg" && n != "Tekvar.reg.lock")
            out.push_back(n);
    }
    return out;
}

// Runs `body` in a child process and answers its exit status (0: passed).
template <class Body>
int InChild(Body&& body)
{
    // The child works on copies of the fixture's members: what it adds to notices_ never reaches
    // the parent, and its limits and user id end with it. It leaves through _exit, so no
    // destructor runs there and the sandbox folder stays for the parent to check.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);  // a hang ends the child
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 99;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, so the alarm (SIGALRM, 14)
    // shows up as 142 and can't be confused with the small step codes or with 99 for an exception.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// gtest makes a new fixture object for each test, so each starts with an empty sandbox and no
// notices. Tests that damage the folder's permissions must put them back, or the sandbox could not
// be emptied.
class FileStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback holds this, so TearDown has to take it away before the fixture is
        // destroyed.
        SetStoreNotifier([this](const std::string& m) { notices_.push_back(m); });
    }
    void TearDown() override { SetStoreNotifier({}); }

    // Both paths assume that XDG_CONFIG_HOME still points at the sandbox. The test of the location
    // changes that variable and therefore builds its own paths.
    fs::path folder() const { return fs::path(sandbox_.folder()) / "Quorvane"; }
    fs::path file() const { return folder() / "Tekvar.reg"; }

    // In a child process: makes the store's folder read-only for it. As root
    // the folder's permissions would not count, so the child first gives the
    // folder and its files to an ordinary user and becomes that user.
    bool CloseStoreFolder()
    {
        // The id serves as user and as group. A process that has become this user can't go back,
        // which is why the method belongs in a child only.
        const uid_t nobody = 65534;
        if (::geteuid() == 0) {
            // The sandbox folder itself must change hands too: mkdtemp makes it accessible to its
            // owner alone, so the new user could not even reach the store below it. Files that
            // don't exist yet are passed over.
            for (const fs::path& p : {fs::path(sandbox_.folder()), folder(), file(),
                                      folder() / "Tekvar.reg.lock"}) {
                if (fs::exists(p) && ::chown(p.c_str(), nobody, nobody) != 0)
                    return false;
            }
            // The group goes first, because after setuid the process no longer has the right to
            // change its group.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                return false;
        }
        // Mode 0500 still allows listing and opening files but refuses creating, renaming and
        // removing entries, which a replacement of the store or a move aside would need.
        return ::chmod(folder().c_str(), 0500) == 0;
    }

    // Its constructor has already redirected XDG_CONFIG_HOME when SetUp runs, and as the first
    // member it is destroyed after notices_.
    StoreSandbox sandbox_;
    std::vector<std::string> notices_;
};

// One setting of the environment and the path it must lead to. When setXdg is false the variable
// is removed, and xdg is not looked at.
struct LocationCase {
    const char* what;
    bool setXdg;
    const char* xdg;  // relative to the sandbox when it begins with '/'
    const char* expected;  // below the sandbox
};

TEST_F(FileStore, LiesInTheUsersConfigurationFolder)
{
    // Only HOME needs saving here; the sandbox's destructor puts XDG_CONFIG_HOME back.
    const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::vector<LocationCase> cases = {
        {"absolute XDG_CONFIG_HOME", true, "/cfg", "/cfg/Quorvane/Tekvar.reg"},
        {"relative XDG_CONFIG_HOME", true, "cfg", "/home/.config/Quorvane/Tekvar.reg"},
        {"empty XDG_CONFIG_HOME", true, "", "/home/.config/Quorvane/Tekvar.reg"},
        {"no XDG_CONFIG_HOME", false, "", "/home/.config/Quorvane/Tekvar.reg"},
    };
    for (const LocationCase& c : cases) {
        // The case's index, got from its address in the vector, gives each case a folder of its
        // own: the first uses <sandbox>/0 and expects <sandbox>/0/cfg/Quorvane/Tekvar.reg. This
        // works only while c is a reference into cases, not a copy.
        const std::string root = sandbox_.folder() + "/" + std::to_string(&c - cases.data());
        ::setenv("HOME", (root + "/home").c_str(), 1);
        if (!c.setXdg)
            ::unsetenv("XDG_CONFIG_HOME");
        else if (c.xdg[0] == '/')
            ::setenv("XDG_CONFIG_HOME", (root + c.xdg).c_str(), 1);
        else
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        // A relative or empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config
        // below HOME. The write that follows shows that the missing folders are made as well.
        EXPECT_EQ(SettingsFilePath(), root + c.expected) << c.what;
        {
            TRegistry reg;
            EXPECT_TRUE(reg.OpenKey(kSettingsKey, true)) << c.what;
            reg.WriteString("Log0", "a.log");
        }
        // A stored key ends with a blank line. kHeader stops right after the key line, so expected
        // texts add the values and then that last line break.
        EXPECT_EQ(ReadFile(root + c.expected), std::string(kHeader) + "\"Log0\"=\"a.log\"\n\n")
            << c.what;
    }
    ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(FileStore, WritesTheExportSyntax)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        // Opening with creation writes the empty key at once, before any value is set.
        EXPECT_EQ(ReadFile(file()), std::string(kHeader) + "\n");
        reg.WriteString("Log0", "C:\\logs\\a \"b\".log");
        reg.WriteString("Log1", "/var/log/журнал.log");
        // A line break can't stand inside a quoted value, so this text must be stored as hex(1)
        // bytes with a closing NUL.
        reg.WriteString("Log2", "line\nbreak");
        reg.WriteInteger("left", -8);
        reg.WriteInteger("width", 1280);
        // The second write of Log0 replaces the value where it stands: it must still come first in
        // the file, not after width. Its final backslash also checks that an escaped backslash
        // before the closing quote is not taken for an escaped quote.
        reg.WriteString("Log0", "C:\\logs\\a \"b\".log\\");
    }
    EXPECT_EQ(ReadFile(file()), std::string(kHeader)
                                    + "\"Log0\"=\"C:\\\\logs\\\\a \\\"b\\\".log\\\\\"\n"
                                      "\"Log1\"=\"/var/log/журнал.log\"\n"
                                      "\"Log2\"=hex(1):6c,69,6e,65,0a,62,72,65,61,6b,00\n"
                                      "\"left\"=dword:fffffff8\n"
                                      "\"width\"=dword:00000500\n"
                                      "\n");
    // A fresh accessor reads the file back, so the escapes, the hex form and the sign of
    // dword:fffffff8 are checked in both directions.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(ReadLogFileList(reg),
              (std::vector<std::string>{"C:\\logs\\a \"b\".log\\", "/var/log/журнал.log",
                                        "line\nbreak"}));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
}

TEST_F(FileStore, LongHexDataIsWrappedAndReadBack)
{
    // Tabs force the hex form, and two hundred of them need far more than one line.
    const std::string text = "/logs/" + std::string(200, '\t') + ".log";
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("Log0", text);
    }
    const std::string bytes = ReadFile(file());
    // A wrapped line ends in a comma and a backslash, and the next one starts with two spaces. The
    // loop below then holds each line to 80 characters, its line break not counted.
    EXPECT_NE(bytes.find(",\\\n  09,"), std::string::npos);
    for (size_t at = 0, next; (next = bytes.find('\n', at)) != std::string::npos; at = next + 1)
        EXPECT_LE(next - at, 80u);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadString("Log0"), text);
}

// Exactly one of text and error is set, and the test branches on error. The body is a std::string
// so that it can be appended to the kHeader array with a plain +.
struct ReadBackCase {
    const char* what;
    std::string body;  // what follows "REGEDIT4\n\n[...Tekvar]\n"
    const char* name;
    const char* text;       // ReadString's result, or
    const char* error;      // its error
};

// gtest finds this overload through the type's namespace and uses it to show the parameter, which
// would otherwise be printed as raw bytes.
void PrintTo(const ReadBackCase& c, std::ostream* os)
{
    *os << c.what;
}

class HandWritten : public FileStore, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(HandWritten, IsReadAsARegistryKeyWould)
{
    const ReadBackCase& c = GetParam();
    WriteFile(file(), kHeader + c.body);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    // The accessor opens in either case: a value of the wrong type is an error of the single read,
    // not damage to the file, so no notice may follow.
    if (c.error)
        EXPECT_EQ(ErrorOf([&] { reg.ReadString(c.name); }), c.error);
    else
        EXPECT_EQ(reg.ReadString(c.name), c.text);
    EXPECT_TRUE(notices_.empty());
}

// Text ends at the first NUL, so 61,00,62,00 reads as "a", while data without a NUL is taken
// whole. Data of zero length reads as empty text even under a binary or dword type; with bytes in
// it, the same type is an error. Names are matched without regard to case, so the later LOG0 line
// replaces Log0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandWritten,
    ::testing::Values(
        ReadBackCase{"plain", "\"Log0\"=\"a.log\"\n", "Log0", "a.log", nullptr},
        ReadBackCase{"escapes", "\"Log0\"=\"C:\\\\x \\\"y\\\"\"\n", "Log0", "C:\\x \"y\"", nullptr},
        ReadBackCase{"CR LF lines", "\"Log0\"=\"a.log\"\r\n\"Log1\"=\"b\"\r\n", "Log1", "b", nullptr},
        ReadBackCase{"spaces and comments", "; a note\n  \"Log0\" = \"a.log\"  \n", "Log0", "a.log",
                     nullptr},
        ReadBackCase{"escaped name", "\"a\\\"b\"=\"x\"\n", "a\"b", "x", nullptr},
        ReadBackCase{"default value", "@=\"d\"\n", "", "d", nullptr},
        ReadBackCase{"unexpanded expand text", "\"Log0\"=hex(2):25,54,45,4d,50,25,2f,61,00\n",
                     "Log0", "%TEMP%/a", nullptr},
        ReadBackCase{"text with NUL inside", "\"Log0\"=hex(1):61,00,62,00\n", "Log0", "a", nullptr},
        ReadBackCase{"text without NUL", "\"Log0\"=hex(1):61,62\n", "Log0", "ab", nullptr},
        ReadBackCase{"continued hex", "\"Log0\"=hex(2):61,\\\n  62,\\\r\n  63,00\n", "Log0", "abc",
                     nullptr},
        ReadBackCase{"upper-case hex", "\"Log0\"=HEX(2):4A,4B,00\n", "Log0", "JK", nullptr},
        ReadBackCase{"empty binary", "\"Log0\"=hex:\n", "Log0", "", nullptr},
        ReadBackCase{"empty dword type", "\"Log0\"=hex(4):\n", "Log0", "", nullptr},
        ReadBackCase{"later line wins", "\"Log0\"=\"a\"\n\"LOG0\"=\"b\"\n", "Log0", "b", nullptr},
        ReadBackCase{"binary", "\"Log1\"=hex:61,00\n", "Log1", nullptr,
                     "Invalid data type for 'Log1'"},
        ReadBackCase{"dword", "\"Log1\"=dword:00000005\n", "Log1", nullptr,
                     "Invalid data type for 'Log1'"},
        ReadBackCase{"multi text", "\"Log1\"=hex(7):61,00,00\n", "Log1", nullptr,
                     "Invalid data type for 'Log1'"}));

TEST_F(FileStore, IntegersFromHandWrittenFiles)
{
    // The same number in both notations: dword: gives its digits with the highest first, hex(4):
    // its bytes with the lowest first, so fffffff8 and f8,ff,ff,ff both read as -8. Fewer digits
    // are allowed (1F is 31), but hex(4) with only two bytes can't be read, and type b is refused
    // for its type although it holds four bytes.
    WriteFile(file(), std::string(kHeader)
                          + "\"left\"=dword:fffffff8\n\"top\"=hex(4):f8,ff,ff,ff\n"
                            "\"width\"=dword:1F\n\"height\"=hex(4):01,02\n\"x\"=hex(b):01,00,00,00\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
    EXPECT_EQ(reg.ReadInteger("top"), -8);
    EXPECT_EQ(reg.ReadInteger("width"), 31);
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("height"); }), "Failed to get data for 'height'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("x"); }), "Invalid data type for 'x'");
}

TEST_F(FileStore, AWriteKeepsEverythingElseAsItWas)
{
    // Neighbours a write must not touch: a key under another root, a default value, other value
    // types and an empty subkey whose path begins with the opened one.
    const std::string other =
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"k\"=\"v\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\n"
        "@=\"default\"\n"
        "\"Log0\"=\"a.log\"\n"
        "\"exp\"=hex(2):25,48,4f,4d,45,25,00\n"
        "\"bin\"=hex:\n"
        "\"top\"=dword:00000010\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar\\Sub]\n"
        "\n";
    WriteFile(file(), "REGEDIT4\r\n\r\n; kept by hand\r\n" + other);
    {
        TRegistry reg;
        // The spelling differs in case and has a leading backslash, yet it must find the existing
        // key; the comparison below shows that the file keeps its own spelling.
        ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\quorvane\\TEKVAR", false));
        reg.WriteString("Log1", "b.log");
    }
    // A write formats the whole store anew, so CR LF turns into LF and the hand-written comment is
    // gone; keys, values and their order remain.
    std::string expected = "REGEDIT4\n\n" + other;
    // The text found starts at the line break that ends the "top" line. Inserting there puts Log1
    // after the key's last value and before the blank line.
    expected.insert(expected.find("\n\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar\\Sub]"),
                    "\n\"Log1\"=\"b.log\"");
    EXPECT_EQ(ReadFile(file()), expected);
}

TEST_F(FileStore, AKeyRemovedSinceItWasOpenedTakesNoMoreValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("Log0", "a.log");
    reg.WriteInteger("left", 1);
    // The file is replaced behind the open accessor by a valid store that lacks its key.
    WriteFile(file(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\n");
    // Reading text answers empty and deleting answers false, while reading an integer and writing
    // throw. The write must not bring the removed key back, which the unchanged file shows at the
    // end.
    EXPECT_EQ(reg.ReadString("Log0"), "");
    EXPECT_FALSE(reg.ValueExists("Log0"));
    EXPECT_FALSE(reg.DeleteValue("Log0"));
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("left"); }), "Failed to get data for 'left'");
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Log0", "b.log"); }), "Failed to set data for 'Log0'");
    EXPECT_EQ(ReadFile(file()), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\n");
}

TEST_F(FileStore, EachReadSeesTheFileAsItIsNow)
{
    WriteFile(file(), std::string(kHeader) + "\"Log0\"=\"a.log\"\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadString("Log0"), "a.log");
    // Edited in place, to the same size, between two reads of one accessor.
    WriteFile(file(), std::string(kHeader) + "\"Log0\"=\"b.log\"\n");
    EXPECT_EQ(reg.ReadString("Log0"), "b.log");
    // After its own write the accessor must not go on answering from what it wrote: the file is
    // edited once more from outside, and the list has to show d.log, not b.log.
    reg.WriteString("Log1", "c.log");
    WriteFile(file(), std::string(kHeader) + "\"Log0\"=\"d.log\"\n\"Log1\"=\"c.log\"\n");
    EXPECT_EQ(ReadLogFileList(reg), (std::vector<std::string>{"d.log", "c.log"}));
}

TEST_F(FileStore, AStoreKeptBehindALinkIsWrittenWhereTheLinkLeads)
{
    // The target holds a valid store, so the only question is where the write goes.
    const fs::path elsewhere = fs::path(sandbox_.folder()) / "dotfiles" / "Tekvar.reg";
    WriteFile(elsewhere, std::string(kHeader) + "\"Log0\"=\"a.log\"\n");
    fs::create_directories(folder());
    fs::create_symlink(elsewhere, file());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
        EXPECT_EQ(reg.ReadString("Log0"), "a.log");
        reg.WriteString("Log1", "b.log");
    }
    // Putting a new file in place of the link would give the right content but cut the link, so
    // both the link and the target's content are checked.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(ReadFile(elsewhere), std::string(kHeader) + "\"Log0\"=\"a.log\"\n\"Log1\"=\"b.log\"\n\n");
}

TEST_F(FileStore, AStoreThatIsNotAFileIsToldOnceAndCountsAsAKeyThatCannotBeOpened)
{
    // Creates a directory named Tekvar.reg where the store should be.
    fs::create_directories(file());
    TRegistry reg;
    // Neither open may succeed, creation or not, and writing through the unopened accessor fails
    // in the usual words. Three attempts must still give a single notice.
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Log0", "a.log"); }), "Failed to set data for 'Log0'");
    EXPECT_TRUE(fs::is_directory(file()));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find(file().string() + " is not a regular file"), std::string::npos)
        << notices_[0];
}

// The length travels with the bytes, so content may start with or contain NUL.
struct DamagedCase {
    const char* what;
    std::string bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.what;
}

class Damaged : public FileStore, public ::testing::WithParamInterface<DamagedCase> {
protected:
    // The one file kept aside, with its content.
    std::pair<std::string, std::string> keptAside()
    {
        // The count is tested twice because a method with a result can't use ASSERT; the early
        // return keeps others[0] from being read when the folder holds no such file.
        const std::vector<std::string> others = OtherFiles(folder());
        EXPECT_EQ(others.size(), 1u);
        if (others.size() != 1)
            return {};
        return {others[0], ReadFile(folder() / others[0])};
    }
};

// Creation doesn't mean overwriting: the unreadable file is first moved to a name of its own with
// its bytes intact, and only then does an empty key take its place.
TEST_P(Damaged, IsKeptAsideAndToldOnceThenAnOpenWithCreationStartsAfresh)
{
    WriteFile(file(), GetParam().bytes);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        EXPECT_EQ(reg.ReadString("Log0"), "");
        reg.WriteString("Log0", "new.log");
    }
    const auto [name, bytes] = keptAside();
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // rest of the name is left open.
    EXPECT_EQ(name.rfind("Tekvar.reg.damaged-", 0), 0u) << name;
    EXPECT_EQ(bytes, GetParam().bytes);
    ASSERT_EQ(notices_.size(), 1u);
    // The one notice has to name both the store's path and the path of the copy, so that the user
    // can find it.
    EXPECT_NE(notices_[0].find(file().string()), std::string::npos) << notices_[0];
    EXPECT_NE(notices_[0].find((folder() / name).string()), std::string::npos) << notices_[0];
    EXPECT_EQ(ReadFile(file()), std::string(kHeader) + "\"Log0\"=\"new.log\"\n\n");
}

TEST_P(Damaged, AnOpenWithoutCreationFailsAfterKeepingItAside)
{
    WriteFile(file(), GetParam().bytes);
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(ErrorOf([&] { reg.WriteString("Log0", "x"); }), "Failed to set data for 'Log0'");
    // The first open has moved the file away, so this one finds nothing there. It must fail
    // quietly: the notice count below stays at one and no new store appears.
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(keptAside().second, GetParam().bytes);
    EXPECT_EQ(notices_.size(), 1u);
    EXPECT_FALSE(fs::exists(file()));
}

// Parsing is all or nothing: one bad line makes the whole file count as damaged, even after a
// valid header and key. That covers lines that ask for a removal, a single unescaped backslash as
// in C:\logs, a ninth dword digit and a hex continuation with nothing after it. The last case
// gives its length because its first byte is NUL. CaseName makes the test names, in which gtest
// accepts no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(
        DamagedCase{"empty file", ""},
        DamagedCase{"no header", "[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\n\"Log0\"=\"a\"\n"},
        DamagedCase{"other header", "Windows Registry Editor Version 5.00\n"},
        DamagedCase{"value before the first key", "REGEDIT4\n\"Log0\"=\"a\"\n"},
        DamagedCase{"unclosed quote", std::string(kHeader) + "\"Log0\"=\"a.log\n"},
        DamagedCase{"unknown escape", std::string(kHeader) + "\"Log0\"=\"C:\\logs\"\n"},
        DamagedCase{"trailing text", std::string(kHeader) + "\"Log0\"=\"a\" b\n"},
        DamagedCase{"bad dword", std::string(kHeader) + "\"left\"=dword:xyz\n"},
        DamagedCase{"long dword", std::string(kHeader) + "\"left\"=dword:123456789\n"},
        DamagedCase{"bad hex", std::string(kHeader) + "\"Log0\"=hex(2):6g,00\n"},
        DamagedCase{"hex cut off", std::string(kHeader) + "\"Log0\"=hex(2):61,\\\n"},
        DamagedCase{"key removal", "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\n"},
        DamagedCase{"value removal", std::string(kHeader) + "\"Log0\"=-\n"},
        DamagedCase{"stray line", std::string(kHeader) + "Log0=a\n"},
        DamagedCase{"binary junk", std::string("\x00\x01\xff\xfe", 4)}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return CaseName(info.param.what); });

TEST_F(FileStore, TwoDamagedFilesInTurnAreKeptUnderTwoNames)
{
    WriteFile(file(), "first");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    }
    // Overwrites the fresh store made by the first open, so a second damaged file turns up within
    // moments of the first. The name for the second copy must not collide, or "first" would be
    // lost.
    WriteFile(file(), "second");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    }
    std::vector<std::string> kept;
    for (const std::string& n : OtherFiles(folder()))
        kept.push_back(ReadFile(folder() / n));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(notices_.size(), 2u);
}

TEST_F(FileStore, AWriteThatFailsForLackOfSpaceLeavesTheOldFile)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("Log0", "a.log");
    }
    const std::string before = ReadFile(file());
    // A file size limit stands in for a full disk: the temporary file's write
    // fails part way.
    const int status = InChild([&] {
        // Without this, passing the limit would kill the child with SIGXFSZ; ignored, the signal
        // gives way to an ordinary error from write.
        std::signal(SIGXFSZ, SIG_IGN);
        // Ten bytes of room above the old file: the new Log1 line takes 110 (100 letters, the
        // name, quotes, equals sign and line break), so the rewritten store can't fit.
        rlimit lim{static_cast<rlim_t>(before.size() + 10), static_cast<rlim_t>(before.size() + 10)};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 2;
        TRegistry reg;
        if (!reg.OpenKey(kSettingsKey, false))
            return 3;
        if (ErrorOf([&] { reg.WriteString("Log1", std::string(100, 'b')); })
            != "Failed to set data for 'Log1'")
            return 4;
        // The accessor that failed must keep answering from the old store, without the value it
        // could not save.
        if (reg.ReadString("Log0") != "a.log" || reg.ValueExists("Log1"))
            return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(file()), before);
    // The half-written temporary file has to be gone as well.
    EXPECT_TRUE(OtherFiles(folder()).empty());
}

TEST_F(FileStore, AReadOnlyFolderFailsTheWriteAndLeavesTheOldFile)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("Log0", "a.log");
        reg.WriteString("Log1", "b.log");
    }
    const std::string before = ReadFile(file());
    // The parent reopens the folder with mode 0700 once the child has ended, whatever its result;
    // with 0500 left on, an ordinary user could not empty the sandbox.
    const int status = InChild([&] {
        if (!CloseStoreFolder())
            return 2;
        TRegistry reg;
        if (!reg.OpenKey(kSettingsKey, false))
            return 4;
        if (ErrorOf([&] { reg.WriteString("Log0", "c.log"); }) != "Failed to set data for 'Log0'")
            return 5;
        if (ErrorOf([&] { WriteLogFileList(reg, {"x"}, true); }) != "Failed to set data for 'Log0'")
            return 6;
        // A failed deletion answers false, where a failed write throws. The list read next shows
        // that Log1 is still there.
        if (reg.DeleteValue("Log1"))
            return 7;
        if (ReadLogFileList(reg) != std::vector<std::string>{"a.log", "b.log"})
            return 8;
        return 0;
    });
    ::chmod(folder().c_str(), 0700);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(file()), before);
    EXPECT_TRUE(OtherFiles(folder()).empty());
}

TEST_F(FileStore, ADamagedFileThatCannotBeMovedIsNeitherOverwrittenNorReadAsEmpty)
{
    WriteFile(file(), "damaged");
    // The lock file is made beforehand, since the closed folder takes no new files. That leaves
    // moving the damaged store as the step under test.
    WriteFile(folder() / "Tekvar.reg.lock", "");
    const int status = InChild([&] {
        // The notices are collected and checked inside the child, because the parent's notices_
        // would not see them.
        std::vector<std::string> told;
        SetStoreNotifier([&](const std::string& m) { told.push_back(m); });
        if (!CloseStoreFolder())
            return 2;
        TRegistry reg;
        // An open with creation must fail too: starting afresh is allowed only after the old
        // content has been kept aside, and here it can't be. Two failed opens still give one
        // notice.
        if (reg.OpenKey(kSettingsKey, true) || reg.OpenKey(kSettingsKey, false))
            return 4;
        if (told.size() != 1 || told[0].find(file().string()) == std::string::npos)
            return 5;
        return 0;
    });
    ::chmod(folder().c_str(), 0700);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(file()), "damaged");
    EXPECT_TRUE(OtherFiles(folder()).empty());
}

TEST_F(FileStore, ProcessesWritingAtOnceLoseNoValue)
{
    {
        // The key exists before the first fork, so the children can open it without creation.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    }
    const int kProcesses = 4;
    const int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 0;
            try {
                for (int i = 0; i < kValues; ++i) {
                    // A new accessor in each round makes opening compete with the other processes'
                    // writes too.
                    TRegistry reg;
                    if (!reg.OpenKey(kSettingsKey, false))
                        code = 2;
                    // Each write reads the whole file, changes it and stores it again. Were two
                    // processes to start from the same old content, the later one would drop the
                    // other's value; the 4 x 40 names, no two alike, would reveal that.
                    reg.WriteString("p" + std::to_string(p) + "_" + std::to_string(i), "v");
                    reg.WriteInteger("shared", p);
                }
            } catch (...) {
                code = 3;
            }
            ::_exit(code);
        }
        // Reached by the parent alone: a child ends in _exit and so never goes on to fork children
        // of its own.
        children.push_back(pid);
    }
    // All writers must have ended before the values are counted.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kValues; ++i)
            missing += !reg.ValueExists("p" + std::to_string(p) + "_" + std::to_string(i));
    EXPECT_EQ(missing, 0);
    // Which process writes last is open, so any number from 0 to 3 is right; anything else would
    // be a mixed or damaged value.
    const int32_t last = reg.ReadInteger("shared");
    EXPECT_TRUE(last >= 0 && last < kProcesses);
    EXPECT_TRUE(OtherFiles(folder()).empty());
    EXPECT_TRUE(notices_.empty());
}

TEST_F(FileStore, AFifoInTheStoresPlaceIsNeverWaitedOnAndToldOnce)
{
    fs::create_directories(folder());
    // Opening a FIFO for reading normally waits until someone opens it for writing. The child's
    // alarm turns such a wait into a failed status instead of a test run that stands still.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    const int status = InChild([&] {
        std::vector<std::string> told;
        SetStoreNotifier([&](const std::string& m) { told.push_back(m); });
        TRegistry reg;
        if (reg.OpenKey(kSettingsKey, true) || reg.OpenKey(kSettingsKey, false))
            return 2;
        // With no key open, reads answer empty text and an empty list without an error, while the
        // write after them must throw.
        if (reg.ReadString("Log0") != "" || !ReadLogFileList(reg).empty())
            return 3;
        if (ErrorOf([&] { WriteLogFileList(reg, {"a.log"}, false); }) != "Failed to set data for 'Log0'")
            return 4;
        if (told.size() != 1 || told[0].find(file().string() + " is not a regular file") == std::string::npos)
            return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_fifo(file()));
}

// A folder's permissions and ownership, with the words the notice must contain after the folder's
// path. A null refusal means that the store must work as usual.
struct FolderCase {
    const char* what;
    mode_t mode;
    uid_t owner;   // 0: the user's own
    gid_t group;   // 0: the user's own primary group
    const char* refusal;  // nullptr: the store is used
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.what;
}

class StoreFolder : public FileStore, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(StoreFolder, IsUsedOnlyWhenNoOneElseMayWriteIt)
{
    const FolderCase& c = GetParam();
    // Only root may give a folder to another user or to a group it is not in, so those rows are
    // skipped for ordinary users.
    if ((c.owner || c.group) && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    const std::string stored = std::string(kHeader) + "\"Log0\"=\"a.log\"\n";
    WriteFile(file(), stored);
    // Set by chmod and not at creation, where the umask would take bits away.
    ASSERT_EQ(::chmod(folder().c_str(), c.mode), 0);
    if (c.owner || c.group) {
        // An id of -1 tells chown to leave that part as it is, so a row can change the user or the
        // group alone.
        ASSERT_EQ(::chown(folder().c_str(), c.owner ? c.owner : uid_t(-1), c.group ? c.group : gid_t(-1)), 0);
    }
    {
        TRegistry reg;
        EXPECT_EQ(reg.OpenKey(kSettingsKey, true), !c.refusal);
        EXPECT_EQ(reg.ReadString("Log0"), c.refusal ? "" : "a.log");
        // The write is tried after a refused open as well, to show that the refusal holds for the
        // whole accessor. ErrorOf gives an empty string when nothing was thrown.
        const std::string error = ErrorOf([&] { WriteLogFileList(reg, {"b.log"}, true); });
        EXPECT_EQ(error, c.refusal ? "Failed to set data for 'Log0'" : "");
    }
    if (c.refusal) {
        // A refused folder is left exactly as found: the store is valid but neither changed nor
        // moved aside.
        EXPECT_EQ(ReadFile(file()), stored);
        EXPECT_TRUE(OtherFiles(folder()).empty());
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_NE(notices_[0].find("The settings folder " + folder().string() + " " + c.refusal),
                  std::string::npos)
            << notices_[0];
    } else {
        EXPECT_EQ(ReadFile(file()), std::string(kHeader) + "\"Log0\"=\"b.log\"\n\n");
        EXPECT_TRUE(notices_.empty());
    }
    ::chown(folder().c_str(), ::geteuid(), ::getegid());
    ::chmod(folder().c_str(), 0700);
}

// The write bits and the owners decide. Group write is accepted for the user's own group (0770)
// but not for another, which may still read (0750). The sticky bit doesn't make up for write
// access by others, and 0702 is refused although others can't list the folder. A folder of another
// user is refused even when only that user may write it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreFolder,
    ::testing::Values(
        FolderCase{"own 0700", 0700, 0, 0, nullptr},
        FolderCase{"own 0755", 0755, 0, 0, nullptr},
        FolderCase{"own group may write", 0770, 0, 0, nullptr},
        FolderCase{"others may write", 0777, 0, 0, "may be written by other users"},
        FolderCase{"others may write sticky", 01777, 0, 0, "may be written by other users"},
        FolderCase{"others may only write", 0702, 0, 0, "may be written by other users"},
        FolderCase{"another group may write", 0770, 0, 65534,
                   "may be written by a group other than your own"},
        FolderCase{"another group may only read", 0750, 0, 65534, nullptr},
        FolderCase{"another users folder", 0755, 65534, 0, "belongs to another user"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return CaseName(info.param.what); });

TEST_F(FileStore, ALinkMadeByAnotherUserIsNeverFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root";
    // The text is no valid store. If the link were followed, the open with creation would treat it
    // as damaged and move it aside.
    const fs::path victim = fs::path(sandbox_.folder()) / "victim.txt";
    WriteFile(victim, "the user's own text\n");
    fs::create_directories(folder());
    fs::create_symlink(victim, file());
    // lchown changes the owner of the link itself; chown would follow it and give victim.txt away
    // instead.
    ASSERT_EQ(::lchown(file().c_str(), 65534, 65534), 0);
    {
        TRegistry reg;
        EXPECT_FALSE(reg.OpenKey(kSettingsKey, true));
        EXPECT_EQ(ErrorOf([&] { reg.WriteString("Log0", "a.log"); }), "Failed to set data for 'Log0'");
    }
    EXPECT_EQ(ReadFile(victim), "the user's own text\n");
    EXPECT_TRUE(fs::is_symlink(file()));
    // The count shows that no copy or temporary file was made next to the link's target either.
    EXPECT_EQ(OtherFiles(fs::path(sandbox_.folder())).size(), 2u);  // victim.txt, Quorvane
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find(file().string() + " is a link made by another user"), std::string::npos)
        << notices_[0];
}

TEST_F(FileStore, AnOwnLinkIntoAFolderOthersMayWriteIsNotFollowed)
{
    const fs::path shared = fs::path(sandbox_.folder()) / "shared";
    fs::create_directories(shared);
    // The usual mode of a shared temporary folder: anyone may add files, and the sticky bit only
    // keeps users from removing each other's.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // The planted store is valid and the link is the user's own, so only the folder it leads to
    // can be the reason for the refusal.
    WriteFile(shared / "Tekvar.reg", std::string(kHeader) + "\"Log0\"=\"planted.log\"\n");
    fs::create_directories(folder());
    fs::create_symlink(shared / "Tekvar.reg", file());
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kSettingsKey, false));
    // The refused content must not leak through a read, so the list is empty and planted.log
    // doesn't show up.
    EXPECT_TRUE(ReadLogFileList(reg).empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_NE(notices_[0].find("leads to the folder " + shared.string() + ", which may be written by other users"),
              std::string::npos)
        << notices_[0];
}

TEST_F(FileStore, ADanglingOwnLinkIsWrittenAtItsTargetAndStaysALink)
{
    const fs::path dotfiles = fs::path(sandbox_.folder()) / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(folder());
    // A chain: Tekvar.reg -> ../dotfiles/current -> tekvar-settings.reg (missing).
    fs::create_symlink("../dotfiles/current", file());
    // Both links are relative, and each is resolved from the folder that holds it: the first from
    // Quorvane, the second from dotfiles. Resolving the second from Quorvane would put the store
    // in the wrong folder.
    fs::create_symlink("tekvar-settings.reg", dotfiles / "current");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        WriteLogFileList(reg, {"a.log", "b.log"}, true);
    }
    // Neither step of the chain may be replaced by a regular file; the new store belongs at the
    // missing end.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_TRUE(fs::is_symlink(dotfiles / "current"));
    EXPECT_EQ(ReadFile(dotfiles / "tekvar-settings.reg"),
              std::string(kHeader) + "\"Log0\"=\"a.log\"\n\"Log1\"=\"b.log\"\n\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(ReadLogFileList(reg), (std::vector<std::string>{"a.log", "b.log"}));
    EXPECT_TRUE(notices_.empty());
}

TEST_F(FileStore, AWriteRemovesTheTemporaryFilesOfDeadWritersAndNothingElse)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("Log0", "a.log");
    }
    // These match the full pattern: the prefix with its leading dot and then exactly six letters
    // or digits.
    const std::vector<std::string> stale = {".Tekvar.reg.tmp-a1B2c3", ".Tekvar.reg.tmp-zzzzzz"};
    // Each name misses the pattern in some way: five characters at the end, eight, no leading dot,
    // or no likeness at all. The last one fits the pattern but is a symbolic link, and only
    // regular files may be cleared away.
    const std::vector<std::string> kept = {".Tekvar.reg.tmp-short", ".Tekvar.reg.tmp-toolong1", "Tekvar.reg.a1b2c3",
                                           "Tekvar.reg.tmp-a1b2c3", "notes.txt", ".Tekvar.reg.tmp-link00"};
    for (const std::string& n : stale)
        WriteFile(folder() / n, "half a store");
    for (const std::string& n : kept) {
        if (n != ".Tekvar.reg.tmp-link00")
            WriteFile(folder() / n, "the user's");
    }
    fs::create_symlink("notes.txt", folder() / ".Tekvar.reg.tmp-link00");
    auto names = [&] {
        std::vector<std::string> out = OtherFiles(folder());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> all = stale;
    all.insert(all.end(), kept.begin(), kept.end());
    std::sort(all.begin(), all.end());
    {
        // Opening and reading come first, to show that clearing up is left to writes.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
        EXPECT_EQ(reg.ReadString("Log0"), "a.log");
    }
    EXPECT_EQ(names(), all);  // reads leave them
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
        reg.WriteString("Log1", "b.log");
    }
    std::vector<std::string> after = kept;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(names(), after);
    for (const std::string& n : kept) {
        if (n != ".Tekvar.reg.tmp-link00") {
            EXPECT_EQ(ReadFile(folder() / n), "the user's") << n;
        }
    }
    EXPECT_TRUE(fs::is_symlink(folder() / ".Tekvar.reg.tmp-link00"));
}

TEST_F(FileStore, AHundredThousandValuesAreReadAndWrittenWhole)
{
    const int n = 100000;
    // Built by hand and planted in one go, so the test starts with the large read instead of a
    // hundred thousand single writes.
    std::string text = kHeader;
    text += "\"left\"=dword:fffffff8\n";
    for (int k = 0; k < n; ++k)
        text += "\"Log" + std::to_string(k) + "\"=\"/var/log/radius-" + std::to_string(k) + ".log\"\n";
    WriteFile(file(), text);
    std::vector<std::string> expected;
    for (int k = 0; k < n; ++k)
        expected.push_back("/var/log/radius-" + std::to_string(k) + ".log");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
        EXPECT_EQ(ReadLogFileList(reg), expected);
        EXPECT_EQ(reg.ReadInteger("left"), -8);
        // Cut to half: the rest removed in the same change.
        expected.resize(n / 2);
        // One changed entry besides the cut shows that values are replaced and removed in the same
        // write.
        expected[0] = "/var/log/first.log";
        WriteLogFileList(reg, expected, true);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(ReadLogFileList(reg), expected);
    // With 50000 entries left, the last is Log49999. The first name past it and the old last one,
    // Log99999, must both be gone, while left, which is no list value, stays.
    EXPECT_FALSE(reg.ValueExists(LogValueName(n / 2)));
    EXPECT_FALSE(reg.ValueExists(LogValueName(n - 1)));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
}

TEST_F(FileStore, ABatchThatCannotBeWrittenWritesNothing)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        WriteLogFileList(reg, {"a.log", "b.log", "c.log"}, true);
        // The geometry is stored before the limit is set, so that the child can later overwrite it
        // without making the file longer.
        WriteViewerGeometry(reg, 1, 2, 300, 400);
    }
    const std::string before = ReadFile(file());
    const int status = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Fifty bytes of room: too little for a text of 200 letters, enough for a change that
        // keeps the file's length.
        rlimit lim{static_cast<rlim_t>(before.size() + 50), static_cast<rlim_t>(before.size() + 50)};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 2;
        TRegistry reg;
        if (!reg.OpenKey(kSettingsKey, false))
            return 3;
        // Only the second entry is too long, but the batch is stored as a whole, so the error
        // names its first value and x.log must not be saved either.
        if (ErrorOf([&] { WriteLogFileList(reg, {"x.log", std::string(200, 'y')}, true); })
            != "Failed to set data for 'Log0'")
            return 4;
        // Must succeed under the same limit: a dword is written with eight digits whatever its
        // value, so replacing the four numbers adds nothing.
        if (ErrorOf([&] { WriteViewerGeometry(reg, -8, -8, 100, 1); }) != "")
            return 5;  // fits
        TRegistryBatch big;
        // The deletion comes first in the batch but is not what the error names; that is top, the
        // first value to be written.
        big.DeleteValue("Log2");
        big.WriteInteger("top", 5);
        big.WriteString("note", std::string(200, 'n'));
        if (ErrorOf([&] { reg.Apply(big); }) != "Failed to set data for 'top'")
            return 6;
        // Log2 is still there, so the deletion was dropped along with the rest of its batch.
        if (ReadLogFileList(reg) != std::vector<std::string>{"a.log", "b.log", "c.log"})
            return 7;
        // These are the values of the write that fitted: top is -8, not the 5 of the failed batch.
        // The parent can't compare with before for the same reason, as the child has rightly
        // changed the file.
        if (reg.ReadInteger("top") != -8 || reg.ReadInteger("width") != 100)
            return 8;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(OtherFiles(folder()).empty());
}

TEST(RegFileSyntax, FormatThenParseGivesTheSameStore)
{
    RegStore store;
    RegKey& k = store.create("HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar");
    k.set({"Log0", kRegSz, std::string("C:\\a \"b\"\0", 10)});
    k.set({"", kRegSz, std::string("d\0", 2)});
    // Text without a closing NUL, or with one in the middle, has to come back byte for byte.
    // Quotes can't express that, so such values depend on the hex form.
    k.set({"odd", kRegSz, std::string("no nul")});
    k.set({"nul", kRegSz, std::string("a\0b\0", 4)});
    k.set({"exp", kRegExpandSz, std::string("%X%\0", 4)});
    // Long enough to be wrapped over several lines.
    k.set({"bin", kRegBinary, std::string(300, '\xab')});
    k.set({"none", kRegNone, ""});
    k.set({"dw", kRegDword, "\xf8\xff\xff\xff"});
    // A single byte is not a full dword and can't be written as eight digits without inventing the
    // other three.
    k.set({"short dw", kRegDword, "\x01"});
    // A type number without a named constant, under a name whose quote and backslash need
    // escaping.
    k.set({"q\"\\", 11, std::string(8, '\x01')});
    store.create("HKEY_CURRENT_USER\\Software\\Empty");
    // Taken from the store again, because the second create added to the container that k refers
    // into.
    const RegKey& original = store.keys[0];
    const std::string text = FormatRegFile(store);
    const RegParseResult back = ParseRegFile(text);
    // On a parse error the message shows the line, the reason and the whole text, and the test
    // stops before it reads an incomplete store.
    ASSERT_TRUE(back.ok) << back.errorLine << ": " << back.error << "\n" << text;
    ASSERT_EQ(back.store.keys.size(), 2u);
    const RegKey& b = back.store.keys[0];
    ASSERT_EQ(b.values.size(), original.values.size());
    for (size_t i = 0; i < original.values.size(); ++i) {
        const RegValue& v = original.values[i];
        EXPECT_EQ(b.values[i].name, v.name);
        EXPECT_EQ(b.values[i].type, v.type) << v.name;
        EXPECT_EQ(b.values[i].data, v.data) << v.name;
    }
    EXPECT_EQ(back.store.keys[1].path, "HKEY_CURRENT_USER\\Software\\Empty");
    // Formatting the parsed store gives the same text, so a rewrite without changes leaves the
    // file as it was.
    EXPECT_EQ(FormatRegFile(back.store), text);
}

TEST(RegFileSyntax, AKeyFindsEachOfManyValuesThroughSetsAndRemovals)
{
    RegKey k;
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        k.set({"Value" + std::to_string(i), kRegSz, std::to_string(i) + '\0'});
    k.set({"VALUE7", kRegSz, std::string("again\0", 6)});  // replaces, keeps its place
    std::vector<std::string> evens;
    // Collects 2500 names in lower case, while the values were set with a capital V.
    for (int i = 0; i < n; i += 2)
        evens.push_back("value" + std::to_string(i));
    EXPECT_EQ(k.remove(evens), size_t(n / 2));
    EXPECT_TRUE(k.remove("vALUE1"));
    EXPECT_FALSE(k.remove("Value1"));
    // 5000 less the 2500 even ones and Value1 leaves 2499.
    ASSERT_EQ(k.values.size(), size_t(n / 2 - 1));
    // Removal keeps the order of the rest: Value3, Value5, Value7, so index 2 holds the value that
    // was replaced earlier.
    EXPECT_EQ(k.values[0].name, "Value3");
    EXPECT_EQ(k.values[2].name, "Value7");
    EXPECT_EQ(k.values[2].data, std::string("again\0", 6));
    for (int i = 0; i < n; ++i) {
        // Each name is looked up after the removals have shifted the positions, so a lookup still
        // using an old position would give another value's data or find a removed one.
        const RegValue* v = k.find("VALUE" + std::to_string(i));
        const bool gone = i % 2 == 0 || i == 1;
        EXPECT_EQ(v == nullptr, gone) << i;
        if (v && i != 7) {
            EXPECT_EQ(v->data, std::to_string(i) + '\0') << i;
        }
    }
    k.set({"Value0", kRegDword, "\x01\0\0\0"});
    // A name that was removed and is set again goes to the end, not back to its old place. The
    // next check compares addresses: find must answer the stored element itself, not a copy.
    EXPECT_EQ(k.values.back().name, "Value0");
    EXPECT_EQ(k.find("value0"), &k.values.back());
}

TEST(RegFileSyntax, AParseErrorNamesItsLine)
{
    const RegParseResult r = ParseRegFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\"y\"=dword:\n");
    EXPECT_FALSE(r.ok);
    // Lines count from 1 and blank ones are included: the header is 1, the key 3, "x" 4 and the
    // dword without digits 5.
    EXPECT_EQ(r.errorLine, 5);
    EXPECT_FALSE(r.error.empty());
}

} // namespace
} // namespace tekvar
