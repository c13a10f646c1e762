// SPDX-License-Identifier: GPL-3.0-or-later
// Windows side of FileStream: one handle opened for reading only, sharing
// reading, writing and deleting with everyone else, so the server that writes
// the log can go on appending to it, or rename it away, while we read.
#include "log/FileStream.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace tekvar {

namespace {

// The path as Windows wants it. False for text that is not UTF-8 or holds a
// NUL (the wide call would cut the path there and open another file).
bool PathToWide(const std::string& path, std::wstring& wide)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                      static_cast<int>(path.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                               static_cast<int>(path.size()), &wide[0], n) == n;
}

// The system's text for an error code, in English where the system has it,
// without its line end.
std::string SystemReason(DWORD error)
{
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    if (n == 0)
        n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        --n;
    if (n == 0)
        return "error " + std::to_string(error);
    return std::string(text, n);
}

// Only files on disk are logs: no directory, console, device or pipe. Gives
// the file's identity too.
bool IsRegularFile(HANDLE h, FileIdentity& identity)
{
    if (GetFileType(h) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

FileStream::FileStream(const std::string& path)
    : path_(path)
{
    std::wstring wide;
    if (!PathToWide(path, wide))
        throw EFOpenError(path);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw EFOpenError(path);
    if (!IsRegularFile(h, identity_)) {
        CloseHandle(h);
        throw EFOpenError(path);
    }
    handle_ = h;
}

FileStream::~FileStream()
{
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
}

int64_t FileStream::size() const
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size))
        return 0;
    return size.QuadPart;
}

void FileStream::seek(int64_t offset)
{
    pos_ = offset;
}


// Every read first puts the handle's file pointer at the offset wanted, so
// nothing depends on where an earlier read left it. (A read that carries its
// offset in an OVERLAPPED would do the same in one call, but costs far more
// per call under Wine, which tells in reads of a few bytes.)
size_t FileStream::platformReadAt(int64_t offset, void* buffer, size_t count, std::string& failure)
{
    HANDLE h = static_cast<HANDLE>(handle_);
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        failure = SystemReason(GetLastError());
        return 0;
    }
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h, out + done, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error != ERROR_HANDLE_EOF)
                failure = SystemReason(error);
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace tekvar
