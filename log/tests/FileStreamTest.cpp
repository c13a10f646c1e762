// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/FileStream.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tekvar {
namespace {

using test::TempFolder;

// Checks FileStream on real files: reads that share one position, reads at a given offset, growth
// while open, and which paths can be opened. Each test works in its own temporary folder.
TEST(FileStream, ReadsSequentiallyAndAtOffsets)
{
    TempFolder dir;
    FileStream file(dir.write("log", "0123456789"));
    EXPECT_EQ(file.size(), 10);
    char buf[16] = {};
    EXPECT_EQ(file.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(file.read(buf, 16), 6u);  // up to the end
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(file.read(buf, 16), 0u);
    file.seek(8);
    EXPECT_EQ(file.read(buf, 16), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(file.readAt(3, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "34");
    // An offset past the end of the ten bytes gives a count of 0, not an error.
    EXPECT_EQ(file.readAt(20, buf, 2), 0u);
    EXPECT_EQ(file.read(buf, 16), 0u);  // readAt left the position alone
}

TEST(FileStream, SeesWhatIsAppendedWhileOpen)
{
    TempFolder dir;
    const std::string path = dir.write("log", "abc");
    FileStream file(path);
    {
        // The inner scope closes the writer, which flushes its buffer, before the stream is asked
        // again. Size and read must then both show six bytes, not the three present at opening.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "def";
    }
    EXPECT_EQ(file.size(), 6);
    char buf[8];
    EXPECT_EQ(file.read(buf, 8), 6u);
}

TEST(FileStream, OpensThroughASymbolicLink)
{
    TempFolder dir;
    const std::string target = dir.write("log", "^x");
    std::error_code ec;
    std::filesystem::create_symlink(target, dir.path("link"), ec);
    if (ec)
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    FileStream file(dir.path("link"));
    // Two bytes is the length of the target's "^x", so the link was followed.
    EXPECT_EQ(file.size(), 2);
}

// Whatever cannot be opened as a regular file fails with the path as given.
TEST(FileStream, WhatIsNoRegularFileFailsLikeAMissingFile)
{
    TempFolder dir;
    std::filesystem::create_directory(dir.path("folder"));
    std::error_code ec;
    std::filesystem::create_directory_symlink(dir.path("folder"), dir.path("folder-link"), ec);
    std::vector<std::string> paths = {dir.path("missing"), "", dir.path("folder"), dir.path("folder") + "/"};
    // Without symbolic links only this case is left out; the other paths are still checked.
    if (!ec)
        paths.push_back(dir.path("folder-link"));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            FileStream file(path);
            // This failure does not end the test, so the remaining paths still run. The message
            // must repeat each path unchanged, even the empty one and the trailing slash.
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
        }
    }
}

} // namespace
} // namespace tekvar
