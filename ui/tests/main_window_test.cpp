// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: start-up, loading the session grid, picking files, the
// progress window, the setup round trip, and the LOG action.
#include "tests/support/MainWindowFixture.h"
#include "tests/support/ReadFaults.h"

#include "qtplatform/Application.h"
#include "qtplatform/MessageBoxes.h"
#include "log/MemoryBudget.h"
#include "log/RecordIndex.h"
#include "settings/RegistryBackend_file.h"
#include "tests/support/StandInCheck.h"
#include "tests/support/TextShot.h"
#include "tests/support/WindowTestMain.h"
#include "ui/Tekvar_ps2.h"
#include "ui/Tekvar_ps3.h"
#include "settings/Tekvar_psSetup.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>

using namespace tekvar;
using namespace tekvar::testing;

namespace {

const QString kEmptyLogText = QString::fromUtf8("Лог-файл пуст или почти пуст ;-)");

// Five minutes as the window writes a duration: in the user's time format.
std::string FiveMinutes()
{
    return TimeToStr(300.0 / 86400.0, Tekvar->timeSettings().durationFormat());
}

std::vector<std::string> ExpectedRow(const Session& s)
{
    return {s.date, s.start, s.address.empty() ? std::string("Unknown. Possibly aborted") : s.address,
            FiveMinutes()};
}

QString Seen(const ModalWatcher& w)
{
    QString out;
    for (const SeenModal& s : w.seen())
        out += s.className + "|" + s.title + "|" + s.text + "\n";
    return out;
}

} // namespace

TEST_F(MainWindowTest, FirstStartWithoutAListPromptsThenReportsTheEmptyPath)
{
    ModalWatcher watcher;  // accepts the boxes, cancels the setup dialog
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 3u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("Please set Your log file(s)"));
    EXPECT_EQ(watcher.seen()[1].className, QStringLiteral("tekvar::TFSetup"));
    EXPECT_EQ(watcher.seen()[2].text, QStringLiteral("Cannot open file "));
    EXPECT_EQ(watcher.seen()[2].icon, QMessageBox::Critical);
    EXPECT_EQ(w.ComboBox1->count(), 0);
    EXPECT_EQ(w.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(w.List1->RowCount(), 2);
    EXPECT_EQ(GridRows(w), (std::vector<std::vector<std::string>>{{"", "", "", ""}}));
    EXPECT_EQ(std::string(w.List1->Cells[0][0]), "\xC4\xE0\xF2\xE0");
    EXPECT_EQ(w.List1->model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromUtf8("Длительность"));
    EXPECT_TRUE(w.recordOffsets().empty());
}

TEST_F(MainWindowTest, MissingFirstFileIsReportedAndAnotherCanBePicked)
{
    const std::string missing = Path("gone.log");
    const std::vector<Session> sessions = Sessions(3);
    const std::string good = WriteSessions("good.log", sessions);
    StoreList({missing, good});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, QString::fromStdString("Cannot open file " + missing + "."));
    EXPECT_EQ(w.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(w.List1->RowCount(), 2);
    EXPECT_TRUE(w.recordOffsets().empty());

    // The user picks the second entry with the keyboard.
    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(w.ComboBox1->currentIndex(), 1);
    EXPECT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    ASSERT_EQ(w.List1->RowCount(), 4);
    EXPECT_EQ(GridRows(w)[2], ExpectedRow(sessions[2]));

    // Picking the missing file again: the grid goes back to its title row
    // and one empty row, and LOG has nothing to show.
    QTest::keyClick(w.ComboBox1, Qt::Key_Up);
    ASSERT_EQ(watcher.seen().size(), 2u) << Seen(watcher).toStdString();
    EXPECT_EQ(w.List1->RowCount(), 2);
    EXPECT_EQ(GridRows(w), (std::vector<std::vector<std::string>>{{"", "", "", ""}}));
    EXPECT_TRUE(w.recordOffsets().empty());
    w.Button1->click();
    EXPECT_EQ(watcher.seen().size(), 2u) << Seen(watcher).toStdString();
}

// Rows in file order, the last one selected and the top row that leaves it
// the lowest fully visible one.
TEST_F(MainWindowTest, LoadsEverySessionAndScrollsToTheLast)
{
    const struct {
        int records;
        int topRow;
    } cases[] = {{1, 1}, {15, 1}, {16, 2}, {100, 86}};
    for (const auto& c : cases) {
        const std::vector<Session> sessions = Sessions(c.records);
        StoreList({WriteSessions("log" + std::to_string(c.records) + ".log", sessions)});
        ModalWatcher watcher;
        TTekvar& w = Open();
        EXPECT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
        std::vector<std::vector<std::string>> expected;
        for (const Session& s : sessions)
            expected.push_back(ExpectedRow(s));
        EXPECT_EQ(GridRows(w), expected) << c.records << " records";
        EXPECT_EQ(w.List1->Row(), c.records);
        EXPECT_EQ(w.List1->TopRow(), c.topRow) << c.records << " records";
        w.show();
        QTest::qWait(1);
        EXPECT_EQ(w.List1->TopRow(), c.topRow) << c.records << " records, shown";
        // The top row whole at the top, the last row the lowest fully visible.
        const QRect top = w.List1->visualRect(w.List1->model()->index(c.topRow - 1, 0));
        const QRect last = w.List1->visualRect(w.List1->model()->index(c.records - 1, 0));
        EXPECT_EQ(top.top(), 0) << c.records << " records";
        EXPECT_LE(last.bottom(), w.List1->viewport()->height() - 1) << c.records << " records";
        if (c.records >= 15) {  // no room for another whole row below it
            EXPECT_GT(last.bottom() + last.height(), w.List1->viewport()->height() - 1) << c.records;
        }
        EXPECT_TRUE(w.List1->hasFocus());
    }
}

TEST_F(MainWindowTest, PickingAnotherFileAndBackGivesTheSameRows)
{
    const std::string fifty = WriteSessions("fifty.log", Sessions(50));
    std::vector<Session> tenSessions = Sessions(10);
    for (Session& s : tenSessions)
        s.date = "23 Dec 2026";
    const std::string ten = WriteSessions("ten.log", tenSessions);
    StoreList({fifty, ten});
    ModalWatcher watcher;
    TTekvar& w = Open();
    const auto fiftyRows = GridRows(w);
    ASSERT_EQ(fiftyRows.size(), 50u);
    RecordOffsetList tenIndex;
    ScanRecordOffsets(ten, tenIndex);

    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(w.List1->RowCount(), 11);
    EXPECT_EQ(w.recordOffsets(), tenIndex);
    EXPECT_EQ(GridRows(w)[9], ExpectedRow(tenSessions[9]));
    // Rows 11 onward of the longer file are gone; made again, they are empty.
    w.List1->SetRowCount(12);
    EXPECT_TRUE(w.List1->Cells[0][11] == "");

    QTest::keyClick(w.ComboBox1, Qt::Key_Up);
    EXPECT_EQ(GridRows(w), fiftyRows);
    EXPECT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
}

TEST_F(MainWindowTest, EmptyFileWarnsWithoutAProgressWindow)
{
    StoreList({WriteLog("empty.log", "")});
    ModalWatcher watcher;
    GaugeWatch gauges;
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("Tekvar"));
    EXPECT_EQ(watcher.seen()[0].text, kEmptyLogText);
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(gauges.shownAt.empty());
    EXPECT_EQ(w.List1->RowCount(), 2);
    EXPECT_EQ(w.List1->Row(), 1);
}

TEST_F(MainWindowTest, FileWithoutMarksShowsTheTitleRowAlone)
{
    StoreList({WriteLog("nomark.log", "no record mark here\r\n")});
    ModalWatcher watcher;
    GaugeWatch gauges;
    TTekvar& w = Open();
    EXPECT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
    EXPECT_EQ(gauges.shownAt.size(), 1u);
    EXPECT_EQ(LiveGaugeForms(), 0);
    EXPECT_EQ(w.List1->RowCount(), 1);
    EXPECT_EQ(w.List1->Row(), 0);
}

// A longer file is shown first; in the next, the fourth record's end time
// cannot be read: its row has no duration, the rows after it are all shown,
// and one warning tells of it after the load.
TEST_F(MainWindowTest, ARecordWhoseTimeCannotBeReadHidesNoLaterSession)
{
    const std::string longer = WriteSessions("longer.log", Sessions(30));
    std::vector<Session> sessions = Sessions(6);
    sessions[3].end = "xx:05:00";
    const std::string bad = WriteSessions("bad.log", sessions);
    StoreList({longer, bad});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(w.List1->RowCount(), 31);

    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text,
              QStringLiteral("1 session has a time that cannot be read: row 4, 'xx:05:00' is not a valid time."));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("Tekvar"));
    EXPECT_EQ(GridRows(w), (std::vector<std::vector<std::string>>{
                               ExpectedRow(sessions[0]), ExpectedRow(sessions[1]), ExpectedRow(sessions[2]),
                               {sessions[3].date, sessions[3].start, sessions[3].address, ""},
                               ExpectedRow(sessions[4]), ExpectedRow(sessions[5])}));
    EXPECT_EQ(LiveGaugeForms(), 0);
    EXPECT_EQ(w.List1->Row(), 6);
}

TEST_F(MainWindowTest, GaugeShowsWholePercentagesOneRecordBehind)
{
    StoreList({WriteSessions("three.log", Sessions(3))});
    ModalWatcher watcher;
    GaugeWatch gauges;
    Open();
    EXPECT_EQ(gauges.drawn, (std::vector<int>{0, 33, 66}));
    EXPECT_EQ(LiveGaugeForms(), 0);
}

// With the main window at its designed place the progress window opens at
// 347, 255 as an oval within (5, 5)-(108, 58).
TEST_F(MainWindowTest, ProgressWindowStandsOverTheMainWindowAsAnOval)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    GaugeWatch gauges;
    TTekvar& w = Open();
    ASSERT_EQ(w.OuterTopLeft(), QPoint(196, 137));
    ASSERT_EQ(gauges.shownAt.size(), 1u);
    EXPECT_EQ(gauges.shownAt[0], QPoint(347, 255));
    const QRegion& oval = gauges.masks[0];
    EXPECT_EQ(oval.subtracted(QRegion(5, 5, 103, 53)), QRegion());
    for (const QPoint& p : {QPoint(56, 31), QPoint(6, 31), QPoint(106, 31), QPoint(56, 7), QPoint(56, 56)})
        EXPECT_TRUE(oval.contains(p)) << p.x() << "," << p.y();
    EXPECT_FALSE(oval.contains(QPoint(8, 8)));    // a corner of the rectangle
    EXPECT_FALSE(oval.contains(QPoint(105, 55)));
}

// The setup round trip keeps the drop-down, the grid and the index speaking
// of the same file.
TEST_F(MainWindowTest, SetupRoundTripKeepsShownFileOrLoadsTheFirst)
{
    const std::string a = WriteSessions("a.log", Sessions(2));
    const std::string b = WriteSessions("b.log", Sessions(7));
    const std::string c = WriteSessions("c.log", Sessions(4));
    RecordOffsetList indexA, indexB, indexC;
    ScanRecordOffsets(a, indexA);
    ScanRecordOffsets(b, indexB);
    ScanRecordOffsets(c, indexC);
    const struct {
        const char* what;
        std::vector<std::string> entries;  // the list after the round trip
        bool ok;
        int index;                // selected afterwards
        const RecordOffsetList* shown;  // the index afterwards
        int rows;
        std::vector<std::string> stored;
    } cases[] = {
        {"cancel", {c}, false, 1, &indexB, 8, {a, b}},
        {"shown file moved", {c, b}, true, 1, &indexB, 8, {c, b}},
        {"shown file removed", {c, a}, true, 0, &indexC, 5, {c, a}},
        {"list emptied", {}, true, -1, nullptr, 2, {}},
    };
    for (const auto& tc : cases) {
        StoreList({a, b});
        ModalWatcher watcher;
        TTekvar& w = Open();
        TFSetup setup;
        FSetup = &setup;
        QTest::keyClick(w.ComboBox1, Qt::Key_Down);  // shows b.log
        ASSERT_EQ(w.recordOffsets(), indexB);
        watcher.setAnswer([&](QWidget* modal) {
            auto* dlg = qobject_cast<TFSetup*>(modal);
            ASSERT_NE(dlg, nullptr);
            dlg->ListBox1->clear();
            for (const std::string& e : tc.entries)
                dlg->ListBox1->addItem(QString::fromStdString(e));
            if (tc.ok)
                dlg->Button3Click();
            else
                dlg->reject();
        });
        w.bSetup->click();
        EXPECT_EQ(w.ComboBox1->currentIndex(), tc.index) << tc.what;
        EXPECT_EQ(w.recordOffsets(), tc.shown ? *tc.shown : RecordOffsetList()) << tc.what;
        EXPECT_EQ(w.List1->RowCount(), tc.rows) << tc.what;
        EXPECT_EQ(StoredList(), tc.stored) << tc.what;
        EXPECT_EQ(watcher.seen().size(), 1u) << tc.what << "\n" << Seen(watcher).toStdString();
        FSetup = nullptr;
    }
}

// --- LOG: the record of the selected row in the viewer ---------------------

class LogActionTest : public MainWindowWithViewerTest {
protected:

    // Opens the main window on `bytes` and makes the viewer.
    TTekvar& OpenOn(const std::string& bytes)
    {
        path_ = WriteLog("view.log", bytes);
        StoreList({path_});
        return OpenWithViewer();
    }

    QString Shown() const { return Form1->Memo1->toPlainText(); }

    std::string path_;
};

TEST_F(LogActionTest, ShowsTheWholeRecordOfTheSelectedRow)
{
    Session withNul;
    withNul.address = std::string("10.0.0.9\0hidden", 15);
    std::vector<Session> sessions = Sessions(4);
    sessions[1] = withNul;
    std::string bytes;
    std::vector<std::string> texts;
    for (const Session& s : sessions) {
        texts.push_back(SessionText(s));
        bytes += texts.back();
    }
    const std::string tail = "  22 Dec 2026 11:00:00 trailing text without a line end";
    bytes += tail;
    texts.back() += tail;
    ModalWatcher watcher;
    TTekvar& w = OpenOn(bytes);

    auto expect = [](std::string t) {
        t = t.substr(0, t.find('\0'));
        QString q = QString::fromStdString(t);
        q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return q;
    };
    const struct {
        int row;
        const char* what;
    } cases[] = {{2, "a record cut at its NUL"},
                 {3, "a middle record, its end marker and the line after it"},
                 {4, "the last record, to the end of the file"}};
    for (const auto& c : cases) {
        watcher.clear();
        w.List1->SetRow(c.row);
        w.Button1->click();
        ASSERT_EQ(watcher.seen().size(), 1u) << c.what;
        EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("Log"));
        EXPECT_EQ(Shown(), expect(texts[size_t(c.row - 1)])) << c.what;
    }
    EXPECT_TRUE(Shown().endsWith(QString::fromStdString(tail)));
    w.List1->SetRow(2);
    w.Button1->click();
    EXPECT_TRUE(Shown().endsWith(QStringLiteral("Address : 10.0.0.9")));
    w.List1->SetRow(3);
    w.Button1->click();
    EXPECT_TRUE(Shown().contains(QStringLiteral("Session completed successfully\n  22 Dec 2026 10:07:00 Release")));
}

TEST_F(LogActionTest, DoubleClickOnARowOrOnTheTitleRow)
{
    const std::vector<Session> sessions = Sessions(5);
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    ModalWatcher watcher;
    TTekvar& w = OpenOn(bytes);
    w.show();
    QTest::qWait(1);

    const QRect second = w.List1->visualRect(w.List1->model()->index(1, 0));
    QTest::mouseDClick(w.List1->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(w.List1->Row(), 2);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_TRUE(Shown().contains(QString::fromStdString(sessions[1].address)));

    QHeaderView* title = w.List1->horizontalHeader();
    QTest::mouseDClick(title->viewport(), Qt::LeftButton, {},
                       QPoint(title->sectionViewportPosition(1) + 10, title->height() / 2));
    EXPECT_EQ(w.List1->Row(), 2);
    ASSERT_EQ(watcher.seen().size(), 2u);
    EXPECT_TRUE(Shown().contains(QString::fromStdString(sessions[1].address)));
}

TEST_F(LogActionTest, MissingFileIsReportedAndNoViewerShown)
{
    ModalWatcher watcher;
    TTekvar& w = OpenOn(SessionText(Session()));
    std::remove(path_.c_str());
    w.Button1->click();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, QString::fromStdString("Cannot open file " + path_ + "."));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
}

// A file shorter than its index shows what is still there; a row without a
// record (the empty row of an empty file) does nothing at all.
TEST_F(LogActionTest, ShorterFileAndRowWithoutRecord)
{
    const std::vector<Session> sessions = Sessions(2);
    const std::string first = SessionText(sessions[0]);
    ModalWatcher watcher;
    TTekvar& w = OpenOn(first + SessionText(sessions[1]));
    WriteLog("view.log", first + "^ 22");
    w.Button1->click();  // row 2 is selected after the load
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(Shown(), QStringLiteral("^ 22"));

    WriteLog("view.log", "");
    QTest::keyClick(w.ComboBox1, Qt::Key_Down);  // nothing to pick: one entry
    w.ComboBox1->setCurrentIndex(0);
    emit w.ComboBox1->activated(0);              // reload: the empty-file warning
    ASSERT_EQ(watcher.seen().size(), 2u);
    EXPECT_EQ(watcher.seen()[1].text, kEmptyLogText);
    std::remove(path_.c_str());
    w.Button1->click();  // row 1 has no record: no open, no report, no viewer
    EXPECT_EQ(watcher.seen().size(), 2u) << Seen(watcher).toStdString();
}

// --- Loads that meet unreadable times and failed reads ---------------------

// Every record is listed: those whose time cannot be read without a
// duration, and one warning after the load names the first of them.
TEST_F(MainWindowTest, EveryRecordIsShownAndTheFirstUnreadableTimeIsNamed)
{
    std::vector<Session> sessions = Sessions(6);
    sessions[1].start = "1O:00:00";
    sessions[3].end = "25:00:00";
    sessions[5].end = "";
    StoreList({WriteSessions("times.log", sessions)});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text,
              QStringLiteral("3 sessions have a time that cannot be read; the first is row 2: '1O:00:00' is not a "
                             "valid time."));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Warning);
    std::vector<std::vector<std::string>> want;
    for (size_t k = 0; k < sessions.size(); ++k) {
        want.push_back(ExpectedRow(sessions[k]));
        if (k == 1 || k == 3 || k == 5)
            want.back()[3] = "";
    }
    EXPECT_EQ(GridRows(w), want);
    EXPECT_EQ(w.List1->Row(), 6);
}

// A load of many records runs on every processor: its rows are those of
// the log, in their places, and the first record whose time cannot be read
// is named whichever part of the load met it.
TEST_F(MainWindowTest, ALargeLoadOnEveryProcessorGivesEveryRowInItsPlace)
{
    std::vector<Session> sessions = Sessions(150000);
    for (size_t k = 0; k < sessions.size(); ++k) {
        // Five minutes each, never past midnight.
        const int t = int(10 * 3600 + k % (12 * 3600));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        sessions[k].start = buf;
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (t + 300) / 3600, (t + 300) / 60 % 60, (t + 300) % 60);
        sessions[k].end = buf;
    }
    sessions[140001].start = "9x:00:00";
    sessions[70003].end = "";
    sessions[149999].address.clear();
    StoreList({WriteSessions("large.log", sessions)});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text,
              QStringLiteral("2 sessions have a time that cannot be read; the first is row 70004: '' is not a valid time."));
    ASSERT_EQ(w.List1->RowCount(), 150001);
    const auto rows = GridRows(w);
    for (size_t k = 0; k < sessions.size(); ++k) {
        std::vector<std::string> want = ExpectedRow(sessions[k]);
        if (k == 140001 || k == 70003)
            want[3] = "";
        ASSERT_EQ(rows[k], want) << "row " << k + 1;
    }
    EXPECT_EQ(w.List1->Row(), 150000);
}

// A log whose index and rows would not fit in half of the memory the
// process may use is refused before it is loaded.
TEST_F(MainWindowTest, ALogTooLargeForTheMemoryIsRefused)
{
    StoreList({WriteSessions("many.log", Sessions(5000))});
    SetUsableMemoryForTests(2 * 24 * 4000);  // room for 4000 records at the least
    ModalWatcher watcher;
    TTekvar& w = Open();
    SetUsableMemoryForTests(0);
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, QStringLiteral("Too many records to show: 5000."));
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(w.List1->RowCount(), 2);
    EXPECT_TRUE(w.recordOffsets().empty());
}

// The same logs as the lister's rules: a stray mark in a user name, several
// unreadable records in a row, every record unreadable. Every record has its
// row; the warning names the first unreadable one.
TEST_F(MainWindowTest, UnreadableTimesOfEveryKindHideNoSession)
{
    const std::string d = "22 Dec 2026";
    // A duration as the window writes it in the regional settings it read.
    const auto Seconds = [](int n) { return "#" + std::to_string(n); };
    const auto shown = [](std::vector<std::vector<std::string>> rows) {
        for (auto& row : rows)
            if (!row[3].empty() && row[3][0] == '#')
                row[3] = TimeToStr(std::stoi(row[3].substr(1)) / 86400.0, Tekvar->timeSettings().durationFormat());
        return rows;
    };
    const auto line = [&](char mark, const std::string& time, const std::string& message) {
        return LogLine(mark, d, time, message);
    };
    const auto session = [&](const std::string& start, const std::string& end, const std::string& address) {
        return line('^', start, "Session started") + line(' ', start, "   Address : " + address) +
               line(' ', end, "Session completed successfully");
    };
    struct Case {
        const char* name;
        std::string log;
        std::vector<std::vector<std::string>> rows;
        QString message;
    };
    std::vector<Case> cases;
    cases.push_back({"stray mark",
                     session("10:00:00", "10:00:09", "10.0.0.1") + line('^', "10:01:00", "start") + "  " + d +
                         " 10:01:05  User-Name = \"us^er179\"\r\n" + line(' ', "10:01:05", "   Address : 10.0.0.2") +
                         line(' ', "10:01:09", "Session completed successfully") +
                         session("10:02:00", "10:02:30", "10.0.0.3"),
                     {{d, "10:00:00", "10.0.0.1", Seconds(9)},
                      {d, "10:01:00", "Unknown. Possibly aborted", Seconds(5)},
                      {"r179\"\r\n", "", "10.0.0.2", ""},
                      {d, "10:02:00", "10.0.0.3", Seconds(30)}},
                     QStringLiteral("1 session has a time that cannot be read: row 3, '' is not a valid time.")});
    {
        Case c{"several in a row", session("09:00:00", "09:00:01", "1.1.1.1"), {{d, "09:00:00", "1.1.1.1", Seconds(1)}},
               QStringLiteral("3 sessions have a time that cannot be read; the first is row 2: '90:00:00' is not a "
                              "valid time.")};
        for (int i = 0; i < 3; ++i) {
            const std::string t = "9" + std::to_string(i) + ":00:00", a = "2.2.2." + std::to_string(i);
            c.log += session(t, "10:00:00", a);
            c.rows.push_back({d, t, a, ""});
        }
        c.log += session("12:00:00", "12:00:02", "3.3.3.3");
        c.rows.push_back({d, "12:00:00", "3.3.3.3", Seconds(2)});
        cases.push_back(c);
    }
    {
        Case c{"every record bad", "", {},
               QStringLiteral("5 sessions have a time that cannot be read; the first is row 1: 'xx:\\t0:00' is not a "
                              "valid time.")};
        for (int i = 0; i < 5; ++i) {
            const std::string a = "10.0.0." + std::to_string(i);
            c.log += session("xx:\t0:00", "10:00:00", a);
            c.rows.push_back({d, "xx:\t0:00", a, ""});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreList({WriteLog("rules.log", c.log)});
        ModalWatcher watcher;
        TTekvar& w = Open();
        ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
        EXPECT_EQ(watcher.seen()[0].text, c.message);
        EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(GridRows(w), shown(c.rows));
        EXPECT_EQ(w.List1->Row(), int(c.rows.size()));
    }
}

class FailedReadTest : public LogActionTest {
protected:
    // Six sessions as the listed log (path_); starts_ holds where each record
    // starts, for the faults to fail a read at.
    void ListSixSessions()
    {
        std::string bytes;
        for (const Session& s : Sessions(6)) {
            starts_.push_back(bytes.size());
            bytes += SessionText(s);
        }
        path_ = WriteLog("view.log", bytes);
        StoreList({path_});
    }

    // The report of a failed read of the log.
    QString ReadFailure() const
    {
        return QString::fromStdString("Cannot read file " + path_ + ": Input/output error.");
    }

    std::vector<size_t> starts_;
};

// A read that fails during the scan: the records wholly read are loaded,
// then the error is reported.
TEST_F(FailedReadTest, AtTheScanTheRecordsWhollyReadAreShownThenTheError)
{
    ListSixSessions();
    test::ReadFaults faults(path_, int64_t(starts_[3] + 10));
    ModalWatcher watcher;
    TTekvar& w = OpenWithViewer();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, ReadFailure());
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(RecordCount(w.recordOffsets()), 3u);
    EXPECT_EQ(w.List1->RowCount(), 4);
    EXPECT_EQ(GridRows(w)[2], ExpectedRow(Sessions(6)[2]));
}

// A read that fails during the load: the rows before it stay, then the
// error is reported.
TEST_F(FailedReadTest, AtTheLoadTheRowsBeforeItStayThenTheError)
{
    ListSixSessions();
    test::ReadFaults faults(path_, int64_t(starts_[4] + 10));
    faults.setFailFromRead(2);  // the scan's one read goes through
    ModalWatcher watcher;
    TTekvar& w = OpenWithViewer();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, ReadFailure());
    EXPECT_EQ(RecordCount(w.recordOffsets()), 6u);
    const auto rows = GridRows(w);
    ASSERT_EQ(rows.size(), 6u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(rows[k], ExpectedRow(Sessions(6)[k])) << "row " << k + 1;
    EXPECT_EQ(rows[4], std::vector<std::string>(4)) << "the record the failure cut is not shown";
}

// A read that fails at LOG: the error report, and no viewer.
TEST_F(FailedReadTest, AtLogTheErrorIsReportedAndNoViewerShown)
{
    ListSixSessions();
    TTekvar& w = OpenWithViewer();
    test::ReadFaults faults(path_, 0);
    ModalWatcher watcher;
    w.Button1->click();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text, ReadFailure());
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(Form1->isVisible());
}

// The viewer shows at most 1 MiB of a record, a line of over 64 KiB cut, and
// says how much it left out.
TEST_F(LogActionTest, AHugeRecordIsShownInPartAndSaysWhatIsLeftOut)
{
    const std::string longLine(200000, 'w');
    std::string record = "^ 22 Dec 2026 10:00:00 " + longLine + "\r\n";
    for (int i = 0; i < 16000; ++i)
        record += std::string(78, char('a' + i % 26)) + "\r\n";
    ModalWatcher watcher;
    TTekvar& w = OpenOn(record);
    w.Button1->click();
    const QString shown = Shown();
    const QStringList lines = shown.split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 65536 + 1) << "the long line cut after 64 KiB, with an ellipsis";
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
    EXPECT_LE(shown.size(), 1100000);
    // 1 MiB of bytes shown (of which 64 KiB of the first line).
    const int64_t kept = 1 << 20;
    EXPECT_EQ(lines.last(),
              QStringLiteral("[%1 more bytes of this record are not shown]").arg(int64_t(record.size()) - kept));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C");  // durations as the C locale writes them, unless a test says otherwise
    return tekvar::testing::RunWindowTests(argc, argv);
}

// --- the window as designed ------------------------------------------------

TEST_F(MainWindowTest, LayoutCaptionsAndFrameAsDesigned)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    TTekvar& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tekvar"));
    EXPECT_EQ(w.size(), QSize(414, 298));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    const struct {
        QWidget* widget;
        QRect place;
        const char* caption;
    } parts[] = {
        {w.List1, QRect(1, 0, 411, 265), nullptr},   {w.Image1, QRect(4, 267, 37, 33), nullptr},
        {w.ComboBox1, QRect(45, 272, 129, 21), nullptr}, {w.bSetup, QRect(181, 272, 73, 21), "&Setup"},
        {w.Button1, QRect(260, 272, 73, 21), "&LOG"},  {w.OkBut, QRect(338, 272, 73, 21), "&OK"},
    };
    for (const auto& p : parts) {
        EXPECT_EQ(p.widget->geometry(), p.place) << p.widget->objectName().toStdString();
        if (auto* b = qobject_cast<QPushButton*>(p.widget)) {
            EXPECT_EQ(b->text(), QString::fromLatin1(p.caption));
            EXPECT_FALSE(b->isDefault());
            EXPECT_TRUE(DrawnInStandIn(b->font(), "Palatino Linotype"));
            EXPECT_TRUE(b->font().bold());
            EXPECT_EQ(b->font().pixelSize(), 13);
        }
    }
    EXPECT_EQ(w.Image1->toolTip(), QStringLiteral("? About ?"));
    EXPECT_EQ(w.Image1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(w.ComboBox1->isEditable());
    const int widths[] = {78, 57, 167, 87};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(w.List1->ColWidth(c), widths[c]);
    EXPECT_TRUE(DrawnInStandIn(w.List1->font(), "MS Sans Serif"));
    EXPECT_TRUE(DrawnInStandIn(w.font(), "MS Sans Serif"));
    EXPECT_TRUE(w.List1->font().bold());
    EXPECT_EQ(w.List1->palette().color(QPalette::Text), QColor(224, 223, 160));
    EXPECT_EQ(w.List1->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w.List1->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.List1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(w.List1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(w.List1->horizontalHeader()->styleSheet().contains(QStringLiteral("#999999")));
}

// Tab order List1, OkBut, Button1, ComboBox1, bSetup; Enter presses only a
// focused button, Escape nothing.
TEST_F(MainWindowTest, KeyboardTabOrderEnterAndEscape)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    TTekvar& w = Open();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.List1);
    const QWidget* order[] = {w.OkBut, w.Button1, w.ComboBox1, w.bSetup, w.List1};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    QTest::keyClick(w.List1, Qt::Key_Escape);
    QTest::keyClick(w.List1, Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
    w.OkBut->setFocus();
    QTest::keyClick(w.OkBut, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, PictureOpensTheAboutWindow)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    TTekvar& w = Open();
    TForm2 about;
    w.show();
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("About"));
}

// The duration column follows the user's locale, read again when the system
// announces a change. Locales are compiled for the test (LOCPATH).
TEST_F(MainWindowTest, DurationsFollowTheLocaleAfterAChange)
{
    QTemporaryDir locales;
    const QString fi = locales.path() + "/fi_FI.UTF-8";
    if (QProcess::execute(QStringLiteral("localedef"), {"-i", "fi_FI", "-f", "UTF-8", fi}) != 0
        && !QDir(fi).exists())
        GTEST_SKIP() << "localedef cannot make fi_FI";
    const std::vector<Session> sessions = Sessions(2);
    StoreList({WriteSessions("two.log", sessions)});
    ModalWatcher watcher;
    qputenv("LC_ALL", "C");
    TTekvar& w = Open();
    EXPECT_EQ(std::string(w.List1->Cells[3][1]), "00:05:00");

    qputenv("LOCPATH", locales.path().toLocal8Bit());
    qputenv("LC_ALL", "fi_FI.UTF-8");
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(w.timeSettings().timeSeparator, ".");
    emit w.ComboBox1->activated(0);
    EXPECT_EQ(std::string(w.List1->Cells[3][2]), "00.05.00");
    EXPECT_EQ(std::string(w.List1->Cells[1][2]), sessions[1].start);  // the log's own text
    qunsetenv("LOCPATH");
    qputenv("LC_ALL", "C");
}

// --- on a desktop: faces, texts, hints, limits -----------------------------

// Every text the grid can hold fits its column in the face the grid is drawn
// in: the widest dates of every month, the widest address, the text for a
// record without one, the titles.
TEST_F(MainWindowTest, GridTextsFitTheirColumnsInTheRegisteredFace)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows draws in the design's own faces, or in whatever the system has in their place";
#endif
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<Session> sessions;
    for (const char* month : months) {
        for (const char* day : {"01", "11", "28", "30"}) {
            Session s;
            s.date = std::string(day) + " " + month + " 2055";
            s.start = "23:58:58";
            s.end = "23:59:59";
            s.address = "255.255.255.255";
            sessions.push_back(s);
        }
    }
    sessions.back().address.clear();  // "Unknown. Possibly aborted"
    StoreList({WriteSessions("wide.log", sessions)});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
    ASSERT_TRUE(DrawnInStandIn(w.List1->font(), "MS Sans Serif"));
    const QFontMetrics metrics(w.List1->font());
    ASSERT_EQ(w.List1->RowCount(), int(sessions.size()) + 1);
    for (int r = 0; r < w.List1->RowCount(); ++r) {
        for (int c = 0; c < 4; ++c) {
            const QString text = r == 0 ? w.List1->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()
                                        : w.List1->model()->data(w.List1->model()->index(r - 1, c), Qt::DisplayRole).toString();
            EXPECT_LE(metrics.horizontalAdvance(text), w.List1->TextRoom(c))
                << "row " << r << " column " << c << ": \"" << text.toStdString() << "\" is cut";
        }
    }
}

// Log text in a message reads as it stands, never as markup.
TEST_F(MainWindowTest, MessagesShowLogTextAsPlainText)
{
    std::vector<Session> sessions = Sessions(2);
    sessions[1].start = "<u>a</u>";
    StoreList({WriteSessions("markup.log", sessions)});
    ModalWatcher watcher;
    Open();
    ASSERT_EQ(watcher.seen().size(), 1u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[0].text,
              QStringLiteral("1 session has a time that cannot be read: row 2, '<u>a</u>' is not a valid time."));
    EXPECT_EQ(watcher.seen()[0].format, Qt::PlainText);
}

// A stored path of 10 MiB: the report shows its start and its end, and the
// drop-down's hint is shortened the same way.
TEST_F(MainWindowTest, AHugePathIsShortenedInTheReportAndTheHint)
{
    const std::string huge = Path(std::string(10 << 20, 'x') + ".log");
    StoreList({huge});
    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(watcher.seen().size(), 1u);
    const QString full = QStringLiteral("Cannot open file ") + QString::fromStdString(huge) + QLatin1Char('.');
    const QString shown = watcher.seen()[0].text;
    EXPECT_EQ(shown.size(), 2 * kKeptEnd + QStringLiteral("\u2026 %1 characters left out \u2026").arg(full.size() - 2 * kKeptEnd).size());
    EXPECT_EQ(shown, ShortenedText(full));
    EXPECT_TRUE(shown.startsWith(full.left(kKeptEnd) + QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026) + full.right(kKeptEnd)));
    EXPECT_TRUE(shown.contains(QStringLiteral(" %1 characters left out ").arg(full.size() - 2 * kKeptEnd)));
    EXPECT_EQ(w.ComboBox1->toolTip(), ShortenedText(QString::fromStdString(huge)));
}

// The drop-down keeps its width; a long path shows its start and its end, and
// its hint (and each entry's) the whole path.
TEST_F(MainWindowTest, LongPathsShowTheirEndsAndTheWholePathAsHint)
{
    const std::string shortPath = WriteSessions("a.log", Sessions(1));
    const std::string longPath = WriteSessions("a-log-file-with-a-long-name-of-the-radius-server.log", Sessions(2));
    StoreList({longPath, shortPath});
    ModalWatcher watcher;
    TTekvar& w = Open();
    EXPECT_EQ(w.ComboBox1->width(), 129);
    const QString full = QString::fromStdString(longPath);
    EXPECT_EQ(w.ComboBox1->toolTip(), full);
    EXPECT_EQ(w.ComboBox1->itemData(0, Qt::ToolTipRole).toString(), full);
    EXPECT_EQ(w.ComboBox1->itemData(1, Qt::ToolTipRole).toString(), QString::fromStdString(shortPath));
    const QString shown = w.ComboBox1->ShownText();
    EXPECT_NE(shown, full);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(3))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("er.log"))) << shown.toStdString();
    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    EXPECT_EQ(w.ComboBox1->toolTip(), QString::fromStdString(shortPath));
    EXPECT_EQ(w.ComboBox1->view()->textElideMode(), Qt::ElideMiddle);
}

#ifndef _WIN32  // file-size limits are a POSIX matter
// Closing the viewer with the store beyond the file-size limit: the failed
// write is reported as any other, and the program goes on.
TEST_F(MainWindowWithViewerTest, AWriteBeyondTheFileSizeLimitIsReported)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    TTekvar& w = OpenWithViewer();
    ASSERT_TRUE(watcher.seen().empty()) << Seen(watcher).toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(SettingsFilePath().c_str(), &st), 0);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limit{rlim_t(st.st_size), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    watcher.setAnswer([](QWidget* shown) {
        if (shown == Form1)  // clicked after the watcher's turn: the report is modal too
            QTimer::singleShot(0, Form1->Button1, &QPushButton::click);
        else if (auto* box = qobject_cast<QMessageBox*>(shown))
            box->accept();
    });
    w.Button1->click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(watcher.seen().size(), 2u) << Seen(watcher).toStdString();
    EXPECT_EQ(watcher.seen()[1].text, QStringLiteral("Failed to set data for 'left'"));
    EXPECT_EQ(watcher.seen()[1].icon, QMessageBox::Critical);
    EXPECT_FALSE(Form1->isVisible());
}
#endif

// The title row is drawn in the grid's bold face: its widest title matches
// that text drawn in it, and not the regular one.
TEST_F(MainWindowTest, TitleRowDrawnInTheGridsBoldFont)
{
    StoreList({WriteSessions("one.log", Sessions(1))});
    ModalWatcher watcher;
    TTekvar& w = Open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QColor ink(224, 223, 160), ground(153, 153, 153);
    const QString title = QString::fromUtf8("Длительность");
    QHeaderView* header = w.List1->horizontalHeader();
    const QImage shot = header->grab().toImage();
    const QRect section(header->sectionViewportPosition(3), 0, w.List1->ColWidth(3), header->height() - 1);
    QFont regular = w.List1->font();
    regular.setBold(false);
    const int asBold = TextMismatch(shot, section, title, w.List1->font(), ink, ground, TStringGrid::kTextLeft);
    const int asRegular = TextMismatch(shot, section, title, regular, ink, ground, TStringGrid::kTextLeft);
    EXPECT_LT(asBold, asRegular);
    EXPECT_LE(asBold, 12) << "the title differs from the bold face in " << asBold << " pixels, from the regular in "
                          << asRegular;
}
