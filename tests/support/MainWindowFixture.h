// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's tests share: a settings store of their own in a
// temporary folder, small session logs, and a watch on the progress windows.
#pragma once

#include "settings/LogFileList.h"
#include "tests/support/ModalWatcher.h"
#include "settings/Registry.h"
#include "ui/Tekvar_Gauge.h"
#include "ui/Tekvar_ps.h"
#include "ui/Tekvar_ps2.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tekvar::testing {

// One session as the log writes it: CR LF lines with the date at 2, the
// time at 14 and the message at 23.
struct Session {
    std::string date = "22 Dec 2026";
    std::string start = "10:00:00";
    std::string end = "10:05:00";
    std::string address = "10.0.0.1";  // empty: no address line
    std::string marker = "Session completed successfully";
    std::string after = "Released address pool slot 1";  // a line after the marker
};

inline std::string LogLine(char first, const std::string& date, const std::string& time, const std::string& message)
{
    return std::string(1, first) + " " + date + " " + time + " " + message + "\r\n";
}

inline std::string SessionText(const Session& s)
{
    std::string t = LogLine('^', s.date, s.start, "Session started");
    if (!s.address.empty())
        t += LogLine(' ', s.date, s.start, "   Address : " + s.address);
    t += LogLine(' ', s.date, s.end, s.marker);
    if (!s.after.empty())
        t += LogLine(' ', s.date, s.end, s.after);
    return t;
}

// Sessions k = 0..n-1 starting at 10:00:00 + k minutes, each 5 minutes
// long, from address 10.0.<k / 250>.<k % 250>.
inline std::vector<Session> Sessions(int n)
{
    std::vector<Session> out;
    for (int k = 0; k < n; ++k) {
        Session s;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:00", 10 + k / 60 % 14, k % 60);
        s.start = buf;
        std::snprintf(buf, sizeof buf, "%02d:%02d:00", 10 + (k + 5) / 60 % 14, (k + 5) % 60);
        s.end = buf;
        s.address = "10.0." + std::to_string(k / 250) + "." + std::to_string(k % 250);
        out.push_back(s);
    }
    return out;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit() + "/config");
        Tekvar = nullptr;
    }
    void TearDown() override { window_.reset(); }

    std::string Path(const std::string& name) const { return (dir_.path() + "/").toStdString() + name; }

    std::string WriteLog(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    std::string WriteSessions(const std::string& name, const std::vector<Session>& sessions) const
    {
        std::string bytes;
        for (const Session& s : sessions)
            bytes += SessionText(s);
        return WriteLog(name, bytes);
    }

    static void StoreList(const std::vector<std::string>& paths)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        WriteLogFileList(reg, paths, true);
    }

    static std::vector<std::string> StoredList()
    {
        TRegistry reg;
        if (!reg.OpenKey(kSettingsKey, false))
            return {};
        return ReadLogFileList(reg);
    }

    TTekvar& Open()
    {
        window_ = std::make_unique<TTekvar>();
        return *window_;
    }

    // The cells of grid rows 1 .. RowCount - 1.
    static std::vector<std::vector<std::string>> GridRows(const TTekvar& w)
    {
        std::vector<std::vector<std::string>> rows;
        for (int r = 1; r < w.List1->RowCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 4; ++c)
                row.emplace_back(w.List1->Cells[c][r]);
            rows.push_back(row);
        }
        return rows;
    }

    QTemporaryDir dir_;
    std::unique_ptr<TTekvar> window_;
};

// The same with the record viewer made too, so that LOG shows its record.
class MainWindowWithViewerTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Form1 = nullptr;
    }
    void TearDown() override
    {
        viewer_.reset();
        MainWindowTest::TearDown();
    }
    TTekvar& OpenWithViewer()
    {
        TTekvar& w = Open();
        viewer_ = std::make_unique<TForm1>();
        return w;
    }

    std::unique_ptr<TForm1> viewer_;
};

// Watches the progress windows of the loads: where each was shown and every
// percentage its gauge drew.
class GaugeWatch : public QObject {
public:
    GaugeWatch() { qApp->installEventFilter(this); }
    ~GaugeWatch() override { qApp->removeEventFilter(this); }

    std::vector<QPoint> shownAt;
    std::vector<int> drawn;
    std::vector<QRegion> masks;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* form = qobject_cast<TGaugeForm*>(watched)) {
                shownAt.push_back(form->pos());
                masks.push_back(form->mask());
            }
        } else if (event->type() == QEvent::Paint) {
            if (auto* gauge = qobject_cast<TGauge*>(watched))
                drawn.push_back(gauge->PercentDone());
        }
        return false;
    }
};

inline int LiveGaugeForms()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TGaugeForm*>(w))
            ++n;
    return n;
}

} // namespace tekvar::testing
