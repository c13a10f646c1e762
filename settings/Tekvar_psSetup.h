// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog, in which the user keeps the log file list, and the two
// operations on the list that the main window runs with its drop-down: the
// reading at start-up (with the first-run prompt) and the setup round trip.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace tekvar {

// A window's modal results: exec() answers mrOk for Ok and mrCancel for
// Cancel, the close box and reject().
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// "LogFile|*.log|All|*.*" -> "LogFile (*.log)", "All (*.*)": pairs of a
// caption and its patterns (several patterns joined by ';').
QStringList FilterToNameFilters(const QString& filter);

// The file-open dialog: it opens with the name last confirmed in it and keeps
// the name the user confirms.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner = nullptr);

    QString Filter;    // caption|patterns|caption|patterns...
    QString FileName;  // the name last confirmed

    // Asks for a file: gets the owner window, the name to start from and the
    // name filters, and answers the chosen full path, or nothing when the
    // user cancelled. Unset, a QFileDialog asks. Tests put their own here.
    using Chooser = std::function<std::optional<QString>(
        QWidget* owner, const QString& fileName, const QStringList& nameFilters)>;
    Chooser chooser;

    // True, with FileName set, when the user confirmed a file.
    bool Execute(QWidget* owner);
};

class TFSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFSetup(QWidget* owner = nullptr);

    QLineEdit* Edit1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;  // Add
    QPushButton* Button2 = nullptr;  // Delete
    QPushButton* Button3 = nullptr;  // Ok
    QPushButton* Button4 = nullptr;  // Cancel
    TOpenDialog* OpenDialog1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;  // browse

    // The list box's entries, in order.
    QStringList Entries() const;

public slots:
    void Button1Click();       // Add
    void Button4Click();       // Cancel
    void Button3Click();       // Ok
    void SpeedButton1Click();  // browse
    void Button2Click();       // Delete

    // The close box, Cancel and reject() all end with mrCancel.
    void reject() override;

protected:
    // No button is the default or the cancel one: Enter presses the focused
    // button only, and Escape does nothing.
    void keyPressEvent(QKeyEvent* e) override;
};

// The shared setup dialog, made at start-up as the last long-lived window.
extern TFSetup* FSetup;

// At start-up: reads the log file list from the store (opened with creation,
// read at once) into `combo`, which is empty, in one call. With no list
// stored, tells the user "Please set Your log file(s)" and shows a setup
// dialog of its own (owned by `owner`, gone when this returns); after Ok its
// entries go to the store as one change (the stale values after them
// removed) and then to `combo`. Selects the first entry (none for an empty
// list). A registry error ends it where it happened, with no entry selected,
// and goes on to the caller; a failed write leaves `combo` empty.
void LoadLogFileList(QComboBox* combo, QWidget* owner);

// The setup round trip: fills `dlg`'s list box from `combo` and shows it
// modally. After Ok, opens the store (without creation), writes the entries
// as Log0, Log1, ... and removes the stale list values, as one change; then
// refills `combo` with them in one call and answers true. Otherwise changes
// nothing and answers false. A failed write ("Failed to set data for 'Log0'")
// leaves `combo` as it was before and goes on to the caller. The selection
// after success is the caller's (see SettleSelection); refilling `combo`
// emits no QComboBox::activated.
bool SetupRoundTrip(TFSetup& dlg, QComboBox* combo);

// The entry to select in `combo` after a round trip, for a caller that keeps
// the file it shows while the list still holds it: `shownIndex` when that
// entry still reads `shownPath`, else the first entry that does; failing
// both, the first entry (-1 for an empty list), with `reload` true because it
// names another file than the one shown (or none).
struct SettledSelection {
    int index = -1;
    bool reload = false;
};
SettledSelection SettleSelection(const QComboBox* combo, const QString& shownPath, int shownIndex);

// Routes the settings store's notices (a damaged settings file kept aside) to
// a message box captioned "Tekvar". The program calls it once at start.
void RouteStoreNoticesToMessageBox();

} // namespace tekvar
