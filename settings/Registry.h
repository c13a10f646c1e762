// SPDX-License-Identifier: GPL-3.0-or-later
// The registry accessor: one key of the current user's settings, opened,
// read and written value by value, and closed when the accessor goes.
//
// Texts are UTF-8 here on every platform. The backend is the Windows registry
// on Windows (RegistryBackend_win.cpp) and a per-user file in the text syntax
// of a registry export elsewhere (RegistryBackend_file.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tekvar {

// "Invalid data type for '%s'", "Failed to set data for '%s'",
// "Failed to get data for '%s'", with the value's name in place of %s.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key every caller opens, counted from HKEY_CURRENT_USER.
extern const char kSettingsKey[];  // "\\Software\\Quorvane\\Tekvar"

class RegistryBackend;
class RegistryReading;

// Changes to the open key that belong together (a whole list, a window's
// geometry), applied by TRegistry::Apply as one change: on the file store one
// locked rewrite of the file, all of it or nothing; on the Windows registry
// value by value, in order.
class TRegistryBatch {
public:
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void DeleteValue(const std::string& name);
    // Removes prefix<from>, prefix<from + 1>, ... up to the first of them
    // that is missing.
    void DeleteRun(const std::string& prefix, int from);

    enum class Kind { String, Integer, Delete, DeleteRun };
    struct Op {
        Kind kind;
        std::string name;   // the value's name, or the run's prefix
        std::string text;   // String
        int32_t number = 0; // Integer, or the run's first index
    };
    const std::vector<Op>& ops() const { return ops_; }
    // The name of the first value written, which a failed batch's error
    // names; empty for a batch that only removes.
    std::string firstWritten() const;

private:
    std::vector<Op> ops_;
};

// One reading of the open key: on the file store every read from it sees the
// file as it was read once; on the Windows registry each read asks the
// registry. Reads behave as TRegistry's own. Valid while its accessor lives.
class TRegistryReading {
public:
    explicit TRegistryReading(std::unique_ptr<RegistryReading> reading);
    ~TRegistryReading();
    TRegistryReading(TRegistryReading&&) noexcept;
    TRegistryReading& operator=(TRegistryReading&&) noexcept;

    std::string ReadString(const std::string& name) const;
    bool ValueExists(const std::string& name) const;
    int32_t ReadInteger(const std::string& name) const;

private:
    std::unique_ptr<RegistryReading> reading_;
};

class TRegistry {
public:
    TRegistry();   // root HKEY_CURRENT_USER, no key open
    ~TRegistry();  // closes the key
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens `key` (a path from the root, leading backslash allowed). With
    // `canCreate`, a missing key is made. Returns false on failure, after which
    // no key is open.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    // Empty when the value is missing, has no data, or no key is open. Throws
    // "Invalid data type" for a value that is not text.
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    // Whether the value was there and is now removed; never throws.
    bool DeleteValue(const std::string& name);
    bool ValueExists(const std::string& name);
    // Throws "Failed to get data" for a missing value (or no open key) and
    // "Invalid data type" for a value that is not an integer.
    int32_t ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int32_t value);

    // The open key read once, for many reads (a whole list).
    TRegistryReading ReadKey();
    // Applies the batch to the open key. A batch that cannot be applied raises
    // "Failed to set data for '%s'" naming its first written value; on the
    // file store nothing of it is then written (on the registry the values
    // before the failing one stay, and the error names the failing one).
    // Removals raise nothing, as DeleteValue.
    void Apply(const TRegistryBatch& batch);

private:
    std::unique_ptr<RegistryBackend> backend_;
};

// Told once, with a text for the user, when a damaged store was renamed
// aside or the store cannot be used at all (not a regular file, a folder
// that others may write). The windows set it to a message box; unset, the text goes to stderr.
void SetStoreNotifier(std::function<void(const std::string& message)> notifier);

} // namespace tekvar
