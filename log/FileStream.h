// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only access to a log file that its writer may go on appending to.
//
// The file is opened for reading only and never for writing; other processes
// stay free to read and write it meanwhile (on Windows: GENERIC_READ with
// FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, so
// that the writer may also rename or delete it, as log rotation does). Only regular files are
// opened: a directory, FIFO or device fails like a missing file. The POSIX and
// Windows sides live in FileStream_posix.cpp and FileStream_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tekvar {

// "Cannot open file %s", with the path as given in place of %s.
class EFOpenError : public std::runtime_error {
public:
    explicit EFOpenError(const std::string& path);
};

// "Cannot read file %s: %s", the path as given and the system's reason: a
// read that failed, told apart from the end of the file.
class EReadError : public std::runtime_error {
public:
    EReadError(const std::string& path, const std::string& reason);
};

// Which file an open stream reads, whatever path led to it: the device and
// inode on POSIX systems, the volume serial number and file index on Windows.
// Two streams read the same file when their identities are equal.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity& o) const { return volume == o.volume && file == o.file; }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

class FileStream {
public:
    // Opens `path` (UTF-8) read only, deny none. Throws EFOpenError.
    explicit FileStream(const std::string& path);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The file's current size in bytes.
    int64_t size() const;
    // Moves the position to `offset` bytes from the start.
    void seek(int64_t offset);
    // Reads up to `count` bytes at the position and advances it; returns the
    // number read. Short reads are retried until the end of the file, so less
    // than `count` means the end. A read that fails throws EReadError (the
    // bytes it delivered before failing are not counted).
    size_t read(void* buffer, size_t count);
    // Reads up to `count` bytes at `offset` without moving the position; the
    // same rules.
    size_t readAt(int64_t offset, void* buffer, size_t count);

    // The same without an exception: the bytes read before a failure, and
    // the system's reason in `failure` (left empty when the read did not
    // fail), so that a caller can use what came before it.
    size_t readSome(int64_t offset, void* buffer, size_t count, std::string& failure);

    const std::string& path() const { return path_; }
    // The file this stream reads (taken when it was opened).
    const FileIdentity& identity() const { return identity_; }

private:
    // The platform's read: the bytes read, and the system's reason in
    // `failure` when the read failed.
    size_t platformReadAt(int64_t offset, void* buffer, size_t count, std::string& failure);

    std::string path_;
    FileIdentity identity_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    int64_t pos_ = 0;
};

// A test seam: when set, every read of every file stream passes through it
// after the platform's read. It may change the bytes delivered, shorten them
// (`count`), or make the read fail by setting `failure` to a reason. Must be
// safe to call from several threads at once.
class ReadSeam {
public:
    virtual ~ReadSeam() = default;
    virtual void afterRead(const std::string& path, int64_t offset, char* data, size_t& count,
                           std::string& failure) = 0;
};
// Sets the seam (nullptr: none); for tests only.
void SetReadSeam(ReadSeam* seam);

} // namespace tekvar
