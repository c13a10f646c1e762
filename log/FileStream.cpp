// The parts of the file stream that every platform shares.
#include "FileStream.h"

namespace tekvar {

EFOpenError::EFOpenError(const std::string& path)
    : std::runtime_error("Cannot open file " + path)
{
}

EReadError::EReadError(const std::string& path, const std::string& reason)
    : std::runtime_error("Cannot read file " + path + ": " + reason)
{
}

} // namespace tekvar
