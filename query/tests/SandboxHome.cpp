// SPDX-License-Identifier: GPL-3.0-or-later
// HOME and XDG_CONFIG_HOME of a test process point into a folder of its own
// below the test temp folder, set before any test runs: nothing a test runs
// can reach the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

void SetVariable(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

class SandboxHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::filesystem::path(::testing::TempDir())
            / ("tekvar-home-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home_ / ".config");
        SetVariable("HOME", home_.string());
        SetVariable("XDG_CONFIG_HOME", (home_ / ".config").string());
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::filesystem::path home_;
};

const ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new SandboxHome);

} // namespace
