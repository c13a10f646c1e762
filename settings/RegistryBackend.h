// SPDX-License-Identifier: GPL-3.0-or-later
// The platform side of TRegistry. Each backend implements every operation with
// the effects and errors that TRegistry documents; TRegistry only forwards.
#pragma once

#include "settings/Registry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tekvar {

// One reading of the open key (see TRegistryReading).
class RegistryReading {
public:
    virtual ~RegistryReading() = default;
    virtual std::string readString(const std::string& name) = 0;
    virtual bool valueExists(const std::string& name) = 0;
    virtual int32_t readInteger(const std::string& name) = 0;
};

class RegistryBackend {
public:
    virtual ~RegistryBackend() = default;
    virtual bool openKey(const std::string& key, bool canCreate) = 0;
    virtual void closeKey() = 0;
    virtual std::string readString(const std::string& name) = 0;
    virtual void writeString(const std::string& name, const std::string& value) = 0;
    virtual bool deleteValue(const std::string& name) = 0;
    virtual bool valueExists(const std::string& name) = 0;
    virtual int32_t readInteger(const std::string& name) = 0;
    virtual void writeInteger(const std::string& name, int32_t value) = 0;

    // By default a reading that asks this backend value by value, and a batch
    // applied value by value with the errors of each call.
    virtual std::unique_ptr<RegistryReading> readKey();
    virtual void applyBatch(const TRegistryBatch& batch);
};

// The backend of this platform: RegistryBackend_win.cpp on Windows,
// RegistryBackend_file.cpp elsewhere.
std::unique_ptr<RegistryBackend> MakeRegistryBackend();

// The registry errors, with the value's name in place of %s:
// "Invalid data type for '%s'", "Failed to set data for '%s'",
// "Failed to get data for '%s'".
ERegistryException InvalidDataType(const std::string& name);
ERegistryException FailedToSetData(const std::string& name);
ERegistryException FailedToGetData(const std::string& name);

// Hands a text for the user to the notifier set by SetStoreNotifier (stderr
// when none is set). A backend calls it without holding any lock, since the
// notifier may show a modal box.
void NotifyStoreUser(const std::string& message);

} // namespace tekvar
