// SPDX-License-Identifier: GPL-3.0-or-later
// The program tekvar as a process.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// Where no display can be opened it says so in one line and exits with 1,
// rather than aborting inside the toolkit.
TEST(Program, WithoutADisplayExitsWithOneLineOnStandardError)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TEKVAR_PROGRAM), {});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("tekvar: cannot open a display: "))) << err.toStdString();
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}
