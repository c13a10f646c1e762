#include "Tekvar_ps.h"

#include "Dialogs.h"
#include "FileStream.h"
#include "LogFollower.h"
#include "MessageText.h"
#include "RowPass.h"
#include "SessionCells.h"
#include "Pictures.h"
#include "RecordReader.h"
#include "RegionalSettings.h"
#include "Tekvar_Gauge.h"
#include "Tekvar_ps2.h"
#include "Tekvar_ps3.h"
#include "Tekvar_psSetup.h"

#include <QAction>
#include <QByteArrayView>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <memory>

using namespace tekvar;

TTekvar* Tekvar = nullptr;

namespace {

// Sets a flag for the scope's life.
class FlagScope {
public:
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

// The most of an address a grid cell holds.
constexpr size_t kGridCellBytes = size_t(1) << 16;

// A colour value as the form designer writes it: red in the lowest byte,
// then green, then blue.
QColor FromTColor(unsigned value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The drop-down's entries, 13 pixels high.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(13);
        return s;
    }
};

QFont PixelFont(const char* family, int pixels, bool bold)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const QRect& place)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(place);
    b->setFont(PixelFont("Palatino Linotype", 13, true));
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
    const int y = grid.rowViewportPosition(row - 1);
    return y >= 0 && y + grid.rowHeight(row - 1) <= grid.viewport()->height();
}

// Runs a handler from a signal: an exception ends it and is reported.
template <class Handler>
auto Reported(TTekvar* window, Handler handler)
{
    return [window, handler] { RunReported([&] { (window->*handler)(); }); };
}

} // namespace

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

TTekvar::TTekvar(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    Tekvar = this;
    setObjectName(QStringLiteral("Tekvar"));
    setWindowTitle(QStringLiteral("Tekvar"));
    setFont(PixelFont("MS Sans Serif", 11, false));
    setFixedSize(414, 298);
    // With its native window made, the place given is that of the outer
    // frame, as it is once the window is shown.
    winId();
    move(196, 137);

    List1 = new TStringGrid(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(1, 0, 411, 265);
    List1->setFont(PixelFont("MS Sans Serif", 11, true));
    List1->setCursor(Qt::ArrowCursor);
    const int widths[SessionTableModel::kColumns] = {78, 57, 167, 87};
    for (int c = 0; c < SessionTableModel::kColumns; ++c)
        List1->SetColWidth(c, widths[c]);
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

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(45, 272, 129, 21);
    ComboBox1->setEditable(false);
    ComboBox1->setItemDelegate(new ItemHeightDelegate(ComboBox1));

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
    List1->setContextMenuPolicy(Qt::ActionsContextMenu);
    follower_ = new LogFollower(this);
    connect(followAction_, &QAction::toggled, this, [this](bool on) { RunReported([&] { SetFollow(on); }); });
    connect(follower_, &LogFollower::stepDue, this, &TTekvar::FollowStep);

    timeSettings_ = SystemTimeSettings();
    RunReported([this] { FormCreate(); });
}

TTekvar::~TTekvar()
{
    if (Tekvar == this)
        Tekvar = nullptr;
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
    LoadLogFileList();
    ScanRecords();
    FillSessionList();
}

void TTekvar::ComboBox1Change()
{
    // Following ends when another file is picked.
    if (!ShowsSelectedFile())
        SetFollow(false);
    ReloadSelectedFile();
}

void TTekvar::ReloadSelectedFile()
{
    RecordOffsets.clear();
    try {
        ScanRecords();
        FillSessionList();
    } catch (...) {
        emit SessionRowsReloaded();
        throw;
    }
    emit SessionRowsReloaded();
}

bool TTekvar::ShowsSelectedFile() const
{
    return shownPath_ && ComboBox1->currentIndex() >= 0 && shownIndex_ == ComboBox1->currentIndex()
           && *shownPath_ == SelectedLogPath();
}

bool TTekvar::following() const
{
    return follower_->active();
}

void TTekvar::SetFollow(bool on)
{
    if (followAction_->isChecked() != on) {
        followAction_->setChecked(on);  // comes back here through toggled
        return;
    }
    if (!on) {
        follower_->stop();
        return;
    }
    if (!shownPath_) {
        followAction_->setChecked(false);
        return;
    }
    follower_->start(QString::fromStdString(*shownPath_));
    FollowStep();
}

void TTekvar::ReloadShownFile()
{
    if (!ShowsSelectedFile()) {
        if (ComboBox1->currentIndex() >= 0)
            ReloadSelectedFile();
        return;
    }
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
            pass.runIndex(RecordOffsets, step.rewrite, step.records,
                          [&](const SessionRowText& row, std::string_view badTime) {
                              ParseSessionRecord(row, badTime, int(row.record - 1));
                          });
        } catch (const EReadError&) {
            failure = std::current_exception();
        }
    }
    if (atEnd && r >= 1) {
        List1->SetRow(r);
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
    shownPath_ = path;
    shownIndex_ = ComboBox1->currentIndex();
    scanFailure_ = nullptr;
    try {
        ScanRecordOffsetsChecked(path, RecordOffsets, indexCheck_);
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
    List1->ResetRows(2);
    List1->SetRow(1);
    List1->SetTopRow(1);
}

void TTekvar::FillSessionList()
{
    ResetSessionList();
    badTimes_ = 0;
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
        FlagScope filling(filling_);
        // Released in reverse: the pass, the file, the progress window (none
        // for a follow step).
        std::unique_ptr<TGaugeForm> gauge(quiet_ ? nullptr : new TGaugeForm(this));
        if (gauge) {
            gauge->show();
            // Mapped and drawn now: the load takes no input until it ends.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            gauge->Gauge1->SetMaxValue(r);
        }
        FileStream file(SelectedLogPath());
        RowPass pass(file);
        TStringGrid::BulkUpdate bulk(*List1);
        List1->SetRowCount(r + 1);
        try {
            pass.runIndex(RecordOffsets, 0, size_t(r), [&](const SessionRowText& row, std::string_view badTime) {
                const int k = int(row.record - 1);
                ParseSessionRecord(row, badTime, k);
                if (gauge)
                    gauge->Gauge1->SetProgress(k);
            });
        } catch (const EReadError&) {
            // The rows read before the failure stay; the report follows.
            failure = std::current_exception();
        }
    }
    if (r >= 1) {
        List1->SetRow(r);
        List1->SetTopRow(std::max(1, r - List1->ClientHeight() / List1->RowHeights[0] + 3));
    }
    if (!quiet_)
        ReportBadTimes();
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

void TTekvar::ParseSessionRecord(const SessionRowText& row, std::string_view badTime, int k)
{
    // A grid cell holds at most kGridCellBytes of an address; a longer one
    // ends in an ellipsis.
    std::string_view address = row.address;
    if (!row.addressHeld() || address.size() > kGridCellBytes) {
        cellScratch_.clear();
        char buffer[4096];
        std::string piece;
        row.forEachAddressPiece(
            [&](std::string_view p) {
                if (cellScratch_.size() < kGridCellBytes)
                    cellScratch_.append(p.substr(0, kGridCellBytes - cellScratch_.size()));
            },
            buffer, sizeof buffer);
        if (row.addressSize > int64_t(cellScratch_.size()))
            cellScratch_ += QByteArrayView(cellScratch_.data(), qsizetype(cellScratch_.size())).isValidUtf8()
                                ? "\xE2\x80\xA6"
                                : "\x85";
        address = cellScratch_;
    }
    durationText_.clear();
    if (row.durationMs >= 0) {
        AppendDurationText(row.durationMs, timeSettings_, durationText_);
    } else if (badTimes_++ == 0) {
        firstBadRow_ = k + 1;
        firstBadText_ = MessageText(badTime);
    }
    const std::string_view texts[SessionTableModel::kColumns] = {row.date, row.start, address, durationText_};
    List1->model()->setCells(size_t(k), texts, 0xF);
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
    RecordOffsets.clear();
    shownPath_.reset();
    shownIndex_ = -1;
    ResetSessionList();
}

void TTekvar::Button1Click()
{
    const int r = List1->Row();
    // A row without a record (the empty row, a row left after a failed
    // reload) shows nothing and reads nothing.
    if (r < 1 || size_t(r) >= RecordOffsets.size() || !Form1)
        return;
    FileStream file(SelectedLogPath());
    const ShownRecordText shown = ReadShownRecordText(file, RecordOffsets, size_t(r - 1));
    QString text;
    size_t from = 0;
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
