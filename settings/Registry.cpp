#include "Registry.h"

#include "RegistryBackend.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tekvar {

const char kSettingsKey[] = "\\Software\\Quorvane\\Tekvar";

TRegistry::TRegistry()
    : backend_(MakeRegistryBackend())
{
}

TRegistry::~TRegistry()
{
    backend_->closeKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    return backend_->openKey(key, canCreate);
}

void TRegistry::CloseKey()
{
    backend_->closeKey();
}

std::string TRegistry::ReadString(const std::string& name)
{
    return backend_->readString(name);
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    backend_->writeString(name, value);
}

bool TRegistry::DeleteValue(const std::string& name)
{
    return backend_->deleteValue(name);
}

bool TRegistry::ValueExists(const std::string& name)
{
    return backend_->valueExists(name);
}

int32_t TRegistry::ReadInteger(const std::string& name)
{
    return backend_->readInteger(name);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    backend_->writeInteger(name, value);
}

namespace {

std::mutex& NotifierMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& Notifier()
{
    static std::function<void(const std::string&)> n;
    return n;
}

} // namespace

void SetStoreNotifier(std::function<void(const std::string& message)> notifier)
{
    std::lock_guard<std::mutex> lock(NotifierMutex());
    Notifier() = std::move(notifier);
}

void NotifyStoreUser(const std::string& message)
{
    std::function<void(const std::string&)> n;
    {
        std::lock_guard<std::mutex> lock(NotifierMutex());
        n = Notifier();
    }
    if (n)
        n(message);
    else
        std::fprintf(stderr, "tekvar: %s\n", message.c_str());
}

ERegistryException InvalidDataType(const std::string& name)
{
    return ERegistryException("Invalid data type for '" + name + "'");
}

ERegistryException FailedToSetData(const std::string& name)
{
    return ERegistryException("Failed to set data for '" + name + "'");
}

ERegistryException FailedToGetData(const std::string& name)
{
    return ERegistryException("Failed to get data for '" + name + "'");
}

} // namespace tekvar
