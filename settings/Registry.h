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

private:
    std::unique_ptr<RegistryBackend> backend_;
};

// Told once, with a text for the user, when a damaged store was renamed
// aside. The windows set it to a message box; unset, the text goes to stderr.
void SetStoreNotifier(std::function<void(const std::string& message)> notifier);

} // namespace tekvar
