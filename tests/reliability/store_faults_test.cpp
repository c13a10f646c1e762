// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store under faults: a full disk and a read-only folder at
// write time (the old store stays as it was, the write reports its error), a
// damaged store file (kept aside byte for byte, the user told once, a new
// store made), several copies of the program writing at once (no value lost,
// every list and geometry whole), writers killed part way (no temporary file
// left after the next write), a stopped writer holding the lock, and links
// planted by another user in a folder others may write. Each case runs in a
// child process with a store folder of its own.
#include "tests/reliability/Support.h"

#include "settings/LogFileList.h"
#include "settings/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sched.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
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
    TempFolder dir;
    InChild(dir.path("mnt"), [&]() -> std::string {
        // A small file system of our own, in a mount namespace of our own.
        fs::create_directory(dir.path("mnt"));
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", dir.path("mnt").c_str(), "tmpfs", 0, "size=128k") != 0)
            return "skip";
        const std::string config = dir.path("mnt");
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
    TempFolder dir;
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
    TempFolder dir;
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
    TempFolder dir;
    fs::create_directories(dir.path("Quorvane"));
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
        for (const auto& e : fs::directory_iterator(dir.path("Quorvane")))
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
    TempFolder dir;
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

namespace {

// The names in the store's folder besides the store and its lock: what
// writers left there.
std::vector<std::string> Litter(const std::string& config)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config + "/Quorvane", ec)) {
        const std::string n = e.path().filename().string();
        if (n != "Tekvar.reg" && n != "Tekvar.reg.lock")
            out.push_back(n);
    }
    return out;
}

// Sets XDG_CONFIG_HOME for the test process (and the writers it starts) for
// its lifetime.
struct StoreHere {
    explicit StoreHere(const std::string& config) { setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    ~StoreHere() { unsetenv("XDG_CONFIG_HOME"); }
};

} // namespace

TEST(StoreFaults, ListsAndGeometriesSavedAtOnceComeOutWhole)
{
    TempFolder dir;
    StoreHere here(dir.path());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    }
    std::vector<std::string> twelve, four;
    for (int k = 0; k < 12; ++k)
        twelve.push_back("setupA-" + std::to_string(k));
    for (int k = 0; k < 4; ++k)
        four.push_back("setupB-" + std::to_string(k));
    const int saves = 60;
    std::vector<std::unique_ptr<Background>> writers;
    writers.push_back(std::make_unique<Background>(
        std::vector<std::string>{TEKVAR_STOREWRITER, "list", "setupA", "12", std::to_string(saves)}));
    writers.push_back(std::make_unique<Background>(
        std::vector<std::string>{TEKVAR_STOREWRITER, "list", "setupB", "4", std::to_string(saves)}));
    writers.push_back(std::make_unique<Background>(
        std::vector<std::string>{TEKVAR_STOREWRITER, "geometry", "100", std::to_string(saves)}));
    writers.push_back(std::make_unique<Background>(
        std::vector<std::string>{TEKVAR_STOREWRITER, "geometry", "500", std::to_string(saves)}));
    // Read while they write: every reading sees a whole list and a whole
    // geometry (or none yet).
    int reads = 0, mixedLists = 0, mixedGeometries = 0;
    auto look = [&] {
        TRegistry reg;
        if (!reg.OpenKey(kSettingsKey, false))
            return;
        const std::vector<std::string> list = ReadLogFileList(reg);
        mixedLists += !(list.empty() || list == twelve || list == four);
        const TRegistryReading once = reg.ReadKey();
        if (once.ValueExists("left")) {
            try {
                const int32_t left = once.ReadInteger("left");
                mixedGeometries += !((left == 100 || left == 500) && once.ReadInteger("top") == left + 1
                                     && once.ReadInteger("width") == left + 2
                                     && once.ReadInteger("height") == left + 3);
            } catch (const ERegistryException&) {
                ++mixedGeometries;  // part of a geometry
            }
        }
        ++reads;
    };
    for (bool running = true; running;) {
        look();
        running = false;
        for (auto& w : writers)
            running = !w->finished() || running;
    }
    for (auto& w : writers)
        EXPECT_EQ(w->exitCode(), 0);
    look();
    EXPECT_EQ(mixedLists, 0) << "of " << reads << " readings";
    EXPECT_EQ(mixedGeometries, 0) << "of " << reads << " readings";
    std::printf("%d readings while 2 setups and 2 viewers saved %d times each: %d mixed lists, %d mixed geometries\n",
                reads, saves, mixedLists, mixedGeometries);
}

TEST(StoreFaults, KilledWritersLeaveNoTemporaryFileAfterTheNextWrite)
{
    TempFolder dir;
    StoreHere here(dir.path());
    // A store of some size, so that a write takes a while.
    std::vector<std::string> list;
    for (int k = 0; k < 2000; ++k)
        list.push_back("/var/log/radius/" + std::to_string(k) + ".log");
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        WriteLogFileList(reg, list, true);
    }
    std::mt19937 random(20261222);
    const int kills = 150;
    int littered = 0;
    for (int round = 0; round < kills; ++round) {
        {
            Background writer({TEKVAR_STOREWRITER, "k" + std::to_string(round) + "-", "1000000"});
            usleep(useconds_t(std::uniform_int_distribution<int>(5000, 60000)(random)));
        }  // killed with SIGKILL here
        littered += !Litter(dir.path()).empty();
    }
    InChild(dir.path(), [&]() -> std::string {
        TRegistry reg;
        CHILD_CHECK(reg.OpenKey(kSettingsKey, false));
        CHILD_CHECK(ReadLogFileList(reg) == list);
        // What each killed writer counted as written is there.
        for (int round = 0; round < kills; ++round) {
            const std::string prefix = "k" + std::to_string(round) + "-";
            if (!reg.ValueExists(prefix + "-count"))
                continue;
            const int32_t written = reg.ReadInteger(prefix + "-count");
            for (int i = 0; i < written; ++i)
                CHILD_CHECK(reg.ValueExists(prefix + std::to_string(i)));
        }
        reg.WriteString("after", "the kills");
        CHILD_CHECK(Litter(dir.path()).empty());
        return "";
    });
    std::printf("%d kills of a writer, %d of them left a temporary file\n", kills, littered);
}

namespace {

// Holds the store's lock in a child that then stops itself (SIGSTOP), as a
// writer stopped in its write would. Killed when it goes.
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const std::string& config)
    {
        const std::string lock = config + "/Quorvane/Tekvar.reg.lock";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            raise(SIGSTOP);
            _exit(0);
        }
        int status = 0;
        stopped_ = waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~StoppedLockHolder()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool stopped() const { return stopped_; }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

double SecondsOf(const std::function<void()>& run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(StoreFaults, AStoppedLockHolderFailsTheWriteAfterItsWaitAndNeverHoldsUpReads)
{
    TempFolder dir;
    InChild(dir.path(), [&]() -> std::string {
        Write("Log0", "/var/log/radius.log");
        return "";
    });
    {
        StoppedLockHolder holder(dir.path());
        ASSERT_TRUE(holder.stopped());
        Limits limits;
        limits.seconds = 30;  // a write that waits for ever is a failure
        InChild(
            dir.path(),
            [&]() -> std::string {
                std::string error;
                const double writeSeconds = SecondsOf([&] {
                    try {
                        Write("Log1", "/var/log/other.log");
                    } catch (const ERegistryException& e) {
                        error = e.what();
                    }
                });
                CHILD_CHECK(error == "Failed to set data for 'Log1'");
                std::vector<std::string> told;
                SetStoreNotifier([&](const std::string& message) { told.push_back(message); });
                std::string read;
                const double readSeconds = SecondsOf([&] { read = Read("Log0"); });
                CHILD_CHECK(read == "/var/log/radius.log");
                // A damaged store is left as it is while the lock is held...
                WriteFile(StoreFile(dir.path()), "damaged");
                CHILD_CHECK(Read("Log0").empty());
                CHILD_CHECK(told.empty());
                CHILD_CHECK(ReadFile(StoreFile(dir.path())) == "damaged");
                std::printf("a stopped lock holder: the write failed after %.2f s, a read took %.3f s\n",
                            writeSeconds, readSeconds);
                std::fflush(stdout);
                return "";
            },
            limits);
    }
    // ...and kept aside by the next write once the holder is gone.
    InChild(dir.path(), [&]() -> std::string {
        std::vector<std::string> told;
        SetStoreNotifier([&](const std::string& message) { told.push_back(message); });
        Write("Log0", "/var/log/new.log");
        CHILD_CHECK(told.size() == 1);
        CHILD_CHECK(Read("Log0") == "/var/log/new.log");
        return "";
    });
}

namespace {

struct Planting {
    const char* name;
    bool attackerMakesTheFolder;  // else the user made it, writable by all
    bool storeLink;               // Tekvar.reg -> the user's file
    bool lockLink;                // Tekvar.reg.lock -> a file that does not exist yet
    const char* reason;
};

void PrintTo(const Planting& p, std::ostream* os)
{
    *os << p.name;
}

class PlantedLinks : public ::testing::TestWithParam<Planting> {};

} // namespace

TEST_P(PlantedLinks, AreNeverFollowedInAFolderOthersMayWrite)
{
    const Planting& p = GetParam();
    TempFolder dir;
    // A folder all may write, as /tmp is, used as XDG_CONFIG_HOME.
    const std::string shared = dir.path("shared");
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.path("victim.txt");
    const std::string created = dir.path("created-through-the-lock");
    WriteFile(victim, "the user's own text\n");
    const std::string folder = shared + "/Quorvane";
    if (!p.attackerMakesTheFolder) {
        fs::create_directory(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    Limits attacker;
    attacker.user = kNobody;
    ChildResult planted = RunInChild(
        [&](std::string& out) {
            if (p.attackerMakesTheFolder && (mkdir(folder.c_str(), 0777) != 0 || chmod(folder.c_str(), 0777) != 0))
                out = "mkdir";
            if (p.storeLink && symlink(victim.c_str(), (folder + "/Tekvar.reg").c_str()) != 0)
                out = "store link";
            if (p.lockLink && symlink(created.c_str(), (folder + "/Tekvar.reg.lock").c_str()) != 0)
                out = "lock link";
            return out.empty() ? 0 : 1;
        },
        attacker);
    ASSERT_EQ(planted.exitCode, 0) << planted.out;
    InChild(shared, [&]() -> std::string {
        std::vector<std::string> told;
        SetStoreNotifier([&](const std::string& message) { told.push_back(message); });
        {
            TRegistry reg;
            CHILD_CHECK(!reg.OpenKey(kSettingsKey, true));
            try {
                WriteLogFileList(reg, {"/var/log/radius.log"}, false);
                return "a write into a folder others may write reported success";
            } catch (const ERegistryException& e) {
                CHILD_CHECK(std::string(e.what()) == "Failed to set data for 'Log0'");
            }
        }
        // Another operation fails as quietly: the user was told once.
        try {
            Write("left", "1");
            return "the second write reported success";
        } catch (const ERegistryException&) {
        }
        CHILD_CHECK(told.size() == 1);
        CHILD_CHECK(told[0].find("The settings folder " + folder + " " + p.reason) != std::string::npos);
        return "";
    });
    EXPECT_EQ(ReadFile(victim), "the user's own text\n");
    EXPECT_FALSE(fs::exists(created));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shared", "victim.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Store, PlantedLinks,
    ::testing::Values(Planting{"AttackersFolderStoreLink", true, true, false, "belongs to another user"},
                      Planting{"AttackersFolderLockLink", true, false, true, "belongs to another user"},
                      Planting{"OpenFolderStoreLink", false, true, false, "may be written by other users"},
                      Planting{"OpenFolderLockLink", false, false, true, "may be written by other users"},
                      Planting{"OpenFolderBothLinks", false, true, true, "may be written by other users"}),
    [](const auto& info) { return std::string(info.param.name); });
