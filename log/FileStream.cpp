// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the file stream that every platform shares.
#include "log/FileStream.h"

#include <atomic>

namespace tekvar {

EFOpenError::EFOpenError(const std::string& path)
    : std::runtime_error("Cannot open file " + path)
{
}

EReadError::EReadError(const std::string& path, const std::string& reason)
    : std::runtime_error("Cannot read file " + path + ": " + reason)
{
}

namespace {
// Shared by the streams of all threads, hence atomic; the seam is not owned here.
std::atomic<ReadSeam*> g_seam{nullptr};
}

void SetReadSeam(ReadSeam* seam)
{
    g_seam.store(seam);
}

size_t FileStream::read(void* buffer, size_t count)
{
    // A throw from readAt leaves pos_ where it was, since the advance comes after it.
    const size_t n = readAt(pos_, buffer, count);
    pos_ += static_cast<int64_t>(n);
    return n;
}

size_t FileStream::readSome(int64_t offset, void* buffer, size_t count, std::string& failure)
{
    failure.clear();
    // Neither the platform's read nor the seam is reached here, and `failure` stays empty.
    if (offset < 0 || count == 0)
        return 0;
    size_t n = platformReadAt(offset, buffer, count, failure);
    // Loaded once, so the null test and the call use the same pointer even if SetReadSeam runs
    // between them.
    if (ReadSeam* seam = g_seam.load())
        seam->afterRead(path_, offset, static_cast<char*>(buffer), n, failure);
    return n;
}

size_t FileStream::readAt(int64_t offset, void* buffer, size_t count)
{
    std::string failure;
    const size_t n = readSome(offset, buffer, count, failure);
    if (!failure.empty())
        throw EReadError(path_, failure);
    return n;
}

} // namespace tekvar
