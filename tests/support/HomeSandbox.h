// SPDX-License-Identifier: GPL-3.0-or-later
// A home of the test's own: HOME and XDG_CONFIG_HOME point into a fresh
// temporary folder for the sandbox's lifetime, so that nothing a test runs
// (the toolkit included) can reach the home of whoever runs the tests. The
// windows' test programs make one in their main, before the application.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace tekvar::testing {

class HomeSandbox {
public:
    HomeSandbox()
        : savedHome_(qgetenv("HOME"))
        , savedConfig_(qgetenv("XDG_CONFIG_HOME"))
        , hadConfig_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        if (!dir_.isValid()) {
            std::fprintf(stderr, "cannot make a temporary home folder\n");
            std::abort();
        }
        QDir(dir_.path()).mkpath(QStringLiteral("home/.config"));
        qputenv("HOME", (dir_.path() + QStringLiteral("/home")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/home/.config")).toLocal8Bit());
    }
    ~HomeSandbox()
    {
        qputenv("HOME", savedHome_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    HomeSandbox(const HomeSandbox&) = delete;
    HomeSandbox& operator=(const HomeSandbox&) = delete;

    QString home() const { return dir_.path() + QStringLiteral("/home"); }

private:
    QByteArray savedHome_;
    QByteArray savedConfig_;
    bool hadConfig_;
    QTemporaryDir dir_;
};

} // namespace tekvar::testing
