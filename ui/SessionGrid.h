// SPDX-License-Identifier: GPL-3.0-or-later
// The session grid: a table of text cells over a compact store of its rows,
// shown by a QTableView, and a thin layer that offers what the main window
// asks of a string grid (cells by column and row, the row count, the selected
// row, the top row, the row height and the client height).
//
// Grid rows are counted as the main window counts them: row 0 is the title
// row, shown as the horizontal header; grid row k + 1 is model row k.
// Cell texts are kept as the log's bytes and decoded only when shown.
#pragma once

#include "query/SessionRows.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

// The data rows of the grid, over the compact row store it owns (see
// query/SessionRows.h): cells by row and column, each decoded only when
// shown, and the title row.
class SessionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = SessionRows::kColumns;

    explicit SessionTableModel(QObject* parent = nullptr);
    ~SessionTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows themselves, for the queries that read them.
    const SessionRows& store() const { return store_; }

    // The number of data rows. Growing adds empty rows; shrinking drops the
    // rows past the new end with their texts.
    size_t rows() const { return store_.size(); }
    void setRows(size_t count);
    // Drops every data row and every text, leaving `count` empty rows.
    void clearRows(size_t count);

    std::string_view cell(size_t row, int column) const { return store_.cell(row, column); }
    void setCell(size_t row, int column, std::string_view text);
    // Writes the cells of `row` whose bit is set in `mask` (bit c for column
    // c); the others keep their texts. A written duration text takes
    // `durationMs` (-1: none) as the row's duration value.
    void setCells(size_t row, const std::string_view (&texts)[kColumns], unsigned mask, int64_t durationMs = -1);

    std::string_view title(int column) const { return titles_[column]; }
    void setTitle(int column, std::string_view text);

    // While a bulk update runs, cell writes announce nothing; when the last
    // one ends, one change of every row is announced.
    void beginBulkUpdate() { ++bulk_; }
    void endBulkUpdate();

    // Bytes held by the rows (pointers and arena chunks), for the benchmark.
    size_t memoryUsed() const { return store_.memoryUsed(); }

    static constexpr size_t kRunLength = SessionRows::kRunLength;

    // Writes the rows of one part of the grid into an arena of its own (see
    // SessionRows::PartWriter); nothing is announced. The part joins the
    // grid with join(), on the grid's thread, once every writer of the load
    // is done.
    class PartWriter : public SessionRows::PartWriter {
    public:
        PartWriter(SessionTableModel& model, size_t first, size_t end)
            : SessionRows::PartWriter(model.store_, first, end)
        {
        }
    };
    void join(PartWriter& part) { store_.join(part); }

private:
    void rowChanged(size_t row);

    SessionRows store_;
    std::string titles_[kColumns];
    int bulk_ = 0;
};

class TStringGrid;

// Cells[c][r] as a string grid offers it: read as bytes, or assigned.
class TGridCell {
public:
    TGridCell(TStringGrid& grid, int column, int row) : grid_(grid), column_(column), row_(row) {}
    TGridCell& operator=(std::string_view text);
    operator std::string() const { return std::string(view()); }
    std::string_view view() const;
    bool operator==(std::string_view text) const { return view() == text; }

private:
    TStringGrid& grid_;
    int column_;
    int row_;
};

class TGridColumn {
public:
    TGridColumn(TStringGrid& grid, int column) : grid_(grid), column_(column) {}
    TGridCell operator[](int row) const { return TGridCell(grid_, column_, row); }

private:
    TStringGrid& grid_;
    int column_;
};

class TGridCells {
public:
    explicit TGridCells(TStringGrid& grid) : grid_(grid) {}
    TGridColumn operator[](int column) const { return TGridColumn(grid_, column); }

private:
    TStringGrid& grid_;
};

class TGridRowHeights {
public:
    explicit TGridRowHeights(const TStringGrid& grid) : grid_(grid) {}
    int operator[](int row) const;

private:
    const TStringGrid& grid_;
};

// The string grid: one fixed title row, no fixed column, whole-row selection
// of one row, columns sizable from the title row.
class TStringGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kDefaultRowHeight = 15;  // without its grid line
    static constexpr int kGridLineWidth = 1;
    // A cell's text starts this far right of its left edge and ends at least
    // this far left of its grid line.
    static constexpr int kTextLeft = 2;
    static constexpr int kTextRight = 1;

    explicit TStringGrid(QWidget* parent = nullptr);

    SessionTableModel* model() const { return model_; }

    TGridCells Cells{*this};
    TGridRowHeights RowHeights{*this};

    // The row count, the title row included (at least 1).
    int RowCount() const;
    void SetRowCount(int count);
    // The selected row; 0 when no data row is selected.
    int Row() const;
    // Selects `row` and scrolls it into view.
    void SetRow(int row);
    // The top visible data row.
    int TopRow() const;
    void SetTopRow(int row);
    // The height of the area the rows are drawn in, the title row included
    // and the scroll bars left out.
    int ClientHeight() const;
    void SetColWidth(int column, int width);
    int ColWidth(int column) const;
    // The width a text of `column` is drawn in; a wider one is cut.
    int TextRoom(int column) const { return ColWidth(column) - kTextLeft - kTextRight; }
    // The text colour of every cell, the title row's included.
    void SetFontColor(const QColor& color);
    // The ground of the title row.
    void SetFixedColor(const QColor& color);

    // Empties every data row and leaves `rowCount` rows, quickly.
    void ResetRows(int rowCount);

    // Cell writes inside the scope announce one change when it ends.
    class BulkUpdate {
    public:
        explicit BulkUpdate(TStringGrid& grid) : model_(*grid.model_) { model_.beginBulkUpdate(); }
        ~BulkUpdate() { model_.endBulkUpdate(); }
        BulkUpdate(const BulkUpdate&) = delete;
        BulkUpdate& operator=(const BulkUpdate&) = delete;

    private:
        SessionTableModel& model_;
    };

signals:
    // A double click anywhere on the rows or the title row.
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void updateGeometries() override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TGridCell;
    void styleTitleRow();
    void layOutHidden();
    SessionTableModel* model_;
    QColor fontColor_;
    QColor fixedColor_;
};

} // namespace tekvar
