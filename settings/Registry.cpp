// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Registry.h"

#include "settings/RegistryBackend.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace tekvar {

// Gives callers a registry accessor that passes each call to the platform's backend, and holds
// what the backends share. Reads go straight to the backend or through a reading object; batched
// changes are first recorded as a list of operations and reach the backend only on Apply. The base
// class supplies value-by-value versions of both, which a backend may override. Messages for the
// user go through one process-wide notifier guarded by a mutex.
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

TRegistryReading TRegistry::ReadKey()
{
    return TRegistryReading(backend_->readKey());
}

void TRegistry::Apply(const TRegistryBatch& batch)
{
    backend_->applyBatch(batch);
}

void TRegistryBatch::WriteString(const std::string& name, const std::string& value)
{
    // Operations are only appended, so a later one for the same name takes effect after the
    // earlier one.
    ops_.push_back(Op{Kind::String, name, value, 0});
}

void TRegistryBatch::WriteInteger(const std::string& name, int32_t value)
{
    ops_.push_back(Op{Kind::Integer, name, std::string(), value});
}

void TRegistryBatch::DeleteValue(const std::string& name)
{
    ops_.push_back(Op{Kind::Delete, name, std::string(), 0});
}

void TRegistryBatch::DeleteRun(const std::string& prefix, int from)
{
    ops_.push_back(Op{Kind::DeleteRun, prefix, std::string(), from});
}

std::string TRegistryBatch::firstWritten() const
{
    for (const Op& op : ops_) {
        // Removals are skipped: for delete "a", write "b", write "c" the answer is "b".
        if (op.kind == Kind::String || op.kind == Kind::Integer)
            return op.name;
    }
    return std::string();
}

TRegistryReading::TRegistryReading(std::unique_ptr<RegistryReading> reading)
    : reading_(std::move(reading))
{
}

// Defined here, where RegistryReading is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
TRegistryReading::~TRegistryReading() = default;
// The source is left with a null reading_, so it must not be read again until assigned to.
TRegistryReading::TRegistryReading(TRegistryReading&&) noexcept = default;
TRegistryReading& TRegistryReading::operator=(TRegistryReading&&) noexcept = default;

std::string TRegistryReading::ReadString(const std::string& name) const
{
    return reading_->readString(name);
}

bool TRegistryReading::ValueExists(const std::string& name) const
{
    return reading_->valueExists(name);
}

int32_t TRegistryReading::ReadInteger(const std::string& name) const
{
    return reading_->readInteger(name);
}

namespace {

// Reads through the backend itself, one call per value.
class ValueByValueReading : public RegistryReading {
public:
    explicit ValueByValueReading(RegistryBackend& backend) : backend_(backend) {}
    std::string readString(const std::string& name) override { return backend_.readString(name); }
    bool valueExists(const std::string& name) override { return backend_.valueExists(name); }
    int32_t readInteger(const std::string& name) override { return backend_.readInteger(name); }

private:
    // Not owned. As each read asks the backend anew, opening another key or closing it changes
    // what this reading sees.
    RegistryBackend& backend_;
};

} // namespace

std::unique_ptr<RegistryReading> RegistryBackend::readKey()
{
    return std::make_unique<ValueByValueReading>(*this);
}

// An exception from a write ends the loop, leaving the earlier operations applied and the later
// ones undone. A backend whose own writes go through applyBatch, as FileBackend's do, must
// override this or the two would call each other without end.
void RegistryBackend::applyBatch(const TRegistryBatch& batch)
{
    for (const TRegistryBatch::Op& op : batch.ops()) {
        switch (op.kind) {
        case TRegistryBatch::Kind::String:
            writeString(op.name, op.text);
            break;
        case TRegistryBatch::Kind::Integer:
            writeInteger(op.name, op.number);
            break;
        case TRegistryBatch::Kind::Delete:
            deleteValue(op.name);
            break;
        case TRegistryBatch::Kind::DeleteRun:
            // The condition does the deleting. With prefix "Log", number 2 and values Log2, Log3
            // and Log5, it removes Log2 and Log3, stops at Log4 and leaves Log5.
            for (int k = op.number; deleteValue(op.name + std::to_string(k)); ++k) {
            }
            break;
        }
    }
}

namespace {

std::mutex& NotifierMutex()
{
    // Built on first use, so it is ready even for a call made during static initialization.
    static std::mutex m;
    return m;
}

// To be touched only with NotifierMutex held.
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
        // Copied so that the call below runs unlocked: a notifier may then call back into these
        // functions without deadlock. One just replaced may still be called from its copy.
        n = Notifier();
    }
    if (n)
        n(message);
    else
        std::fprintf(stderr, "tekvar: %s\n", message.c_str());
}

// Returns the exception for the caller to throw.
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
