// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog, and the reading of the log file list at start-up and the
// setup round trip against a store of the test's own.
#include "qtplatform/MessageBoxes.h"
#include "settings/LogFileList.h"
#include "tests/support/ModalWatcher.h"
#include "settings/Registry.h"
#include "tests/support/HomeSandbox.h"
#include "tests/support/StandInCheck.h"
#include "tests/support/StoreSandbox.h"
#include "settings/Tekvar_psSetup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <vector>

namespace tekvar {
namespace {

// A log path with letters beyond ASCII. The Windows registry keeps texts in
// the system's code page, so there they are letters that code page has.
QString NonAsciiLogPath()
{
#ifdef _WIN32
    // 1251 is the Windows code page for Cyrillic, which has the letters of the path at the end.
    // Other code pages get a path with a Latin letter instead.
    if (GetACP() != 1251)
        return QString::fromUtf8("/var/log/caf\xC3\xA9.log");
#endif
    return QString::fromUtf8("/var/log/журнал.log");
}

using testing::ErrorOf;
using testing::ModalWatcher;
using testing::StoreSandbox;

// Keeps order and duplicates, so comparing with it checks the drop-down exactly.
QStringList ComboEntries(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out << combo.itemText(i);
    return out;
}

// Goes through the edit box and the Add button as a user would. Whatever stood in the edit box is
// replaced, and the click leaves it empty.
void Add(TFSetup& dlg, const QString& text)
{
    dlg.Edit1->setText(text);
    dlg.Button1->click();
}

// The store's list values Log0 .. Log<upTo - 1>, "-" for a missing one.
QStringList StoredList(int upTo)
{
    TRegistry reg;
    QStringList out;
    // Opening without creation keeps this check from making the very key it looks for. "no key" is
    // kept apart from "-", which means that the key exists but the value does not.
    if (!reg.OpenKey(kSettingsKey, false))
        return {"no key"};
    for (int k = 0; k < upTo; ++k) {
        const std::string name = LogValueName(k);
        out << (reg.ValueExists(name) ? QString::fromStdString(reg.ReadString(name)) : "-");
    }
    return out;
}

// Creates the key if needed and writes from Log0 upwards, but removes nothing: values behind the
// end of a shorter list stay.
void Store(const QStringList& list)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    for (int i = 0; i < list.size(); ++i)
        reg.WriteString(LogValueName(i), list[i].toStdString());
}

// Answers the message boxes with OK and hands the setup dialog to `step`,
// which must end it.
std::function<void(QWidget*)> Answer(std::function<void(TFSetup&)> step)
{
    // A message box is a QDialog as well, so the general case has to come last. It rejects
    // unexpected dialogs, which would otherwise keep their modal loop running and hang the test.
    // `step` is copied because the returned function outlives this call.
    return [step](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->accept();
        else if (auto* dlg = qobject_cast<TFSetup*>(w))
            step(*dlg);
        else if (auto* other = qobject_cast<QDialog*>(w))
            other->reject();
    };
}

// Runs `dlg` modally, hands it to `step` once it is up, and answers its
// result.
int RunDialog(TFSetup& dlg, std::function<void(TFSetup&)> step)
{
    // Has to exist before exec(), which does not return until `step` has ended the dialog.
    ModalWatcher watcher(Answer(std::move(step)));
    return dlg.exec();
}

#ifndef _WIN32
// A limit on the size of the files this process writes, standing in for a
// full disk; lifted again when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error that the store can report. The signal stays ignored after the
        // object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again, and the destructor could then not restore the old state.
        rlimit lim{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // The limit holds for all files of the process, so the object should live no longer than the
    // write that is meant to fail.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

// Answers 0 when there is no file yet, because the struct starts zeroed. The tests add a few bytes
// to this size to get a limit that the next larger write passes.
off_t StoreFileSize(const StoreSandbox& sandbox)
{
    struct stat st {};
    ::stat((sandbox.folder() + "/Quorvane/Tekvar.reg").c_str(), &st);
    return st.st_size;
}
#endif

// ---------------------------------------------------------------- layout

TEST(SetupDialog, FollowsTheLayout)
{
    TFSetup dlg;
    EXPECT_EQ(dlg.objectName(), "FSetup");
    EXPECT_EQ(dlg.windowTitle(), "Setup");
    EXPECT_EQ(dlg.size(), QSize(322, 137));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dlg.minimumSize(), QSize(322, 137));
    EXPECT_EQ(dlg.maximumSize(), QSize(322, 137));
    EXPECT_EQ(dlg.pos(), QPoint(246, 187));
    const Qt::WindowFlags flags = dlg.windowFlags();
    // The window types share bits, Qt::Tool containing those of Qt::Dialog and Qt::Popup, so the
    // masked value is compared as a whole instead of testing for one flag.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dlg.palette().color(QPalette::Window), dlg.palette().color(QPalette::Button));
    EXPECT_TRUE(testing::DrawnInStandIn(dlg.font(), "MS Sans Serif"));
    EXPECT_EQ(dlg.font().pixelSize(), 11);
    EXPECT_FALSE(dlg.font().bold());

    // One row for each control. The caption is compared for buttons only; the edit box and the
    // list leave it empty.
    struct Place {
        QWidget* widget;
        QRect geometry;
        QString caption;
        const char* family;  // as the design names it
        int pixels;
        bool bold;
    };
    const std::vector<Place> places = {
        {dlg.Edit1, {8, 8, 169, 21}, "", "MS Sans Serif", 11, false},
        {dlg.SpeedButton1, {184, 8, 25, 21}, "&...", "Palatino Linotype", 11, true},
        {dlg.ListBox1, {8, 32, 201, 97}, "", "MS Sans Serif", 11, false},
        {dlg.Button1, {224, 8, 89, 25}, "&Add", "Palatino Linotype", 13, false},
        {dlg.Button2, {224, 40, 89, 25}, "&Delete", "Palatino Linotype", 13, false},
        {dlg.Button3, {224, 72, 89, 25}, "&Ok", "Palatino Linotype", 13, false},
        {dlg.Button4, {224, 104, 89, 25}, "&Cancel", "Palatino Linotype", 13, false},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->geometry(), p.geometry);
        EXPECT_TRUE(testing::DrawnInStandIn(p.widget->font(), p.family));
        EXPECT_EQ(p.widget->font().pixelSize(), p.pixels);
        EXPECT_EQ(p.widget->font().bold(), p.bold);
        if (auto* b = qobject_cast<QAbstractButton*>(p.widget)) {
            EXPECT_EQ(b->text(), p.caption);
        }
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the edit
        // box would then press one of them.
        if (auto* b = qobject_cast<QPushButton*>(p.widget)) {
            EXPECT_FALSE(b->isDefault());
            EXPECT_FALSE(b->autoDefault());
        }
    }
    EXPECT_EQ(dlg.SpeedButton1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dlg.Edit1->text(), "");
    // A QLineEdit takes 32767 characters by default and cuts off the rest. The test that adds
    // 70000 characters depends on this wider limit.
    EXPECT_EQ(dlg.Edit1->maxLength(), INT_MAX);
    EXPECT_EQ(dlg.ListBox1->count(), 0);
    EXPECT_EQ(dlg.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(dlg.ListBox1->isSortingEnabled());
    // The row height can only be asked for a row that exists; for an empty list the hint is -1.
    dlg.ListBox1->addItem("a.log");
    EXPECT_EQ(dlg.ListBox1->sizeHintForRow(0), 13);
    EXPECT_EQ(dlg.OpenDialog1->Filter, "LogFile|*.log|All|*.*");
    EXPECT_EQ(dlg.OpenDialog1->FileName, "");
}

TEST(SetupDialog, TabGoesThroughTheControlsInOrderAndNeverToTheBrowseButton)
{
    TFSetup dlg;
    dlg.show();
    // Without an active window focusWidget() is null, and the key clicks below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Edit1->setFocus();
    // Begins with the control after Edit1 and ends with Edit1 itself, so the whole ring is walked
    // once.
    const std::vector<QWidget*> order = {dlg.ListBox1, dlg.Button1, dlg.Button2,
                                         dlg.Button3, dlg.Button4, dlg.Edit1};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
    // A click on the browse button leaves the focus where it was.
    bool asked = false;
    // Takes the place of the file dialog. The empty answer means cancelled, so the click is noted
    // without a modal window coming up.
    dlg.OpenDialog1->chooser = [&](QWidget*, const QString&, const QStringList&) {
        asked = true;
        return std::optional<QString>();
    };
    dlg.Button2->setFocus();
    QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_EQ(QApplication::focusWidget(), dlg.Button2);
    // Its access key works all the same.
    asked = false;
    // The caption "&..." makes the first dot the access key, hence Alt and the period.
    QTest::keyClick(dlg.Button2, Qt::Key_Period, Qt::AltModifier);
    // Qt answers an access key with an animated click, whose clicked signal comes a moment after
    // the key event, so the test has to wait for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), dlg.Button2);
}

TEST(NameFilters, FromTheFilterText)
{
    // The text alternates between descriptions and patterns: four parts give two filters.
    // Semicolons between patterns become blanks, and an empty text gives no filter at all, not one
    // empty filter.
    EXPECT_EQ(FilterToNameFilters("LogFile|*.log|All|*.*"),
              (QStringList{"LogFile (*.log)", "All (*.*)"}));
    EXPECT_EQ(FilterToNameFilters("Logs|*.log;*.txt"), (QStringList{"Logs (*.log *.txt)"}));
    EXPECT_EQ(FilterToNameFilters(""), QStringList{});
}

// ---------------------------------------------------------------- buttons

TEST(SetupDialog, AddAppendsTheTextAsItStandsAndEmptiesTheEditBox)
{
    struct Case {
        QStringList before;
        QString typed;
        QStringList after;
    };
    // Only a truly empty text is refused. Blanks count as an entry and are not trimmed, a
    // duplicate is added again, and 70000 characters go in uncut.
    const std::vector<Case> cases = {
        {{}, "", {}},
        {{"a.log"}, "", {"a.log"}},
        {{}, "   ", {"   "}},
        {{"a.log"}, "a.log", {"a.log", "a.log"}},
        {{"b.log"}, " a.log ", {"b.log", " a.log "}},
        {{}, QString(70000, 'x'), {QString(70000, 'x')}},
    };
    TFSetup dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    for (const Case& c : cases) {
        dlg.ListBox1->clear();
        dlg.ListBox1->addItems(c.before);
        // Moves the focus away first, so that finding it in the edit box afterwards shows that Add
        // put it there.
        dlg.Button3->setFocus();
        dlg.Edit1->setText(c.typed);
        QTest::mouseClick(dlg.Button1, Qt::LeftButton);
        EXPECT_EQ(dlg.Entries(), c.after) << c.typed.left(10).toStdString();
        EXPECT_EQ(dlg.Edit1->text(), "");
        EXPECT_EQ(QApplication::focusWidget(), dlg.Edit1);
    }
}

TEST(SetupDialog, DeleteRemovesTheSelectedEntryOnly)
{
    TFSetup dlg;
    dlg.ListBox1->addItems({"a.log", "b.log", "c.log"});
    // Nothing is selected yet, so the click must change nothing.
    dlg.Button2->click();
    EXPECT_EQ(dlg.Entries(), (QStringList{"a.log", "b.log", "c.log"}));

    // A current entry that is not selected is not deleted either.
    dlg.ListBox1->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    dlg.Button2->click();
    EXPECT_EQ(dlg.Entries(), (QStringList{"a.log", "b.log", "c.log"}));

    dlg.ListBox1->setCurrentRow(1);
    dlg.Button2->click();
    EXPECT_EQ(dlg.Entries(), (QStringList{"a.log", "c.log"}));
    // After a deletion no neighbour gets selected, so a second click on Delete does not take
    // another entry.
    EXPECT_TRUE(dlg.ListBox1->selectedItems().isEmpty());
    dlg.Button2->click();
    EXPECT_EQ(dlg.Entries(), (QStringList{"a.log", "c.log"}));
}

// `step` must end the dialog, since RunDialog waits for that; `result` is what exec() must then
// answer.
struct EndCase {
    const char* what;
    std::function<void(TFSetup&)> step;
    int result;
};

TEST(SetupDialog, EndsWithOkOnlyByTheOkButton)
{
    // Makes a function that sends one key to a widget. The inner lambda copies k and m because it
    // is used after the outer call has returned.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QWidget* w) { QTest::keyClick(w, k, m); };
    };
    // Each step: keys that must leave the dialog open, then what ends it.
    const std::vector<EndCase> cases = {
        {"Ok button", [](TFSetup& d) { d.Button3->click(); }, mrOk},
        {"Cancel button", [](TFSetup& d) { d.Button4->click(); }, mrCancel},
        {"close box", [](TFSetup& d) { d.close(); }, mrCancel},
        {"Enter on Ok", [&](TFSetup& d) { d.Button3->setFocus(); key(Qt::Key_Return)(d.Button3); },
         mrOk},
        {"keypad Enter on Cancel",
         [&](TFSetup& d) {
             d.Button4->setFocus();
             key(Qt::Key_Enter, Qt::KeypadModifier)(d.Button4);
         },
         mrCancel},
        {"space on Ok", [&](TFSetup& d) { d.Button3->setFocus(); key(Qt::Key_Space)(d.Button3); },
         mrOk},
        // An access key reaches only the active window, and on a busy
        // machine the system may not have made the dialog active yet.
        {"access key of Ok",
         [&](TFSetup& d) {
             EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
             key(Qt::Key_O, Qt::AltModifier)(&d);
         },
         mrOk},
        {"access key of Cancel",
         [&](TFSetup& d) {
             EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
             key(Qt::Key_C, Qt::AltModifier)(&d);
         },
         mrCancel},
    };
    for (const EndCase& c : cases) {
        TFSetup dlg;
        bool stayedOpen = true;
        const int result = RunDialog(dlg, [&](TFSetup& d) {
            // These keys come before each ending and must not close the dialog: Escape and Enter
            // in the edit box, Enter in the list and Escape on the Delete button.
            d.Edit1->setFocus();
            key(Qt::Key_Escape)(d.Edit1);
            key(Qt::Key_Return)(d.Edit1);
            d.ListBox1->addItem("a.log");
            d.ListBox1->setFocus();
            key(Qt::Key_Return)(d.ListBox1);
            d.Button2->setFocus();
            key(Qt::Key_Escape)(d.Button2);
            // Has to be read before the ending step, because the dialog is hidden once that has
            // run.
            stayedOpen = d.isVisible();
            c.step(d);
        });
        EXPECT_TRUE(stayedOpen) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(SetupDialog, EnterOnAFocusedButtonPressesIt)
{
    TFSetup dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.Edit1->setText("a.log");
    dlg.Button1->setFocus();
    // A QPushButton that is neither default nor auto-default does not react to Enter itself, so
    // the dialog has to provide this.
    QTest::keyClick(dlg.Button1, Qt::Key_Return);
    EXPECT_EQ(dlg.Entries(), QStringList{"a.log"});
    dlg.ListBox1->setCurrentRow(0);
    dlg.Button2->setFocus();
    QTest::keyClick(dlg.Button2, Qt::Key_Return);
    EXPECT_TRUE(dlg.Entries().isEmpty());
    // Enter on Add and on Delete pressed those buttons without ending the dialog.
    EXPECT_TRUE(dlg.isVisible());
}

// ---------------------------------------------------------------- browse

TEST(SetupDialog, BrowseReplacesTheEditBoxOnlyWhenAFileIsConfirmed)
{
    TFSetup dlg;
    std::vector<QString> startedWith;
    std::vector<QStringList> filtersSeen;
    std::optional<QString> answer;
    // Reads `answer` by reference, so the test sets the outcome of the next click by assigning to
    // it beforehand.
    dlg.OpenDialog1->chooser = [&](QWidget* owner, const QString& name, const QStringList& filters) {
        EXPECT_EQ(owner, &dlg);
        startedWith.push_back(name);
        filtersSeen.push_back(filters);
        return answer;
    };
    dlg.Edit1->setText("typed.log");

    answer = "/var/log/radius/a.log";
    dlg.SpeedButton1->click();
    EXPECT_EQ(dlg.Edit1->text(), "/var/log/radius/a.log");
    EXPECT_TRUE(dlg.Entries().isEmpty());

    dlg.Edit1->setText("typed again");
    // Stands for a cancelled choice, which must change neither the edit box nor the remembered
    // file name.
    answer = std::nullopt;
    dlg.SpeedButton1->click();
    EXPECT_EQ(dlg.Edit1->text(), "typed again");
    EXPECT_EQ(dlg.OpenDialog1->FileName, "/var/log/radius/a.log");

    answer = "/var/log/журнал.log";
    dlg.SpeedButton1->click();
    EXPECT_EQ(dlg.Edit1->text(), "/var/log/журнал.log");

    // Each choice starts from the last confirmed file, not from the edit box. The third start is
    // again a.log, because the cancelled choice before it remembered nothing new.
    EXPECT_EQ(startedWith, (std::vector<QString>{"", "/var/log/radius/a.log",
                                                 "/var/log/radius/a.log"}));
    for (const QStringList& f : filtersSeen)
        EXPECT_EQ(f, (QStringList{"LogFile (*.log)", "All (*.*)"}));
}

TEST(SetupDialog, BrowseWithoutAChooserAsksWithAFileDialog)
{
    TFSetup dlg;
    dlg.OpenDialog1->FileName = "/tmp/some/where.log";
    dlg.Edit1->setText("typed.log");
    QStringList filters;
    QString selected;
    bool anyFile = false;
    // Runs while click() is still inside the dialog's modal loop. The filters are copied here
    // because the dialog may be gone afterwards, and reject() lets click() return.
    ModalWatcher watcher([&](QWidget* w) {
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            filters = fd->nameFilters();
            selected = fd->selectedNameFilter();
            // AnyFile lets the user name a file that does not exist yet.
            anyFile = fd->fileMode() == QFileDialog::AnyFile;
            fd->reject();
        }
    });
    dlg.SpeedButton1->click();
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].className, "QFileDialog");
    EXPECT_EQ(filters, (QStringList{"LogFile (*.log)", "All (*.*)"}));
    EXPECT_EQ(selected, "LogFile (*.log)");
    EXPECT_TRUE(anyFile);
    EXPECT_EQ(dlg.Edit1->text(), "typed.log");
    EXPECT_EQ(dlg.OpenDialog1->FileName, "/tmp/some/where.log");
}

// The file dialog keeps no history of its own: nothing but the store is ever
// written in the user's folders.
TEST(SetupDialog, TheFileDialogLeavesNoFileBehind)
{
    const tekvar::testing::HomeSandbox sandbox;
    // QDirIterator answers paths with forward slashes, so the home folder has to be in the same
    // form for the comparison.
    const QString home = QDir::fromNativeSeparators(QString::fromStdString(sandbox.home()));
    {
        // The block destroys the setup dialog before the folder is listed, so that anything
        // written on destruction would be found too.
        TFSetup dlg;
        ModalWatcher watcher([](QWidget* w) {
            if (auto* fd = qobject_cast<QFileDialog*>(w))
                fd->reject();
        });
        dlg.SpeedButton1->click();
        ASSERT_EQ(watcher.seen().size(), 1u);
    }
    QStringList written;
    // Without QDir::Hidden the listing would pass over names that begin with a dot, such as the
    // expected .config.
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    // Only the sandbox's own settings folder, empty.
    EXPECT_EQ(written, QStringList{home + QStringLiteral("/.config")}) << written.join(", ").toStdString();
}

// A long path in the list shows its start and its end; its hint holds it all.
TEST(SetupDialog, EntriesHintTheirWholePath)
{
    TFSetup dlg;
    const QString path = "/var/log/radius/a-log-file-with-a-long-name-of-the-radius-server.log";
    // One entry comes through the Add button and the others straight into the list. All need the
    // hint, so it cannot depend on the button alone.
    Add(dlg, path);
    dlg.ListBox1->addItem("b.log");
    const QString huge(3000, QLatin1Char('h'));
    dlg.ListBox1->addItem(huge);
    EXPECT_EQ(dlg.ListBox1->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(dlg.ListBox1->item(0)->toolTip(), path);
    EXPECT_EQ(dlg.ListBox1->item(1)->toolTip(), "b.log");
    EXPECT_EQ(dlg.ListBox1->item(2)->toolTip(), ShortenedText(huge));
    // The hint of a very long entry is shortened: 3000 characters must come out below 2100.
    EXPECT_LT(dlg.ListBox1->item(2)->toolTip().size(), 2100);
}

// ---------------------------------------------------------------- start-up

class ListOnStore : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the widgets.
    StoreSandbox sandbox_;
    QWidget owner_;
    // Declared after its parent and so destroyed before it. In the other order owner_ would try to
    // delete a member of the fixture.
    QComboBox combo_{&owner_};
};

TEST_F(ListOnStore, AStoredListIsReadWithoutAPrompt)
{
    Store({"/var/log/a.log", NonAsciiLogPath(), "/var/log/a.log", QString(5000, 'p')});
    // QComboBox emits activated for choices of the user only, so filling the drop-down at start-up
    // must not look like one.
    QSignalSpy picked(&combo_, &QComboBox::activated);
    ModalWatcher watcher;
    LoadLogFileList(&combo_, &owner_);
    EXPECT_EQ(ComboEntries(combo_), (QStringList{"/var/log/a.log", NonAsciiLogPath(),
                                                 "/var/log/a.log", QString(5000, 'p')}));
    EXPECT_EQ(combo_.currentIndex(), 0);
    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_EQ(picked.count(), 0);
    // No setup dialog may stay behind as a child of the owner window.
    EXPECT_TRUE(owner_.findChildren<TFSetup*>().isEmpty());
}

TEST_F(ListOnStore, TheFirstRunPromptsAndStoresWhatTheUserEnters)
{
    bool startedEmpty = false;
    ModalWatcher watcher(Answer([&](TFSetup& d) {
        // Noted inside the step, since the dialog can only be looked at while it is up.
        startedEmpty = d.Entries().isEmpty() && d.Edit1->text().isEmpty()
            && d.focusWidget() == d.Edit1;
        Add(d, "/var/log/a.log");
        Add(d, "/var/log/b.log");
        // Text that was typed but not added is not part of the list, so it must appear neither in
        // the drop-down nor in the store.
        d.Edit1->setText("not added.log");
        d.Button3->click();
    }));
    LoadLogFileList(&combo_, &owner_);
    // Two modal windows in this order: the request to set the log files, then the setup dialog.
    ASSERT_EQ(watcher.seen().size(), 2u);
    EXPECT_EQ(watcher.seen()[0].className, "QMessageBox");
    EXPECT_EQ(watcher.seen()[0].title, "Tekvar");
    EXPECT_EQ(watcher.seen()[0].text, "Please set Your log file(s)");
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(watcher.seen()[1].className, "tekvar::TFSetup");
    EXPECT_TRUE(startedEmpty);
    EXPECT_EQ(ComboEntries(combo_), (QStringList{"/var/log/a.log", "/var/log/b.log"}));
    EXPECT_EQ(combo_.currentIndex(), 0);
    EXPECT_EQ(StoredList(3), (QStringList{"/var/log/a.log", "/var/log/b.log", "-"}));
    EXPECT_TRUE(owner_.findChildren<TFSetup*>().isEmpty());
}

TEST_F(ListOnStore, AFirstRunThatEndsWithoutEntriesWritesNothingAndPromptsAgain)
{
    const std::vector<std::pair<const char*, std::function<void(TFSetup&)>>> ends = {
        {"Ok with an empty list", [](TFSetup& d) { d.Button3->click(); }},
        {"Cancel", [](TFSetup& d) { Add(d, "a.log"); d.Button4->click(); }},
        {"close box", [](TFSetup& d) { Add(d, "a.log"); d.close(); }},
    };
    // The three endings share one store. As none of them writes a list, each following round is a
    // first run again and shows both windows.
    for (const auto& [what, end] : ends) {
        ModalWatcher watcher(Answer(end));
        LoadLogFileList(&combo_, &owner_);
        EXPECT_EQ(watcher.seen().size(), 2u) << what;
        EXPECT_EQ(combo_.count(), 0) << what;
        EXPECT_EQ(combo_.currentIndex(), -1) << what;
        // The key was made, but holds no list.
        EXPECT_EQ(StoredList(1), QStringList{"-"}) << what;
    }
}

TEST_F(ListOnStore, ATextValueOfAnotherTypeEndsTheReadingWithoutAPrompt)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
        reg.WriteString("Log0", "/var/log/a.log");
        reg.WriteInteger("Log1", 3);
        reg.WriteString("Log2", "/var/log/c.log");
    }
    ModalWatcher watcher;
    // The wrong type in Log1 is an error and not the end of a short list, so the user is not asked
    // to set up files and Log2 is not reached.
    EXPECT_EQ(ErrorOf([&] { LoadLogFileList(&combo_, &owner_); }), "Invalid data type for 'Log1'");
    EXPECT_EQ(ComboEntries(combo_), QStringList{"/var/log/a.log"});
    // QComboBox by itself makes the first added entry current, so -1 shows that no entry counts as
    // chosen after a reading that failed.
    EXPECT_EQ(combo_.currentIndex(), -1);
    EXPECT_TRUE(watcher.seen().empty());
    EXPECT_TRUE(owner_.findChildren<TFSetup*>().isEmpty());
}

#ifndef _WIN32  // a full disk stands in for a failed write
TEST_F(ListOnStore, AFailedWriteAfterThePromptWritesNothingAndLeavesTheDropDownEmpty)
{
    // Optional, so that the limit can begin in the middle of the dialog step. If the test leaves
    // early, its destructor lifts the limit.
    std::optional<FileSizeLimit> limit;
    ModalWatcher watcher(Answer([&](TFSetup& d) {
        Add(d, "a.log");
        Add(d, "b.log");
        Add(d, QString(4000, 'c'));
        // Leaves room for 100 bytes more than the file has now, far too little for the entry of
        // 4000 characters.
        limit.emplace(static_cast<rlim_t>(StoreFileSize(sandbox_) + 100));
        d.Button3->click();
    }));
    EXPECT_EQ(ErrorOf([&] { LoadLogFileList(&combo_, &owner_); }), "Failed to set data for 'Log0'");
    // Lifted before the checks, so that later writes of this process are not affected.
    limit.reset();
    // The list is one change: none of it is stored, none of it shown.
    EXPECT_EQ(combo_.count(), 0);
    EXPECT_EQ(combo_.currentIndex(), -1);
    // The two short entries would have fitted by themselves. That they are missing too shows that
    // the list is stored whole or not at all.
    EXPECT_EQ(StoredList(3), (QStringList{"-", "-", "-"}));
    EXPECT_TRUE(owner_.findChildren<TFSetup*>().isEmpty());
}
#endif

TEST_F(ListOnStore, TheFirstRunListComesOutWholeOverValuesAnotherCopyLeft)
{
    // Another copy stored a longer list while this one prompted.
    ModalWatcher watcher(Answer([&](TFSetup& d) {
        // Runs after start-up has found the store empty and before Ok writes. One entry then
        // replaces Log0, and Log1 and Log2 have to be removed, or they would come back as entries
        // at the next start.
        Store({"/other/0.log", "/other/1.log", "/other/2.log"});
        Add(d, "/var/log/a.log");
        d.Button3->click();
    }));
    LoadLogFileList(&combo_, &owner_);
    EXPECT_EQ(ComboEntries(combo_), QStringList{"/var/log/a.log"});
    EXPECT_EQ(StoredList(4), (QStringList{"/var/log/a.log", "-", "-", "-"}));
}

// ---------------------------------------------------------------- round trip

struct TripCase {
    const char* what;
    // Put into both the store and the drop-down before the trip.
    QStringList before;
    std::function<void(TFSetup&)> edit;  // must end the dialog
    // What SetupRoundTrip must answer: true only when the dialog ended with Ok.
    bool ok;
    QStringList after;   // the drop-down's entries
    QStringList stored;  // Log0 .. Log5, "-" for missing
};

void PrintTo(const TripCase& c, std::ostream* os)
{
    *os << c.what;
}

class RoundTrip : public ListOnStore, public ::testing::WithParamInterface<TripCase> {};

// Selects the row first, since Delete acts on the selection. `row` counts in the list as it is
// now, after earlier deletions.
void DeleteRow(TFSetup& d, int row)
{
    d.ListBox1->setCurrentRow(row);
    d.Button2->click();
}

TEST_P(RoundTrip, WritesAndRemovesAsTheDialogEnded)
{
    const TripCase& c = GetParam();
    Store(c.before);
    combo_.addItems(c.before);
    TFSetup dlg;
    QStringList shown;
    QSignalSpy picked(&combo_, &QComboBox::activated);
    bool ok = false;
    {
        ModalWatcher watcher(Answer([&](TFSetup& d) {
            // Taken before the edit, so it shows what the dialog was filled with.
            shown = d.Entries();
            c.edit(d);
        }));
        ok = SetupRoundTrip(dlg, &combo_);
    }
    EXPECT_EQ(shown, c.before);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(ComboEntries(combo_), c.after);
    EXPECT_EQ(StoredList(6), c.stored);
    // Refilling the drop-down must not be reported as a choice of the user.
    EXPECT_EQ(picked.count(), 0);
}

// Four entries; adding two "-" makes up the six values that StoredList(6) looks at.
const QStringList kFour = {"/logs/0.log", "/logs/1.log", "/logs/2.log", "/logs/3.log"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTrip,
    ::testing::Values(
        TripCase{"Cancel", kFour, [](TFSetup& d) { DeleteRow(d, 0); d.Button4->click(); }, false,
                 kFour, kFour + QStringList{"-", "-"}},
        TripCase{"close box", kFour, [](TFSetup& d) { Add(d, "x.log"); d.close(); }, false, kFour,
                 kFour + QStringList{"-", "-"}},
        TripCase{"Ok unchanged", kFour, [](TFSetup& d) { d.Button3->click(); }, true, kFour,
                 kFour + QStringList{"-", "-"}},
        TripCase{"four cut to one", kFour,
                 [](TFSetup& d) {
                     // Rows move up as entries go. Deleting row 3 leaves 0, 1 and 2, deleting row
                     // 0 leaves 1 and 2, and deleting row 1 then leaves /logs/1.log alone.
                     DeleteRow(d, 3);
                     DeleteRow(d, 0);
                     DeleteRow(d, 1);
                     d.Button3->click();
                 },
                 true, {"/logs/1.log"}, {"/logs/1.log", "-", "-", "-", "-", "-"}},
        TripCase{"emptied", kFour,
                 [](TFSetup& d) {
                     // Row 0 is deleted each time, as the next entry moves up into it.
                     while (d.ListBox1->count() > 0)
                         DeleteRow(d, 0);
                     d.Button3->click();
                 },
                 true, {}, {"-", "-", "-", "-", "-", "-"}},
        TripCase{"grown with a duplicate", {"/logs/0.log"},
                 [](TFSetup& d) {
                     Add(d, "/logs/0.log");
                     Add(d, NonAsciiLogPath());
                     d.Button3->click();
                 },
                 true, {"/logs/0.log", "/logs/0.log", NonAsciiLogPath()},
                 {"/logs/0.log", "/logs/0.log", NonAsciiLogPath(), "-", "-", "-"}},
        TripCase{"typed but not added", {"/logs/0.log"},
                 [](TFSetup& d) {
                     d.Edit1->setText("/logs/typed.log");
                     d.Button3->click();
                 },
                 true, {"/logs/0.log"}, {"/logs/0.log", "-", "-", "-", "-", "-"}}),
    [](const ::testing::TestParamInfo<TripCase>& info) {
        return testing::CaseName(info.param.what);
    });

TEST_F(ListOnStore, TheSharedDialogKeepsItsEditBoxAndRefillsItsListEachTrip)
{
    Store({"/logs/0.log"});
    combo_.addItems({"/logs/0.log"});
    TFSetup dlg;
    dlg.OpenDialog1->chooser = [](QWidget*, const QString&, const QStringList&) {
        return std::optional<QString>("/logs/chosen.log");
    };
    {
        // Ends with its block, so its answers do not mix with those of the second watcher.
        ModalWatcher watcher(Answer([](TFSetup& d) {
            d.SpeedButton1->click();
            Add(d, "/logs/1.log");
            d.Edit1->setText("/logs/typed.log");
            // Cancel drops the added entry, but the typed text and the last chosen file stay with
            // the dialog object for the next trip.
            d.Button4->click();
        }));
        EXPECT_FALSE(SetupRoundTrip(dlg, &combo_));
    }
    QString editText;
    QStringList entries;
    QString lastChosen;
    ModalWatcher watcher(Answer([&](TFSetup& d) {
        editText = d.Edit1->text();
        entries = d.Entries();
        lastChosen = d.OpenDialog1->FileName;
        d.Button3->click();
    }));
    EXPECT_TRUE(SetupRoundTrip(dlg, &combo_));
    EXPECT_EQ(editText, "/logs/typed.log");
    // /logs/1.log is gone although the dialog is the same one, because the list is filled from the
    // drop-down again at each trip.
    EXPECT_EQ(entries, QStringList{"/logs/0.log"});
    EXPECT_EQ(lastChosen, "/logs/chosen.log");
}

TEST_F(ListOnStore, ARoundTripWithTheKeyGoneFailsAtTheFirstWriteAndLeavesTheDropDown)
{
    combo_.addItems({"/logs/0.log", "/logs/1.log"});
    // Not the first entry, so that a refill which starts again at index 0 would be noticed.
    combo_.setCurrentIndex(1);
    TFSetup dlg;
    ModalWatcher watcher(Answer([](TFSetup& d) { d.Button3->click(); }));
    // The key was never made in this test, and the round trip does not create it. The writing
    // fails before the drop-down is touched, so its entries and its index stay.
    EXPECT_EQ(ErrorOf([&] { SetupRoundTrip(dlg, &combo_); }), "Failed to set data for 'Log0'");
    EXPECT_EQ(ComboEntries(combo_), (QStringList{"/logs/0.log", "/logs/1.log"}));
    EXPECT_EQ(combo_.currentIndex(), 1);
    EXPECT_EQ(StoredList(1), QStringList{"no key"});
}

#ifndef _WIN32  // a full disk stands in for a failed write
TEST_F(ListOnStore, AFailedWriteInARoundTripStoresNothingAndLeavesTheDropDown)
{
    const QStringList before = {"a.log", "b.log", "c.log", "d.log", "e.log"};
    Store(before);
    combo_.addItems(before);
    TFSetup dlg;
    std::optional<FileSizeLimit> limit;
    ModalWatcher watcher(Answer([&](TFSetup& d) {
        // Deletes from the end, so the smaller row numbers keep their meaning. What remains is
        // a.log and b.log, followed by the long entry.
        DeleteRow(d, 4);
        DeleteRow(d, 3);
        DeleteRow(d, 2);
        Add(d, QString(4000, 'x'));
        limit.emplace(static_cast<rlim_t>(StoreFileSize(sandbox_) + 100));
        d.Button3->click();
    }));
    EXPECT_EQ(ErrorOf([&] { SetupRoundTrip(dlg, &combo_); }), "Failed to set data for 'Log0'");
    limit.reset();
    EXPECT_EQ(ComboEntries(combo_), before);
    EXPECT_EQ(combo_.currentIndex(), 0);
    // c.log, d.log and e.log are still there as well: the removal of old values belongs to the
    // same change as the writing and fails with it.
    EXPECT_EQ(StoredList(6), before + QStringList{"-"});
}
#endif

TEST(SettleSelection, KeepsTheShownFileWhileTheListHoldsIt)
{
    struct Case {
        QStringList entries;
        QString shown;
        int shownIndex;
        int index;
        bool reload;
    };
    // The shown index wins if it still holds the shown text; otherwise the first match is taken.
    // With a, b, a and "a" shown at 1, index 1 holds b, so the answer is 0 without a reload.
    // Letter case counts, so "A" is not found in a, b, and index 0 is loaded anew. An empty list
    // gives -1, with a reload only if a file was shown before.
    const std::vector<Case> cases = {
        {{"a", "b", "a"}, "b", 1, 1, false},
        {{"a", "b", "a"}, "a", 2, 2, false},
        {{"a", "b", "a"}, "a", 1, 0, false},
        {{"b", "a"}, "a", 0, 1, false},
        {{"a", "b"}, "z", 1, 0, true},
        {{"a", "b"}, "A", 0, 0, true},
        {{"a"}, "", -1, 0, true},
        {{}, "z", 0, -1, true},
        {{}, "", -1, -1, false},
    };
    for (const Case& c : cases) {
        QComboBox combo;
        combo.addItems(c.entries);
        const SettledSelection s = SettleSelection(&combo, c.shown, c.shownIndex);
        EXPECT_EQ(s.index, c.index) << c.entries.join(",").toStdString() << " " << c.shown.toStdString();
        EXPECT_EQ(s.reload, c.reload) << c.entries.join(",").toStdString() << " " << c.shown.toStdString();
    }
}

#ifndef _WIN32  // the settings file of the file store
TEST(StoreNotices, GoToAMessageBoxOnceRouted)
{
    StoreSandbox sandbox;
    const std::string file = sandbox.folder() + "/Quorvane/Tekvar.reg";
    ::mkdir((sandbox.folder() + "/Quorvane").c_str(), 0700);
    // Content that the store cannot read as its own, put there before the first accessor opens the
    // file.
    std::ofstream(file) << "not a settings file";
    RouteStoreNoticesToMessageBox();
    ModalWatcher watcher;
    {
        TRegistry reg;
        // Opening still succeeds: the store goes on with empty settings after setting the
        // unreadable file aside.
        EXPECT_TRUE(reg.OpenKey(kSettingsKey, true));
        EXPECT_EQ(reg.ReadString("Log0"), "");
    }
    // Takes the routing back, so that notices of later tests do not open a message box.
    SetStoreNotifier({});
    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_EQ(watcher.seen()[0].title, "Tekvar");
    EXPECT_EQ(watcher.seen()[0].icon, QMessageBox::Warning);
    // The notice tells the user where the old content went, by the file's path with .damaged- and
    // a further ending.
    EXPECT_TRUE(watcher.seen()[0].text.contains(QString::fromStdString(file) + ".damaged-"))
        << watcher.seen()[0].text.toStdString();
}
#endif

} // namespace
} // namespace tekvar

int main(int argc, char** argv)
{
    // Lets the tests run without a display, while a platform set by the caller is kept. It has to
    // be set before QApplication is made, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before QApplication, so that Qt starts up with the sandbox as home, and destroyed after
    // it.
    tekvar::testing::HomeSandbox home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
