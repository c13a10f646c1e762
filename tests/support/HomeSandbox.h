// SPDX-License-Identifier: GPL-3.0-or-later
// A home of the test's own: HOME and XDG_CONFIG_HOME point into a fresh
// temporary folder (TempFolder.h) for the sandbox's lifetime, so that nothing
// a test runs (the toolkit included) can reach the home of whoever runs the
// tests. The windows' test programs make one in their main, before the
// application; a program of plain tests gets one from SandboxHome.cpp.
// Standard C++ only, for the tests of every folder.
#pragma once

#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tekvar::testing {

class HomeSandbox {
public:
    HomeSandbox()
        : savedHome_(Get("HOME"))
        , savedConfig_(Get("XDG_CONFIG_HOME"))
        , home_(dir_.path("home"))
    {
        std::filesystem::create_directories(home_ + "/.config");
        Set("HOME", home_);
        Set("XDG_CONFIG_HOME", home_ + "/.config");
    }
    ~HomeSandbox()
    {
        Restore("HOME", savedHome_);
        Restore("XDG_CONFIG_HOME", savedConfig_);
    }
    HomeSandbox(const HomeSandbox&) = delete;
    HomeSandbox& operator=(const HomeSandbox&) = delete;

    // The home folder; its .config is XDG_CONFIG_HOME.
    const std::string& home() const { return home_; }

private:
    static std::optional<std::string> Get(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Set(const char* name, const std::string& value)
    {
#ifdef _WIN32
        _putenv_s(name, value.c_str());
#else
        ::setenv(name, value.c_str(), 1);
#endif
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            Set(name, *value);
        else
#ifdef _WIN32
            _putenv_s(name, "");
#else
            ::unsetenv(name);
#endif
    }

    std::optional<std::string> savedHome_;
    std::optional<std::string> savedConfig_;
    test::TempFolder dir_;
    std::string home_;
};

} // namespace tekvar::testing
