// SPDX-License-Identifier: GPL-3.0-or-later
// What only a POSIX system has: FIFOs and devices.
#include "log/FileStream.h"
#include "log/RecordIndex.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tekvar {
namespace {

using test::TempFolder;

void ExpectOpenError(const std::string& path)
{
    try {
        RecordOffsetList offsets;
        ScanRecordOffsets(path, offsets);
        ADD_FAILURE() << "scanned " << path;
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
}

// A FIFO without a writer would block a plain open for ever.
TEST(FileStreamPosix, FifoFailsAtOnce)
{
    TempFolder dir;
    const std::string path = dir.path("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ExpectOpenError(path);
}

// A device would never end the scan.
TEST(FileStreamPosix, DevicesFail)
{
    for (const char* path : {"/dev/zero", "/dev/null"})
        ExpectOpenError(path);
}

// The stream takes the lowest free descriptor (POSIX open's rule, and the
// tests run on one thread), so it can be looked at from outside.
TEST(FileStreamPosix, DescriptorIsReadOnlyBlockingAndClosedAtTheEnd)
{
    TempFolder dir;
    const std::string path = dir.write("log", "^x");
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        FileStream file(path);
        const int flags = ::fcntl(fd, F_GETFL);
        ASSERT_GE(flags, 0);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

} // namespace
} // namespace tekvar
