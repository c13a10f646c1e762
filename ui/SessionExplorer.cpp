// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SessionExplorer.h"

#include "query/SessionFormat.h"
#include "query/SessionTotals.h"
#include "query/SessionView.h"
#include "qtplatform/Application.h"
#include "qtplatform/DecodeText.h"
#include "qtplatform/MessageBoxes.h"
#include "ui/SessionExplorerChart.h"
#include "ui/SessionGrid.h"
#include "ui/Tekvar_ps.h"
#include "ui/Tekvar_ps2.h"
#include "log/ParallelPass.h"
#include "settings/Registry.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace tekvar {

namespace {

// Runs the window that filters, sorts, sums up, charts and exports the sessions loaded by the main
// window. The sessions stay in the main window's store; this window holds a list of row numbers,
// which ApplyFilter rebuilds and SortShown reorders, and from which the grid, summary, totals and
// chart are made. Totals and chart are computed when their tab is in front and their stale flag is
// set. RowsAboutToChange empties the views and sets released_, so that Rows returns null until
// RowsReloaded or RowsGrown clears it and filters again.
const char* const kColumnValues[ShownSessionsModel::kColumns] = {"explorercol0", "explorercol1", "explorercol2",
                                                                 "explorercol3", "explorercol4"};
// Column widths from the store within these bounds are used.
constexpr int kLeastColumnWidth = 8;
// RestoreGeometry clamps to these bounds instead of rejecting a value: a stored 3 becomes 8 and a
// stored 9000 becomes 4000.
constexpr int kMostColumnWidth = 4000;

QString Caption()
{
    return QStringLiteral("Sessions");
}

// The key of column c of the Sessions tab.
SortKey KeyOfColumn(int column)
{
    // One key per table column, in column order. The number column stands for file order, and so
    // does -1, SortState's value for no sorting; this is how a third click on a title brings the
    // file order back.
    static const SortKey keys[ShownSessionsModel::kColumns] = {SortKey::FileOrder, SortKey::Date, SortKey::Start,
                                                               SortKey::Address, SortKey::Duration};
    return column >= 0 && column < ShownSessionsModel::kColumns ? keys[column] : SortKey::FileOrder;
}

QString LongClock(int64_t seconds)
{
    std::string out;
    AppendLongClock(seconds, out);
    return QString::fromStdString(out);
}

// The busy cursor for the scope's life.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so a BusyCursor made inside another's scope, as when
    // ApplyFilter calls SortShown, takes away its own entry alone. A copy would restore a cursor
    // that was not set, hence no copying.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The table rows of a view's selection, ascending.
std::vector<int> SelectedTableRows(const QTableView& view)
{
    std::vector<int> rows;
    if (!view.selectionModel())
        return rows;
    for (const QModelIndex& i : view.selectionModel()->selectedRows())
        rows.push_back(i.row());
    // selectedRows need not follow the table's order; sorting makes copied lines come out as they
    // are shown.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QTableView* MakeTable(QWidget* parent, const char* name, QAbstractItemModel* model)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setSortingEnabled(false);
    view->horizontalHeader()->setSectionsClickable(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setSortIndicatorShown(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    return view;
}

// Shows `state` as the header's sort indicator.
void ShowSortIndicator(QTableView& view, const SortState& state)
{
    QHeaderView* header = view.horizontalHeader();
    header->setSortIndicatorShown(state.column >= 0);
    if (state.column >= 0)
        header->setSortIndicator(state.column, state.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// An action on `widget` alone, run reported.
template <class Handler>
QAction* AddKey(QWidget* widget, const QKeySequence& key, Handler handler)
{
    auto* action = new QAction(widget);
    action->setShortcut(key);
    // The shortcut works while the widget or a child of it has the focus. So the grids' copy key
    // does not take Ctrl+C from the address field, and the export key works throughout the window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    widget->addAction(action);
    QObject::connect(action, &QAction::triggered, widget, [handler] { RunReported(handler); });
    return action;
}

} // namespace

// --- the shown sessions ------------------------------------------------------

ShownSessionsModel::ShownSessionsModel(const QAbstractItemModel& rows, QObject* parent)
    : QAbstractTableModel(parent)
    , rows_(rows)
{
}

// The reset drops the grid's selection and current cell, which is why ApplyFilter saves the
// selected session first and puts it back afterwards.
void ShownSessionsModel::setOrder(std::vector<uint32_t> order)
{
    beginResetModel();
    order_ = std::move(order);
    endResetModel();
}

// Called after the order was sorted in place through orderForSort. The number of rows is the same,
// so changed contents are announced instead of a reset; the selection stays at its table rows,
// whichever sessions now stand there.
void ShownSessionsModel::announceReorder()
{
    if (!order_.empty())
        emit dataChanged(index(0, 0), index(int(order_.size()) - 1, kColumns - 1));
}

int ShownSessionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(order_.size());
}

int ShownSessionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// order_ leads from the table row to the session's row. Column 0 is the session's number, and the
// others come from the main window's list model, one column to the left. With order_ {4, 9}, table
// row 1 shows 10 in column 0 and the list's row 9 beside it.
QVariant ShownSessionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= order_.size())
        return {};
    const uint32_t row = order_[size_t(index.row())];
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return QString::number(qulonglong(row) + 1);
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return rows_.data(rows_.index(int(row), index.column() - 1), role);
}

QVariant ShownSessionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QString(QChar(0x2116));  // №
    return rows_.headerData(section - 1, Qt::Horizontal, role);
}

// --- the shown totals --------------------------------------------------------

// The totals of the shown sessions: key, sessions, total, longest, in the
// query layer's order or sorted by a column.
class ShownTotalsModel : public QAbstractTableModel {
public:
    static constexpr int kColumns = 4;

    explicit ShownTotalsModel(QObject* parent = nullptr);

    // Shows `totals` (taken over) in their own order.
    void setTotals(std::unique_ptr<SessionTotals> store, std::vector<SessionTotal> totals, TotalsKey key);
    // Sorts by `column` (-1: the totals' own order).
    void sortBy(int column, bool descending);
    // The totals in the order shown, and those of the given table rows.
    std::vector<SessionTotal> shown() const;
    std::vector<SessionTotal> shownRows(const std::vector<int>& rows) const;
    TotalsKey key() const { return key_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::unique_ptr<SessionTotals> store_;  // holds the keys the totals view
    std::vector<SessionTotal> totals_;
    std::vector<uint32_t> shown_;           // indexes into totals_
    TotalsKey key_ = TotalsKey::Address;
};


ShownTotalsModel::ShownTotalsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Takes the store together with the totals that view it; replacing one without the other would
// leave keys pointing at freed text. shown_ goes back to the totals' own order, so ShowTotals
// calls sortBy next to bring a chosen sorting back.
void ShownTotalsModel::setTotals(std::unique_ptr<SessionTotals> store, std::vector<SessionTotal> totals, TotalsKey key)
{
    beginResetModel();
    store_ = std::move(store);
    totals_ = std::move(totals);
    key_ = key;
    shown_.resize(totals_.size());
    std::iota(shown_.begin(), shown_.end(), 0u);
    endResetModel();
}

// Starts from the totals' own order on each call, so column -1 needs no sort and an earlier sort
// has no influence on ties. Descending turns the comparison round and not the result: values 5, 7,
// 5 at indexes 0, 1, 2 give the order 1, 0, 2, with the equal ones still in their own order.
void ShownTotalsModel::sortBy(int column, bool descending)
{
    std::iota(shown_.begin(), shown_.end(), 0u);
    if (column >= 0) {
        // Ties keep the totals' own order; so does the key column by day,
        // whose own order is the calendar's.
        const auto value = [this, column](uint32_t i) -> int64_t {
            const SessionTotal& t = totals_[i];
            return column == 1 ? t.sessions : column == 2 ? t.totalSeconds : column == 3 ? t.longestSeconds : 0;
        };
        // Column 0 has two meanings: addresses compare as text, while days go by their index in
        // totals_.
        const bool byKeyText = column == 0 && key_ == TotalsKey::Address;
        std::stable_sort(shown_.begin(), shown_.end(), [&](uint32_t a, uint32_t b) {
            if (column == 0 && !byKeyText)
                return descending ? a > b : a < b;
            if (byKeyText) {
                const int c = totals_[a].key.compare(totals_[b].key);
                return descending ? c > 0 : c < 0;
            }
            return descending ? value(a) > value(b) : value(a) < value(b);
        });
    }
    if (!shown_.empty())
        emit dataChanged(index(0, 0), index(int(shown_.size()) - 1, kColumns - 1));
}

// Copies the totals but not their key texts, which stay in store_; the result must not be used
// after the next setTotals.
std::vector<SessionTotal> ShownTotalsModel::shown() const
{
    std::vector<SessionTotal> out;
    out.reserve(shown_.size());
    for (uint32_t i : shown_)
        out.push_back(totals_[i]);
    return out;
}

std::vector<SessionTotal> ShownTotalsModel::shownRows(const std::vector<int>& rows) const
{
    std::vector<SessionTotal> out;
    for (int r : rows)
        if (r >= 0 && size_t(r) < shown_.size())
            out.push_back(totals_[shown_[size_t(r)]]);
    return out;
}

int ShownTotalsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int ShownTotalsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant ShownTotalsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= shown_.size())
        return {};
    const SessionTotal& t = totals_[shown_[size_t(index.row())]];
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return DecodeText(t.key);
    case 1:
        return GroupedNumber(t.sessions);
    case 2:
        return LongClock(t.totalSeconds);
    case 3:
        return LongClock(t.longestSeconds);
    default:
        return {};
    }
}

QVariant ShownTotalsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return key_ == TotalsKey::Address ? QStringLiteral("Address") : QStringLiteral("Day");
    case 1:
        return QStringLiteral("Sessions");
    case 2:
        return QStringLiteral("Total");
    case 3:
        return QStringLiteral("Longest");
    default:
        return {};
    }
}

QAbstractItemModel& TSessionExplorer::totals()
{
    return *totals_;
}

// Clicks on one title go through ascending, descending and none; another title starts at
// ascending. Three clicks on column 2 give (2, ascending), (2, descending) and (-1, ascending).
void SortState::click(int section)
{
    if (section != column) {
        column = section;
        descending = false;
    } else if (!descending) {
        descending = true;
    } else {
        column = -1;
        descending = false;
    }
}

// --- the window --------------------------------------------------------------

TSessionExplorer::TSessionExplorer(TTekvar& main)
    : QWidget(nullptr, Qt::Window)
    , main_(main)
{
    setObjectName(QStringLiteral("SessionExplorer"));
    // Closing hides the window and keeps the object, so the filter and the sorting are still there
    // when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kMinimumSize);

    // Both models come before the tabs, because BuildSessionsTab and BuildTotalsTab hand them to
    // MakeTable. The sessions model keeps a reference to the list's model, which therefore has to
    // outlive it.
    sessions_ = new ShownSessionsModel(*main_.List1->model(), this);
    totals_ = new ShownTotalsModel(this);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QWidget(this);
    BuildFilterBar(bar);
    layout->addWidget(bar);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->addTab(BuildSessionsTab(), QStringLiteral("Sessions"));
    Tabs->addTab(BuildTotalsTab(), QStringLiteral("Totals"));
    Chart = new TSessionChartView(Tabs);
    Chart->setObjectName(QStringLiteral("Chart"));
    Tabs->addTab(Chart, QStringLiteral("Chart"));
    layout->addWidget(Tabs, 1);
    // Connected after the three tabs exist: QTabWidget also signals when its first tab is added,
    // and ShowChart needs Chart.
    connect(Tabs, &QTabWidget::currentChanged, this, [this] {
        RunReported([this] {
            ShowTotals();
            ShowChart();
        });
    });

    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(kFilterDelayMs);
    connect(&filterTimer_, &QTimer::timeout, this, [this] { RunReported([this] { ApplyFilter(); }); });

    AddKey(this, QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ExportShown(Tabs->currentIndex() == 1); });

    // The window relies on the order of these signals: it lets go of the rows on the first and
    // takes them up again on either of the others.
    connect(&main_, &TTekvar::SessionRowsAboutToChange, this, &TSessionExplorer::RowsAboutToChange);
    connect(&main_, &TTekvar::SessionRowsReloaded, this, &TSessionExplorer::RowsReloaded);
    connect(&main_, &TTekvar::SessionRowsGrown, this, &TSessionExplorer::RowsGrown);

    setTabOrder(AddressEdit, SinceCheck);
    AddressEdit->setFocus();
    UpdateCaption();
    // Reported one by one, so that a stored value that cannot be read does not keep the window
    // from being filled.
    RunReported([this] { RestoreGeometry(); });
    RunReported([this] { ApplyFilter(); });
}

// A window closed earlier is hidden and has stored its place in closeEvent; this covers one
// destroyed while still open.
TSessionExplorer::~TSessionExplorer()
{
    if (isVisible())
        RunReported([this] { StoreGeometry(); });
}

void TSessionExplorer::BuildFilterBar(QWidget* bar)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* addressLabel = new QLabel(QStringLiteral("&Address:"), bar);
    AddressEdit = new QLineEdit(bar);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setPlaceholderText(QStringLiteral("part of the address"));
    AddressEdit->setClearButtonEnabled(true);
    addressLabel->setBuddy(AddressEdit);
    row->addWidget(addressLabel);
    row->addWidget(AddressEdit, 1);

    const QDate today = QDate::currentDate();
    // Builds the check box and date field of one bound and hands them back through check and edit.
    // An unchecked bound keeps its date, but its field is disabled and BarFilter leaves it out.
    const auto dateBound = [&](const char* name, const QString& text, QCheckBox*& check, QDateEdit*& edit) {
        check = new QCheckBox(text, bar);
        check->setObjectName(QString::fromLatin1(name) + QStringLiteral("Check"));
        edit = new QDateEdit(today, bar);
        edit->setObjectName(QString::fromLatin1(name) + QStringLiteral("Date"));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Qt's own lower limit for date fields lies in 1752; these two lines open the years 1 to
        // 9999.
        edit->setMinimumDate(QDate(1, 1, 1));
        edit->setMaximumDate(QDate(9999, 12, 31));
        edit->setEnabled(false);
        row->addWidget(check);
        row->addWidget(edit);
        connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, &TSessionExplorer::FilterLater);
        connect(edit, &QDateEdit::dateChanged, this, &TSessionExplorer::FilterLater);
    };
    dateBound("Since", QStringLiteral("&From"), SinceCheck, SinceDate);
    dateBound("Until", QStringLiteral("&To"), UntilCheck, UntilDate);

    LongerCheck = new QCheckBox(QStringLiteral("At &least"), bar);
    LongerCheck->setObjectName(QStringLiteral("LongerCheck"));
    LongerTime = new QTimeEdit(QTime(0, 0), bar);
    LongerTime->setObjectName(QStringLiteral("LongerTime"));
    // A length, not a time of day: hours, minutes and seconds, in no
    // regional form.
    LongerTime->setDisplayFormat(QStringLiteral("H:mm:ss"));
    LongerTime->setEnabled(false);
    row->addWidget(LongerCheck);
    row->addWidget(LongerTime);
    connect(LongerCheck, &QCheckBox::toggled, LongerTime, &QWidget::setEnabled);
    connect(LongerCheck, &QCheckBox::toggled, this, &TSessionExplorer::FilterLater);
    connect(LongerTime, &QTimeEdit::timeChanged, this, &TSessionExplorer::FilterLater);
    connect(AddressEdit, &QLineEdit::textChanged, this, &TSessionExplorer::FilterLater);
}

QWidget* TSessionExplorer::BuildSessionsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    Grid = MakeTable(page, "Grid", sessions_);
    Grid->setTextElideMode(Qt::ElideRight);
    for (int c = 0; c < ShownSessionsModel::kColumns; ++c)
        Grid->setColumnWidth(c, kDefaultColumnWidths[c]);
    Grid->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(Grid, 1);
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { RunReported([&] { ClickTitle(section); }); });
    // Enter and a double click (or a single click, where the platform
    // opens items so).
    connect(Grid, &QAbstractItemView::activated, this,
            [this](const QModelIndex& i) { RunReported([&] { OpenRow(i.row()); }); });
    AddKey(Grid, QKeySequence::Copy, [this] { CopySelected(); });

    auto* foot = new QHBoxLayout;
    Status = new QLabel(page);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Progress = new QProgressBar(page);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setMaximumWidth(200);
    QSizePolicy keep = Progress->sizePolicy();
    // The hidden bar keeps its place in the layout, so the row does not shift when a long sort
    // shows it.
    keep.setRetainSizeWhenHidden(true);
    Progress->setSizePolicy(keep);
    Progress->hide();
    ExportButton = new QPushButton(QStringLiteral("&Export shown sessions\u2026"), page);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    ExportButton->setAutoDefault(false);
    connect(ExportButton, &QPushButton::clicked, this, [this] { RunReported([this] { ExportShown(false); }); });
    foot->addWidget(Status, 1);
    foot->addWidget(Progress);
    foot->addWidget(ExportButton);
    layout->addLayout(foot);
    return page;
}

QWidget* TSessionExplorer::BuildTotalsTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    ByAddress = new QRadioButton(QStringLiteral("Per &address"), page);
    ByAddress->setObjectName(QStringLiteral("ByAddress"));
    ByDay = new QRadioButton(QStringLiteral("Per &day"), page);
    ByDay->setObjectName(QStringLiteral("ByDay"));
    ByAddress->setChecked(true);
    auto* group = new QButtonGroup(page);
    group->addButton(ByAddress);
    group->addButton(ByDay);
    top->addWidget(ByAddress);
    top->addWidget(ByDay);
    top->addStretch(1);
    ExportTotalsButton = new QPushButton(QStringLiteral("E&xport totals\u2026"), page);
    ExportTotalsButton->setObjectName(QStringLiteral("ExportTotalsButton"));
    ExportTotalsButton->setAutoDefault(false);
    top->addWidget(ExportTotalsButton);
    layout->addLayout(top);
    TotalsGrid = MakeTable(page, "TotalsGrid", totals_);
    TotalsGrid->setColumnWidth(0, 300);
    layout->addWidget(TotalsGrid, 1);
    // The two buttons exclude each other, so a change of either toggles ByAddress once and one
    // connection serves both. It is made after setChecked above, which therefore does not run it.
    // The sorting goes back to the totals' own order.
    connect(ByAddress, &QRadioButton::toggled, this, [this] {
        RunReported([this] {
            totalsStale_ = true;
            totalsSort_ = SortState();
            ShowTotals();
        });
    });
    connect(TotalsGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        totalsSort_.click(section);
        totals_->sortBy(totalsSort_.column, totalsSort_.descending);
        ShowSortIndicator(*TotalsGrid, totalsSort_);
    });
    connect(ExportTotalsButton, &QPushButton::clicked, this, [this] { RunReported([this] { ExportShown(true); }); });
    AddKey(TotalsGrid, QKeySequence::Copy, [this] { CopySelected(); });
    return page;
}

// The gate to the main window's store: null between RowsAboutToChange and the next reload or
// growth, while the main window is writing rows, and when it has no records. The methods here ask
// anew for each operation; the pointer must not be kept, since the store may change once control
// is back in the event loop.
const SessionRows* TSessionExplorer::Rows() const
{
    if (released_ || main_.writingRows() || main_.recordOffsets().empty())
        return nullptr;
    return &main_.List1->model()->store();
}

// Unchecked parts stay at SessionFilter's defaults. A checked length of 0:05:00 gives
// minDurationMs = 300000.
SessionFilter TSessionExplorer::BarFilter() const
{
    SessionFilter f;
    f.address = AddressEdit->text().toStdString();
    const auto day = [](const QDate& d) {
        CivilDay c;
        c.year = d.year();
        c.month = d.month();
        c.day = d.day();
        return c;
    };
    if (SinceCheck->isChecked()) {
        f.hasSince = true;
        f.since = day(SinceDate->date());
    }
    if (UntilCheck->isChecked()) {
        f.hasUntil = true;
        f.until = day(UntilDate->date());
    }
    if (LongerCheck->isChecked())
        f.minDurationMs = int64_t(LongerTime->time().msecsSinceStartOfDay());
    return f;
}

// Starting a running timer begins the wait again, so quick typing leads to one filter run,
// kFilterDelayMs after the last change.
void TSessionExplorer::FilterLater()
{
    filterTimer_.start();
}

// Filters the whole store and not the sessions shown before, so that loosening the filter brings
// sessions back. The order of steps matters: the summary, totals and chart read the new order, and
// the selection comes last because its table row is known only after the sort.
void TSessionExplorer::ApplyFilter()
{
    // A run called directly, as from RowsGrown, also covers a pending change of the bar, so the
    // waiting timer is dropped.
    filterTimer_.stop();
    const SessionRows* rows = Rows();
    if (!rows) {
        sessions_->setOrder({});
        ShowSummary();
        return;
    }
    BusyCursor busy;
    // The selected session stays selected when it is still shown.
    const int current = Grid->currentIndex().row();
    // Kept as the session's row in the store, because table rows mean something else after
    // setOrder. The wider signed type leaves -1 free for "none" beside the full uint32_t range.
    const int64_t selected =
        current >= 0 && size_t(current) < sessions_->order().size() ? int64_t(sessions_->order()[size_t(current)]) : -1;
    std::vector<uint32_t> order = FilterRows(*rows, BarFilter(), UsableProcessors());
    sessions_->setOrder(std::move(order));
    if (sort_.column >= 0)  // else already in file order
        SortShown();
    // Set before ShowTotals and ShowChart, which return at once for a tab that is not in front;
    // the flags make them compute when it comes up.
    totalsStale_ = chartStale_ = true;
    ShowSummary();
    ShowTotals();
    ShowChart();
    if (selected >= 0) {
        const std::vector<uint32_t>& shown = sessions_->order();
        // A linear search, as the order may be sorted by another column. If the session was
        // filtered out, nothing is selected.
        const auto at = std::find(shown.begin(), shown.end(), uint32_t(selected));
        if (at != shown.end())
            Grid->setCurrentIndex(sessions_->index(int(at - shown.begin()), 0));
    }
}

// Sorts what is shown without filtering again. Totals and chart are not marked stale, as the set
// of sessions is the same.
void TSessionExplorer::ClickTitle(int column)
{
    sort_.click(column);
    SortShown();
}

void TSessionExplorer::SortShown()
{
    ShowSortIndicator(*Grid, sort_);
    const SessionRows* rows = Rows();
    if (!rows)
        return;
    std::vector<uint32_t>& order = sessions_->orderForSort();
    if (order.size() < 2)
        return;
    BusyCursor busy;
    QElapsedTimer clock;
    clock.start();
    // Nothing else runs meanwhile (the rows must not change under the sort):
    // the bar draws itself.
    const auto progress = [this, &clock](int percent) {
        // A quick sort ends without showing the bar. repaint draws at once, where update would
        // wait for the event loop, which does not run until the sort is over.
        if (clock.elapsed() < kProgressAfterMs)
            return;
        Progress->show();
        Progress->setValue(percent);
        Progress->repaint();
    };
    SortRows(*rows, order, KeyOfColumn(sort_.column), sort_.column >= 0 && sort_.descending, progress);
    Progress->hide();
    sessions_->announceReorder();
}

void TSessionExplorer::ShowSummary()
{
    const SessionRows* rows = Rows();
    if (!rows) {
        Status->clear();
        return;
    }
    const ShownSummary summary = SummaryOf(*rows, sessions_->order(), UsableProcessors());
    Status->setText(QString::fromStdString(StatusLine(summary)));
}

// Can be called freely: it returns at once unless the Totals tab is in front and the totals are
// stale. Without rows the flag stays set, and a later call tries again.
void TSessionExplorer::ShowTotals()
{
    if (Tabs->currentIndex() != 1 || !totalsStale_)
        return;
    const SessionRows* rows = Rows();
    if (!rows)
        return;
    BusyCursor busy;
    const TotalsKey key = ByDay->isChecked() ? TotalsKey::Day : TotalsKey::Address;
    // The store gets its final place on the heap before sorted is called: the totals view the
    // store's keys, and moving the unique_ptr into the model moves the pointer and not the keys.
    auto store = std::make_unique<SessionTotals>(TotalsOf(*rows, sessions_->order(), key, UsableProcessors()));
    std::vector<SessionTotal> sorted = store->sorted(UsableProcessors());
    totals_->setTotals(std::move(store), std::move(sorted), key);
    totals_->sortBy(totalsSort_.column, totalsSort_.descending);
    ShowSortIndicator(*TotalsGrid, totalsSort_);
    // Cleared last, so that an exception above leaves the totals marked for another count.
    totalsStale_ = false;
}

// Works as ShowTotals does, with its own flag, so filtering on another tab costs no chart until
// this one is opened.
void TSessionExplorer::ShowChart()
{
    if (Tabs->currentWidget() != Chart || !chartStale_)
        return;
    const SessionRows* rows = Rows();
    if (!rows)
        return;
    BusyCursor busy;
    chart_ = ChartOf(*rows, sessions_->order(), 2000, UsableProcessors());
    Chart->SetChart(chart_);
    chartStale_ = false;
}

void TSessionExplorer::UpdateCaption()
{
    // For "/var/log/a.log" the title is "Sessions — a.log"; without a path, or with an empty one,
    // it is the plain caption.
    const std::optional<std::string> path = main_.shownPath();
    if (!path || path->empty()) {
        setWindowTitle(Caption());
        return;
    }
    setWindowTitle(Caption() + QStringLiteral(" \u2014 ") + QFileInfo(QString::fromStdString(*path)).fileName());
}

// Has to run before the store changes. released_ is set first, so that Rows gives null from here
// on, and the timer is stopped so that a pending filter does not fire in between. The sorting and
// the filter bar stay as they are and apply again after the reload.
void TSessionExplorer::RowsAboutToChange()
{
    released_ = true;
    filterTimer_.stop();
    sessions_->setOrder({});
    totals_->setTotals(nullptr, {}, totals_->key());
    chart_ = SessionChart();
    Chart->SetChart(chart_);
    Status->clear();
}

void TSessionExplorer::RowsReloaded()
{
    released_ = false;
    UpdateCaption();
    ApplyFilter();
}

// The signal's three numbers are not used: the whole store is filtered again, which also sorts new
// sessions into their places.
void TSessionExplorer::RowsGrown(int, int, int)
{
    released_ = false;
    ApplyFilter();
}

// --- copy, export and the viewer ---------------------------------------------

std::string TSessionExplorer::SelectedText() const
{
    std::string text;
    const TextSink sink = [&text](std::string_view piece) { text += piece; };
    // The tab in front decides: the totals' selection on tab 1, otherwise the grid's. Both are
    // written as tab-separated text.
    if (Tabs->currentIndex() == 1) {
        WriteTotals(totals_->shownRows(SelectedTableRows(*TotalsGrid)), totals_->key(), OutputFormat::Tsv, sink, true);
        return text;
    }
    const SessionRows* rows = Rows();
    if (!rows)
        return text;
    std::vector<uint32_t> picked;
    // Safe to index with, because setOrder resets the model and so clears a selection made in an
    // earlier order.
    for (int r : SelectedTableRows(*Grid))
        picked.push_back(sessions_->order()[size_t(r)]);
    WriteShownRows(*rows, picked, OutputFormat::Tsv, sink, true);
    return text;
}

void TSessionExplorer::CopySelected() const
{
    QApplication::clipboard()->setText(DecodeText(SelectedText()));
}

// The name's ending alone decides: "a.CSV" gives CSV, while "a.txt" or a name without an ending
// gives tab-separated text. The file type picked in the dialog is not looked at.
bool ExportsAsCsv(const QString& path)
{
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

// QSaveFile writes to a temporary file that takes the target's place in commit. An existing file
// thus stays whole when a write fails or when the callback throws. A failed open, write or commit
// shows a message box and returns false.
bool WriteWholeFile(const QString& path, const std::function<void(const TextPieces& sink)>& write,
                    const QString& caption)
{
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        file.cancelWriting();
        ShowMessageBox(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason), caption,
                       MessageIcon::Stop);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    bool ok = true;
    write([&](std::string_view piece) {
        // After the first short write the remaining pieces are taken and dropped, since the
        // callback has no way to be told to stop.
        if (ok && file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
            ok = false;
    });
    if (!ok)
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

namespace {

// The save dialog's answer: empty when the user cancelled.
QString AskExportPath(QWidget* parent, const QString& title)
{
    return QFileDialog::getSaveFileName(parent, title, QString(),
                                        QStringLiteral("Tab-separated (*.tsv *.txt);;CSV (*.csv);;All files (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

} // namespace

// Returns false without a message when there are no rows; write failures have been shown by
// WriteWholeFile.
bool TSessionExplorer::ExportTo(const QString& path, bool totals)
{
    const OutputFormat format = ExportsAsCsv(path) ? OutputFormat::Csv : OutputFormat::Tsv;
    if (totals) {
        const std::vector<SessionTotal> shown = totals_->shown();
        return WriteWholeFile(
            path, [&](const TextPieces& sink) { WriteTotals(shown, totals_->key(), format, sink); }, Caption());
    }
    const SessionRows* rows = Rows();
    if (!rows)
        return false;
    BusyCursor busy;
    return WriteWholeFile(
        path, [&](const TextPieces& sink) { WriteShownRows(*rows, sessions_->order(), format, sink); }, Caption());
}

void TSessionExplorer::ExportShown(bool totals)
{
    // Brings stale totals up to date before the dialog opens. This takes effect with the Totals
    // tab in front, as it is for the button and the key.
    if (totals)
        ShowTotals();
    const QString path =
        AskExportPath(this, totals ? QStringLiteral("Export totals") : QStringLiteral("Export shown sessions"));
    // ExportTo asks for the rows after the dialog, during which they may have changed. Its result
    // is not needed here, as a failed write has been shown already.
    if (!path.isEmpty())
        ExportTo(path, totals);
}

std::string RowLine(const SessionRows& rows, uint32_t row)
{
    std::string line;
    WriteShownRows(rows, {row}, OutputFormat::Tsv, [&line](std::string_view piece) { line += piece; });
    return line;
}

void ExportRowsAsked(QWidget* parent, const SessionRows& rows, const std::vector<uint32_t>& order)
{
    const QString path = AskExportPath(parent, QStringLiteral("Export sessions"));
    if (path.isEmpty())
        return;
    WriteWholeFile(
        path, [&](const TextPieces& sink) {
            WriteShownRows(rows, order, ExportsAsCsv(path) ? OutputFormat::Csv : OutputFormat::Tsv, sink);
        }, Caption());
}

void TSessionExplorer::OpenRow(int tableRow)
{
    // The table row is checked against the order, and Rows confirms that the main window has its
    // sessions at hand.
    if (tableRow < 0 || size_t(tableRow) >= sessions_->order().size() || !Rows())
        return;
    main_.ShowRecord(sessions_->order()[size_t(tableRow)]);
}

// --- place and size ----------------------------------------------------------

QRect TSessionExplorer::OuterBounds() const
{
    return frameGeometry();
}

void TSessionExplorer::SetOuterBounds(const QRect& outer)
{
    SetWindowOuterBounds(*this, outer, pendingOuterSize_);
}

void TSessionExplorer::MakeOuterSizeGood()
{
    MakeWindowOuterSizeGood(*this, pendingOuterSize_);
}

// Starts from the default place and lets stored values replace parts of it. settle applies the
// bounds on leaving, so a missing key, a missing value or an exception still gives the window a
// place.
void TSessionExplorer::RestoreGeometry()
{
    // By default centred on the screen of the main window.
    QRect fallback(QPoint(0, 0), kDefaultSize);
    if (const QScreen* screen = main_.screen()) {
        const QRect area = screen->availableGeometry();
        fallback.setSize(kDefaultSize.boundedTo(area.size()));
        fallback.moveCenter(area.center());
    }
    QRect wanted = fallback;
    // Declared after wanted and fallback, which it refers to, so it is destroyed before them and
    // sees their last values.
    struct Settle {
        TSessionExplorer* window;
        const QRect& wanted;
        const QRect& fallback;
        ~Settle() { window->SetOuterBounds(TForm1::UsableBounds(wanted, kMinimumSize, fallback)); }
    } settle{this, wanted, fallback};

    TRegistry reg;
    if (!reg.OpenKey(kSettingsKey, false))
        return;
    const TRegistryReading stored = reg.ReadKey();
    // Each value replaces one edge or one extent; one that cannot be read
    // ends the restore there, the earlier ones applied.
    const auto read = [&stored](const char* name, int low, int high, int& into) {
        if (!stored.ValueExists(name))
            return false;
        into = std::clamp<int>(stored.ReadInteger(name), low, high);
        return true;
    };
    int v = 0;
    // moveLeft and moveTop shift the rectangle and keep its size, where setLeft would change the
    // width; so the place can be read before the size.
    if (read("explorerleft", -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, v))
        wanted.moveLeft(v);
    if (read("explorertop", -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, v))
        wanted.moveTop(v);
    if (read("explorerwidth", 0, QWIDGETSIZE_MAX, v))
        wanted.setWidth(v);
    if (read("explorerheight", 0, QWIDGETSIZE_MAX, v))
        wanted.setHeight(v);
    for (int c = 0; c < ShownSessionsModel::kColumns; ++c)
        if (read(kColumnValues[c], kLeastColumnWidth, kMostColumnWidth, v))
            Grid->setColumnWidth(c, v);
}

// Uses the same value names as RestoreGeometry; a name changed in one has to change in the other,
// or the stored value is lost.
void TSessionExplorer::StoreGeometry()
{
    const QRect outer = OuterBounds();
    TRegistryBatch batch;
    batch.WriteInteger("explorerleft", outer.left());
    batch.WriteInteger("explorertop", outer.top());
    batch.WriteInteger("explorerwidth", outer.width());
    batch.WriteInteger("explorerheight", outer.height());
    for (int c = 0; c < ShownSessionsModel::kColumns; ++c)
        batch.WriteInteger(kColumnValues[c], Grid->columnWidth(c));
    TRegistry reg;
    reg.OpenKey(kSettingsKey, true);
    reg.Apply(batch);
}

void TSessionExplorer::closeEvent(QCloseEvent* event)
{
    // Closing a window that is already hidden stores nothing, so the values from its last visible
    // state stay.
    if (isVisible())
        RunReported([this] { StoreGeometry(); });
    pendingOuterSize_ = QSize();
    QWidget::closeEvent(event);
}

void TSessionExplorer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The size of the window's frame is not known before the window is shown, so the outer size is
    // settled here and again on each move and resize.
    MakeOuterSizeGood();
}

void TSessionExplorer::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    MakeOuterSizeGood();
}

void TSessionExplorer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    MakeOuterSizeGood();
}

} // namespace tekvar
