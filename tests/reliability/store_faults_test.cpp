// The settings store under faults: a full disk and a read-only folder at
// write time (the old store stays as it was, the write reports its error), a
// damaged store file (kept aside byte for byte, the user told once, a new
// store made), and several copies of the program writing at once (no value
// lost). Each case runs in a child process with a store folder of its own.
#include "Support.h"

#include "Registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kSkip = 77;

std::string StoreFile(const std::string& config)
{
    return config + "/Quorvane/Tekvar.reg";
}

void Write(const std::string& name, const std::string& value)
{
    TRegistry reg;
    reg.OpenKey(kSettingsKey, true);
    reg.WriteString(name, value);
}

std::string Read(const std::string& name)
{
    TRegistry reg;
    reg.OpenKey(kSettingsKey, false);
    return reg.ReadString(name);
}

// Runs `body` in a child whose store lives under `config`; the child's
// problems come back as its output, so the test can show them.
void InChild(const std::string& config, const std::function<std::string()>& body, Limits limits = {})
{
    ChildResult r = RunInChild(
        [&](std::string& out) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            out = body();
            return out == "skip" ? kSkip : out.empty() ? 0 : 1;
        },
        limits);
    if (r.exitCode == kSkip)
        GTEST_SKIP() << "this machine does not allow it";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

#define CHILD_CHECK(cond)                                                 \
    do {                                                                  \
        if (!(cond))                                                      \
            return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
    } while (0)

// The write of a value too big for the room left fails with its error and
// leaves the store as it was, and what was stored reads back.
std::string WriteThatDoesNotFit(const std::string& config)
{
    const std::string before = ReadFile(StoreFile(config));
    try {
        Write("Log1", std::string(256 << 10, 'x'));
        return "the write that did not fit reported success";
    } catch (const ERegistryException& e) {
        CHILD_CHECK(std::string(e.what()) == "Failed to set data for 'Log1'");
    }
    CHILD_CHECK(ReadFile(StoreFile(config)) == before);
    CHILD_CHECK(Read("Log0") == "/var/log/radius.log");
    CHILD_CHECK(Read("Log1").empty());
    return "";
}

} // namespace

TEST(StoreFaults, FullDiskKeepsTheOldStore)
{
    TempDir dir;
    InChild(dir.file("mnt"), [&]() -> std::string {
        // A small file system of our own, in a mount namespace of our own.
        fs::create_directory(dir.file("mnt"));
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", dir.file("mnt").c_str(), "tmpfs", 0, "size=128k") != 0)
            return "skip";
        const std::string config = dir.file("mnt");
        Write("Log0", "/var/log/radius.log");
        // Fill what is left.
        {
            FILE* f = std::fopen((config + "/filler").c_str(), "wb");
            std::string block(4096, 'f');
            while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
            }
            std::fclose(f);
        }
        std::string failure = WriteThatDoesNotFit(config);
        if (!failure.empty())
            return failure;
        // With room again, the same write goes through.
        fs::remove(config + "/filler");
        Write("Log1", std::string(16 << 10, 'y'));
        CHILD_CHECK(Read("Log1") == std::string(16 << 10, 'y'));
        CHILD_CHECK(Read("Log0") == "/var/log/radius.log");
        return "";
    });
}

TEST(StoreFaults, FileSizeLimitKeepsTheOldStore)
{
    TempDir dir;
    InChild(dir.path(), [&]() -> std::string {
        Write("Log0", "/var/log/radius.log");
        // Writes past this size fail (EFBIG) instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(fs::file_size(StoreFile(dir.path())) + 64), RLIM_INFINITY};
        CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        return WriteThatDoesNotFit(dir.path());
    });
}

TEST(StoreFaults, ReadOnlyFolderKeepsTheOldStore)
{
    TempDir dir;
    // As root no folder is read-only: the child runs as another user.
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    Limits limits;
    limits.user = kNobody;
    InChild(
        dir.path(),
        [&]() -> std::string {
            Write("Log0", "/var/log/radius.log");
            const std::string folder = dir.path() + "/Quorvane";
            CHILD_CHECK(chmod(folder.c_str(), 0555) == 0);
            std::string failure = WriteThatDoesNotFit(dir.path());
            if (!failure.empty())
                return failure;
            // A small write fails just the same: the store is never written in place.
            try {
                Write("left", "1");
                return "a write into a read-only folder reported success";
            } catch (const ERegistryException& e) {
                CHILD_CHECK(std::string(e.what()) == "Failed to set data for 'left'");
            }
            CHILD_CHECK(Read("Log0") == "/var/log/radius.log");
            return "";
        },
        limits);
}

struct Damage {
    const char* name;
    std::string bytes;
};

void PrintTo(const Damage& d, std::ostream* os)
{
    *os << d.name;
}

class DamagedStore : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStore, KeptAsideAndTheUserToldOnce)
{
    TempDir dir;
    fs::create_directories(dir.file("Quorvane"));
    WriteFile(StoreFile(dir.path()), GetParam().bytes);
    InChild(dir.path(), [&]() -> std::string {
        std::vector<std::string> told;
        SetStoreNotifier([&](const std::string& message) { told.push_back(message); });
        // Opening without creation fails like a missing key...
        {
            TRegistry reg;
            CHILD_CHECK(!reg.OpenKey(kSettingsKey, false));
        }
        CHILD_CHECK(told.size() == 1);
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir.file("Quorvane")))
            if (e.path().filename().string().rfind("Tekvar.reg.damaged-", 0) == 0)
                aside.push_back(e.path());
        CHILD_CHECK(aside.size() == 1);
        CHILD_CHECK(ReadFile(aside[0].string()) == GetParam().bytes);
        CHILD_CHECK(told[0].find(aside[0].filename().string()) != std::string::npos);
        // ...and then the program goes on with a new store.
        Write("Log0", "/var/log/radius.log");
        CHILD_CHECK(Read("Log0") == "/var/log/radius.log");
        CHILD_CHECK(told.size() == 1);
        CHILD_CHECK(ReadFile(aside[0].string()) == GetParam().bytes);
        return "";
    });
}

const std::string kHeader = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\r\n";

INSTANTIATE_TEST_SUITE_P(
    Store, DamagedStore,
    ::testing::Values(Damage{"UnterminatedText", kHeader + "\"Log0\"=\"/var/log/rad"},
                      Damage{"BadDword", kHeader + "\"left\"=dword:12zz\r\n"},
                      Damage{"BinaryGarbage", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(200, '\xff')},
                      Damage{"CutInTheHeader", "REGED"},
                      Damage{"ValueWithoutData", kHeader + "\"Log0\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFaults, CopiesWritingAtOnceLoseNoValue)
{
    TempDir dir;
    const int copies = 6, values = 120;
    std::vector<std::unique_ptr<Background>> writers;
    // Background inherits our environment; set it for the children only.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    for (int i = 0; i < copies; ++i)
        writers.push_back(std::make_unique<Background>(
            std::vector<std::string>{TEKVAR_STOREWRITER, "copy" + std::to_string(i) + "-", std::to_string(values)}));
    for (auto& w : writers) {
        while (!w->finished())
            usleep(10000);
        EXPECT_EQ(w->exitCode(), 0);
    }
    InChild(dir.path(), [&]() -> std::string {
        TRegistry reg;
        CHILD_CHECK(reg.OpenKey(kSettingsKey, false));
        std::set<std::string> names;
        for (int i = 0; i < copies; ++i) {
            const std::string prefix = "copy" + std::to_string(i) + "-";
            CHILD_CHECK(reg.ReadInteger(prefix + "-count") == values);
            for (int k = 0; k < values; ++k) {
                const std::string name = prefix + std::to_string(k);
                names.insert(name);
                const std::string text = reg.ReadString(name);
                CHILD_CHECK(text.rfind(name + " from ", 0) == 0);
            }
        }
        // Of the writes of "shared", one of the last ones stands.
        const std::string shared = reg.ReadString("shared");
        CHILD_CHECK(names.count(shared) == 1);
        CHILD_CHECK(shared.substr(shared.rfind('-') + 1) == std::to_string(values - 1));
        return "";
    });
    unsetenv("XDG_CONFIG_HOME");
}
