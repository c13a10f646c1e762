// SPDX-License-Identifier: GPL-3.0-or-later
// The user's time format read from a format text, and from a real locale.
#include "ui/RegionalSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

using tekvar::TimeSettings;
using tekvar::TimeSettingsFromFormat;

TEST(RegionalSettings, ReadsTheTimeFormat)
{
    // The ampm text stands in for what %r means, and the row with an empty one still expects a
    // 12-hour clock with colons and a leading zero. In "%p %l.%M.%S" the dot after the hour is the
    // separator, %l pads with a space so leadingZero is false, and %p before the hour makes
    // designatorFirst true.
    const struct {
        const char* format;
        const char* ampm;
        const char* separator;
        bool leadingZero;
        bool twelveHour;
        bool designatorFirst;
    } cases[] = {
        {"%H:%M:%S", "", ":", true, false, false},
        {"%T", "", ":", true, false, false},
        {"%k:%M:%S", "", ":", false, false, false},
        {"%-H:%M:%S", "", ":", false, false, false},
        {"%H.%M.%S", "", ".", true, false, false},
        {"%I:%M:%S %p", "", ":", true, true, false},
        {"%p %l.%M.%S", "", ".", false, true, true},
        {"%r", "%I:%M:%S %p", ":", true, true, false},
        {"%r", "", ":", true, true, false},
        {"%Hh%Mm%Ss", "", "h", true, false, false},
        {"%I:%M:%S", "", ":", true, false, false},  // no designator: a 24-hour clock
        {"", "", ":", false, false, false},
    };
    for (const auto& c : cases) {
        // The designators and decimal separator are the same for each row, so the 24-hour rows
        // also check that they come through unchanged.
        const TimeSettings s = TimeSettingsFromFormat(c.format, c.ampm, "vorm.", "nachm.", ",");
        EXPECT_EQ(s.timeSeparator, c.separator) << c.format;
        EXPECT_EQ(s.leadingZeroHours, c.leadingZero) << c.format;
        EXPECT_EQ(s.twelveHourClock, c.twelveHour) << c.format;
        EXPECT_EQ(s.designatorFirst, c.designatorFirst) << c.format;
        EXPECT_EQ(s.amDesignator, "vorm.");
        EXPECT_EQ(s.pmDesignator, "nachm.");
        EXPECT_EQ(s.decimalSeparator, ",");
    }
    // Empty texts fall back to AM, PM and a decimal point.
    const TimeSettings none = TimeSettingsFromFormat("%H:%M:%S", "", "", "", "");
    EXPECT_EQ(none.amDesignator, "AM");
    EXPECT_EQ(none.pmDesignator, "PM");
    EXPECT_EQ(none.decimalSeparator, ".");
}

// Locales compiled for the test into a folder of its own (LOCPATH), so the
// machine's set of locales does not matter.
TEST(RegionalSettings, FollowsTheLocaleOfTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* source;
        const char* separator;
        bool twelveHour;
        const char* am;
    } cases[] = {{"en_US", ":", true, "AM"}, {"fi_FI", ".", false, ""}, {"de_DE", ":", false, ""}};
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    for (const auto& c : cases) {
        // The folder carries the same name that LC_ALL gets below, since the C library looks a
        // locale up under LOCPATH by name.
        const QString out = dir.path() + "/" + c.source + ".UTF-8";
        const int rc = QProcess::execute(QStringLiteral("localedef"),
                                         {"-i", c.source, "-f", "UTF-8", out});
        // localedef can return nonzero for mere warnings and still write the locale, so the test
        // is skipped only when the folder is absent too.
        if (rc != 0 && !QDir(out).exists())
            GTEST_SKIP() << "localedef cannot make " << c.source;
        // LC_ALL outranks LANG and the other LC_ variables, so it must be set before the settings
        // are read.
        qputenv("LC_ALL", (std::string(c.source) + ".UTF-8").c_str());
        const TimeSettings s = tekvar::SystemTimeSettings();
        EXPECT_EQ(s.timeSeparator, c.separator) << c.source;
        EXPECT_EQ(s.twelveHourClock, c.twelveHour) << c.source;
        // An empty am means the designator is not checked for that locale.
        if (*c.am) {
            EXPECT_EQ(s.amDesignator, c.am) << c.source;
        }
    }
    qunsetenv("LC_ALL");
    qunsetenv("LOCPATH");
}
