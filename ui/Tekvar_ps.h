// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the session grid of the selected log file, the drop-down
// of log files, and the buttons that lead to the other windows.
#pragma once

#include "log/IncrementalScan.h"
#include "log/RecordIndex.h"
#include "log/SessionRowText.h"
#include "log/RecordSplit.h"
#include "ui/SessionGrid.h"
#include "log/SessionSummary.h"
#include "log/TimeText.h"

#include <QLabel>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QComboBox>

class QAction;
class QPushButton;

namespace tekvar {
class LogFollower;
class SessionRows;
class TSessionExplorer;
}

// The drop-down of log files: a path too long for the box shows its start
// and its end around an ellipsis; its hint, and each entry's, holds the whole
// path (shortened only past the length a hint can lay out quickly).
class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);
    // The text drawn in the box for the selected entry.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A picture that answers a click.
class TImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TGaugeForm;

class TTekvar : public QWidget {
    Q_OBJECT
public:
    // Sets the global Tekvar, builds the components as designed, then runs
    // FormCreate (its failure is reported and the window is created all the
    // same).
    explicit TTekvar(QWidget* owner = nullptr);
    ~TTekvar() override;

    tekvar::TStringGrid* List1 = nullptr;
    QPushButton* OkBut = nullptr;    // "&OK"
    QPushButton* Button1 = nullptr;  // "&LOG"
    TImage* Image1 = nullptr;        // the logo; opens the About window
    QPushButton* bSetup = nullptr;   // "&Setup"
    TComboBox* ComboBox1 = nullptr;  // the log files; the selected one is shown

    // Where the window opens: its outer frame's top-left corner.
    static constexpr QPoint kDesignedPlace{196, 137};
    // The outer frame's top-left corner in screen coordinates: the frame's
    // once the window is shown; before that the place it opens at (the frame
    // of a window not yet on the screen is not known).
    QPoint OuterTopLeft() const;

    // The record index of the file shown.
    const tekvar::RecordOffsetList& recordOffsets() const { return RecordOffsets; }
    // The time settings the duration column is written with.
    const tekvar::TimeSettings& timeSettings() const { return timeSettings_; }

    // "Follow" (Ctrl+L, and checkable in the grid's context menu) and the
    // reload (F5).
    QAction* followAction() const { return followAction_; }
    QAction* reloadAction() const { return reloadAction_; }
    bool following() const;

    // "Find sessions…" (Ctrl+F, and in the grid's context menu), "Copy row"
    // and "Export…" of the grid's context menu.
    QAction* findAction() const { return findAction_; }
    QAction* copyRowAction() const { return copyRowAction_; }
    QAction* exportAction() const { return exportAction_; }
    // The session explorer, once opened; it lives as long as this window.
    tekvar::TSessionExplorer* explorer() const { return explorer_.get(); }
    // Whether rows are being written now (a load or a follow step); they
    // must not be read meanwhile.
    bool writingRows() const { return filling_; }
    // The path of the log the grid shows, if any.
    const std::optional<std::string>& shownPath() const { return shownPath_; }
    // Shows the record of model row k (grid row k + 1) in the viewer, as LOG
    // does for the selected row; nothing for a row without a record.
    void ShowRecord(size_t k);

signals:
    // For windows that show the same sessions (the explorer). Before the
    // rows are emptied for a full load, another file or none: whoever holds
    // row numbers lets go of them until SessionRowsReloaded.
    void SessionRowsAboutToChange();
    // After a
    // reload or a follow step that only read what the log gained: records
    // firstRewritten .. oldRecords - 1 (the old last record, which may have
    // been half-written) have new rows, and records oldRecords .. records - 1
    // were appended; record k is grid row k + 1. The rows before
    // firstRewritten are unchanged.
    void SessionRowsGrown(int firstRewritten, int oldRecords, int records);
    // After every full load (a pick, a reload of a log that did not only
    // grow, start-up): every row may have changed.
    void SessionRowsReloaded();

public slots:
    void OkButClick();
    void FormCreate();
    void Button1Click();
    void Image1Click();
    void bSetupClick();
    void ComboBox1Change();
    // F5: reads what the shown log gained since it was scanned and appends
    // its rows, keeping the selection and the view unless the last row was
    // selected and in view; a log that did not only grow is loaded afresh, as
    // picking it again does.
    void ReloadShownFile();
    // Turns following the shown log on or off; not stored.
    void SetFollow(bool on);
    // Opens the session explorer (made the first time), or brings it to the
    // front.
    void OpenExplorer();
    // The selected row as one line of the lister's TSV, to the clipboard.
    void CopyRow();
    // Asks for a file name and writes every row there as the explorer's
    // export does.
    void ExportRows();

protected:
    void changeEvent(QEvent* event) override;

private:
    void ScanRecords();
    void FillSessionList();
    // Writes the row of record k (its texts as the pass gives them) into grid
    // row k + 1; notes a time that cannot be read.
    void ParseSessionRecord(const tekvar::SessionRowText& row, std::string_view badTime, int k);
    // The load's rows, on this thread (the progress window moving one record
    // at a time), or on every processor for a large log (the share done from
    // a shared count). Throw EReadError with the rows before the failure
    // written, ETooManyRecords when the rows would use more than half of the
    // memory the process may use.
    void LoadRows(TGaugeForm* gauge);
    void LoadRowsParallel(TGaugeForm* gauge);
    void SetBadTimes(int64_t count, int firstRow, const std::string& firstText);
    // The most records a load takes on: their index and rows within half of
    // the memory the process may use, and rows the grid can count.
    size_t MaxRecords() const;
    void LoadLogFileList();

    // The grid as a load starts: the title row and one empty row, row 1
    // selected and in view.
    void ResetSessionList();
    // Scans the selected file anew and fills the grid from it.
    void ReloadSelectedFile();
    // After the log file list has changed: keeps the file shown selected while
    // it is still listed, else selects the first entry and loads it (or, with
    // no entry, empties the index and the grid).
    void AgreeWithList(bool load);
    std::string SelectedLogPath() const;
    // One follow step: what ReloadShownFile does, without the progress
    // window or any message; a log that cannot be read now is tried again at
    // the next step.
    void FollowStep();
    // Writes the rows of records step.rewrite .. step.records - 1 (by the
    // same pass as a load) and applies the view rules.
    void AppendSessionRows(const tekvar::IndexStep& step);
    // The message about records whose time could not be read, if any.
    void ReportBadTimes();
    bool ShowsSelectedFile() const;

    tekvar::RecordOffsetList RecordOffsets;
    tekvar::IndexCheck indexCheck_;  // what the scan saw, for the follow steps
    QAction* followAction_ = nullptr;
    QAction* reloadAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QAction* copyRowAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    std::unique_ptr<tekvar::TSessionExplorer> explorer_;
    tekvar::LogFollower* follower_ = nullptr;
    bool quiet_ = false;  // a follow step: no progress window, no message
    bool filling_ = false;  // rows being written (a follow step waits)
    tekvar::TimeSettings timeSettings_;
    std::exception_ptr scanFailure_;  // a read that failed during the scan, reported after the load
    // The records of the last load whose time could not be read: how many,
    // and the first one's row and text.
    int64_t badTimes_ = 0;
    int firstBadRow_ = 0;
    std::string firstBadText_;
    // The entry whose file the index and the grid speak of, once scanned.
    std::optional<std::string> shownPath_;
    int shownIndex_ = -1;
};

extern TTekvar* Tekvar;
