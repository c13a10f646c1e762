// SPDX-License-Identifier: GPL-3.0-or-later
// The session explorer: how it opens, its filter bar against the query
// layer, its sort orders, the status line, the viewer, copy and export
// against the lister's own output, failed exports, the totals, the chart's
// peak, its place in the store, and how it follows the main window.

#include "query/SessionDate.h"
#include "query/SessionStart.h"
#include "query/SessionView.h"

#include "bench/generator/LogGenerator.h"
#include "tests/support/StoreSandbox.h"
#include "tests/support/HomeSandbox.h"
#include "qtplatform/Application.h"
#include "ui/SessionExplorer.h"
#include "ui/SessionExplorerChart.h"
#include "tests/support/MainWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>
#include <cstdlib>
#include <numeric>

#ifdef TEKVAR_HAVE_CHARTS
#include <QChartView>
#include <QLineSeries>
#include <QScatterSeries>
#endif

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tekvar;
using namespace tekvar::testing;

namespace {

// What the lister writes for `args` and the log at `path`.
std::string Lister(const QStringList& args, const std::string& path)
{
    // The arguments come first and the log's path last. Only standard output is compared, so a
    // message the lister writes to standard error never reaches the expected text.
    QProcess p;
    p.start(QStringLiteral(TEKVAR_SESSIONS), QStringList(args) << QString::fromStdString(path));
    EXPECT_TRUE(p.waitForFinished(60000));
    // (A time that cannot be read gives its message and a failing status.)
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QByteArray out = p.readAllStandardOutput();
    // Built with its size, so a zero byte in the output does not cut the text short.
    return std::string(out.constData(), size_t(out.size()));
}

// A file that cannot be opened gives a text of its own, not an empty one: a filter that leaves no
// rows may export an empty file, and a file never written must not pass for that. The file is
// opened without text mode, so line ends are compared byte for byte.
std::string FileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Splits after each line feed and keeps it, so that lines can be joined again into an expected
// file: "a\nbc\n" gives "a\n" and "bc\n". Anything after the last line feed is dropped, and an
// empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    // Each line runs from `from` up to and including the line feed at `at`. For "a\nbc\n", `at` is
    // 1 and two characters are taken from 0; then `from` is 2, `at` is 4 and three are taken.
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at + 1 - from));
    return lines;
}

// Waits up to `ms` for `done`, handling events meanwhile.
template <class Done>
bool WaitFor(Done done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once, and one
    // that comes true during the last wait still counts.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // qWait runs the event loop. A plain sleep would keep the explorer's timers from firing,
        // and the condition could never come true.
        QTest::qWait(10);
    }
    return true;
}

QDate AsDate(CivilDay d)
{
    return QDate(d.year, d.month, d.day);
}

// A test first calls OpenOn or OpenOnGenerated, which write the log, list it in the store and open
// both windows. Store() and Shown() then read what the windows hold, while Lister() reads the same
// log through path_ in a separate process. That gives most tests an expected result worked out
// apart from the window.
class ExplorerTest : public MainWindowWithViewerTest {
protected:
    // A store of the test's own on every platform (on Windows a registry key
    // of its own, so that tests run at once never share their lists).
    void SetUp() override
    {
        MainWindowWithViewerTest::SetUp();
        store_ = std::make_unique<StoreSandbox>();
    }
    void TearDown() override
    {
        MainWindowWithViewerTest::TearDown();  // the windows write their places first
        store_.reset();
    }

    // The main window on the log `bytes` (with the viewer) and its explorer
    // opened by Ctrl+F.
    TSessionExplorer& OpenOn(const std::string& bytes, const std::string& name = "sessions.log")
    {
        // The log and its entry in the store are made before the main window, so that the window
        // finds them when it starts. path_ is kept for the later calls of Lister.
        path_ = WriteLog(name, bytes);
        StoreList({path_});
        TTekvar& w = OpenWithViewer();
        w.show();
        w.activateWindow();
        // A window's shortcuts work only while it is active, so Ctrl+F sent before this wait could
        // be lost.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        EXPECT_NE(w.explorer(), nullptr);
        if (w.explorer()) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(w.explorer()));
        }
        return *w.explorer();
    }

    // The generated log is read back and handed to OpenOn under the same name, so generated and
    // hand-made logs take one path into the window, and path_ is set for both.
    TSessionExplorer& OpenOnGenerated(uint64_t seed, uint64_t bytes, LogShape shape = LogShape::kShort)
    {
        const std::string path = Path("generated.log");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_TRUE(GenerateLog(f, seed, bytes, false, shape));
        // Closing flushes the stream; read back before that, the log could lack its last part.
        std::fclose(f);
        std::string all;
        QFile in(QString::fromStdString(path));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray b = in.readAll();
        return OpenOn(std::string(b.constData(), size_t(b.size())), "generated.log");
    }

    // The main window's rows in file order. The reference points into the main window's model, so
    // it must not be used after window_ is reset.
    const SessionRows& Store() const { return window_->List1->model()->store(); }

    // Row numbers into Store(), in the order shown: with {5, 4}, the explorer's top line is the
    // sixth record of the file. The caller gets a copy, which stays as it was when the explorer
    // sorts or filters again.
    std::vector<uint32_t> Shown(TSessionExplorer& e) const { return e.sessions().order(); }

    // The ending of `name` picks the format: the tests expect the lister's CSV for ".csv" in
    // either letter case, and its plain tab-separated lines for ".tsv" and ".txt". A failed export
    // marks the test as failed but still returns the path.
    QString Export(TSessionExplorer& e, const char* name, bool totals = false)
    {
        const QString path = QString::fromStdString(Path(name));
        EXPECT_TRUE(e.ExportTo(path, totals));
        return path;
    }

    // Clicks the title of `column` of `view`.
    static void ClickTitle(QTableView& view, int column)
    {
        QHeaderView* header = view.horizontalHeader();
        // The middle of the title is clicked because a press near the border between two titles
        // starts a resize instead of a sort. A title at 100 that is 60 wide is clicked at 130. The
        // viewport position already allows for scrolling, and the viewport is the widget that
        // receives the mouse.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    std::string path_;
    // Held by pointer so that TearDown decides when the store goes, which must be after the
    // windows have written to it.
    std::unique_ptr<StoreSandbox> store_;
};

// Answers the save dialog with `path` (and a message box with OK).
void AnswerSaveDialog(ModalWatcher& watcher, const QString& path)
{
    // The answer stays in place for later dialogs too, so one call serves several exports. The
    // path is captured by value because the lambda runs after this function has returned.
    watcher.setAnswer([path](QWidget* w) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            d->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog. Being virtual, the call
            // through the base still runs the file dialog's version, which takes up the selected
            // file.
            static_cast<QDialog*>(d)->accept();  // the dialog's own accept
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            box->accept();
        }
    });
}

// The bar set to `f` through its widgets.
void SetBar(TSessionExplorer& e, const SessionFilter& f)
{
    // Every check box is set, on or off, so nothing of an earlier filter stays in force. A date or
    // time whose box is off keeps its old value in the widget. The tests call ApplyFilter
    // afterwards to skip the pause that typing has.
    e.AddressEdit->setText(QString::fromStdString(f.address));
    e.SinceCheck->setChecked(f.hasSince);
    if (f.hasSince)
        e.SinceDate->setDate(AsDate(f.since));
    e.UntilCheck->setChecked(f.hasUntil);
    if (f.hasUntil)
        e.UntilDate->setDate(AsDate(f.until));
    // A negative duration means no limit; 0 is a limit and turns the box on.
    e.LongerCheck->setChecked(f.minDurationMs >= 0);
    if (f.minDurationMs >= 0)
        e.LongerTime->setTime(QTime::fromMSecsSinceStartOfDay(int(f.minDurationMs)));
}

// The lister's options for `f`.
QStringList ListerArgs(const SessionFilter& f)
{
    QStringList args;
    if (!f.address.empty())
        args << QStringLiteral("--address") << QString::fromStdString(f.address);
    if (f.hasSince)
        args << QStringLiteral("--since") << QString::fromStdString(IsoDayText(f.since));
    if (f.hasUntil)
        args << QStringLiteral("--until") << QString::fromStdString(IsoDayText(f.until));
    if (f.minDurationMs >= 0) {
        // The lister takes whole seconds as h:mm:ss. For 90000 ms, s is 90: 90 / 3600 gives 0, 90
        // / 60 % 60 gives 1 and 90 % 60 gives 30, so the text is 0:01:30.
        const int64_t s = f.minDurationMs / 1000;
        args << QStringLiteral("--min-duration")
             << QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10,
                                                                                                    QLatin1Char('0'));
    }
    return args;
}

// The day of the date cell of row k.
CivilDay DayOfRow(const SessionRows& rows, size_t k)
{
    // Column 0 of the stored rows is the date, whereas column 0 of the explorer's grid is the row
    // number, so the explorer's columns stand one further right. An unreadable date fails the test
    // and returns the day as ReadSessionDate left it.
    CivilDay d;
    EXPECT_TRUE(ReadSessionDate(rows.cell(k, 0), d)) << rows.cell(k, 0);
    return d;
}

} // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // The child run of ExplorerAsAnotherUser: the user nobody from here on.
    if (qEnvironmentVariableIsSet("TEKVAR_EXPLORER_AS_NOBODY") && getuid() == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. All of this comes before HomeSandbox, so that the temporary home belongs to the
        // user who will write in it.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            std::fprintf(stderr, "cannot become uid 65534\n");
            return 2;
        }
    }
#endif
    // Qt reads the platform's name while the application object is made, so this has to be set
    // before `app`.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Child processes inherit this, so the lister runs in the C locale as well, and its output
    // does not depend on the machine's language.
    qputenv("LC_ALL", "C");
    HomeSandbox home;
    TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// --- opening ---------------------------------------------------------------

TEST_F(ExplorerTest, OpensByKeyAndByTheGridsMenuAsOneWindow)
{
    // Records modal windows. The explorer is not modal, so the list must still be empty at the end
    // of the test.
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOn(SessionText(Sessions(3)[0]) + SessionText(Sessions(3)[1]), "radius 1.log");
    TTekvar& w = *window_;
    EXPECT_TRUE(e.isVisible());
    EXPECT_FALSE(e.isModal());
    EXPECT_TRUE(e.isWindow());
    EXPECT_EQ(e.windowTitle(), QString::fromUtf8("Sessions \u2014 radius 1.log"));
    // 900 x 600 (less on a smaller screen), centred on the main window's.
    const QRect area = w.screen()->availableGeometry();
    EXPECT_EQ(e.OuterBounds().size(), TSessionExplorer::kDefaultSize.boundedTo(area.size()));
    EXPECT_EQ(e.OuterBounds().center(), area.center());
    EXPECT_EQ(QApplication::focusWidget(), e.AddressEdit);
    EXPECT_EQ(e.Tabs->count(), 3);
    EXPECT_EQ(e.Tabs->tabText(0), QStringLiteral("Sessions"));
    EXPECT_EQ(e.Tabs->tabText(1), QStringLiteral("Totals"));
    EXPECT_EQ(e.Tabs->tabText(2), QStringLiteral("Chart"));
    EXPECT_EQ(Shown(e), (std::vector<uint32_t>{0, 1}));
    EXPECT_FALSE(e.SinceCheck->isChecked());
    EXPECT_FALSE(e.UntilCheck->isChecked());
    EXPECT_FALSE(e.LongerCheck->isChecked());
    EXPECT_TRUE(e.SinceDate->calendarPopup());

    // The grid's context menu: Follow first, then the three new items.
    const QList<QAction*> menu = w.List1->actions();
    QStringList texts;
    for (const QAction* a : menu)
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Follow"), QString::fromUtf8("Find sessions\u2026"),
                                  QStringLiteral("Copy row"), QString::fromUtf8("Export\u2026")}));
    // Closing only hides the explorer: the same pointer is compared and used again below, so the
    // object has to outlive its own close.
    e.close();
    EXPECT_FALSE(e.isVisible());
    w.findAction()->trigger();
    EXPECT_EQ(w.explorer(), &e);
    EXPECT_TRUE(e.isVisible());
    // Minimised, it comes back as it was.
    e.showMinimized();
    w.findAction()->trigger();
    EXPECT_FALSE(e.isMinimized());
    EXPECT_TRUE(watcher.seen().empty());
}

TEST_F(ExplorerTest, CaptionWithoutAFile)
{
    // With no log listed, the title has neither dash nor file name, and the explorer still opens,
    // with no rows.
    StoreList({});
    ModalWatcher watcher;  // the first-start prompt and the setup dialog
    TTekvar& w = OpenWithViewer();
    w.OpenExplorer();
    ASSERT_NE(w.explorer(), nullptr);
    EXPECT_EQ(w.explorer()->windowTitle(), QStringLiteral("Sessions"));
    EXPECT_TRUE(w.explorer()->sessions().order().empty());
}

// --- the filter bar ----------------------------------------------------------

TEST_F(ExplorerTest, FiltersByEachFieldAndTogetherAsTheQueryLayerAndTheLister)
{
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOnGenerated(7, 400000);
    const SessionRows& rows = Store();
    ASSERT_GT(rows.size(), 1000u);
    // Days from a quarter and three quarters of the way through the log, so that a limit at either
    // has rows on both sides of it to work on.
    const CivilDay early = DayOfRow(rows, rows.size() / 4), late = DayOfRow(rows, rows.size() * 3 / 4);
    // The first six characters of an address from the middle of the log, so at least that row
    // matches. The text is copied out of the cell, since it is used in later filters.
    const std::string someAddress(rows.cell(rows.size() / 2, 2).substr(0, 6));
    std::string upper = someAddress;
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // unsigned char.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    struct Case {
        const char* what;
        SessionFilter filter;
    };
    std::vector<Case> cases;
    // Each case starts from a default filter and sets only the fields it names, so the other
    // fields put no limit on the rows.
    const auto add = [&cases](const char* what, auto set) {
        Case c{what, {}};
        set(c.filter);
        cases.push_back(c);
    };
    add("address", [&](SessionFilter& f) { f.address = someAddress; });
    add("address in other letter case", [&](SessionFilter& f) { f.address = "UNKNOWN"; });
    add("from", [&](SessionFilter& f) { f.hasSince = true, f.since = late; });
    add("to", [&](SessionFilter& f) { f.hasUntil = true, f.until = early; });
    add("from and to", [&](SessionFilter& f) { f.hasSince = f.hasUntil = true, f.since = early, f.until = late; });
    add("at least", [&](SessionFilter& f) { f.minDurationMs = 20 * 60 * 1000; });
    add("everything", [&](SessionFilter& f) {
        f.address = upper;
        f.hasSince = f.hasUntil = true, f.since = early, f.until = late;
        f.minDurationMs = 90 * 1000;
    });
    // The two days the other way round. Such a range is not an error: it has to give whatever the
    // query layer and the lister give for it.
    add("from after to", [&](SessionFilter& f) { f.hasSince = f.hasUntil = true, f.since = late, f.until = early; });
    // An empty bar after eight filters shows that nothing of them is left behind.
    add("nothing", [](SessionFilter&) {});
    for (const Case& c : cases) {
        SetBar(e, c.filter);
        e.ApplyFilter();
        // Three results have to agree for each case: the rows in the window, those of FilterRows
        // on the same store, and the output of the lister, which reads the log by itself.
        const std::vector<uint32_t> expected = FilterRows(rows, c.filter, 1);
        EXPECT_EQ(Shown(e), expected) << c.what;
        EXPECT_EQ(e.sessions().rowCount(), int(expected.size())) << c.what;
        const QStringList args = ListerArgs(c.filter);
        EXPECT_EQ(FileBytes(Export(e, "shown.tsv")), Lister(args, path_)) << c.what;
        EXPECT_EQ(FileBytes(Export(e, "shown.CSV")), Lister(QStringList(args) << "--format" << "csv", path_))
            << c.what;
    }
    // Some cases must keep some rows and leave some out, or they show nothing.
    SetBar(e, cases[0].filter);
    e.ApplyFilter();
    EXPECT_GT(Shown(e).size(), 0u);
    EXPECT_LT(Shown(e).size(), rows.size());
}

TEST_F(ExplorerTest, FiltersAsTheUserTypesAfterAPause)
{
    ModalWatcher watcher;
    std::vector<Session> sessions = Sessions(30);
    TSessionExplorer& e = OpenOn([&] {
        std::string b;
        for (const Session& s : sessions)
            b += SessionText(s);
        return b;
    }());
    ASSERT_EQ(Shown(e).size(), 30u);
    // No ApplyFilter here: the point of the test is that typing alone applies the filter, after a
    // delay.
    QTest::keyClicks(e.AddressEdit, "0.0.2");
    // Nothing changes before the pause...
    EXPECT_EQ(Shown(e).size(), 30u);
    // ...and then the rows whose address holds the text: 10.0.0.2, 20..29.
    ASSERT_TRUE(WaitFor([&] { return Shown(e).size() != 30u; }));
    // Row k has the address 10.0.0.k and the text may stand anywhere in it, so "0.0.2" keeps row 2
    // and rows 20 to 29, 11 of the 30.
    std::vector<uint32_t> expected{2};
    for (uint32_t k = 20; k < 30; ++k)
        expected.push_back(k);
    EXPECT_EQ(Shown(e), expected);
    e.LongerCheck->setChecked(true);
    // The sessions last five minutes each, so a limit one second above that leaves none. The check
    // box and the time apply themselves after a pause too.
    e.LongerTime->setTime(QTime(0, 5, 1));
    ASSERT_TRUE(WaitFor([&] { return Shown(e).empty(); }));
}

// --- sorting -------------------------------------------------------------------

TEST_F(ExplorerTest, EveryColumnSortsBothWaysAndTheThirdClickGivesFileOrderBack)
{
    ModalWatcher watcher;
    // Sessions with equal keys, unreadable dates, starts and durations.
    std::vector<Session> sessions = Sessions(40);
    for (size_t k = 0; k < sessions.size(); ++k) {
        Session& s = sessions[k];
        // Only five addresses for forty rows: k = 0 to 4 give 0, 2, 4, 1, 3, and then they repeat.
        // Each address has eight rows, which shows how ties are ordered.
        s.address = "10.0.0." + std::to_string((k * 7) % 5);
        // The dates come in three spellings, with spaces or dashes and with a small or capital
        // month, and all have to be read to sort by day.
        s.date = k % 3 == 0 ? "21 Dec 2026" : k % 3 == 1 ? "23-Dec-2026" : "22 dec 2026";
        if (k % 11 == 4)
            s.date = "31 Feb 2026";
        if (k % 13 == 6)
            s.end = "la:te:rr";
        if (k % 17 == 8)
            s.start = "ab:cd:ef";
        if (k % 9 == 2)
            s.end = "11:59:59";
    }
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    TSessionExplorer& e = OpenOn(bytes);
    const SessionRows& rows = Store();
    e.AddressEdit->setText(QStringLiteral("10.0"));
    e.ApplyFilter();
    // The filter matches all forty rows, so this is file order. It is the list that the third
    // click on each title has to bring back.
    const std::vector<uint32_t> filtered = Shown(e);
    ASSERT_EQ(filtered.size(), 40u);

    // A row's key in column c; false when it cannot be read.
    const auto key = [&rows](int c, uint32_t r, std::string& k) {
        CivilDay d;
        int64_t ms = 0;
        switch (c) {
        case 0:
            // The keys are compared as text, so numbers get an offset that gives them all the same
            // length. Without it "9" would come after "10"; with it, 1000009 comes before 1000010.
            // The larger offset below does the same for milliseconds: a day has 86,400,000 of
            // them, so a start always gives nine digits.
            k = std::to_string(1000000 + r);
            return true;
        case 1:
            if (!ReadSessionDate(rows.cell(r, 0), d))
                return false;
            k = std::to_string(d.key());
            return true;
        case 2:
            if (!ReadSessionStart(rows.cell(r, 1), ms))
                return false;
            k = std::to_string(100000000 + ms);
            return true;
        case 3:
            k = std::string(rows.cell(r, 2));
            return true;
        default:
            if (rows.durationMs(r) < 0)
                return false;
            k = std::to_string(100000000 + rows.durationMs(r));
            return true;
        }
    };
    for (int c = 0; c < ShownSessionsModel::kColumns; ++c) {
        for (const bool descending : {false, true}) {
            // The passes build on each other: the first click on a title sorts upwards, the second
            // downwards, and the click after the inner loop removes the sort, so the next column
            // starts unsorted.
            ClickTitle(*e.Grid, c);
            EXPECT_EQ(e.sortState().column, c);
            EXPECT_EQ(e.sortState().descending, descending);
            EXPECT_TRUE(e.Grid->horizontalHeader()->isSortIndicatorShown());
            EXPECT_EQ(e.Grid->horizontalHeader()->sortIndicatorOrder(),
                      descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            const std::vector<uint32_t> shown = Shown(e);
            std::vector<uint32_t> expected = filtered;
            SortRows(rows, expected, SortKey(c), descending);
            // This shows only that the explorer and SortRows agree. The loop below checks the
            // order itself from the cells, so an error common to both would still be found.
            EXPECT_EQ(shown, expected) << "column " << c;
            // Readable keys in order, equal keys in file order, the
            // unreadable last and in file order.
            bool unreadableSeen = false;
            std::string prev, k;
            uint32_t prevRow = 0;
            for (size_t i = 0; i < shown.size(); ++i) {
                const bool readable = key(c, shown[i], k);
                if (!readable) {
                    if (unreadableSeen) {
                        // Unreadable rows keep file order and stay last in both directions; a
                        // descending sort does not bring them to the top.
                        EXPECT_LT(prevRow, shown[i]) << "column " << c;
                    }
                    unreadableSeen = true;
                } else {
                    EXPECT_FALSE(unreadableSeen) << "column " << c << " row " << i;
                    // Past the first row with no unreadable one so far, the row before was
                    // readable, so `prev` holds a real key.
                    if (i > 0 && !unreadableSeen) {
                        EXPECT_TRUE(descending ? prev >= k : prev <= k) << "column " << c << " row " << i;
                        if (prev == k) {
                            // Ties stay in file order when descending too, so a descending sort is
                            // not simply the ascending one reversed.
                            EXPECT_LT(prevRow, shown[i]) << "column " << c << " tie at row " << i;
                        }
                    }
                }
                prev = k;
                prevRow = shown[i];
            }
            // The cells drawn are those of the rows in that order.
            EXPECT_EQ(e.sessions().data(e.sessions().index(0, 0), Qt::DisplayRole).toString(),
                      QString::number(shown[0] + 1));
            // The duration is column 4 here and column 3 in the main grid, which has no number
            // column. shown[1] turns the explorer's second line into the main grid's row.
            EXPECT_EQ(e.sessions().data(e.sessions().index(1, 4), Qt::DisplayRole),
                      window_->List1->model()->data(window_->List1->model()->index(int(shown[1]), 3), Qt::DisplayRole));
        }
        ClickTitle(*e.Grid, c);
        EXPECT_EQ(e.sortState().column, -1);
        EXPECT_FALSE(e.Grid->horizontalHeader()->isSortIndicatorShown());
        EXPECT_EQ(Shown(e), filtered) << "column " << c;
    }
    // A sort stays when the filter changes.
    ClickTitle(*e.Grid, 3);
    e.AddressEdit->setText(QStringLiteral("10.0.0.1"));
    e.ApplyFilter();
    // The expected rows are filtered first and then sorted, since the order has to be worked out
    // again for the new set of rows.
    std::vector<uint32_t> expected = FilterRows(rows, e.BarFilter(), 1);
    SortRows(rows, expected, SortKey::Address, false);
    EXPECT_EQ(Shown(e), expected);
}

// --- status line -------------------------------------------------------------

TEST_F(ExplorerTest, StatusLineCountsAndAddsUpWhatIsShown)
{
    ModalWatcher watcher;
    std::vector<Session> sessions = Sessions(4);
    sessions[1].end = "10:58:30";  // 57:30
    sessions[2].end = "no:ti:me";  // no duration
    sessions[3].address = "192.168.1.1";
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    TSessionExplorer& e = OpenOn(bytes);
    // The sessions last 5:00, 57:30, nothing readable and 5:00, which add up to 1:07:30. The third
    // counts as a session but adds no time. Filtering by "10.0.0." drops the fourth, which leaves
    // 1:02:30 over three sessions.
    const struct {
        const char* address;
        const char* status;
    } cases[] = {
        {"", "4 of 4 sessions \u00B7 total 1:07:30 \u00B7 longest 0:57:30"},
        {"10.0.0.", "3 of 4 sessions \u00B7 total 1:02:30 \u00B7 longest 0:57:30"},
        {"192", "1 of 4 sessions \u00B7 total 0:05:00 \u00B7 longest 0:05:00"},
        {"nowhere", "0 of 4 sessions \u00B7 total 0:00:00 \u00B7 longest 0:00:00"},
    };
    for (const auto& c : cases) {
        e.AddressEdit->setText(QString::fromLatin1(c.address));
        e.ApplyFilter();
        EXPECT_EQ(e.Status->text(), QString::fromUtf8(c.status)) << c.address;
    }
}

// --- the viewer --------------------------------------------------------------

TEST_F(ExplorerTest, EnterAndDoubleClickShowTheRecordOfTheRowInTheViewer)
{
    std::vector<Session> sessions = Sessions(6);
    std::vector<std::string> texts;
    std::string bytes;
    for (size_t k = 0; k < sessions.size(); ++k) {
        sessions[k].address = "10.9.9." + std::to_string(9 - k);
        texts.push_back(SessionText(sessions[k]));
        bytes += texts.back();
    }
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOn(bytes);
    ClickTitle(*e.Grid, 3);  // by address: the last record first
    ASSERT_EQ(Shown(e).front(), 5u);
    const auto shownText = [] { return Form1->Memo1->toPlainText().toStdString(); };
    const auto recordText = [&](size_t k) {
        // The text box returns its lines with a bare line feed, so the log's CR LF pairs are
        // reduced to that before comparing.
        QString t = QString::fromStdString(texts[k]);
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return t.toStdString();
    };
    e.Grid->setFocus();
    e.Grid->setCurrentIndex(e.sessions().index(1, 2));
    QTest::keyClick(e.Grid, Qt::Key_Return);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].title, QStringLiteral("Log"));
    EXPECT_EQ(shownText(), recordText(4));

    // Emptied so that the next count starts from zero and seen()[0] is the newest window.
    watcher.clear();
    const QRect cell = e.Grid->visualRect(e.sessions().index(2, 1));
    QTest::mouseClick(e.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_TRUE(watcher.seen().empty());  // one click opens nothing
    QTest::mouseDClick(e.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(shownText(), recordText(3));

    watcher.clear();
    e.Grid->setCurrentIndex(e.sessions().index(5, 0));
    // Key_Enter is the keypad's key and Key_Return, used above, the main one. Both have to open
    // the record.
    QTest::keyClick(e.Grid, Qt::Key_Enter);
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(shownText(), recordText(0));
}

// --- copy and export ---------------------------------------------------------

TEST_F(ExplorerTest, CtrlCCopiesTheSelectedRowsAsTheListersLines)
{
    ModalWatcher watcher;
    std::vector<Session> sessions = Sessions(8);
    // A real tab and a single backslash. The copy must write them as the lister does, or the tab
    // would read as the start of another column.
    sessions[3].address = "tab\there\\back";
    sessions[5].end = "ba:dt:im";
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    TSessionExplorer& e = OpenOn(bytes);
    // Without options the lister writes the records in file order, so lines[k] belongs to record
    // k.
    const std::vector<std::string> lines = Lines(Lister({}, path_));
    ASSERT_EQ(lines.size(), 8u);
    ClickTitle(*e.Grid, 0);
    ClickTitle(*e.Grid, 0);  // № descending: 7, 6, ..., 0
    ASSERT_EQ(Shown(e).front(), 7u);
    e.Grid->setFocus();
    e.Grid->selectionModel()->clear();
    const auto pick = [&](int r) {
        // Select without Clear adds to the selection, so the three calls of `pick` build up three
        // separate rows.
        e.Grid->selectionModel()->select(e.sessions().index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    pick(2);  // record 5, no duration
    pick(0);  // record 7
    pick(4);  // record 3, escaped
    // Emptied first, so that text left from before cannot pass for a copy that never happened.
    QApplication::clipboard()->clear();
    QTest::keyClick(e.Grid, Qt::Key_C, Qt::ControlModifier);
    // Line r shows record 7 - r, so the lines picked are records 5, 7 and 3. The copy follows the
    // order on the screen, 7, 5, 3, not the order of picking, and starts with a title line that
    // the lister's plain output does not have.
    const std::string expected = "date\tstart\taddress\tduration\n" + lines[7] + lines[5] + lines[3];
    EXPECT_EQ(e.SelectedText(), expected);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(expected));
}

TEST_F(ExplorerTest, ExportWritesEveryShownRowInTheShownOrder)
{
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOnGenerated(3, 150000, LogShape::kLong);
    ClickTitle(*e.Grid, 4);
    ClickTitle(*e.Grid, 4);  // longest first
    const std::vector<std::string> lines = Lines(Lister({}, path_));
    // The loop below uses row numbers as indexes into `lines`, which holds only if the lister
    // gives one line for each stored row.
    ASSERT_EQ(lines.size(), Store().size());
    std::string expected;
    for (uint32_t r : Shown(e))
        expected += lines[r];
    // Through the button and the file dialog.
    const QString target = QString::fromStdString(Path("by length.txt"));
    AnswerSaveDialog(watcher, target);
    // click() returns only after the modal dialog has been answered, so the file can be read on
    // the next line.
    e.ExportButton->click();
    EXPECT_EQ(FileBytes(target), expected);
    // Ctrl+E on the Sessions tab asks the same.
    QFile::remove(target);
    e.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    QTest::keyClick(&e, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(FileBytes(target), expected);
    // One dialog for the button and one for the key. The file was removed in between, so no
    // question about overwriting is added, and a finished export shows no message.
    ASSERT_EQ(watcher.seen().size(), 2u);
    EXPECT_EQ(watcher.seen()[0].className, QStringLiteral("QFileDialog"));
    // Nothing beside the file: the temporary one is gone.
    EXPECT_EQ(QDir(QString::fromStdString(Path(""))).entryList({QStringLiteral("by length*")}, QDir::Files),
              QStringList{QStringLiteral("by length.txt")});
}

TEST_F(ExplorerTest, AFailedExportIsReportedAndLeavesNoFile)
{
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOn(SessionText(Sessions(1)[0]));
    // A plain file used as a folder makes the path impossible to create whatever the user's
    // rights, so this part also works for root.
    const std::string plain = WriteLog("plain", "a file, not a folder");
    const QString inside = QString::fromStdString(plain + "/shown.tsv");
    EXPECT_FALSE(e.ExportTo(inside, false));
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(watcher.seen()[0].text.startsWith(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(inside)))
        << watcher.seen()[0].text.toStdString();
    EXPECT_EQ(FileBytes(QString::fromStdString(plain)), "a file, not a folder");
#ifndef _WIN32
    // An existing file stays as it was when the new one cannot be written.
    watcher.clear();
    const std::string kept = WriteLog("kept.csv", "old");
    // The folder may be read and entered but takes no new files, while kept.csv itself stays
    // writable. The old text can survive only if the export does not write straight into the
    // existing file. The mode is put back at the end so that the folder can be cleaned up.
    ASSERT_EQ(::chmod(Path("").c_str(), 0500), 0);
    // True when the folder is writable despite its mode, as it is for root. The check is skipped
    // then, and AnExportAsAnotherUser covers the case through a child process.
    const bool root = QFileInfo(QString::fromStdString(Path(""))).isWritable();
    if (!root) {
        EXPECT_FALSE(e.ExportTo(QString::fromStdString(kept), false));
        EXPECT_EQ(watcher.seen().size(), 1u);
        EXPECT_EQ(FileBytes(QString::fromStdString(kept)), "old");
    }
    ::chmod(Path("").c_str(), 0700);
#endif
}

#ifndef _WIN32
// The same as a user who may not write the folder: run as uid 65534 in a
// child, since root writes anywhere.
TEST(ExplorerAsAnotherUser, AnExportIntoAFolderItCannotWriteIsReported)
{
    // The variable does two jobs: it makes main() give up root, and it names the folder prepared
    // by the parent. In an ordinary run it is not set and the test is skipped.
    const QByteArray folder = qgetenv("TEKVAR_EXPLORER_AS_NOBODY");
    if (folder.isEmpty())
        GTEST_SKIP() << "the child run of ExplorerTest.AnExportAsAnotherUser";
    // Makes sure the change of user took place; as root the export would succeed and the test
    // would say nothing about rights.
    ASSERT_EQ(getuid(), 65534u);
    const std::string log = folder.toStdString() + "/sessions.log";
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        WriteLogFileList(reg, {log}, true);
    }
    ModalWatcher watcher;
    Tekvar = nullptr;
    auto w = std::make_unique<TTekvar>();
    w->OpenExplorer();
    ASSERT_NE(w->explorer(), nullptr);
    // The session was read, so the user can reach the log and the failure below comes from writing
    // alone.
    ASSERT_EQ(w->explorer()->sessions().order().size(), 1u);
    const QString target = QString::fromLatin1(folder) + QStringLiteral("/closed/shown.csv");
    EXPECT_FALSE(w->explorer()->ExportTo(target, false));
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_TRUE(watcher.seen()[0].text.startsWith(QStringLiteral("Cannot write ")));
    // No half-written or temporary file may stay behind either.
    EXPECT_TRUE(QDir(QString::fromLatin1(folder) + QStringLiteral("/closed")).isEmpty());
    w.reset();
}

TEST_F(ExplorerTest, AnExportAsAnotherUser)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can run a child as uid 65534";
    // A folder uid 65534 may read but not write, beside a readable log.
    char name[] = "/tmp/tekvar-explorer-XXXXXX";
    // mkdtemp writes the final name over the X characters, so `name` has to be a writable array.
    // It makes the folder with mode 0700, which is why the chmod below opens it for the other
    // user.
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string top = name;
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    const std::string log = top + "/sessions.log";
    FILE* f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = SessionText(Sessions(1)[0]);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    // Owned by root with mode 0755: uid 65534 can list it but not create files in it.
    ASSERT_EQ(::mkdir((top + "/closed").c_str(), 0755), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEKVAR_EXPLORER_AS_NOBODY"), QString::fromStdString(top));
    // The temporary folder and the working folder of this run may be closed to uid 65534, so the
    // child gets /tmp for both.
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ExplorerAsAnotherUser.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone proves too little: it is also 0 when the test was skipped or when the
    // filter matched nothing. Only this line shows that the test ran and passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    EXPECT_TRUE(QDir(QString::fromStdString(top + "/closed")).isEmpty());
    QDir(QString::fromStdString(top)).removeRecursively();
}
#endif

// --- the main window's menu ----------------------------------------------------

TEST_F(ExplorerTest, TheGridsMenuCopiesTheSelectedRowAndExportsEveryRow)
{
    ModalWatcher watcher;
    std::vector<Session> sessions = Sessions(5);
    sessions[2].address = "with\\slash";
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    OpenOn(bytes);
    TTekvar& w = *window_;
    const std::string all = Lister({}, path_);
    const std::vector<std::string> lines = Lines(all);
    // Row 0 of the main grid is its title row, so row 3 is the third record, lines[2]. Unlike the
    // explorer's copy, this one has no title line.
    w.List1->SetRow(3);
    w.copyRowAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(lines[2]));
    // The explorer's filter does not narrow what the main window exports.
    w.explorer()->AddressEdit->setText(QStringLiteral("10.0.0.1"));
    w.explorer()->ApplyFilter();
    const QString target = QString::fromStdString(Path("all.csv"));
    AnswerSaveDialog(watcher, target);
    w.exportAction()->trigger();
    EXPECT_EQ(FileBytes(target), Lister({QStringLiteral("--format"), QStringLiteral("csv")}, path_));
}

// --- totals ------------------------------------------------------------------

TEST_F(ExplorerTest, TotalsPerAddressAndPerDayAsTheLister)
{
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOnGenerated(11, 300000);
    const CivilDay early = DayOfRow(Store(), Store().size() / 3);
    e.SinceCheck->setChecked(true);
    e.SinceDate->setDate(AsDate(early));
    e.LongerCheck->setChecked(true);
    e.LongerTime->setTime(QTime(0, 1, 0));
    e.ApplyFilter();
    e.Tabs->setCurrentIndex(1);
    const QStringList filter{QStringLiteral("--since"), QString::fromStdString(IsoDayText(early)),
                             QStringLiteral("--min-duration"), QStringLiteral("0:01:00")};
    // The address comes second, so the totals are still grouped by address when the sort checks
    // after the loop compare them with the lister.
    for (QRadioButton* by : {e.ByDay, e.ByAddress}) {
        by->click();
        const QString key = by == e.ByDay ? QStringLiteral("day") : QStringLiteral("address");
        const std::string tsv = Lister(QStringList(filter) << "--totals" << key, path_);
        EXPECT_EQ(FileBytes(Export(e, "totals.tsv", true)), tsv) << key.toStdString();
        EXPECT_EQ(FileBytes(Export(e, "totals.csv", true)),
                  Lister(QStringList(filter) << "--totals" << key << "--format" << "csv", path_))
            << key.toStdString();
        // The totals file has no title line, so its number of lines is the number of rows.
        EXPECT_EQ(e.TotalsGrid->model()->rowCount(), int(Lines(tsv).size()));
        EXPECT_EQ(e.totals().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                  by == e.ByDay ? QStringLiteral("Day") : QStringLiteral("Address"));
        // The first two rows copied, with their title line.
        e.TotalsGrid->setFocus();
        // ClearAndSelect drops whatever an earlier pass left selected; the second call then adds
        // its row to this one.
        e.TotalsGrid->selectionModel()->select(e.totals().index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        e.TotalsGrid->selectionModel()->select(e.totals().index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(e.TotalsGrid, Qt::Key_C, Qt::ControlModifier);
        const std::vector<std::string> lines = Lines(tsv);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
                  TotalsTitleLine(by == e.ByDay ? TotalsKey::Day : TotalsKey::Address) + lines[0] + lines[1]);
    }
    // Sorted by the number of sessions, fewest first; then back.
    ClickTitle(*e.TotalsGrid, 1);
    int64_t prev = -1;
    for (int r = 0; r < e.totals().rowCount(); ++r) {
        // Counts are shown with commas between thousands, which toLongLong does not accept:
        // "1,234" has to become "1234" first.
        const int64_t n = e.totals().data(e.totals().index(r, 1), Qt::DisplayRole).toString().remove(',').toLongLong();
        EXPECT_LE(prev, n) << "row " << r;
        prev = n;
    }
    // The second and third clicks on this title: descending, then back to the unsorted order,
    // which has to be the lister's own.
    ClickTitle(*e.TotalsGrid, 1);
    ClickTitle(*e.TotalsGrid, 1);
    EXPECT_EQ(FileBytes(Export(e, "totals.tsv", true)),
              Lister(QStringList(filter) << "--totals" << "address", path_));
}

// --- the chart ---------------------------------------------------------------

TEST_F(ExplorerTest, TheChartTellsThePeakOfAHandMadeLogAndFollowsTheFilter)
{
    ModalWatcher watcher;
    const struct {
        const char* start;
        const char* end;
        const char* address;
    } made[] = {
        {"10:00:00", "10:30:00", "10.0.0.1"},
        {"10:10:00", "10:20:00", "10.0.0.2"},
        {"10:15:30", "10:40:00", "10.0.0.3"},  // all three open in 10:15
        {"11:00:00", "11:05:00", "10.0.0.4"},
        {"11:01:00", "11:02:00", "10.0.0.5"},
        {"12:00:00", "no:ti:me", "10.0.0.6"},  // left out
    };
    std::string bytes;
    for (const auto& m : made) {
        Session s;
        s.start = m.start;
        s.end = m.end;
        s.address = m.address;
        bytes += SessionText(s);
    }
    TSessionExplorer& e = OpenOn(bytes);
    e.Tabs->setCurrentIndex(2);
    // At 10:15 the first session (10:00 to 10:30) and the second (10:10 to 10:20) are open, and
    // the third starts at 10:15:30. A session counts for the whole minute it starts in, so the
    // peak is 3 at 10:15 and not at 10:16.
    EXPECT_EQ(e.chart().peak, 3);
    EXPECT_EQ(e.Chart->PeakText(), QStringLiteral("Most open at once: 3 sessions, at 2026-12-22 10:15"));
    EXPECT_EQ(e.Chart->LeftOutText(), QStringLiteral("1 session left out: no readable date, start or duration"));
    ASSERT_EQ(e.chart().days.size(), 1u);
    // A position of 0.5 lies within the first day. It tells five sessions, not six, because the
    // one without a readable end is left out.
    EXPECT_EQ(e.Chart->DayHoverText(0.5), QStringLiteral("2026-12-22: 5 sessions started"));
    // The line's horizontal axis counts minutes from the first entry of `open`, so this is the
    // distance from there to 10:15. Adding 49.5 reaches the middle of 11:04, when the session from
    // 11:01 to 11:02 is over and only the one from 11:00 to 11:05 is open.
    const double at1015 = double(e.chart().peakMinute - e.chart().open.front().minute);
    EXPECT_EQ(e.Chart->OpenHoverText(at1015 + 0.5), QStringLiteral("2026-12-22 10:15: 3 sessions open"));
    EXPECT_EQ(e.Chart->OpenHoverText(at1015 + 49.5), QStringLiteral("2026-12-22 11:04: 1 session open"));
    // The third session alone.
    e.AddressEdit->setText(QStringLiteral("10.0.0.3"));
    e.ApplyFilter();
    EXPECT_EQ(e.Chart->PeakText(), QStringLiteral("Most open at once: 1 session, at 2026-12-22 10:15"));
    // The session with no readable end has another address, so the filter removes it before
    // anything can be counted as left out.
    EXPECT_TRUE(e.Chart->LeftOutText().isEmpty());
    e.AddressEdit->setText(QString());
    e.LongerCheck->setChecked(true);
    // The limit includes its own value: the session from 10:10 to 10:20 lasts exactly ten minutes
    // and stays, so the peak is still 3. The limit of fifteen minutes below drops it and keeps
    // those of 30:00 and 24:30, which gives 2.
    e.LongerTime->setTime(QTime(0, 10, 0));
    e.ApplyFilter();
    EXPECT_EQ(e.Chart->PeakText(), QStringLiteral("Most open at once: 3 sessions, at 2026-12-22 10:15"));
    e.LongerTime->setTime(QTime(0, 15, 0));
    e.ApplyFilter();
    EXPECT_EQ(e.Chart->PeakText(), QStringLiteral("Most open at once: 2 sessions, at 2026-12-22 10:15"));
#ifdef TEKVAR_HAVE_CHARTS
    {
        // Hovering the line tells the value under the pointer.
        auto* view = qobject_cast<QChartView*>(e.Chart->OpenView);
        ASSERT_NE(view, nullptr);
        QLineSeries* line = nullptr;
        QScatterSeries* peak = nullptr;
        for (QAbstractSeries* series : view->chart()->series()) {
            if (!line)
                line = qobject_cast<QLineSeries*>(series);
            if (!peak)
                peak = qobject_cast<QScatterSeries*>(series);
        }
        ASSERT_NE(line, nullptr);
        ASSERT_NE(peak, nullptr);
        ASSERT_EQ(peak->count(), 1);
        const double first = double(e.chart().open.front().minute);
        EXPECT_EQ(peak->at(0), QPointF(double(e.chart().peakMinute) - first, 2.0));
        // The signal is sent by hand in place of a mouse movement, so the check does not depend on
        // where the chart puts its line on the screen.
        emit line->hovered(QPointF(double(e.chart().peakMinute) - first + 0.5, 2.0), true);
        EXPECT_EQ(e.Chart->LastHoverText(), QStringLiteral("2026-12-22 10:15: 2 sessions open"));
    }
#else
    // Without the charts library nothing is drawn, but the peak and hover texts above are still
    // checked, since they do not need it.
    EXPECT_FALSE(TSessionChartView::Draws());
#endif
}

// --- place and size ------------------------------------------------------------

TEST_F(ExplorerTest, PlaceSizeAndColumnWidthsComeBackFromTheStore)
{
    ModalWatcher watcher;
    TSessionExplorer& e = OpenOn(SessionText(Sessions(1)[0]));
    e.setGeometry(120, 90, 700, 450);
    // The store holds the outer place and size, frame included, while setGeometry sets the inner
    // area, so the expected values are taken from the frame.
    const QRect wanted = e.frameGeometry();
    e.Grid->setColumnWidth(3, 222);
    e.Grid->setColumnWidth(0, 41);
    // Closing writes the place and the column widths, so the store is read only after this.
    e.close();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, false));
    EXPECT_EQ(reg.ReadInteger("explorerleft"), wanted.left());
    EXPECT_EQ(reg.ReadInteger("explorertop"), wanted.top());
    EXPECT_EQ(reg.ReadInteger("explorerwidth"), wanted.width());
    EXPECT_EQ(reg.ReadInteger("explorerheight"), wanted.height());
    EXPECT_EQ(reg.ReadInteger("explorercol3"), 222);
    EXPECT_EQ(reg.ReadInteger("explorercol0"), 41);

    // The next start: the same place, size and widths; moved and still open
    // when the program ends, the new place is stored.
    window_.reset();
    TTekvar& w = OpenWithViewer();
    w.OpenExplorer();
    TSessionExplorer& again = *w.explorer();
    EXPECT_EQ(again.OuterBounds(), wanted);
    EXPECT_EQ(again.Grid->columnWidth(3), 222);
    EXPECT_EQ(again.Grid->columnWidth(0), 41);
    again.move(150, 100);
    const QPoint moved = again.frameGeometry().topLeft();
    // The explorer is still open here: destroying the main window has to store its new place
    // without a close() from the user.
    window_.reset();
    EXPECT_EQ(reg.ReadInteger("explorerleft"), moved.x());
    EXPECT_EQ(reg.ReadInteger("explorertop"), moved.y());

    // A place no screen shows, or a size too small, gives the default.
    const struct {
        const char* what;
        int left, top, width, height;
    } bad[] = {{"far off", 50000, 50000, 700, 450}, {"too small", 100, 100, 50, 40}};
    for (const auto& b : bad) {
        TRegistryBatch batch;
        batch.WriteInteger("explorerleft", b.left);
        batch.WriteInteger("explorertop", b.top);
        batch.WriteInteger("explorerwidth", b.width);
        batch.WriteInteger("explorerheight", b.height);
        reg.Apply(batch);
        TTekvar& m = OpenWithViewer();
        m.OpenExplorer();
        const QRect area = m.screen()->availableGeometry();
        EXPECT_EQ(m.explorer()->OuterBounds().size(), TSessionExplorer::kDefaultSize.boundedTo(area.size())) << b.what;
        EXPECT_EQ(m.explorer()->OuterBounds().center(), area.center()) << b.what;
        // Hidden, not closed, because closing would write the place to the store.
        m.explorer()->hide();
        window_.reset();
    }
    // Larger than the screen: fitted to it.
    TRegistryBatch batch;
    batch.WriteInteger("explorerleft", 0);
    batch.WriteInteger("explorertop", 0);
    batch.WriteInteger("explorerwidth", 90000);
    batch.WriteInteger("explorerheight", 90000);
    reg.Apply(batch);
    TTekvar& m = OpenWithViewer();
    m.OpenExplorer();
    EXPECT_EQ(m.explorer()->OuterBounds().size(), m.screen()->availableGeometry().size());
}

// --- following the main window ---------------------------------------------------

TEST_F(ExplorerTest, LetsGoOfItsRowsBeforeAReloadAndFollowsTheNewRows)
{
    ModalWatcher watcher;
    std::vector<Session> sessions = Sessions(10);
    std::string bytes;
    for (const Session& s : sessions)
        bytes += SessionText(s);
    TSessionExplorer& e = OpenOn(bytes, "first.log");
    TTekvar& w = *window_;
    e.AddressEdit->setText(QStringLiteral("10.0.0."));
    e.ApplyFilter();
    ASSERT_EQ(Shown(e).size(), 10u);
    e.Grid->setCurrentIndex(e.sessions().index(4, 0));

    // Before the rows go, the explorer holds none of them.
    int released = 0;
    size_t held = 10;
    // Qt runs slots in the order they were connected. This one is added after the explorer was
    // opened, so it sees the explorer as it is once the slots connected earlier have run.
    QObject::connect(&w, &TTekvar::SessionRowsAboutToChange, &e, [&] {
        ++released;
        EXPECT_TRUE(Shown(e).empty());
        EXPECT_EQ(e.sessions().rowCount(), 0);
        EXPECT_EQ(w.List1->model()->store().size(), held);  // still there
    });
    // A session appended: a follow step's rows (the selection stays).
    Session more = Sessions(11)[10];
    std::string grown = bytes + SessionText(more);
    WriteLog("first.log", grown);
    w.reloadAction()->trigger();
    EXPECT_EQ(released, 0);
    EXPECT_EQ(Shown(e).size(), 11u);
    EXPECT_EQ(e.Grid->currentIndex().row(), 4);
    // The next signal has to come while the old rows, now eleven, are still in the store.
    held = 11;

    // Another file: the rows are released first, then the new ones shown.
    const std::string second = WriteSessions("second.log", Sessions(3));
    StoreList({path_, second});
    w.ComboBox1->addItem(QString::fromStdString(second));
    w.ComboBox1->setCurrentIndex(1);
    // The handler is called directly, as for a choice made by the user. One change of file has to
    // give exactly one signal.
    w.ComboBox1Change();
    EXPECT_EQ(released, 1);
    // The filter "10.0.0." is still in the bar and is applied to the new file, where it matches
    // all three sessions.
    EXPECT_EQ(Shown(e), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(e.windowTitle(), QString::fromUtf8("Sessions \u2014 second.log"));
}
