// SPDX-License-Identifier: GPL-3.0-or-later
// The file stream on POSIX systems.
//
// The log is opened with O_RDONLY only, so the server keeps writing it while
// we read. O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
// cleared again once fstat has shown a regular file, so reads behave as usual.
#include "log/FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tekvar {

FileStream::FileStream(const std::string& path)
    : path_(path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EFOpenError(path);
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        throw EFOpenError(path);
    }
    fd_ = fd;
    identity_.volume = static_cast<uint64_t>(st.st_dev);
    identity_.file = static_cast<uint64_t>(st.st_ino);
}

FileStream::~FileStream()
{
    ::close(fd_);
}

int64_t FileStream::size() const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

void FileStream::seek(int64_t offset)
{
    pos_ = offset < 0 ? 0 : offset;
}

// Reads until `count` bytes, the end of the file or an error.
static size_t ReadFully(int fd, int64_t offset, void* buffer, size_t count, std::string& failure)
{
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0) {
            failure = std::strerror(errno);
            break;
        } else
            break;
    }
    return done;
}

size_t FileStream::platformReadAt(int64_t offset, void* buffer, size_t count, std::string& failure)
{
    return ReadFully(fd_, offset, buffer, count, failure);
}

} // namespace tekvar
