// The parts of the file stream that every platform shares.
#include "FileStream.h"

namespace tekvar {

EFOpenError::EFOpenError(const std::string& path)
    : std::runtime_error("Cannot open file " + path)
{
}

} // namespace tekvar
