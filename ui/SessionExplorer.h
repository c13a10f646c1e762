// SPDX-License-Identifier: GPL-3.0-or-later
// The session explorer: a window beside the main window over the same rows
// (no second load, no copy of a text). A filter bar picks sessions by
// address, by day and by length; the Sessions tab lists them in file order
// or sorted by a column, the Totals tab adds them up per address or per day,
// and the Chart tab shows how many started each day and how many were open
// at once. What is shown is copied (Ctrl+C) or exported (Ctrl+E) as the
// lister writes it.
//
// Every computation is the query layer's (query/SessionView.h,
// query/SessionChart.h): the window only holds the shown row numbers (4 bytes
// a session) and asks the main window's grid for the cells it draws.
//
// The explorer lets go of its row numbers before the main window frees or
// refills its rows, and picks the sessions again once they are there.
#pragma once

#include "query/SessionChart.h"
#include "query/SessionFilter.h"
#include "query/SessionRows.h"

#include <QAbstractTableModel>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTimeEdit;
class TTekvar;

namespace tekvar {

class TSessionChartView;
class ShownTotalsModel;

// The shown sessions as a table: "№" (the main window's row) and the main
// window's four columns, the texts read from the main window's grid on
// demand. Row r of the table is row order[r] of the main window's rows.
class ShownSessionsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;

    ShownSessionsModel(const QAbstractItemModel& rows, QObject* parent = nullptr);

    // Shows `order` (taken over) in place of what was shown.
    void setOrder(std::vector<uint32_t> order);
    const std::vector<uint32_t>& order() const { return order_; }
    std::vector<uint32_t>& orderForSort() { return order_; }
    void announceReorder();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QAbstractItemModel& rows_;
    std::vector<uint32_t> order_;
};

// Where a header's clicks have got to: no column (file order), or a column
// ascending or descending. A click on another column sorts it ascending; on
// the same column it goes on to descending, then back to no column.
struct SortState {
    int column = -1;
    bool descending = false;
    void click(int section);
};

class TSessionExplorer : public QWidget {
    Q_OBJECT
public:
    // Follows `main`'s rows from the start.
    explicit TSessionExplorer(TTekvar& main);
    // Stores the place, the size and the column widths when the window is
    // still shown (the program ends while it is open).
    ~TSessionExplorer() override;

    static constexpr QSize kDefaultSize{900, 600};
    // Smaller stored sizes are not used.
    static constexpr QSize kMinimumSize{420, 300};
    // The filter runs this long after the last change of the bar.
    static constexpr int kFilterDelayMs = 150;
    // A sort that takes longer than this shows its progress.
    static constexpr int kProgressAfterMs = 500;
    static constexpr int kDefaultColumnWidths[ShownSessionsModel::kColumns] = {70, 110, 80, 380, 120};

    // The filter bar.
    QLineEdit* AddressEdit = nullptr;
    QCheckBox* SinceCheck = nullptr;
    QDateEdit* SinceDate = nullptr;
    QCheckBox* UntilCheck = nullptr;
    QDateEdit* UntilDate = nullptr;
    QCheckBox* LongerCheck = nullptr;
    QTimeEdit* LongerTime = nullptr;
    QTabWidget* Tabs = nullptr;
    // The Sessions tab.
    QTableView* Grid = nullptr;
    QLabel* Status = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* ExportButton = nullptr;
    // The Totals tab.
    QRadioButton* ByAddress = nullptr;
    QRadioButton* ByDay = nullptr;
    QTableView* TotalsGrid = nullptr;
    QPushButton* ExportTotalsButton = nullptr;
    // The Chart tab.
    TSessionChartView* Chart = nullptr;

    ShownSessionsModel& sessions() { return *sessions_; }
    // The totals shown: key, sessions, total, longest.
    QAbstractItemModel& totals();
    const SessionChart& chart() const { return chart_; }
    const SortState& sortState() const { return sort_; }

    // The filter of the bar as it stands.
    SessionFilter BarFilter() const;
    // Picks the sessions now (what the bar's delay does) and shows them.
    void ApplyFilter();
    // Sorts the shown sessions as a click on the title of `column` does.
    void ClickTitle(int column);

    // The selected rows of the current tab's table as TSV with a title line.
    std::string SelectedText() const;
    // Writes the shown rows (with `totals`, the shown totals) to `path` as
    // the lister writes them: CSV for a name ending in ".csv", TSV
    // otherwise. The file is written whole or not at all; a failure is told
    // in a message box. Returns whether the file was written.
    bool ExportTo(const QString& path, bool totals);
    // Asks for a file name and exports there what the tab shows (Ctrl+E:
    // the totals on the Totals tab, else the sessions).
    void ExportShown(bool totals);
    // Shows the record of the given table row in the record viewer.
    void OpenRow(int tableRow);

    // The outer bounds (frame included), as the store keeps them.
    QRect OuterBounds() const;
    // Stores the place, the size and the column widths as one change.
    void StoreGeometry();

public slots:
    void RowsAboutToChange();
    void RowsReloaded();
    void RowsGrown(int firstRewritten, int oldRecords, int records);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildFilterBar(QWidget* bar);
    QWidget* BuildSessionsTab();
    QWidget* BuildTotalsTab();
    void FilterLater();
    void SortShown();
    void ShowSummary();
    void ShowTotals();
    void ShowChart();
    void UpdateCaption();
    void RestoreGeometry();
    void SetOuterBounds(const QRect& outer);
    void MakeOuterSizeGood();
    void CopySelected() const;
    // The rows of the main window, or nullptr while they are being written.
    const SessionRows* Rows() const;

    TTekvar& main_;
    ShownSessionsModel* sessions_ = nullptr;
    ShownTotalsModel* totals_ = nullptr;
    SessionChart chart_;
    SortState sort_;
    SortState totalsSort_;
    QTimer filterTimer_;
    bool released_ = false;  // the rows are being changed: nothing shown
    // The totals and the chart are made for the shown rows when their tab is
    // shown.
    bool totalsStale_ = true;
    bool chartStale_ = true;
    QSize pendingOuterSize_;
};

// Receives text in pieces, in order.
using TextPieces = std::function<void(std::string_view piece)>;

// Writes text pieces to `path` as one whole file: a temporary file beside it
// renamed over it once all is written; on failure nothing is left and the
// error is told in a message box captioned `caption`. Returns whether it was
// written.
bool WriteWholeFile(const QString& path, const std::function<void(const TextPieces& sink)>& write,
                    const QString& caption);

// Whether a file name asks for CSV (it ends in ".csv", any letter case);
// TSV otherwise.
bool ExportsAsCsv(const QString& path);

// The lister's TSV line of one row (LF at its end).
std::string RowLine(const SessionRows& rows, uint32_t row);

// Asks for a file name (the save dialog) and writes `order` there as the
// lister writes those rows; `parent` owns the dialog and the message box.
void ExportRowsAsked(QWidget* parent, const SessionRows& rows, const std::vector<uint32_t>& order);

} // namespace tekvar
