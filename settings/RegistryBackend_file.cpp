// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store as one file per user (see RegFile.h for its syntax).
//
// Every operation reads the file afresh, so two running copies share it as
// two programs share a registry key. A change is made under an advisory lock
// (flock on Tekvar.reg.lock beside the file), waited for at most five
// seconds: read again, change, write a temporary file in the same folder
// (.Tekvar.reg.tmp-XXXXXX, a name no user file has), flush it to disk and
// rename it over the old one. A failed write leaves the old file as it was;
// temporary files of writers that died are removed at the next write. Reads
// never wait for the lock.
//
// A file that cannot be parsed is never written over and never taken as
// empty: it is renamed aside (Tekvar.reg.damaged-<time>), the user is told
// where it was kept, and the store starts afresh.
//
// The store is the user's own. A folder Quorvane/ that belongs to someone
// else or that others may write (a shared XDG_CONFIG_HOME, say), anything
// but a regular file in the store's place, and a link made by someone else
// are never read or written: the user is told once, and the program goes on
// as with no store. The user's own link (a dotfiles manager's) is followed,
// also when it dangles, as long as each folder it leads to passes the same
// test.
#include "settings/RegistryBackend_file.h"

#include "settings/DwordBytes.h"
#include "settings/RegFile.h"
#include "settings/RegistryBackend.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <condition_variable>
#include <memory>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace tekvar {

std::string SettingsFilePath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home ? home : "";
        if (h.empty()) {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                h = pw->pw_dir;
        }
        if (h.empty())
            return std::string();
        base = h + "/.config";
    }
    return base + "/Quorvane/Tekvar.reg";
}

namespace {

const char kRoot[] = "HKEY_CURRENT_USER";

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// "\Software\Quorvane\Tekvar" -> "HKEY_CURRENT_USER\Software\Quorvane\Tekvar".
// Empty for a path the file cannot hold (an empty part, a control character).
std::optional<std::string> FullKeyPath(const std::string& key)
{
    std::string_view k = key;
    while (!k.empty() && k.front() == '\\')
        k.remove_prefix(1);
    while (!k.empty() && k.back() == '\\')
        k.remove_suffix(1);
    if (!IsStorableName(k) || k.find("\\\\") != std::string_view::npos)
        return std::nullopt;
    std::string full = kRoot;
    if (!k.empty()) {
        full += '\\';
        full += k;
    }
    return full;
}

std::string BaseOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the store may not live in `folder`, or empty when it may: the folder
// (or the link that names it) must be the user's, and no one but the user
// and the user's own primary group may write it. A missing folder passes
// when `missingOk` (it is made later, for the user alone).
std::string FolderRefusal(const std::string& folder, bool missingOk)
{
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT && missingOk ? std::string() : "cannot be reached";
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != geteuid())
            return "is a link made by another user";
        if (stat(folder.c_str(), &st) != 0)
            return errno == ENOENT && missingOk ? std::string() : "cannot be reached";
    }
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != geteuid())
        return "belongs to another user";
    if (st.st_mode & S_IWOTH)
        return "may be written by other users";
    if ((st.st_mode & S_IWGRP) && st.st_gid != getegid())
        return "may be written by a group other than your own";
    return std::string();
}

const char kGoesOn[] = "; Tekvar neither reads nor writes its settings there and goes on without them.";

// Where the store's file is, and why it may not be used (empty when it may).
struct StorePlace {
    std::string file;     // empty when no home folder is known
    std::string refusal;  // the text for the user
};

// The store's folder is checked; a store that is a link made by the user is
// followed, link by link, each to a folder that passes the same check, so
// that the change is written where the link leads and the link stays a link.
StorePlace LocateStore()
{
    StorePlace place;
    const std::string path = SettingsFilePath();
    if (path.empty())
        return place;
    const std::string folder = FolderOf(path);
    if (const std::string why = FolderRefusal(folder, true); !why.empty()) {
        place.refusal = "The settings folder " + folder + " " + why + kGoesOn;
        return place;
    }
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            place.file = at;
            return place;
        }
        if (st.st_uid != geteuid()) {
            place.refusal = "The settings file " + at + " is a link made by another user" + kGoesOn;
            return place;
        }
        if (hops == 16) {
            place.refusal = "The settings file " + path + " leads through too many links" + kGoesOn;
            return place;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
            place.file = at;  // read as a file, which fails
            return place;
        }
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/')
            target = FolderOf(at) + "/" + target;
        const std::string targetFolder = FolderOf(target);
        if (const std::string why = FolderRefusal(targetFolder, false); !why.empty()) {
            place.refusal = "The settings file " + at + " leads to the folder " + targetFolder + ", which "
                + why + kGoesOn;
            return place;
        }
        at = target;
    }
}

// A text for the user, told once in the program's run.
bool FirstTime(const std::string& what)
{
    static std::mutex m;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(m);
    return told.insert(what).second;
}

bool MakeFolders(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class FileState { Read, Missing, Damaged, Unreadable, NotRegular };

// The store as last parsed, with the bytes it was parsed from: a run of
// reads of an unchanged file parses it once, though each read reads it.
struct ParsedFile {
    std::string bytes;
    std::shared_ptr<const RegStore> store;
};

struct Snapshot {
    FileState state = FileState::Missing;
    std::shared_ptr<const RegStore> store = std::make_shared<RegStore>();
    std::string bytes;       // the file as read, when Damaged
    std::string error;       // why it could not be parsed, when Damaged
};

Snapshot ReadStoreFile(const std::string& path, ParsedFile& parsed)
{
    Snapshot snap;
    // Opened as a log is: never waiting (a FIFO), then checked to be a file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        snap.state = errno == ENOENT || errno == ENOTDIR ? FileState::Missing
            : errno == ENXIO                             ? FileState::NotRegular
                                                         : FileState::Unreadable;
        return snap;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        snap.state = FileState::Unreadable;
        return snap;
    }
    if (!S_ISREG(st.st_mode)) {
        snap.state = FileState::NotRegular;
        return snap;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            snap.state = FileState::Unreadable;
            return snap;
        }
        if (n == 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    if (parsed.store && bytes == parsed.bytes) {
        snap.state = FileState::Read;
        snap.store = parsed.store;
        return snap;
    }
    RegParseResult result = ParseRegFile(bytes);
    if (!result.ok) {
        snap.state = FileState::Damaged;
        snap.bytes = std::move(bytes);
        snap.error = "line " + std::to_string(result.errorLine) + ": " + result.error;
        return snap;
    }
    snap.state = FileState::Read;
    snap.store = std::make_shared<const RegStore>(std::move(result.store));
    parsed.bytes = std::move(bytes);
    parsed.store = snap.store;
    return snap;
}

std::string TimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Moves the file to a name of its own beside it, never over another file.
// Returns the new name, or empty when it could not be moved.
std::string MoveAside(const std::string& path)
{
    const std::string base = path + ".damaged-" + TimeStamp();
    for (int n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), target.c_str()) == 0) {
            if (::unlink(path.c_str()) == 0)
                return target;
            ::unlink(target.c_str());
            return std::string();
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: rename, having made sure the
        // name is free.
        struct stat st;
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            if (lstat(target.c_str(), &st) == 0)
                continue;
            if (::rename(path.c_str(), target.c_str()) == 0)
                return target;
        }
        return std::string();
    }
    return std::string();
}

// The temporary files of the store `path`: .<name>.tmp-XXXXXX beside it.
std::string TemporaryPrefix(const std::string& path)
{
    return "." + BaseOf(path) + ".tmp-";
}

// Under the lock, so that no living writer holds one: removes the temporary
// files that writers which died left behind (the user's own regular files of
// exactly that form, nothing else).
void RemoveStaleTemporaries(const std::string& path)
{
    const std::string prefix = TemporaryPrefix(path);
    Fd dirFd(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid())
        return;
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir)
        return;
    const int fd = dirFd.release();
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == geteuid())
            stale.push_back(name);
    }
    for (const std::string& name : stale)
        ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

// Replaces the file's content at once: a temporary file in the same folder,
// flushed to disk, renamed over the old one.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string tmp = FolderOf(path) + "/" + TemporaryPrefix(path) + "XXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return false;
    bool ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

// How long a writer waits for another to let go of the lock (one that was
// stopped, say) before its write fails.
constexpr std::chrono::seconds kLockWait{5};

enum class LockState { Held, Busy, Failed };

struct Lock {
    Fd fd;
    LockState state = LockState::Failed;
};

// The store's lock, beside the file: waited for up to kLockWait when `wait`,
// else taken only when it is free at once. Never follows a link and never
// opens anything but a regular file.
Lock TakeLock(const std::string& path, bool wait)
{
    Lock lock;
    lock.fd = Fd(::open((path + ".lock").c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st;
    if (!lock.fd.valid() || fstat(lock.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        lock.fd.reset();
        return lock;
    }
    for (;;) {
        if (::flock(lock.fd.get(), LOCK_EX | LOCK_NB) == 0) {
            lock.state = LockState::Held;
            return lock;
        }
        if (errno != EINTR)
            break;
    }
    if (errno != EWOULDBLOCK || !wait) {
        lock.state = errno == EWOULDBLOCK ? LockState::Busy : LockState::Failed;
        lock.fd.reset();
        return lock;
    }
    // Waits in the kernel's queue, so that no writer is starved by others
    // taking the lock in turn, for at most kLockWait: a helper thread blocks
    // in flock on the same open file. Past the deadline the wait is given
    // up; should the helper get the lock later, it lets it go at once.
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, got = false, abandoned = false;
    };
    const auto waiter = std::make_shared<Waiter>();
    const int helperFd = ::fcntl(lock.fd.get(), F_DUPFD_CLOEXEC, 0);
    if (helperFd < 0) {
        lock.state = LockState::Failed;
        lock.fd.reset();
        return lock;
    }
    try {
        std::thread([waiter, helperFd] {
            int r;
            do
                r = ::flock(helperFd, LOCK_EX);
            while (r != 0 && errno == EINTR);
            std::lock_guard<std::mutex> guard(waiter->m);
            waiter->done = true;
            waiter->got = r == 0;
            if (waiter->abandoned && r == 0)
                ::flock(helperFd, LOCK_UN);
            ::close(helperFd);
            waiter->cv.notify_all();
        }).detach();
    } catch (...) {
        ::close(helperFd);
        lock.state = LockState::Failed;
        lock.fd.reset();
        return lock;
    }
    std::unique_lock<std::mutex> guard(waiter->m);
    if (waiter->cv.wait_for(guard, kLockWait, [&] { return waiter->done; }) && waiter->got) {
        lock.state = LockState::Held;
        return lock;
    }
    waiter->abandoned = true;
    lock.state = waiter->done ? LockState::Failed : LockState::Busy;
    lock.fd.reset();
    return lock;
}

// The open key in one reading of the file: no key when none is open, the
// file could not be read, or it lacks the key.
class FileReading : public RegistryReading {
public:
    FileReading() = default;
    FileReading(std::shared_ptr<const RegStore> store, const std::string& key)
        : store_(std::move(store))
        , key_(store_->find(key))
    {
    }

    std::string readString(const std::string& name) override
    {
        const RegValue* v = find(name);
        if (!v || v->data.empty())
            return std::string();
        if (v->type != kRegSz && v->type != kRegExpandSz)
            throw InvalidDataType(name);
        return v->data.substr(0, v->data.find('\0'));
    }

    bool valueExists(const std::string& name) override { return find(name) != nullptr; }

    int32_t readInteger(const std::string& name) override
    {
        const RegValue* v = find(name);
        if (!v)
            throw FailedToGetData(name);
        if (v->type != kRegDword)
            throw InvalidDataType(name);
        if (v->data.size() != kDwordSize)
            throw FailedToGetData(name);
        return static_cast<int32_t>(DwordValue(v->data));
    }

private:
    const RegValue* find(const std::string& name) const { return key_ ? key_->find(name) : nullptr; }

    std::shared_ptr<const RegStore> store_;
    const RegKey* key_ = nullptr;
};

class FileBackend : public RegistryBackend {
public:
    bool openKey(const std::string& key, bool canCreate) override
    {
        closeKey();
        const std::optional<std::string> full = FullKeyPath(key);
        const StorePlace place = LocateStore();
        file_ = place.file;
        refused_ = !place.refusal.empty();
        parsed_ = ParsedFile();
        if (refused_) {
            tellOnce(place.refusal, place.refusal);
            flushNotice();
            return false;
        }
        if (!full || file_.empty())
            return false;
        Snapshot snap = read();
        bool found = snap.state == FileState::Read && snap.store->exists(*full);
        if (!found && canCreate
            && (snap.state == FileState::Missing || snap.state == FileState::Read
                || snap.state == FileState::Damaged))
        {
            // Another copy may have made the key since the read: then it is
            // there, though this change wrote nothing.
            bool madeMeanwhile = false;
            found = change([&](RegStore& store) {
                if (store.exists(*full)) {
                    madeMeanwhile = true;
                    return false;
                }
                store.create(*full);
                return true;
            }) || madeMeanwhile;
        }
        if (found)
            key_ = *full;
        return found;
    }

    void closeKey() override { key_.reset(); }

    std::string readString(const std::string& name) override { return reading().readString(name); }

    void writeString(const std::string& name, const std::string& value) override
    {
        TRegistryBatch batch;
        batch.WriteString(name, value);
        applyBatch(batch);
    }

    bool deleteValue(const std::string& name) override
    {
        if (!key_)
            return false;
        bool removed = false;
        const bool written = change([&](RegStore& store) {
            RegKey* k = store.find(*key_);
            removed = k && k->remove(name);
            return removed;
        });
        return removed && written;
    }

    bool valueExists(const std::string& name) override { return reading().valueExists(name); }

    int32_t readInteger(const std::string& name) override { return reading().readInteger(name); }

    void writeInteger(const std::string& name, int32_t value) override
    {
        TRegistryBatch batch;
        batch.WriteInteger(name, value);
        applyBatch(batch);
    }

    std::unique_ptr<RegistryReading> readKey() override
    {
        return std::make_unique<FileReading>(reading());
    }

    void applyBatch(const TRegistryBatch& batch) override
    {
        const std::string first = batch.firstWritten();
        const auto fail = [&] {
            if (!first.empty())
                throw FailedToSetData(first);
        };
        bool storable = true;
        for (const TRegistryBatch::Op& op : batch.ops())
            storable = storable && IsStorableName(op.name);
        if (!key_ || !storable)
            return fail();
        bool keyThere = false;
        const bool written = change([&](RegStore& store) {
            RegKey* k = store.find(*key_);
            // A key removed since it was opened takes no more values; a key
            // that exists only as the parent of others gets its section now.
            if (!k && store.exists(*key_))
                k = &store.create(*key_);
            keyThere = k != nullptr;
            return k && Edit(*k, batch);
        });
        if (!keyThere || !written)
            fail();
    }

private:
    // Makes the batch's changes to `key`; answers whether any was made.
    static bool Edit(RegKey& key, const TRegistryBatch& batch)
    {
        bool changed = false;
        for (const TRegistryBatch::Op& op : batch.ops()) {
            switch (op.kind) {
            case TRegistryBatch::Kind::String: {
                RegValue v{op.name, kRegSz, op.text.substr(0, op.text.find('\0'))};
                v.data.push_back('\0');
                key.set(std::move(v));
                changed = true;
                break;
            }
            case TRegistryBatch::Kind::Integer:
                key.set(RegValue{op.name, kRegDword, DwordBytes(static_cast<uint32_t>(op.number))});
                changed = true;
                break;
            case TRegistryBatch::Kind::Delete:
                changed = key.remove(op.name) || changed;
                break;
            case TRegistryBatch::Kind::DeleteRun: {
                std::vector<std::string> run;
                for (int i = op.number; key.find(op.name + std::to_string(i)); ++i)
                    run.push_back(op.name + std::to_string(i));
                changed = key.remove(run) > 0 || changed;
                break;
            }
            }
        }
        return changed;
    }

    // The open key in a fresh reading of the file.
    FileReading reading()
    {
        if (!key_)
            return FileReading();
        Snapshot snap = read();
        if (snap.state != FileState::Read)
            return FileReading();
        return FileReading(snap.store, *key_);
    }

    // A reading of the file. A damaged file is first moved aside, when the
    // lock is free at once (else that is left to the next write); the store
    // then counts as missing.
    Snapshot read()
    {
        if (refused_) {
            Snapshot none;
            none.state = FileState::Unreadable;
            return none;
        }
        Snapshot snap = ReadStoreFile(file_, parsed_);
        if (snap.state == FileState::Damaged) {
            Lock lock = TakeLock(file_, false);
            if (lock.state == LockState::Held)
                snap = settleDamaged(ReadStoreFile(file_, parsed_));
            else if (lock.state == LockState::Failed)
                tellStuck(snap.error);
        }
        tellIfNotAFile(snap);
        flushNotice();
        return snap;
    }

    // Under the lock: moves a damaged file aside and notes what to tell.
    Snapshot settleDamaged(Snapshot snap)
    {
        if (snap.state != FileState::Damaged)
            return snap;
        const std::string kept = MoveAside(file_);
        if (kept.empty()) {
            tellStuck(snap.error);
            return snap;
        }
        notice_ = "The settings file " + file_ + " could not be read (" + snap.error
            + "). It has been kept as " + kept
            + "; Tekvar starts with new, empty settings.";
        return Snapshot{};
    }

    // Under the lock: reads the file, lets `edit` change the store and, when
    // it answers true, writes the store back. False when the file could not
    // be read or written, or the lock not had within kLockWait; the old file
    // then stays as it was.
    template <class Edit>
    bool change(Edit&& edit)
    {
        if (refused_)
            return false;
        bool ok = false;
        {
            const std::string folder = FolderOf(file_);
            if (!MakeFolders(folder))
                return false;
            // Checked again now that it exists: made by us, or by someone
            // else just before.
            if (const std::string why = FolderRefusal(folder, false); !why.empty()) {
                const std::string text = "The settings folder " + folder + " " + why + kGoesOn;
                tellOnce(text, text);
                flushNotice();
                return false;
            }
            Lock lock = TakeLock(file_, true);
            if (lock.state != LockState::Held)
                return false;
            Snapshot snap = settleDamaged(ReadStoreFile(file_, parsed_));
            tellIfNotAFile(snap);
            if (snap.state == FileState::Read || snap.state == FileState::Missing) {
                ok = true;
                auto store = std::make_shared<RegStore>(*snap.store);
                if (edit(*store)) {
                    RemoveStaleTemporaries(file_);
                    std::string bytes = FormatRegFile(*store);
                    ok = ReplaceFile(file_, bytes);
                    if (ok)
                        parsed_ = ParsedFile{std::move(bytes), std::move(store)};
                }
            }
        }
        flushNotice();
        return ok;
    }

    void tellIfNotAFile(const Snapshot& snap)
    {
        if (snap.state == FileState::NotRegular)
            tellOnce("not a file: " + file_,
                     "The settings file " + file_ + " is not a regular file" + kGoesOn);
    }

    // A damaged file that cannot be moved aside is told about once in the
    // program's run.
    void tellStuck(const std::string& error)
    {
        tellOnce("stuck: " + file_,
                 "The settings file " + file_ + " cannot be read (" + error
                     + ") and could not be moved aside; Tekvar goes on without its settings"
                       " until the file is mended or removed.");
    }

    void tellOnce(const std::string& what, const std::string& text)
    {
        if (notice_.empty() && FirstTime(what))
            notice_ = text;
    }

    void flushNotice()
    {
        if (notice_.empty())
            return;
        const std::string text = std::exchange(notice_, std::string());
        try {
            NotifyStoreUser(text);
        } catch (...) {
            // Telling the user must not undo the operation.
        }
    }

    std::string file_;
    bool refused_ = false;
    ParsedFile parsed_;
    std::optional<std::string> key_;
    std::string notice_;
};

} // namespace

std::unique_ptr<RegistryBackend> MakeRegistryBackend()
{
    return std::make_unique<FileBackend>();
}

} // namespace tekvar
