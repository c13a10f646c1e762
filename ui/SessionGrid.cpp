// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SessionGrid.h"

#include "qtplatform/DecodeText.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tekvar {

SessionTableModel::SessionTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

SessionTableModel::~SessionTableModel() = default;

int SessionTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(store_.size());
}

int SessionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant SessionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= store_.size())
        return {};
    if (role == Qt::DisplayRole)
        return DecodeText(cell(size_t(index.row()), index.column()));
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant SessionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumns) {
        if (role == Qt::DisplayRole)
            return DecodeText(titles_[section]);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

void SessionTableModel::setRows(size_t count)
{
    const size_t old = store_.size();
    if (count > old) {
        beginInsertRows(QModelIndex(), int(old), int(count - 1));
        store_.setRows(count);
        endInsertRows();
    } else if (count < old) {
        beginRemoveRows(QModelIndex(), int(count), int(old - 1));
        store_.setRows(count);
        endRemoveRows();
    }
}

void SessionTableModel::clearRows(size_t count)
{
    beginResetModel();
    store_.clearRows(count);
    endResetModel();
}

void SessionTableModel::setCell(size_t row, int column, std::string_view text)
{
    std::string_view texts[kColumns];
    texts[column] = text;
    setCells(row, texts, 1u << column);
}

void SessionTableModel::setCells(size_t row, const std::string_view (&texts)[kColumns], unsigned mask,
                                 int64_t durationMs)
{
    store_.setCells(row, texts, mask, durationMs);
    rowChanged(row);
}

void SessionTableModel::setTitle(int column, std::string_view text)
{
    titles_[column] = std::string(text);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void SessionTableModel::rowChanged(size_t row)
{
    if (bulk_ == 0)
        emit dataChanged(index(int(row), 0), index(int(row), kColumns - 1));
}

void SessionTableModel::endBulkUpdate()
{
    if (--bulk_ == 0 && store_.size() > 0)
        emit dataChanged(index(0, 0), index(int(store_.size() - 1), kColumns - 1));
}

// --- the thin layer -------------------------------------------------------

TGridCell& TGridCell::operator=(std::string_view text)
{
    SessionTableModel& m = *grid_.model_;
    if (column_ < 0 || column_ >= SessionTableModel::kColumns || row_ < 0 || size_t(row_) > m.rows())
        throw std::out_of_range("Grid index out of range");
    if (row_ == 0)
        m.setTitle(column_, text);
    else
        m.setCell(size_t(row_ - 1), column_, text);
    return *this;
}

std::string_view TGridCell::view() const
{
    const SessionTableModel& m = *grid_.model_;
    if (column_ < 0 || column_ >= SessionTableModel::kColumns || row_ < 0)
        return {};
    return row_ == 0 ? m.title(column_) : m.cell(size_t(row_ - 1), column_);
}

int TGridRowHeights::operator[](int row) const
{
    const int pitch = row == 0 ? grid_.horizontalHeader()->height()
                               : grid_.verticalHeader()->defaultSectionSize();
    return pitch - TStringGrid::kGridLineWidth;
}

namespace {

// Draws a cell as the grid draws it: its ground, its text clipped to the cell,
// and a vertical line at its right; the focused cell like the rest of its row.
class GridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
        painter->setPen(pal.color(QPalette::Mid));
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        const QRect textRect = r.adjusted(TStringGrid::kTextLeft, 0,
                                          -TStringGrid::kGridLineWidth - TStringGrid::kTextRight, 0);
        painter->setClipRect(textRect);
        painter->setFont(option.font);
        painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

TStringGrid::TStringGrid(QWidget* parent)
    : QTableView(parent)
    , model_(new SessionTableModel(this))
{
    setModel(model_);
    setItemDelegate(new GridCellDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::black);
    setPalette(pal);

    QHeaderView* rowsHeader = verticalHeader();
    rowsHeader->hide();
    rowsHeader->setMinimumSectionSize(1);
    rowsHeader->setDefaultSectionSize(kDefaultRowHeight + kGridLineWidth);
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* title = horizontalHeader();
    title->setSectionsClickable(false);
    title->setSectionsMovable(false);
    title->setHighlightSections(false);
    title->setStretchLastSection(false);
    title->setSectionResizeMode(QHeaderView::Interactive);
    title->setMinimumSectionSize(1);
    title->setFixedHeight(kDefaultRowHeight + kGridLineWidth);
    title->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A double click on a divider reads as a double click on the grid; the
    // columns change their width only by dragging.
    disconnect(title, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(title, &QHeaderView::sectionHandleDoubleClicked, this, [this] { emit DblClick(); });
    connect(title, &QHeaderView::sectionDoubleClicked, this, [this] { emit DblClick(); });
    model_->setRows(1);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

// A hidden widget gets its size only when it is shown; the grid's steps need
// the place of the rows (and of the scroll bars) before that.
void TStringGrid::layOutHidden()
{
    if (isVisible())
        return;
    ensurePolished();
    for (int pass = 0; pass < 2; ++pass) {
        QResizeEvent event(size(), size());
        QCoreApplication::sendEvent(this, &event);
        updateGeometries();
    }
}

int TStringGrid::RowCount() const
{
    return int(model_->rows()) + 1;
}

void TStringGrid::SetRowCount(int count)
{
    if (count < 1)
        throw std::out_of_range("Grid index out of range");
    model_->setRows(size_t(count - 1));
}

void TStringGrid::ResetRows(int rowCount)
{
    if (rowCount < 1)
        throw std::out_of_range("Grid index out of range");
    model_->clearRows(size_t(rowCount - 1));
}

int TStringGrid::Row() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void TStringGrid::SetRow(int row)
{
    if (row < 1 || size_t(row - 1) >= model_->rows())
        throw std::out_of_range("Grid index out of range");
    layOutHidden();
    const QModelIndex index = model_->index(row - 1, 0);
    setCurrentIndex(index);
    scrollTo(index);
}

int TStringGrid::TopRow() const
{
    return verticalScrollBar()->value() + 1;
}

void TStringGrid::SetTopRow(int row)
{
    layOutHidden();
    updateGeometries();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(row - 1);
    // Selecting the last row may have left the rows flush with the bottom
    // while the value stayed; the top row is the one asked for.
    if (bar->value() < bar->maximum())
        verticalHeader()->setOffsetToSectionPosition(bar->value());
}

void TStringGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && !horizontalHeader()->styleSheet().isEmpty())
        styleTitleRow();
}

void TStringGrid::showEvent(QShowEvent* event)
{
    // Being shown, the view scrolls its current row into view again, flush
    // with the bottom when it is the last; the top row stays where it was.
    const int top = verticalScrollBar()->value();
    QTableView::showEvent(event);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(top);
    if (bar->value() < bar->maximum())
        verticalHeader()->setOffsetToSectionPosition(bar->value());
}

void TStringGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // At the end of its range the view shows the last row flush with the
    // bottom and cuts the top one. A grid shows its top row whole, so the
    // range goes one further where the rows do not fill the height exactly;
    // the last row is then the lowest fully visible one one step before.
    QScrollBar* bar = verticalScrollBar();
    const int pitch = verticalHeader()->defaultSectionSize();
    if (bar->maximum() > 0 && pitch > 0 && viewport()->height() % pitch != 0) {
        bar->setMaximum(bar->maximum() + 1);
        verticalHeader()->setOffsetToSectionPosition(bar->value());
    }
}

int TStringGrid::ClientHeight() const
{
    const_cast<TStringGrid*>(this)->layOutHidden();
    const QHeaderView* title = horizontalHeader();
    return viewport()->height() + (title->isHidden() ? 0 : title->height());
}

void TStringGrid::SetColWidth(int column, int width)
{
    horizontalHeader()->resizeSection(column, width + kGridLineWidth);
}

int TStringGrid::ColWidth(int column) const
{
    return horizontalHeader()->sectionSize(column) - kGridLineWidth;
}

void TStringGrid::SetFontColor(const QColor& color)
{
    fontColor_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
    styleTitleRow();
}

void TStringGrid::SetFixedColor(const QColor& color)
{
    fixedColor_ = color;
    styleTitleRow();
}

// The title row: its ground, the grid's text colour, lines between its cells
// both ways.
void TStringGrid::styleTitleRow()
{
    QString sheet = QStringLiteral("QHeaderView::section { border: none;"
                                   " border-right: 1px solid black; border-bottom: 1px solid black;"
                                   " padding-left: 2px;");
    if (fixedColor_.isValid())
        sheet += QStringLiteral(" background-color: %1;").arg(fixedColor_.name());
    if (fontColor_.isValid())
        sheet += QStringLiteral(" color: %1;").arg(fontColor_.name());
    // A style sheet draws its sections in a font of its own: the grid's weight
    // and size are given again.
    sheet += QStringLiteral(" font-weight: %1;").arg(font().bold() ? QStringLiteral("bold") : QStringLiteral("normal"));
    if (font().pixelSize() > 0)
        sheet += QStringLiteral(" font-size: %1px;").arg(font().pixelSize());
    sheet += QStringLiteral(" font-family: \"%1\";").arg(font().family());
    // Past the last column the title row shows the grid's black ground.
    sheet += QStringLiteral(" } QHeaderView { background-color: black; }");
    horizontalHeader()->setStyleSheet(sheet);
}

} // namespace tekvar
