// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Tekvar_ps.h"

#include "qtplatform/Application.h"
#include "qtplatform/DecodeText.h"
#include "qtplatform/MessageBoxes.h"
#include "log/FileStream.h"
#include "ui/LogFollower.h"
#include "log/MemoryBudget.h"
#include "log/MessageText.h"
#include "log/ParallelPass.h"
#include "log/RowPass.h"
#include "log/SessionCells.h"
#include "ui/Pictures.h"
#include "log/RecordReader.h"
#include "ui/RegionalSettings.h"
#include "ui/SessionExplorer.h"
#include "qtplatform/WindowLook.h"
#include "ui/Tekvar_Gauge.h"
#include "ui/Tekvar_ps2.h"
#include "ui/Tekvar_ps3.h"
#include "settings/Tekvar_psSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QByteArrayView>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <limits>
#include <stdexcept>
#include <memory>

using namespace tekvar;

// Runs the main window: a drop-down of log paths, a grid with one row per session record, and the
// actions on them. A pick goes through ScanRecords, which fills RecordOffsets from the selected
// log, and FillSessionList, which parses the indexed records into rows; F5 and follow steps extend
// index and grid in place when the log has merely grown. Grid row r shows record r - 1, row 0
// being the titles. RecordOffsets, shownPath_ and shownIndex_ describe the file behind the rows
// and have to change together. Read failures are held until grid and listeners agree, then
// rethrown.
TTekvar* Tekvar = nullptr;

namespace {

// Sets a flag for the scope's life.
class FlagScope {
public:
    // The flag is cleared at the end, not put back to its earlier value, so two scopes on the same
    // flag must not nest.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

// The program's own 8-bit texts, in Windows-1251.
const char kTitleDate[] = "\xC4\xE0\xF2\xE0";                                          // Дата
const char kTitleTime[] = "\xC2\xF0\xE5\xEC\xFF";                                      // Время
const char kTitleAddress[] = "\xC0\xE4\xF0\xE5\xF1";                                   // Адрес
const char kTitleDuration[] = "\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1\xF2\xFC";      // Длительность
const char kEmptyLogWarning[] =
    "\xCB\xEE\xE3-\xF4\xE0\xE9\xEB \xEF\xF3\xF1\xF2 \xE8\xEB\xE8 \xEF\xEE\xF7\xF2\xE8 \xEF\xF3\xF1\xF2 ;-)";

// A load of this many records or more runs on every processor.
constexpr int kParallelLoadRecords = 100000;
// The read blocks of each worker of a parallel load: smaller than a lister's,
// since every processor holds one while the rows grow.
constexpr size_t kLoadBlock = size_t(1) << 18;

// The most of an address a grid cell holds.
constexpr size_t kGridCellBytes = size_t(1) << 16;

// A colour value as the form designer writes it: red in the lowest byte,
// then green, then blue.
QColor FromTColor(unsigned value)
{
    // 0xA0DFE0 gives red 0xE0, green 0xDF and blue 0xA0, the reverse of the order in which QColor
    // hex names are written.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The drop-down's entries, 13 pixels high; a path too long to lay out
// quickly is shortened first.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(13);
        return s;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // This shortens the drawn text alone. The item keeps its full path, which SelectedLogPath
        // reads back to open the file.
        option->text = ShortenedText(option->text);
    }
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const QRect& place)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    b->setFont(ButtonFont());
    // Neither default nor cancel: Enter presses a button only while it has
    // the focus, Escape none.
    b->setDefault(false);
    b->setAutoDefault(true);
    return b;
}

// Record text for the viewer: line breaks at CR LF and at a lone LF.
QString ViewerText(const std::string& bytes)
{
    QString text = DecodeText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Whether grid row `row` is wholly in view.
bool RowWhollyInView(const TStringGrid& grid, int row)
{
    // The view counts data rows from 0 without the titles, hence row - 1. A negative y means that
    // the row starts above the visible area.
    const int y = grid.rowViewportPosition(row - 1);
    return y >= 0 && y + grid.rowHeight(row - 1) <= grid.viewport()->height();
}

// Runs a handler from a signal: an exception ends it and is reported.
template <class Handler>
auto Reported(TTekvar* window, Handler handler)
{
    // The lambda takes no arguments, so it fits signals with parameters, such as clicked(bool) and
    // activated(int), whose values Qt then drops. Exceptions must not travel out of a slot into
    // Qt's event loop.
    return [window, handler] { RunReported([&] { (window->*handler)(); }); };
}

} // namespace

TComboBox::TComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { setToolTip(ShortenedText(currentText())); });
    // Sets the tip for each entry as it arrives, whoever adds it. The connection is to the model
    // present now; a model set later would need its own.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last; ++i)
            setItemData(i, ShortenedText(itemText(i)), Qt::ToolTipRole);
    });
}

// Shortens before measuring, so that a huge path does not cost a full text layout at each paint,
// then elides to the width the style leaves for the edit field.
QString TComboBox::ShownText() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(ShortenedText(opt.currentText), Qt::ElideMiddle, field.width());
}

// Follows the stock combo box painting except for the label text: eliding in the middle keeps both
// the start of the path and the file name at its end readable.
void TComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = ShownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// The click counts on release inside the picture, so a press can be called off by dragging away
// before letting go.
void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

TTekvar::TTekvar(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Set before FormCreate runs below, because the progress window of that first load reads this
    // global to centre itself.
    Tekvar = this;
    setObjectName(QStringLiteral("Tekvar"));
    setWindowTitle(QStringLiteral("Tekvar"));
    setFont(FormFont());
    setFixedSize(414, 298);
    // Moved before its native window is made, the place is that of the outer
    // frame (the window manager is asked to keep it so), as for every window.
    move(kDesignedPlace);

    List1 = new TStringGrid(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(1, 0, 411, 265);
    List1->setFont(FormFont(11, true));
    List1->setCursor(Qt::ArrowCursor);
    const int widths[SessionTableModel::kColumns] = {78, 57, 167, 87};
    for (int c = 0; c < SessionTableModel::kColumns; ++c)
        List1->SetColWidth(c, widths[c]);
    // The titles and one empty row: the same state ResetSessionList returns to when there is no
    // record to show.
    List1->SetRowCount(2);

    OkBut = MakeButton(this, "OkBut", "&OK", QRect(338, 272, 73, 21));
    Button1 = MakeButton(this, "Button1", "&LOG", QRect(260, 272, 73, 21));

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(4, 267, 37, 33);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QStringLiteral("? About ?"));
    ShowLogo(Image1);

    bSetup = MakeButton(this, "bSetup", "&Setup", QRect(181, 272, 73, 21));

    ComboBox1 = new TComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(45, 272, 129, 21);
    ComboBox1->setEditable(false);
    ComboBox1->setItemDelegate(new ItemHeightDelegate(ComboBox1));
    ComboBox1->view()->setTextElideMode(Qt::ElideMiddle);

    setTabOrder(List1, OkBut);
    setTabOrder(OkBut, Button1);
    setTabOrder(Button1, ComboBox1);
    setTabOrder(ComboBox1, bSetup);
    List1->setFocus();

    connect(OkBut, &QPushButton::clicked, this, Reported(this, &TTekvar::OkButClick));
    connect(Button1, &QPushButton::clicked, this, Reported(this, &TTekvar::Button1Click));
    connect(List1, &TStringGrid::DblClick, this, Reported(this, &TTekvar::Button1Click));
    connect(Image1, &TImage::Click, this, Reported(this, &TTekvar::Image1Click));
    connect(bSetup, &QPushButton::clicked, this, Reported(this, &TTekvar::bSetupClick));
    // Only a pick by the user reloads; a selection set from code does not.
    connect(ComboBox1, &QComboBox::activated, this, Reported(this, &TTekvar::ComboBox1Change));

    reloadAction_ = new QAction(QStringLiteral("Reload"), this);
    reloadAction_->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(reloadAction_);
    connect(reloadAction_, &QAction::triggered, this, Reported(this, &TTekvar::ReloadShownFile));
    followAction_ = new QAction(QStringLiteral("Follow"), this);
    followAction_->setCheckable(true);
    followAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    addAction(followAction_);
    List1->addAction(followAction_);
    findAction_ = new QAction(QStringLiteral("Find sessions\u2026"), this);
    findAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(findAction_);
    List1->addAction(findAction_);
    connect(findAction_, &QAction::triggered, this, Reported(this, &TTekvar::OpenExplorer));
    copyRowAction_ = new QAction(QStringLiteral("Copy row"), this);
    List1->addAction(copyRowAction_);
    connect(copyRowAction_, &QAction::triggered, this, Reported(this, &TTekvar::CopyRow));
    exportAction_ = new QAction(QStringLiteral("Export\u2026"), this);
    List1->addAction(exportAction_);
    connect(exportAction_, &QAction::triggered, this, Reported(this, &TTekvar::ExportRows));
    // With this policy the grid's menu is made of the grid's own actions. Follow, Find, Copy row
    // and Export are added to List1 and appear there; Reload is added to the window alone and is
    // reached by F5.
    List1->setContextMenuPolicy(Qt::ActionsContextMenu);
    follower_ = new LogFollower(this);
    connect(followAction_, &QAction::toggled, this, [this](bool on) { RunReported([&] { SetFollow(on); }); });
    connect(follower_, &LogFollower::stepDue, this, &TTekvar::FollowStep);

    // Needed before FormCreate, which loads rows and formats their durations with these settings.
    timeSettings_ = SystemTimeSettings();
    RunReported([this] { FormCreate(); });
}

TTekvar::~TTekvar()
{
    // The explorer was given a reference to this window, so it has to go while the grid and the
    // index still exist.
    explorer_.reset();  // stores its place while it is open
    if (Tekvar == this)
        Tekvar = nullptr;
}

QPoint TTekvar::OuterTopLeft() const
{
    // The first load runs inside the constructor, before there is a frame to measure, so the
    // designed place stands in for it. The 113 by 63 progress window is centred from this point:
    // 414 / 2 - 113 / 2 = 151 pixels to the right and 298 / 2 - 63 / 2 = 118 down.
    return isVisible() ? frameGeometry().topLeft() : kDesignedPlace;
}

void TTekvar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        timeSettings_ = SystemTimeSettings();
    QWidget::changeEvent(event);
}

void TTekvar::OkButClick()
{
    close();
}

void TTekvar::FormCreate()
{
    List1->Cells[0][0] = kTitleDate;
    List1->Cells[1][0] = kTitleTime;
    List1->Cells[2][0] = kTitleAddress;
    List1->Cells[3][0] = kTitleDuration;
    List1->SetFontColor(FromTColor(0xA0DFE0));
    List1->SetFixedColor(FromTColor(0x999999));
    // Each of these three steps uses the result of the one before: the list supplies the selected
    // path, the scan fills RecordOffsets from it, and the fill turns the offsets into rows.
    LoadLogFileList();
    ScanRecords();
    FillSessionList();
}

void TTekvar::ComboBox1Change()
{
    // Following ends when another file is picked.
    if (!ShowsSelectedFile())
        SetFollow(false);
    // Has to follow the check above: ScanRecords makes the selected file the shown one, after
    // which the check could no longer tell a new pick from the old. Picking the same entry again
    // still reloads it in full.
    ReloadSelectedFile();
}

void TTekvar::ReloadSelectedFile()
{
    RecordOffsets.clear();
    try {
        ScanRecords();
        FillSessionList();
    } catch (...) {
        // Sent on failure as well, since ResetSessionList may already have announced a change and
        // emptied the grid.
        emit SessionRowsReloaded();
        throw;
    }
    emit SessionRowsReloaded();
}

bool TTekvar::ShowsSelectedFile() const
{
    // Path and index are both compared, because the list can be edited under an index and a path
    // can move to another entry. With an empty list a scan leaves shownIndex_ at -1, equal to
    // currentIndex, so the test for an index of 0 or more is needed too.
    return shownPath_ && ComboBox1->currentIndex() >= 0 && shownIndex_ == ComboBox1->currentIndex()
           && *shownPath_ == SelectedLogPath();
}

bool TTekvar::following() const
{
    return follower_->active();
}

void TTekvar::SetFollow(bool on)
{
    // The action's check mark holds the wanted state. SetFollow(false) while it is checked
    // unchecks it; toggled then calls SetFollow(false) again, and that inner call, now finding
    // both equal, stops the follower.
    if (followAction_->isChecked() != on) {
        followAction_->setChecked(on);  // comes back here through toggled
        return;
    }
    if (!on) {
        follower_->stop();
        return;
    }
    if (!shownPath_) {
        // With no file shown there is nothing to follow. Unchecking re-enters through toggled, and
        // the inner call stops the follower.
        followAction_->setChecked(false);
        return;
    }
    follower_->start(QString::fromStdString(*shownPath_));
    // Takes in what was written since the load at once instead of waiting for the follower's first
    // stepDue.
    FollowStep();
}

void TTekvar::ReloadShownFile()
{
    // When the selection and the rows disagree, the index in memory belongs to another file and
    // cannot be extended, so the selected file is loaded from the start.
    if (!ShowsSelectedFile()) {
        if (ComboBox1->currentIndex() >= 0)
            ReloadSelectedFile();
        return;
    }
    // The result decides the cost: kReload reads the whole file again, kGrown parses the changed
    // tail alone, and any other result leaves the rows untouched.
    const IndexStep step = ScanAppended(SelectedLogPath(), RecordOffsets, indexCheck_);
    if (step.change == IndexChange::kReload)
        ReloadSelectedFile();
    else if (step.change == IndexChange::kGrown)
        AppendSessionRows(step);
}

void TTekvar::FollowStep()
{
    // (A load's progress window lets timers run once, before its rows.)
    if (!following() || !ShowsSelectedFile() || filling_ || quiet_)
        return;
    // While quiet_ is set, a load opens no progress window and the warnings about empty logs and
    // bad times stay away; otherwise they could come back at each step. It also turns away a step
    // that arrives during this one.
    FlagScope quiet(quiet_);
    try {
        ReloadShownFile();
    } catch (const std::exception&) {
        // A log renamed away and not made again yet, a read that failed: the
        // rows stay, and the next step tries again.
    }
}

void TTekvar::AppendSessionRows(const IndexStep& step)
{
    if (step.records >= size_t(std::numeric_limits<int>::max()))
        throw std::length_error("Too many records to show");
    const int r = int(step.records), oldRecords = int(step.oldRecords);
    // A grid without sessions follows its log from the first one.
    const bool atEnd = oldRecords == 0 || (List1->Row() == oldRecords && RowWhollyInView(*List1, oldRecords));
    // The place and the end-of-log state are taken before the grid grows. A user reading further
    // up keeps the same top row; one whose last row was selected and wholly in view is moved along
    // with the log.
    const int top = List1->TopRow();
    badTimes_ = 0;
    std::exception_ptr failure;
    {
        FlagScope filling(filling_);
        FileStream file(SelectedLogPath());
        RowPass pass(file);
        TStringGrid::BulkUpdate bulk(*List1);
        List1->SetRowCount(r + 1);
        try {
            // Parses records rewrite up to but not including records, counted from 0. With 10 old
            // records, rewrite 9 and records 12, grid row 10 is written again and rows 11 and 12
            // are new.
            pass.runIndex(RecordOffsets, step.rewrite, step.records,
                          [&](const SessionRowText& row, std::string_view badTime) {
                              ParseSessionRecord(row, badTime, int(row.record - 1));
                          });
        } catch (const EReadError&) {
            // Held rather than passed on, so that the rows already parsed stay, the selection is
            // settled and SessionRowsGrown is sent before the failure is reported.
            failure = std::current_exception();
        }
    }
    if (atEnd && r >= 1) {
        List1->SetRow(r);
        // Puts the last record near the bottom. If ten rows fit and r is 50, the top row is 50 -
        // 10 + 3 = 43, which leaves some space below row 50; with r = 4 the sum is -3 and max
        // makes it 1.
        List1->SetTopRow(std::max(1, r - List1->ClientHeight() / List1->RowHeights[0] + 3));
    } else if (List1->TopRow() != top) {
        List1->SetTopRow(top);
    }
    emit SessionRowsGrown(int(step.rewrite), oldRecords, r);
    if (!quiet_)
        ReportBadTimes();
    if (failure)
        std::rethrow_exception(failure);
}

std::string TTekvar::SelectedLogPath() const
{
    return ComboBox1->itemText(ComboBox1->currentIndex()).toStdString();
}

void TTekvar::ScanRecords()
{
    const std::string path = SelectedLogPath();
    // Recorded before the scan, so that even after a failed one F5 and the follow steps treat this
    // file as the shown one.
    shownPath_ = path;
    shownIndex_ = ComboBox1->currentIndex();
    scanFailure_ = nullptr;
    try {
        ScanRecordOffsetsChecked(path, RecordOffsets, indexCheck_, DefaultPassWorkers(), MaxRecords());
    } catch (const EReadError&) {
        // The records wholly read are loaded; the report follows the load.
        scanFailure_ = std::current_exception();
    } catch (...) {
        // The grid never shows the rows of another file than the index.
        RecordOffsets.clear();
        ResetSessionList();
        throw;
    }
}

void TTekvar::ResetSessionList()
{
    // Sent while the old rows are still in place, so listeners can let go of them before they
    // disappear.
    emit SessionRowsAboutToChange();
    List1->ResetRows(2);
    List1->SetRow(1);
    List1->SetTopRow(1);
}

void TTekvar::FillSessionList()
{
    ResetSessionList();
    badTimes_ = 0;
    // An index left empty by a read error must not be reported as an empty log. The stored failure
    // is cleared before the rethrow so that a later fill does not report it again.
    if (RecordOffsets.empty() && scanFailure_) {
        const std::exception_ptr failure = scanFailure_;
        scanFailure_ = nullptr;
        std::rethrow_exception(failure);
    }
    if (RecordOffsets.empty()) {
        if (!quiet_)
            ShowMessageBox(DecodeText(kEmptyLogWarning), QStringLiteral("Tekvar"), MessageIcon::Warning);
        return;
    }
    // The grid counts its rows in int.
    if (RecordCount(RecordOffsets) >= size_t(std::numeric_limits<int>::max()))
        throw std::length_error("Too many records to show");
    const int r = int(RecordCount(RecordOffsets));
    std::exception_ptr failure;
    {
        // Showing the progress window lets timers run. This flag makes FollowStep, CopyRow and
        // ExportRows turn back while index and rows do not yet match.
        FlagScope filling(filling_);
        // Released in reverse: the pass, the file, the progress window (none
        // for a follow step).
        std::unique_ptr<TGaugeForm> gauge(quiet_ ? nullptr : new TGaugeForm(this));
        if (gauge) {
            gauge->ShowExposed();
            gauge->Gauge1->SetMaxValue(r);
        }
        TStringGrid::BulkUpdate bulk(*List1);
        List1->SetRowCount(r + 1);
        try {
            if (r < kParallelLoadRecords)
                LoadRows(gauge.get());
            else
                LoadRowsParallel(gauge.get());
        } catch (const EReadError&) {
            // The rows read before the failure stay; the report follows.
            failure = std::current_exception();
        } catch (const ETooManyRecords&) {
            // A load over the memory limit keeps nothing: index and rows are dropped together,
            // which frees their memory and leaves no row pointing at a missing record.
            RecordOffsets.clear();
            List1->ResetRows(2);
            failure = std::current_exception();
        }
    }
    // The index was not empty before the load, so finding it empty here marks the too-many case;
    // after a read error it is still filled and the rows stay. The reset waits until the bulk
    // update has ended.
    if (failure && RecordOffsets.empty()) {
        ResetSessionList();
        std::rethrow_exception(failure);
    }
    if (r >= 1) {
        List1->SetRow(r);
        List1->SetTopRow(std::max(1, r - List1->ClientHeight() / List1->RowHeights[0] + 3));
    }
    if (!quiet_)
        ReportBadTimes();
    // One failure is reported for a load. An error while reading rows comes before one kept from
    // the scan, and the kept one is cleared either way.
    if (!failure)
        failure = scanFailure_;
    scanFailure_ = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void TTekvar::ReportBadTimes()
{
    if (badTimes_ > 0) {
        const QString text = DecodeText(firstBadText_);
        // The text from the log goes in with the last arg call. Put in earlier, a percent sign and
        // digit inside it would be taken for a place marker by the calls after it.
        const QString message =
            badTimes_ == 1
                ? QStringLiteral("1 session has a time that cannot be read: row %1, '%2' is not a valid time.")
                      .arg(firstBadRow_)
                      .arg(text)
                : QStringLiteral("%1 sessions have a time that cannot be read; the first is row %2: '%3' is not a "
                                 "valid time.")
                      .arg(badTimes_)
                      .arg(firstBadRow_)
                      .arg(text);
        ShowMessageBox(message, QStringLiteral("Tekvar"), MessageIcon::Warning);
    }
}

namespace {

// A row's four cell texts for the grid: an address cut to kGridCellBytes
// (a longer one ends in an ellipsis, in the text's own encoding), the
// duration in the display's 24-hour form, empty for a row without one.
struct RowCells {
    std::string address, duration;
    // These views point into the row passed to of() or into the two strings above, so they hold
    // until the next of() call or until the row's own data goes. Reusing one RowCells for many
    // rows also reuses the strings' memory.
    std::string_view texts[SessionTableModel::kColumns];

    void of(const SessionRowText& row, const TimeSettings& settings)
    {
        std::string_view shownAddress = row.address;
        if (!row.addressHeld() || shownAddress.size() > kGridCellBytes) {
            // An address of 70000 bytes keeps its first 65536. When the row does not hold the
            // address, that many bytes at most are read from the file, so a huge address is not
            // brought into memory whole.
            address.assign(std::min<size_t>(kGridCellBytes, size_t(row.addressSize)), '\0');
            if (row.addressHeld())
                address.assign(row.address.substr(0, kGridCellBytes));
            else if (row.reader)
                address.resize(row.reader->readPiece(row.addressOffset, &address[0], address.size()));
            // Compares with the bytes really taken, so a piece that came back short is marked as
            // well. The mark is the ellipsis in UTF-8 if the bytes are valid UTF-8, otherwise the
            // single byte that stands for it in Windows-1251.
            if (row.addressSize > int64_t(address.size()))
                address += QByteArrayView(address.data(), qsizetype(address.size())).isValidUtf8() ? "\xE2\x80\xA6"
                                                                                                    : "\x85";
            shownAddress = address;
        }
        duration.clear();
        // A negative durationMs marks a row whose time could not be read; its cell stays empty and
        // the row is counted as a bad time elsewhere.
        if (row.durationMs >= 0)
            AppendDurationText(row.durationMs, settings, duration);
        texts[0] = row.date;
        texts[1] = row.start;
        texts[2] = shownAddress;
        texts[3] = duration;
    }
};

// The first record of a load whose time could not be read, and how many.
struct BadTimes {
    int64_t count = 0;
    int firstRow = 0;
    std::string firstText;

    void note(int row, std::string_view text)
    {
        // Keeps the lowest row whatever the order of the calls. The test for the first call is
        // needed because firstRow starts at 0, below any real row number.
        if (count++ == 0 || row < firstRow) {
            firstRow = row;
            firstText = MessageText(text);
        }
    }
    void add(const BadTimes& o)
    {
        // A part without bad times has firstRow 0, which would win the comparison, so its count is
        // tested first.
        if (o.count && (count == 0 || o.firstRow < firstRow)) {
            firstRow = o.firstRow;
            firstText = o.firstText;
        }
        count += o.count;
    }
};

// The memory a load may use: half of what the process may use.
uint64_t LoadBudget()
{
    return UsableMemory() / 2;
}

// What a record costs at the least: its index entry, its row's pointer and
// the smallest encoded row.
constexpr uint64_t kLeastRecordBytes = 8 + 8 + 8;

} // namespace

size_t TTekvar::MaxRecords() const
{
    // The limit of one below the int maximum leaves room for the title row in r + 1. By memory, a
    // budget of 2400000000 bytes at 24 bytes a record allows 100000000 records.
    return size_t(std::min<uint64_t>(uint64_t(std::numeric_limits<int>::max()) - 1, LoadBudget() / kLeastRecordBytes));
}

void TTekvar::LoadRows(TGaugeForm* gauge)
{
    FileStream file(SelectedLogPath());
    RowPass pass(file);
    const uint64_t budget = LoadBudget();
    // Capacity rather than size, as the spare room of the vector takes memory too.
    const uint64_t indexBytes = RecordOffsets.capacity() * sizeof(int64_t);
    pass.runIndex(RecordOffsets, 0, RecordCount(RecordOffsets), [&](const SessionRowText& row, std::string_view badTime) {
        const int k = int(row.record - 1);
        ParseSessionRecord(row, badTime, k);
        // Called for each row, yet cheap: the gauge redraws when the whole percentage changes,
        // which with 50000 records is once in 500 rows. There is no gauge in a follow step.
        if (gauge)
            gauge->Gauge1->SetProgress(k);
        // Memory is measured at rows 0, 4096, 8192 and so on, not at each row. The exception
        // leaves runIndex and makes FillSessionList drop the load.
        if ((k & 4095) == 0 && indexBytes + List1->model()->memoryUsed() > budget)
            throw ETooManyRecords(RecordCount(RecordOffsets));
    });
}

void TTekvar::LoadRowsParallel(TGaugeForm* gauge)
{
    // Read here because the path comes from a widget, which worker threads must not touch.
    const std::string path = SelectedLogPath();
    const size_t records = RecordCount(RecordOffsets);
    const unsigned workers = DefaultPassWorkers();
    constexpr size_t kPartRows = size_t(1) << 16;
    static_assert(kPartRows % SessionTableModel::kRunLength == 0, "parts start at a run's first row");
    // Rounds up, so the last part may be short: 150000 records make 3 parts, two of 65536 rows and
    // one of 18928.
    const size_t parts = (records + kPartRows - 1) / kPartRows;
    SessionTableModel& model = *List1->model();
    std::vector<std::unique_ptr<SessionTableModel::PartWriter>> writers;
    for (size_t i = 0; i < parts; ++i)
        writers.emplace_back(new SessionTableModel::PartWriter(model, i * kPartRows, (i + 1) * kPartRows));
    struct Part {
        BadTimes bad;
        std::exception_ptr failure;
        bool tooMany = false;
    };
    std::vector<Part> results(parts);
    std::atomic<size_t> next{0};
    std::atomic<int64_t> done{0};
    std::atomic<uint64_t> arenas{0};
    std::atomic<bool> stop{false};
    const uint64_t budget = LoadBudget();
    // The memory known in advance: the index and one pointer per row. What the writers use is
    // added to it as the rows grow.
    const uint64_t fixed = RecordOffsets.capacity() * sizeof(int64_t) + records * sizeof(const char*);
    // A copy, since changeEvent may replace timeSettings_ on the window's thread while the workers
    // format durations.
    const TimeSettings settings = timeSettings_;
    std::mutex finishedMutex;
    std::condition_variable finished;
    unsigned running = workers;

    const auto work = [&] {
        try {
            FileStream file(path);
            RowPass pass(file, kLoadBlock);
            RowCells cells;
            // The atomic increment gives each part to one worker, so its writer and its result
            // need no lock. Testing stop first keeps a worker from claiming a part after the load
            // has been called off.
            for (size_t i; !stop && (i = next++) < parts;) {
                SessionTableModel::PartWriter& writer = *writers[i];
                Part& part = results[i];
                uint64_t reported = 0;
                int64_t counted = 0;
                try {
                    // The workers share RecordOffsets without a lock because it is not altered
                    // while they run: this load's thread just waits and draws, and FollowStep
                    // turns back on filling_.
                    pass.runIndex(RecordOffsets, i * kPartRows, std::min(records, (i + 1) * kPartRows),
                                  [&](const SessionRowText& row, std::string_view badTime) {
                                      const size_t k = size_t(row.record - 1);
                                      cells.of(row, settings);
                                      writer.setCells(k, cells.texts, row.durationMs);
                                      if (row.durationMs < 0)
                                          part.bad.note(int(k + 1), badTime);
                                      // The shared counters are touched once in 1024 rows to keep
                                      // the processors from contending for them. The rest is added
                                      // after the part: of 18928 rows, 18432 are counted here and
                                      // 496 below.
                                      if ((++counted & 1023) == 0) {
                                          done += 1024;
                                          const uint64_t now = writer.memoryUsed();
                                          // Adds this writer's growth since its last report, so
                                          // arenas is the sum over all writers, and the budget is
                                          // tested against the whole load, not one part.
                                          if (fixed + (arenas += now - reported) > budget)
                                              throw ETooManyRecords(records);
                                          reported = now;
                                          if (stop)
                                              throw ETooManyRecords(records);
                                      }
                                  });
                } catch (const ETooManyRecords&) {
                    part.tooMany = true;
                    stop = true;
                } catch (...) {
                    // Does not stop the other workers: parts earlier in the file may still be in
                    // progress, and their rows are to be kept.
                    part.failure = std::current_exception();
                }
                done += counted & 1023;
            }
        } catch (...) {
            // The file could not be opened again: reported as the part's.
            const size_t i = std::min(next.load(), parts) - 1;
            if (i < parts && !results[i].failure)
                results[i].failure = std::current_exception();
            stop = true;
        }
        // Both catches above lead here, so each worker is counted out however it ended. A worker
        // that skipped this would leave the waiting loop below without an end.
        std::lock_guard<std::mutex> lock(finishedMutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back(work);
    {
        // The progress window shows the share done; nothing else runs.
        std::unique_lock<std::mutex> lock(finishedMutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(15));
            // Released while the gauge draws, so that a worker finishing meanwhile does not have
            // to wait for the painting.
            lock.unlock();
            if (gauge)
                gauge->Gauge1->SetProgress(int(std::min<int64_t>(done.load(), int64_t(records))));
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    // Done after all threads have ended and before any failure is thrown, so that the rows read
    // ahead of an error are in the grid.
    for (auto& w : writers)
        model.join(*w);
    bool tooMany = false;
    for (const Part& p : results)
        tooMany = tooMany || p.tooMany;
    if (tooMany)
        throw ETooManyRecords(records);
    // The first failed part in file order: its rows before the failure stay,
    // those of the parts after it go.
    for (size_t i = 0; i < parts; ++i) {
        if (results[i].failure) {
            for (size_t j = i + 1; j < parts; ++j)
                writers[j]->clearFrom(j * kPartRows);
            BadTimes bad;
            for (size_t j = 0; j <= i; ++j)
                bad.add(results[j].bad);
            // Set before the rethrow because FillSessionList first reports the bad times and then
            // the failure. If part 1 of 3 fails, part 2 is emptied from row 131072 on and just the
            // bad times of parts 0 and 1 are counted.
            SetBadTimes(bad.count, bad.firstRow, bad.firstText);
            std::rethrow_exception(results[i].failure);
        }
    }
    BadTimes bad;
    for (const Part& p : results)
        bad.add(p.bad);
    SetBadTimes(bad.count, bad.firstRow, bad.firstText);
}

void TTekvar::SetBadTimes(int64_t count, int firstRow, const std::string& firstText)
{
    badTimes_ = count;
    firstBadRow_ = firstRow;
    firstBadText_ = firstText;
}

void TTekvar::ParseSessionRecord(const SessionRowText& row, std::string_view badTime, int k)
{
    RowCells cells;
    cells.of(row, timeSettings_);
    // Taking the first one met as the first in the file relies on rows arriving in ascending
    // order, as they do on this single thread. The callers set badTimes_ to 0 before a pass.
    if (row.durationMs < 0 && badTimes_++ == 0) {
        firstBadRow_ = k + 1;
        firstBadText_ = MessageText(badTime);
    }
    List1->model()->setCells(size_t(k), cells.texts, 0xF, row.durationMs);
}

void TTekvar::LoadLogFileList()
{
    tekvar::LoadLogFileList(ComboBox1, this);
}

void TTekvar::bSetupClick()
{
    if (!FSetup)
        return;
    const int before = ComboBox1->currentIndex();
    bool ok = false;
    try {
        ok = SetupRoundTrip(*FSetup, ComboBox1);
    } catch (...) {
        // The round trip may have changed the list before it failed. The selection is brought into
        // line with the list without starting a load, and the exception goes on to be reported.
        AgreeWithList(false);
        throw;
    }
    if (!ok) {
        ComboBox1->setCurrentIndex(before);
        return;
    }
    AgreeWithList(true);
}

void TTekvar::AgreeWithList(bool load)
{
    SettledSelection settled;
    if (shownPath_)
        settled = SettleSelection(ComboBox1, QString::fromStdString(*shownPath_), shownIndex_);
    else
        settled = {ComboBox1->count() > 0 ? 0 : -1, true};
    // The shown file is still in the list, perhaps at another index. The rows stay and only the
    // index follows, which saves a full load after a mere reordering.
    if (!settled.reload) {
        ComboBox1->setCurrentIndex(settled.index);
        shownIndex_ = settled.index;
        return;
    }
    // Another file (or none) is shown from here on: following ends.
    SetFollow(false);
    if (load && settled.index >= 0) {
        ComboBox1->setCurrentIndex(settled.index);
        ReloadSelectedFile();
        return;
    }
    // An empty list, or a round trip that failed part-way: no file is shown.
    ComboBox1->setCurrentIndex(load ? settled.index : -1);
    // Index, path and rows are dropped together, so that no row can open a record of a file that
    // is no longer shown.
    RecordOffsets.clear();
    shownPath_.reset();
    shownIndex_ = -1;
    ResetSessionList();
}

void TTekvar::Button1Click()
{
    const int r = List1->Row();
    if (r >= 1)
        ShowRecord(size_t(r - 1));
}

// RecordOffsets has one entry more than there are records, so with 5 entries records 0 to 3 can be
// shown. The text is read from the file at each call, not taken from the grid, whose addresses may
// be cut.
void TTekvar::ShowRecord(size_t k)
{
    // A row without a record (the empty row, a row left after a failed
    // reload) shows nothing and reads nothing.
    if (k + 1 >= RecordOffsets.size() || !Form1)
        return;
    FileStream file(SelectedLogPath());
    const ShownRecordText shown = ReadShownRecordText(file, RecordOffsets, k);
    QString text;
    size_t from = 0;
    // The cuts are ascending positions in shown.bytes. With 100 bytes and a cut at 60, bytes 0 to
    // 59 are followed by an ellipsis and then by bytes 60 to 99.
    for (const size_t cut : shown.cuts) {
        text += ViewerText(shown.bytes.substr(from, cut - from)) + QChar(0x2026);
        from = cut;
    }
    text += ViewerText(shown.bytes.substr(from));
    if (shown.notShown > 0)
        text += QStringLiteral("\n[%1 more bytes of this record are not shown]").arg(shown.notShown);
    Form1->Memo1->setPlainText(text);
    Form1->Memo1->moveCursor(QTextCursor::Start);
    Form1->exec();
}

void TTekvar::Image1Click()
{
    if (Form2)
        Form2->exec();
}

void TTekvar::OpenExplorer()
{
    if (!explorer_)
        explorer_ = std::make_unique<TSessionExplorer>(*this);
    // A minimized window stays minimized through show and raise, so that state is removed first.
    explorer_->setWindowState(explorer_->windowState() & ~Qt::WindowMinimized);
    explorer_->show();
    explorer_->raise();
    explorer_->activateWindow();
}

void TTekvar::CopyRow()
{
    // Row r stands for record r - 1, and r must lie below the number of index entries; this turns
    // away the titles and the empty row of a grid without records.
    const int r = List1->Row();
    if (r < 1 || size_t(r) >= RecordOffsets.size() || filling_)
        return;
    const std::string line = RowLine(List1->model()->store(), uint32_t(r - 1));
    QApplication::clipboard()->setText(DecodeText(line));
}

void TTekvar::ExportRows()
{
    if (filling_)
        return;
    // Names each row by its number from 0 in file order: 3 records give 0, 1, 2. With no records
    // the list is empty.
    std::vector<uint32_t> all(RecordCount(RecordOffsets));
    for (size_t k = 0; k < all.size(); ++k)
        all[k] = uint32_t(k);
    ExportRowsAsked(this, List1->model()->store(), all);
}
