// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary files for the log core's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tekvar::test {

// A folder of its own below the test temp folder, removed at the end.
class TempFolder {
public:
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
        path_ = std::filesystem::path(::testing::TempDir()) / (name + "-" + run + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path(const std::string& name) const { return (path_ / name).string(); }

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
    std::filesystem::path path_;
};

} // namespace tekvar::test
