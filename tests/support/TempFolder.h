// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' one temporary folder: a fresh folder of the running test's own
// below the test temp folder (TEST_TMPDIR, TMPDIR or /tmp, as GoogleTest
// picks it), removed with everything in it at the end. Standard C++ and
// GoogleTest only, so the tests of every folder use it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tekvar::test {

class TempFolder {
public:
    // Made with the owner's, the group's and others' right to read and enter
    // it (0755), whatever the umask, as a log's folder usually is.
    TempFolder()
    {
        static std::atomic<int> counter{0};
        // Random per test process, so that two test runs at once (two build
        // trees, say) never share a folder.
        static const std::string run = std::to_string(std::random_device{}());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "tekvar-";
        name += info ? info->name() : "test";
        for (char& c : name)
            if (c == '/')
                c = '_';
        folder_ = std::filesystem::path(::testing::TempDir()) / (name + "-" + run + "-" + std::to_string(++counter));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        namespace fs = std::filesystem;
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                     | fs::perms::others_read | fs::perms::others_exec);
        path_ = folder_.string();
    }
    // Gives back the right to enter and change every folder inside that a
    // test may have taken away, so that all of it can be removed.
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, and the path of a file named `name` in it.
    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Writes `bytes` to a file named `name` here and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        EXPECT_TRUE(out.good()) << "cannot write " << p;
        return p;
    }

private:
    std::filesystem::path folder_;
    std::string path_;
};

} // namespace tekvar::test
