// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start over a settings store it must not wait on or use: a
// FIFO in the store's place. The main window comes up all the same, the user
// is told once what is wrong, and the program goes on as with no store: the
// first-run prompt, whose write then fails with the store's error.
#include "qtplatform/Application.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/WindowTestMain.h"
#include "settings/Tekvar_psSetup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using tekvar::testing::ModalWatcher;

namespace {

class StoreAtStart : public tekvar::testing::MainWindowWithViewerTest {};

TEST_F(StoreAtStart, AFifoStoreIsToldOnceAndTheProgramGoesOnWithoutIt)
{
    const std::string folder = dir_.path().toStdString() + "/config/Quorvane";
    std::filesystem::create_directories(folder);
    const std::string store = folder + "/Tekvar.reg";
    ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
    RouteStoreNoticesToMessageBox();
    ModalWatcher watcher([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->accept();
        } else if (auto* setup = qobject_cast<TFSetup*>(w)) {
            setup->Edit1->setText(QStringLiteral("/var/log/radius.log"));
            setup->Button1->click();
            setup->Button3->click();
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            dlg->reject();
        }
    });
    alarm(60);  // waiting on the FIFO would hang here: end the test program instead
    TTekvar& w = OpenWithViewer();
    alarm(0);
    SetStoreNotifier({});

    const auto& seen = watcher.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].className, "QMessageBox");
    EXPECT_EQ(seen[0].title, "Tekvar");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(seen[0].text.contains(QString::fromStdString(store + " is not a regular file")))
        << seen[0].text.toStdString();
    EXPECT_EQ(seen[1].text, "Please set Your log file(s)");
    EXPECT_EQ(seen[2].className, "tekvar::TFSetup");
    EXPECT_EQ(seen[3].text, "Failed to set data for 'Log0'");
    EXPECT_EQ(seen[3].icon, QMessageBox::Critical);
    // Nothing was stored and nothing shown; the FIFO is left as it was.
    EXPECT_EQ(w.ComboBox1->count(), 0);
    struct stat st;
    ASSERT_EQ(lstat(store.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return tekvar::testing::RunWindowTests(argc, argv);
}
