// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under the same trials as the log core: a log that grows
// while the window reloads it and shows records (LOG), the log never opened
// for writing nor changed by the window, and bad input, each with the message
// the user sees. Runs offscreen; every message box is answered and recorded.
#include "tests/reliability/Loading.h"
#include "tests/reliability/Support.h"

#include "qtplatform/Application.h"
#include "qtplatform/DecodeText.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/WindowTestMain.h"
#include "ui/Tekvar_ps2.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tekvar;
using namespace tekvar::reliability;
using tekvar::testing::ModalWatcher;

namespace {

using Grid = std::vector<std::vector<std::string>>;

// The grid a load of `want` leaves: its rows, the cells it wrote in each,
// then empty rows up to one per record.
Grid GridOf(const LoadResult& want, size_t records)
{
    Grid rows(records, std::vector<std::string>(4));
    for (size_t i = 0; i < want.rows.size(); ++i)
        for (int c = 0; c < 4; ++c)
            if (want.rows[i].written & (1u << c))
                rows[i][c] = want.rows[i].cells[c];
    return rows;
}

// What the viewer's text box holds for a record: its bytes up to a NUL, CR LF
// as one line break, and (as any plain text box does) a lone CR as another.
QString Viewed(const std::string& bytes)
{
    QString text = DecodeText(bytes.substr(0, bytes.find('\0')));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QPlainTextEdit box;
    box.setPlainText(text);
    return box.toPlainText();
}

// The main window's own test fixture (a store of its own, GridRows, Open),
// with the viewer made too, so that LOG shows its record.
class WindowReliability : public tekvar::testing::MainWindowWithViewerTest {
protected:
    static void StoreList(const std::string& path) { MainWindowTest::StoreList({path}); }
    TTekvar& Open() { return OpenWithViewer(); }

    TempFolder files_;
};

} // namespace

TEST_F(WindowReliability, GridShowsWhatTheScanSawWhileAWriterAppends)
{
    const std::string log = files_.path("radius.log");
    WriteFile(log, SessionText("09:00:00", "09:10:00", "10.0.0.1"));
    StoreList(log);
    ModalWatcher watcher;
    TTekvar& w = Open();
    Background writer({TEKVAR_LOGWRITER, "grow", log, "2500", "5"});

    struct Pass {
        RecordOffsetList offsets;
        Grid grid;
        std::string error;
        int row = 0;
        QString viewed;
    };
    std::vector<Pass> passes;
    for (int i = 0; (!writer.finished() || i < 10) && i < 5000; ++i) {
        Pass p;
        try {
            w.ComboBox1Change();
        } catch (const std::exception& e) {
            p.error = e.what();
        }
        p.offsets = w.recordOffsets();
        p.grid = GridRows(w);
        p.row = w.List1->Row();
        if (p.row >= 1) {
            w.Button1Click();
            p.viewed = Form1->Memo1->toPlainText();
        }
        passes.push_back(std::move(p));
    }
    ASSERT_TRUE(writer.finished());
    ASSERT_EQ(writer.exitCode(), 0);
    EXPECT_TRUE(watcher.seen().size() >= passes.size() - 1);  // one viewer per LOG

    const std::string final = ReadFile(log);
    size_t failed = 0;
    for (const Pass& p : passes) {
        ASSERT_FALSE(p.offsets.empty());
        const size_t end = size_t(p.offsets.back()), count = RecordCount(p.offsets);
        ASSERT_LE(end, final.size());
        for (size_t k = 0; k < count; ++k)
            ASSERT_EQ(final[size_t(p.offsets[k])], '^');
        const LoadResult want = RowsOfBytes(std::string_view(final).substr(0, end), p.offsets, w.timeSettings());
        // A time that cannot be read leaves its row without a duration and
        // is told in a warning; nothing ends the load.
        EXPECT_EQ(p.error, "");
        EXPECT_TRUE(p.grid == GridOf(want, count)) << "pass with end " << end;
        if (want.error.empty()) {
            // The last session selected, and LOG shows its record.
            EXPECT_EQ(p.row, int(count));
            EXPECT_EQ(p.viewed.toStdString(),
                      Viewed(final.substr(size_t(p.offsets[count - 1]), end - size_t(p.offsets[count - 1]))).toStdString());
        } else {
            ++failed;
        }
    }
    std::printf("%zu reloads of the window, %zu ended by a half-written session\n", passes.size(), failed);
}

namespace {

struct Uses {
    int opened = 0, closedRead = 0, closedWrite = 0, modified = 0;
};

Uses Drain(int fd)
{
    Uses u;
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            u.opened += !!(e->mask & IN_OPEN);
            u.closedRead += !!(e->mask & IN_CLOSE_NOWRITE);
            u.closedWrite += !!(e->mask & IN_CLOSE_WRITE);
            u.modified += !!(e->mask & (IN_MODIFY | IN_ATTRIB));
            p += sizeof(inotify_event) + e->len;
        }
    }
    return u;
}

} // namespace

// The window's start (scan and load), a reload and LOG, on a log read-only for
// its owner and with a writer holding it open: the kernel sees only opens for
// reading, each closed again, and the log keeps its bytes and times.
TEST_F(WindowReliability, NeverOpensTheLogForWriting)
{
    const std::string log = files_.path("radius.log");
    WriteFile(log, SessionText("08:00:00", "08:45:10", "10.0.0.5") + SessionText("12:00:00", "", ""));
    timespec times[2] = {{1700000000, 5}, {1700000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(log.c_str(), 0400), 0);
    StoreList(log);
    const FileState before = StateOf(log);
    const int writer = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, log.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY | IN_ATTRIB), 0);

    ModalWatcher watcher;
    TTekvar& w = Open();
    ASSERT_EQ(GridRows(w).size(), 2u);
    Uses start = Drain(watch);
    w.ComboBox1Change();
    Uses reload = Drain(watch);
    w.Button1Click();
    Uses view = Drain(watch);
    EXPECT_TRUE(Form1->Memo1->toPlainText().startsWith(QStringLiteral("^ Dec 22 2026 12:00:00")));
    close(writer);
    close(watch);
    for (const Uses& u : {start, reload, view}) {
        EXPECT_GE(u.opened, 1);
        EXPECT_EQ(u.closedRead, u.opened);
        EXPECT_EQ(u.closedWrite, 0);
        EXPECT_EQ(u.modified, 0);
    }
    EXPECT_TRUE(StateOf(log) == before);
}

namespace {

struct WindowCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make;
    size_t rows;                // grid rows below the title row
    std::string firstCell;      // column 0 of row 1
    std::function<QString(const std::string& path)> message;  // "" for none
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string MakeFile(const std::string& dir, const std::string& name, const std::string& bytes)
{
    WriteFile(dir + "/" + name, bytes);
    return dir + "/" + name;
}

QString CannotOpen(const std::string& path)
{
    return QString::fromStdString("Cannot open file " + path + ".");
}

const WindowCase kWindowCases[] = {
    {"MissingFile", [](const std::string& d) { return d + "/gone.log"; }, 1, "", CannotOpen},
    {"Directory", [](const std::string& d) { return d; }, 1, "", CannotOpen},
    {"Fifo",
     [](const std::string& d) {
         mkfifo((d + "/fifo").c_str(), 0644);
         return d + "/fifo";
     },
     1, "", CannotOpen},
    {"Device", [](const std::string&) { return std::string("/dev/zero"); }, 1, "", CannotOpen},
    {"NonAsciiPath",
     [](const std::string& d) {
         return MakeFile(d, "журнал сессий.log", SessionText("08:00:00", "08:45:10", "10.0.0.5"));
     },
     1, "Dec 22 2026", [](const std::string&) { return QString(); }},
    {"EmptyFile", [](const std::string& d) { return MakeFile(d, "empty.log", ""); }, 1, "",
     [](const std::string&) { return QString::fromUtf8("Лог-файл пуст или почти пуст ;-)"); }},
    {"NulBytes", [](const std::string& d) { return MakeFile(d, "nul.log", std::string(1 << 20, '\0')); }, 0, "",
     [](const std::string&) { return QString(); }},
    {"OneRecordOf100MBWithoutLineFeed",
     [](const std::string& d) { return MakeFile(d, "huge.log", "^ Dec 22 2026 12:00:00 " + std::string(100 << 20, 'x')); },
     1, "Dec 22 2026", [](const std::string&) { return QString(); }},
    {"TenMillionOneByteRecords", [](const std::string& d) { return MakeFile(d, "marks.log", std::string(10000000, '^')); },
     10000000, "",
     [](const std::string&) {
         return QStringLiteral("10000000 sessions have a time that cannot be read; the first is row 1: '' is not a "
                               "valid time.");
     }},
};

class WindowBadInput : public WindowReliability, public ::testing::WithParamInterface<WindowCase> {};

} // namespace

TEST_P(WindowBadInput, ShowsWhatCanBeShownAndTellsWhatCannot)
{
    const WindowCase& c = GetParam();
    const std::string path = c.make(files_.path());
    StoreList(path);
    ModalWatcher watcher;
    TTekvar& w = Open();
    const QString message = c.message(path);
    if (message.isEmpty()) {
        EXPECT_TRUE(watcher.seen().empty()) << watcher.seen()[0].text.toStdString();
    } else {
        ASSERT_EQ(watcher.seen().size(), 1u);
        EXPECT_EQ(watcher.seen()[0].text, message);
    }
    EXPECT_EQ(size_t(w.List1->RowCount() - 1), c.rows);
    if (c.rows) {
        EXPECT_EQ(std::string(w.List1->Cells[0][1]), c.firstCell);
    }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowBadInput, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return tekvar::testing::RunWindowTests(argc, argv);
}
