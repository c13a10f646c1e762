// The platform side of TRegistry. Each backend implements every operation with
// the effects and errors that TRegistry documents; TRegistry only forwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tekvar {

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
};

// The backend of this platform: RegistryBackend_win.cpp on Windows,
// RegistryBackend_file.cpp elsewhere.
std::unique_ptr<RegistryBackend> MakeRegistryBackend();

} // namespace tekvar
