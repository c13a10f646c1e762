// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows reads of a log: shared with a writer that holds the log open
// and appends to it, only regular files, UTF-8 paths, 64-bit offsets.
#include "log/FileStream.h"
#include "log/IncrementalScan.h"
#include "log/RecordIndex.h"
#include "log/RecordReader.h"
#include "tests/windows/WinTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace tekvar;
using namespace tekvar::wintest;

namespace {

// A handle on the log as its writer holds it: write access, and the share
// mode it grants to others (readers at least).
class Writer {
public:
    Writer(const std::string& path, DWORD share, DWORD disposition = CREATE_ALWAYS)
        : h_(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, share, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Writer()
    {
        if (ok())
            CloseHandle(h_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    // Appends at the end, as a log's writer does.
    void append(const std::string& text)
    {
        ASSERT_TRUE(ok());
        LARGE_INTEGER zero = {};
        ASSERT_TRUE(SetFilePointerEx(h_, zero, nullptr, FILE_END));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h_, text.data(), DWORD(text.size()), &written, nullptr));
        ASSERT_EQ(written, text.size());
    }
    HANDLE handle() const { return h_; }

private:
    HANDLE h_;
};

void WriteWholeFile(const std::string& path, const std::string& text)
{
    Writer w(path, 0);
    w.append(text);
}

// A reader as another program might open the log: read access and the
// share mode it grants.
bool OtherReaderOpens(const std::string& path, DWORD share)
{
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

std::string OpenError(const std::string& path)
{
    try {
        FileStream f(path);
    } catch (const EFOpenError& e) {
        return e.what();
    }
    return std::string();
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A log in a folder of the test's own.
class FileStreamWin : public ::testing::Test {
protected:
    TempFolder dir;
    const std::string log = dir.file("radius.log");
};

TEST_F(FileStreamWin, IndexAndLoadWhileTheWriterHoldsTheLogAndAppends)
{
    // The writer lets others read only; the reads must not ask more of it.
    Writer writer(log, FILE_SHARE_READ);
    ASSERT_TRUE(writer.ok());
    writer.append("^one\r\n^two\r\n");

    RecordOffsetList offsets;
    ScanRecordOffsets(log, offsets);
    EXPECT_EQ(offsets, (RecordOffsetList{0, 6, 12}));

    FileStream file(log);
    writer.append("^three\r\n");
    EXPECT_EQ(file.size(), 20);
    EXPECT_EQ(ReadRecordText(file, offsets, 1), "^two\r\n");
    EXPECT_EQ(ReadRecordText(file, offsets, 0), "^one\r\n");
    // What came after the scan shows after the next scan.
    writer.append("^four\r\n");
    offsets.clear();
    ScanRecordOffsets(log, offsets);
    EXPECT_EQ(offsets, (RecordOffsetList{0, 6, 12, 20, 27}));
    EXPECT_EQ(ReadRecordText(file, offsets, 3), "^four\r\n");
}

TEST_F(FileStreamWin, WriterCanOpenAndAppendWhileTheLogIsRead)
{
    WriteWholeFile(log, "^a\n");
    FileStream file(log);
    // The server opening its log anew while we read it.
    for (DWORD share : {DWORD(FILE_SHARE_READ), kShareAll}) {
        SCOPED_TRACE(share);
        Writer writer(log, share, OPEN_EXISTING);
        ASSERT_TRUE(writer.ok()) << "error " << GetLastError();
        writer.append("^b\n");
    }
    EXPECT_EQ(file.size(), 9);
    char buf[16] = {};
    EXPECT_EQ(file.readAt(0, buf, sizeof buf), 9u);
    EXPECT_EQ(std::string(buf, 9), "^a\n^b\n^b\n");
}

// The platform does enforce share modes, so the cases above show that our
// reads leave writing free: a reader that denies writing would fail here.
TEST_F(FileStreamWin, ReaderThatDeniesWritersIsRefusedWhereOursIsNot)
{
    Writer writer(log, FILE_SHARE_READ);
    ASSERT_TRUE(writer.ok());
    writer.append("^a\n");
    EXPECT_FALSE(OtherReaderOpens(log, FILE_SHARE_READ));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(OtherReaderOpens(log, kShareAll));
    EXPECT_NO_THROW(FileStream f(log));

    // And the other way round: while a deny-write reader holds it, the server
    // could not open its log; while ours does, it can.
    WriteWholeFile(dir.file("b.log"), "^b\n");
    {
        HANDLE denying = CreateFileW(Wide(dir.file("b.log")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(denying, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Writer(dir.file("b.log"), kShareAll, OPEN_EXISTING).ok());
        CloseHandle(denying);
    }
    FileStream ours(dir.file("b.log"));
    EXPECT_TRUE(Writer(dir.file("b.log"), kShareAll, OPEN_EXISTING).ok());
}

// The identity tells the file, not the path; the log can be renamed away
// while we read it, and a follow step then sees another file at the path.
TEST_F(FileStreamWin, IdentityFollowsTheFileAndRotationWhileReadIsSeen)
{
    WriteWholeFile(log, "^a\r\n");
    WriteWholeFile(dir.file("other.log"), "^a\r\n");
    RecordOffsetList offsets;
    IndexCheck check;
    ScanRecordOffsetsChecked(log, offsets, check);
    {
        FileStream one(log), again(log), other(dir.file("other.log"));
        EXPECT_EQ(one.identity(), again.identity());
        EXPECT_EQ(one.identity(), check.identity);
        EXPECT_NE(one.identity(), other.identity());
        // Grown, by a writer holding it open.
        Writer writer(log, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
        writer.append("^b\r\n");
        const IndexStep grown = ScanAppended(log, offsets, check);
        EXPECT_EQ(grown.change, IndexChange::kGrown);
        EXPECT_EQ(offsets, (RecordOffsetList{0, 4, 8}));
        // Rotated while our stream is open: renamed away, a new one made.
        ASSERT_TRUE(MoveFileExW(Wide(log).c_str(), Wide(dir.file("radius.log.1")).c_str(), 0))
            << "error " << GetLastError();
        EXPECT_EQ(one.size(), 8);
    }
    WriteWholeFile(log, "^a\r\n^b\r\n^c\r\n");
    EXPECT_EQ(ScanAppended(log, offsets, check).change, IndexChange::kReload);
    EXPECT_EQ(offsets, (RecordOffsetList{0, 4, 8}));
    // The renamed file can be deleted while read, too.
    FileStream reading(dir.file("radius.log.1"));
    EXPECT_TRUE(DeleteFileW(Wide(dir.file("radius.log.1")).c_str())) << "error " << GetLastError();
}

TEST_F(FileStreamWin, OnlyExistingRegularFilesOpen)
{
    const std::string pipeName = "\\\\.\\pipe\\tekvar-test-" + std::to_string(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(Wide(pipeName).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512,
                                   512, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::string paths[] = {
        dir.file("missing.log"),
        dir.file("no-folder\\radius.log"),
        "",
        dir.path(),  // a folder
        "NUL",  // a device
        "\\\\.\\NUL",
        pipeName,
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenError(path), "Cannot open file " + path);
    }
    CloseHandle(pipe);

    // A NUL in the path does not open the file named by the part before it.
    WriteWholeFile(dir.file("a.log"), "^a");
    EXPECT_THROW(FileStream(dir.file("a.log") + std::string(1, '\0') + "x"), EFOpenError);
    EXPECT_THROW(FileStream(dir.file("\xff.log")), EFOpenError);
}

TEST_F(FileStreamWin, Utf8PathsReachTheirFiles)
{
    // Cyrillic, accented Latin, CJK and a character beyond the 16-bit range.
    const std::string names[] = {"\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log",
                                 "\xC3\xA9t\xC3\xA9 radius.log", "\xE6\x97\xA5\xE5\xBF\x97.log",
                                 "\xF0\x9F\x93\x9C.log"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        WriteWholeFile(path, "x^" + name);
        // The file is there under its UTF-16 name.
        EXPECT_NE(GetFileAttributesW(Wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
        RecordOffsetList offsets;
        ScanRecordOffsets(path, offsets);
        EXPECT_EQ(offsets, (RecordOffsetList{1, int64_t(name.size() + 2)}));
        FileStream file(path);
        EXPECT_EQ(ReadRecordText(file, offsets, 0), "^" + name);
    }
}

TEST_F(FileStreamWin, PositionAndReadsBeyondFourGiB)
{
    const std::string path = dir.file("big.log");
    const int64_t beyond = (int64_t(1) << 32) + 10;
    {
        Writer w(path, 0);
        ASSERT_TRUE(w.ok());
        LARGE_INTEGER at;
        at.QuadPart = beyond;
        // A sparse stretch past 4 GiB, then a record there.
        ASSERT_TRUE(SetFilePointerEx(w.handle(), at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(w.handle(), "^far", 4, &written, nullptr));
    }
    FileStream file(path);
    EXPECT_EQ(file.size(), beyond + 4);
    char buf[8] = {};
    EXPECT_EQ(file.readAt(beyond, buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "^far");

    file.seek(beyond - 2);
    EXPECT_EQ(file.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), std::string("\0\0^f", 4));
    // readAt leaves the position where read left it.
    EXPECT_EQ(file.readAt(0, buf, 1), 1u);
    EXPECT_EQ(file.read(buf, sizeof buf), 2u);
    EXPECT_EQ(std::string(buf, 2), "ar");
    EXPECT_EQ(file.read(buf, sizeof buf), 0u);
    EXPECT_EQ(file.readAt(beyond + 4, buf, sizeof buf), 0u);
    EXPECT_EQ(file.readAt(-1, buf, sizeof buf), 0u);
}

} // namespace
