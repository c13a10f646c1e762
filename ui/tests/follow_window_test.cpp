// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's reload (F5) and "Follow" (Ctrl+L): what the log gained
// appears at the bottom, the selection and the view stay where the user left
// them unless the last row was selected and in view, a follow step shows no
// progress window and no message, and following ends when turned off or when
// another file is picked.
#include "tests/support/MainWindowFixture.h"
#include "tests/support/WindowTestMain.h"

#include "qtplatform/Application.h"

#include <QAction>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace tekvar;
using namespace tekvar::testing;

namespace {

std::string FiveMinutes()
{
    return TimeToStr(300.0 / 86400.0, Tekvar->timeSettings().durationFormat());
}

std::vector<std::vector<std::string>> ExpectedRows(const std::vector<Session>& sessions)
{
    std::vector<std::vector<std::string>> rows;
    for (const Session& s : sessions)
        rows.push_back({s.date, s.start, s.address, FiveMinutes()});
    return rows;
}

std::string TextOf(const std::vector<Session>& sessions, size_t from, size_t to)
{
    std::string text;
    for (size_t k = from; k < to; ++k)
        text += SessionText(sessions[k]);
    return text;
}

void AppendTo(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool LastRowWhollyInView(const TTekvar& w)
{
    const int last = w.List1->RowCount() - 1;
    const QRect r = w.List1->visualRect(w.List1->model()->index(last - 1, 0));
    return r.top() >= 0 && r.bottom() <= w.List1->viewport()->height() - 1;
}

class FollowTest : public MainWindowTest {
protected:
    // A log of `n` of `all_` sessions, shown in a window on screen.
    TTekvar& OpenShown(size_t n)
    {
        all_ = Sessions(60);
        log_ = WriteLog("radius.log", TextOf(all_, 0, n));
        StoreList({log_, WriteSessions("other.log", Sessions(3))});
        TTekvar& w = Open();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return w;
    }
    std::vector<Session> First(size_t n) const { return {all_.begin(), all_.begin() + long(n)}; }

    std::vector<Session> all_;
    std::string log_;
};

TEST_F(FollowTest, F5AppendsTheNewRowsAndKeepsTheSelectionAndTheView)
{
    TTekvar& w = OpenShown(30);
    w.List1->SetRow(5);
    w.List1->SetTopRow(3);
    AppendTo(log_, TextOf(all_, 30, 40));
    ModalWatcher modals;
    GaugeWatch gauges;
    QSignalSpy grown(&w, &TTekvar::SessionRowsGrown);
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(GridRows(w), ExpectedRows(First(40)));
    EXPECT_EQ(w.List1->Row(), 5);
    EXPECT_EQ(w.List1->TopRow(), 3);
    EXPECT_TRUE(gauges.shownAt.empty());
    EXPECT_TRUE(modals.seen().empty());
    ASSERT_EQ(grown.count(), 1);
    EXPECT_EQ(grown[0], (QList<QVariant>{29, 30, 40}));

    // Nothing new: nothing changes.
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(grown.count(), 1);
    EXPECT_EQ(w.List1->Row(), 5);

    // The last row selected and in view stays so.
    w.List1->SetRow(40);
    ASSERT_TRUE(LastRowWhollyInView(w));
    AppendTo(log_, TextOf(all_, 40, 45));
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(GridRows(w), ExpectedRows(First(45)));
    EXPECT_EQ(w.List1->Row(), 45);
    EXPECT_EQ(w.List1->TopRow(), 45 - 14);
    EXPECT_TRUE(LastRowWhollyInView(w));

    // The last row selected but scrolled out of view: the view stays.
    w.List1->SetTopRow(1);
    AppendTo(log_, TextOf(all_, 45, 47));
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(w.List1->RowCount(), 48);
    EXPECT_EQ(w.List1->Row(), 45);
    EXPECT_EQ(w.List1->TopRow(), 1);
}

TEST_F(FollowTest, F5OnALogThatDidNotOnlyGrowLoadsItAfreshAsAPickDoes)
{
    TTekvar& w = OpenShown(30);
    w.List1->SetRow(2);
    // Cut short and written again with other sessions.
    WriteLog("radius.log", TextOf(all_, 10, 20));
    GaugeWatch gauges;
    QSignalSpy reloaded(&w, &TTekvar::SessionRowsReloaded);
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(GridRows(w), ExpectedRows({all_.begin() + 10, all_.begin() + 20}));
    EXPECT_EQ(w.List1->Row(), 10);
    EXPECT_EQ(gauges.shownAt.size(), 1u);
    EXPECT_EQ(reloaded.count(), 1);
}

TEST_F(FollowTest, FollowAppendsRowsAsTheyComeWithoutProgressWindowOrMessage)
{
    TTekvar& w = OpenShown(30);
    ASSERT_EQ(w.List1->Row(), 30);
    ModalWatcher modals;
    GaugeWatch gauges;
    QTest::keyClick(w.List1, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(w.followAction()->isChecked());
    ASSERT_TRUE(w.following());

    // A session half-written (cut in its end time), then the rest of it.
    const std::string next = SessionText(all_[30]);
    const size_t cut = next.find(all_[30].end + " Session completed") + 3;
    AppendTo(log_, next.substr(0, cut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.List1->RowCount() == 32; }, 5000));
    EXPECT_EQ(w.List1->Row(), 31);
    EXPECT_TRUE(LastRowWhollyInView(w));
    AppendTo(log_, next.substr(cut) + TextOf(all_, 31, 35));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.List1->RowCount() == 36; }, 5000));
    EXPECT_EQ(GridRows(w), ExpectedRows(First(35)));
    EXPECT_EQ(w.List1->Row(), 35);
    EXPECT_EQ(w.List1->TopRow(), 35 - 14);

    // The user looks at an earlier row: new rows come, the view stays.
    w.List1->SetRow(3);
    const int top = w.List1->TopRow();
    AppendTo(log_, TextOf(all_, 35, 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.List1->RowCount() == 41; }, 5000));
    EXPECT_EQ(w.List1->Row(), 3);
    EXPECT_EQ(w.List1->TopRow(), top);
    EXPECT_EQ(GridRows(w), ExpectedRows(First(40)));

    // Rotated: renamed away, a new log made at its path. Loaded afresh
    // without a progress window; following goes on.
    ASSERT_EQ(std::rename(log_.c_str(), (log_ + ".1").c_str()), 0);
    QTest::qWait(50);
    WriteLog("radius.log", TextOf(all_, 50, 53));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.List1->RowCount() == 4; }, 5000));
    EXPECT_EQ(GridRows(w), ExpectedRows({all_.begin() + 50, all_.begin() + 53}));
    EXPECT_TRUE(w.following());
    AppendTo(log_, TextOf(all_, 53, 54));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.List1->RowCount() == 5; }, 5000));

    EXPECT_TRUE(gauges.shownAt.empty());
    EXPECT_TRUE(modals.seen().empty());
}

TEST_F(FollowTest, FollowEndsWhenTurnedOffOrAnotherFileIsPicked)
{
    TTekvar& w = OpenShown(20);
    // The grid's context menu holds the check mark.
    EXPECT_EQ(w.List1->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_TRUE(w.List1->actions().contains(w.followAction()));
    EXPECT_EQ(w.followAction()->text(), QStringLiteral("Follow"));
    EXPECT_TRUE(w.followAction()->isCheckable());
    EXPECT_EQ(w.followAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));

    w.followAction()->trigger();
    ASSERT_TRUE(w.following());
    QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(w.followAction()->isChecked());
    EXPECT_FALSE(w.following());
    AppendTo(log_, TextOf(all_, 20, 22));
    QTest::qWait(1500);
    EXPECT_EQ(w.List1->RowCount(), 21);

    // On again: it catches up at once; a reload keeps it on.
    w.followAction()->trigger();
    EXPECT_EQ(w.List1->RowCount(), 23);
    WriteLog("radius.log", TextOf(all_, 0, 5));
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(w.List1->RowCount(), 6);
    EXPECT_TRUE(w.following());

    // Picking the same file again keeps it; another file ends it.
    emit w.ComboBox1->activated(0);
    EXPECT_TRUE(w.following());
    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(w.ComboBox1->currentIndex(), 1);
    EXPECT_FALSE(w.followAction()->isChecked());
    EXPECT_FALSE(w.following());
    EXPECT_EQ(w.List1->RowCount(), 4);
    AppendTo(Path("other.log"), TextOf(all_, 0, 2));
    QTest::qWait(1500);
    EXPECT_EQ(w.List1->RowCount(), 4);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C");
    return tekvar::testing::RunWindowTests(argc, argv);
}
