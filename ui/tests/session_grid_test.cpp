// SPDX-License-Identifier: GPL-3.0-or-later
// The session grid's row store and its string-grid layer.
#include "ui/SessionGrid.h"
#include "tests/support/HomeSandbox.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tekvar::SessionTableModel;
using tekvar::TStringGrid;

namespace {

using Row = std::vector<std::string>;

std::vector<Row> ReadAll(const SessionTableModel& m)
{
    std::vector<Row> out;
    for (size_t r = 0; r < m.rows(); ++r) {
        Row row;
        for (int c = 0; c < SessionTableModel::kColumns; ++c)
            row.emplace_back(m.cell(r, c));
        out.push_back(row);
    }
    return out;
}

void WriteRow(SessionTableModel& m, size_t r, const Row& row)
{
    const std::string_view texts[4] = {row[0], row[1], row[2], row[3]};
    m.setCells(r, texts, 0xF);
}

} // namespace

// The model is a thin layer over its row store (whose own tests check the
// encoding): what it writes reaches the store, duration value included, and
// every change is announced to the view as the kind of change it is.
TEST(SessionTableModel, WritesReachItsStoreAndAreAnnounced)
{
    SessionTableModel m;
    std::vector<std::string> told;
    QObject::connect(&m, &SessionTableModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        told.push_back("changed " + std::to_string(a.row()) + "-" + std::to_string(b.row()));
    });
    QObject::connect(&m, &SessionTableModel::rowsInserted, [&](const QModelIndex&, int a, int b) {
        told.push_back("inserted " + std::to_string(a) + "-" + std::to_string(b));
    });
    QObject::connect(&m, &SessionTableModel::rowsRemoved, [&](const QModelIndex&, int a, int b) {
        told.push_back("removed " + std::to_string(a) + "-" + std::to_string(b));
    });
    QObject::connect(&m, &SessionTableModel::modelReset, [&] { told.push_back("reset"); });

    m.setRows(3);
    EXPECT_EQ(m.rowCount(), 3);
    const std::string_view texts[4] = {"22 Dec 2026", "10:00:00", "10.0.0.1", "0:20:00"};
    m.setCells(1, texts, 0xF, 1200000);
    EXPECT_EQ(m.store().cell(1, 2), "10.0.0.1");
    EXPECT_EQ(m.store().durationMs(1), 1200000);
    EXPECT_EQ(m.cell(1, 0), "22 Dec 2026");
    m.setCell(1, 2, "10.0.0.2");  // another column: the value stays
    EXPECT_EQ(m.store().durationMs(1), 1200000);
    m.setCell(1, 3, "0:21:00");  // the duration text alone: no value known
    EXPECT_EQ(m.store().durationMs(1), -1);
    EXPECT_EQ(ReadAll(m), (std::vector<Row>{Row(4), {"22 Dec 2026", "10:00:00", "10.0.0.2", "0:21:00"}, Row(4)}));
    m.beginBulkUpdate();
    WriteRow(m, 0, {"a", "b", "c", "d"});
    WriteRow(m, 2, {"e", "f", "g", "h"});
    m.endBulkUpdate();
    m.setRows(1);
    m.setRows(2);
    m.clearRows(2);
    EXPECT_EQ(ReadAll(m), (std::vector<Row>{Row(4), Row(4)}));
    EXPECT_EQ(told, (std::vector<std::string>{"inserted 0-2", "changed 1-1", "changed 1-1", "changed 1-1",
                                              "changed 0-2", "removed 1-2", "inserted 1-1", "reset"}));
    EXPECT_THROW(WriteRow(m, 2, {"x", "", "", ""}), std::out_of_range);
}

TEST(SessionTableModel, ShowsLogBytesAsTheCharactersTheyMean)
{
    SessionTableModel m;
    m.setRows(2);
    WriteRow(m, 0, {"\xD0\x94", "\xC4", "plain", ""});  // UTF-8 "Д"; Windows-1251 "Д"
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QString::fromUtf8("Д"));
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QString::fromUtf8("Д"));
    EXPECT_EQ(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("plain"));
    m.setTitle(3, "\xC4\xE0\xF2\xE0");
    EXPECT_EQ(m.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Дата"));
}

// The layer counts rows as a string grid does: row 0 is the title row.
TEST(TStringGrid, CellsByColumnAndRowWithTheTitleRowFirst)
{
    TStringGrid grid;
    EXPECT_EQ(grid.RowCount(), 2);
    grid.SetRowCount(4);
    grid.Cells[2][0] = "Address";
    grid.Cells[1][3] = "10:00:00";
    EXPECT_EQ(grid.model()->title(2), "Address");
    EXPECT_EQ(grid.model()->cell(2, 1), "10:00:00");
    EXPECT_EQ(std::string(grid.Cells[1][3]), "10:00:00");
    EXPECT_TRUE(grid.Cells[2][0] == "Address");
    EXPECT_TRUE(grid.Cells[0][1] == "");
    EXPECT_THROW(grid.Cells[0][4] = "x", std::out_of_range);
    EXPECT_THROW(grid.Cells[4][1] = "x", std::out_of_range);
    EXPECT_THROW(grid.SetRowCount(0), std::out_of_range);
    grid.SetRowCount(1);
    EXPECT_EQ(grid.Row(), 0);
}

// Designed size 411 x 265, rows 15 pixels and a grid line: the top row that
// leaves the last row the lowest fully visible one.
TEST(TStringGrid, TopRowAndClientHeightAsDesigned)
{
    QWidget form;
    auto* grid = new TStringGrid(&form);
    grid->setGeometry(1, 0, 411, 265);
    const int widths[] = {78, 57, 167, 87};
    for (int c = 0; c < 4; ++c)
        grid->SetColWidth(c, widths[c]);
    EXPECT_EQ(grid->ClientHeight(), 265);
    EXPECT_EQ(grid->RowHeights[0], 15);
    const struct {
        int records;
        int top;
    } cases[] = {{1, 1}, {15, 1}, {16, 2}, {100, 86}};
    for (const auto& c : cases) {
        grid->ResetRows(c.records + 1);
        grid->SetRow(c.records);
        grid->SetTopRow(std::max(1, c.records - grid->ClientHeight() / grid->RowHeights[0] + 3));
        EXPECT_EQ(grid->Row(), c.records);
        EXPECT_EQ(grid->TopRow(), c.top) << c.records << " records";
        const QRect last = grid->visualRect(grid->model()->index(c.records - 1, 0));
        EXPECT_LE(last.bottom(), grid->viewport()->height() - 1) << c.records << " records";
    }
    // Columns wide enough for a horizontal scroll bar: it takes its height
    // from the client area, and the top row moves down by one.
    grid->SetColWidth(2, 400);
    grid->ResetRows(101);
    grid->SetRow(100);
    EXPECT_LT(grid->ClientHeight(), 265);
    EXPECT_EQ(grid->ClientHeight() / grid->RowHeights[0], 16);
    grid->SetTopRow(std::max(1, 100 - grid->ClientHeight() / grid->RowHeights[0] + 3));
    EXPECT_EQ(grid->TopRow(), 87);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tekvar::testing::HomeSandbox home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
