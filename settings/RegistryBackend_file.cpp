// The settings store as one file per user (see RegFile.h for its syntax).
//
// Every operation reads the file afresh, so two running copies share it as
// two programs share a registry key. A change is made under an advisory lock
// (flock on Tekvar.reg.lock beside the file): read again, change, write a
// temporary file in the same folder, flush it to disk and rename it over the
// old one. A failed write leaves the old file as it was.
//
// A file that cannot be parsed is never written over and never taken as
// empty: it is renamed aside (Tekvar.reg.damaged-<time>), the user is told
// where it was kept, and the store starts afresh.
#include "RegFile.h"
#include "RegistryBackend.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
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

// A store file that is a symbolic link (kept with the user's other settings
// elsewhere, say) is read and replaced where the link leads, so the link
// stays a link.
std::string FollowLink(const std::string& path)
{
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string target = real;
    std::free(real);
    return target;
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

enum class FileState { Read, Missing, Damaged, Unreadable };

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
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        snap.state = errno == ENOENT || errno == ENOTDIR ? FileState::Missing
                                                        : FileState::Unreadable;
        return snap;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        snap.state = FileState::Unreadable;
        return snap;
    }
    std::string bytes;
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

// Replaces the file's content at once: a temporary file in the same folder,
// flushed to disk, renamed over the old one.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    std::string tmp = path + ".XXXXXX";
    Fd fd(::mkstemp(tmp.data()));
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

class FileBackend : public RegistryBackend {
public:
    bool openKey(const std::string& key, bool canCreate) override
    {
        closeKey();
        const std::optional<std::string> full = FullKeyPath(key);
        file_ = FollowLink(SettingsFilePath());
        parsed_ = ParsedFile();
        if (!full || file_.empty())
            return false;
        Snapshot snap = read();
        bool found = snap.state == FileState::Read && snap.store->exists(*full);
        if (!found && canCreate && snap.state != FileState::Unreadable)
            found = change([&](RegStore& store) {
                if (store.exists(*full))
                    return false;
                store.create(*full);
                return true;
            });
        if (found)
            key_ = *full;
        return found;
    }

    void closeKey() override { key_.reset(); }

    std::string readString(const std::string& name) override
    {
        const RegValue* v = nullptr;
        Snapshot snap;
        if (key_)
            v = find(snap, name);
        if (!v || v->data.empty())
            return std::string();
        if (v->type != kRegSz && v->type != kRegExpandSz)
            throw InvalidDataType(name);
        return v->data.substr(0, v->data.find('\0'));
    }

    void writeString(const std::string& name, const std::string& value) override
    {
        RegValue v{name, kRegSz, value.substr(0, value.find('\0'))};
        v.data.push_back('\0');
        setValue(std::move(v));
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

    bool valueExists(const std::string& name) override
    {
        Snapshot snap;
        return key_ && find(snap, name) != nullptr;
    }

    int32_t readInteger(const std::string& name) override
    {
        Snapshot snap;
        const RegValue* v = key_ ? find(snap, name) : nullptr;
        if (!v)
            throw FailedToGetData(name);
        if (v->type != kRegDword)
            throw InvalidDataType(name);
        if (v->data.size() != 4)
            throw FailedToGetData(name);
        uint32_t x = 0;
        for (int i = 3; i >= 0; --i)
            x = (x << 8) | static_cast<unsigned char>(v->data[static_cast<size_t>(i)]);
        return static_cast<int32_t>(x);
    }

    void writeInteger(const std::string& name, int32_t value) override
    {
        const uint32_t x = static_cast<uint32_t>(value);
        std::string data;
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<char>((x >> (8 * i)) & 0xff));
        setValue(RegValue{name, kRegDword, std::move(data)});
    }

private:
    // The open key's value of that name in a fresh reading of the file.
    const RegValue* find(Snapshot& snap, const std::string& name)
    {
        snap = read();
        if (snap.state != FileState::Read)
            return nullptr;
        const RegKey* k = snap.store->find(*key_);
        return k ? k->find(name) : nullptr;
    }

    void setValue(RegValue v)
    {
        const std::string name = v.name;
        if (!key_ || !IsStorableName(name))
            throw FailedToSetData(name);
        bool keyThere = false;
        const bool written = change([&](RegStore& store) {
            RegKey* k = store.find(*key_);
            // A key removed since it was opened takes no more values; a key
            // that exists only as the parent of others gets its section now.
            if (!k && store.exists(*key_))
                k = &store.create(*key_);
            keyThere = k != nullptr;
            if (k)
                k->set(std::move(v));
            return keyThere;
        });
        if (!keyThere || !written)
            throw FailedToSetData(name);
    }

    // A reading of the file; a damaged file is first moved aside under the
    // lock, after which the store counts as missing.
    Snapshot read()
    {
        Snapshot snap = ReadStoreFile(file_, parsed_);
        if (snap.state != FileState::Damaged)
            return snap;
        {
            Fd lock = takeLock();
            if (lock.valid())
                snap = settleDamaged(ReadStoreFile(file_, parsed_));
            else
                tellStuck(snap.error);
        }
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
    // be read or written; the old file then stays as it was.
    template <class Edit>
    bool change(Edit&& edit)
    {
        bool ok = false;
        {
            if (!MakeFolders(FolderOf(file_)))
                return false;
            Fd lock = takeLock();
            if (!lock.valid())
                return false;
            Snapshot snap = settleDamaged(ReadStoreFile(file_, parsed_));
            if (snap.state == FileState::Read || snap.state == FileState::Missing) {
                ok = true;
                auto store = std::make_shared<RegStore>(*snap.store);
                if (edit(*store)) {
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

    Fd takeLock()
    {
        Fd fd(::open((file_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.valid())
            return fd;
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd.reset();
                break;
            }
        }
        return fd;
    }

    // A damaged file that cannot be moved aside is told about once in the
    // program's run.
    void tellStuck(const std::string& error)
    {
        static std::string told;
        if (told == file_)
            return;
        told = file_;
        notice_ = "The settings file " + file_ + " cannot be read (" + error
            + ") and could not be moved aside; Tekvar goes on without its settings"
              " until the file is mended or removed.";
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
