// SPDX-License-Identifier: GPL-3.0-or-later
// The row store: every cell and duration value reads back as written, through
// shared cells, run boundaries, rewrites, parts written by several threads,
// shrinking and growing.
#include "query/SessionRows.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using tekvar::SessionRows;

namespace {

struct Row {
    std::string cells[4];
    int64_t durationMs = -1;
    bool operator==(const Row& o) const
    {
        for (int c = 0; c < 4; ++c)
            if (cells[c] != o.cells[c])
                return false;
        return durationMs == o.durationMs;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.cells[0] << "|" << r.cells[1] << "|" << r.cells[2] << "|" << r.cells[3] << "|"
               << r.durationMs << "}";
}

Row Read(const SessionRows& rows, size_t r)
{
    Row out;
    for (int c = 0; c < 4; ++c)
        out.cells[c] = std::string(rows.cell(r, c));
    out.durationMs = rows.durationMs(r);
    return out;
}

std::vector<Row> ReadAll(const SessionRows& rows)
{
    std::vector<Row> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        Row row = Read(rows, r);
        // cells() and rowText() give the same as cell() one by one.
        std::string_view texts[4];
        rows.cells(r, texts);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(texts[c], row.cells[c]) << "row " << r << " column " << c;
        const tekvar::SessionRowText text = rows.rowText(r);
        EXPECT_EQ(text.record, int64_t(r) + 1);
        EXPECT_EQ(text.date, row.cells[0]);
        EXPECT_EQ(text.start, row.cells[1]);
        EXPECT_EQ(text.address, row.cells[2]);
        EXPECT_TRUE(text.addressHeld());
        EXPECT_EQ(text.durationMs, row.durationMs);
        out.push_back(std::move(row));
    }
    return out;
}

void Write(SessionRows& rows, size_t r, const Row& row, unsigned mask = 0xF)
{
    const std::string_view texts[4] = {row.cells[0], row.cells[1], row.cells[2], row.cells[3]};
    rows.setCells(r, texts, mask, row.durationMs);
}

} // namespace

// Rows that repeat the cells of the row before, rows rewritten after the rows
// that refer to them, partial writes, empty rows, long cells, and duration
// values of every size the encoding treats apart.
TEST(SessionRows, KeepsEveryCellAndDurationThroughWritesInAnyOrder)
{
    const std::string longAddress(300, 'x');
    struct Step {
        size_t row;
        Row cells;
        unsigned mask;
    };
    const std::vector<Step> steps = {
        {0, {{"22.12.2026", "10:00:00", "10.0.0.1", "0:20:00"}, 1200000}, 0xF},
        {1, {{"22.12.2026", "10:05:00", "10.0.0.1", "0:20:00"}, 1200000}, 0xF},    // shares three
        {2, {{"22.12.2026", "10:06:00", "10.0.0.2", "0:20:00"}, 1200001}, 0xF},    // not whole seconds
        {3, {{"", "", "", ""}, -1}, 0xF},                                           // empty row
        {4, {{"23.12.2026", "00:00:01", longAddress, "23:59:59"}, 86399000}, 0xF},  // the longest
        {5, {{"23.12.2026", "00:00:02", "a", ""}, 0}, 0xF},                         // zero
        {6, {{"23.12.2026", "00:00:03", "a", ""}, -1}, 0xF},                        // none
        {7, {{"23.12.2026", "00:00:04", "a", "x"}, 86399999}, 0xF},
        {1, {{"21.12.2026", "", "", ""}, 5}, 0x1},      // row 2 referred to it; the value stays
        {0, {{"", "", "192.168.1.1", ""}, 7}, 0x4},     // partial write, the value stays
        {2, {{"", "", "", "9:00:00"}, 32400000}, 0x8},  // the duration column takes its value
        {63, {{"22.12.2026", "11:00:00", "a", "b"}, 1000}, 0xF},
        {64, {{"22.12.2026", "11:00:00", "a", "b"}, 1000}, 0xF},  // a run starts: no sharing
        {65, {{"22.12.2026", "11:00:01", "a", "b"}, 2000}, 0xF},
        {64, {{"", "", "", ""}, 3000}, 0xF},  // row 65 referred to it; all empty holds nothing
    };
    SessionRows rows;
    rows.setRows(70);
    std::vector<Row> expected(70);
    for (const Step& s : steps) {
        Write(rows, s.row, s.cells, s.mask);
        Row& e = expected[s.row];
        for (int c = 0; c < 4; ++c)
            if (s.mask & (1u << c))
                e.cells[c] = s.cells.cells[c];
        if (s.mask & (1u << SessionRows::kDurationColumn))
            e.durationMs = s.cells.durationMs;
        bool empty = true;
        for (const std::string& c : e.cells)
            empty = empty && c.empty();
        if (empty)
            e.durationMs = -1;
        ASSERT_EQ(ReadAll(rows), expected) << "after writing row " << s.row;
    }
}

TEST(SessionRows, ShrinkingDropsTextsAndGrowingAddsEmptyRows)
{
    SessionRows rows;
    rows.setRows(3);
    Write(rows, 0, {{"a", "b", "c", "d"}, 4000});
    Write(rows, 2, {{"e", "f", "g", "h"}, 5000});
    rows.setRows(1);
    rows.setRows(3);
    EXPECT_EQ(ReadAll(rows), (std::vector<Row>{{{"a", "b", "c", "d"}, 4000}, Row(), Row()}));
    rows.clearRows(2);
    EXPECT_EQ(ReadAll(rows), (std::vector<Row>{Row(), Row()}));
    EXPECT_THROW(Write(rows, 2, {{"x", "", "", ""}, -1}), std::out_of_range);
    EXPECT_EQ(rows.cell(5, 0), "");
    EXPECT_EQ(rows.cell(0, 4), "");
    EXPECT_EQ(rows.durationMs(5), -1);
}

// Parts written at once by threads of their own, each part's rows sharing
// cells within its runs, then joined: the same rows as written in one go; a
// part cleared from a row on loses those rows only.
TEST(SessionRows, PartsWrittenByThreadsAtOnceReadBackWhole)
{
    constexpr size_t kParts = 4, kPartRows = 3 * SessionRows::kRunLength + 5;
    constexpr size_t kPartStride = 4 * SessionRows::kRunLength;
    const size_t total = kParts * kPartStride;
    auto rowOf = [](size_t r) {
        // Dates and addresses repeat in runs that straddle run boundaries.
        Row row{{"2" + std::to_string(r / 50) + ".12.2026", std::to_string(r), "10.0.0." + std::to_string(r / 7),
                 r % 5 == 0 ? "" : "0:0" + std::to_string(r % 10) + ":00"},
                r % 5 == 0 ? -1 : int64_t(r % 10) * 60000 + (r % 3 == 0 ? 1 : 0)};
        return row;
    };
    SessionRows rows;
    rows.setRows(total);
    std::vector<std::unique_ptr<SessionRows::PartWriter>> writers;
    for (size_t p = 0; p < kParts; ++p)
        writers.emplace_back(new SessionRows::PartWriter(rows, p * kPartStride, (p + 1) * kPartStride));
    std::vector<std::thread> threads;
    for (size_t p = 0; p < kParts; ++p) {
        threads.emplace_back([&, p] {
            for (size_t r = p * kPartStride; r < p * kPartStride + kPartRows; ++r) {
                const Row row = rowOf(r);
                const std::string_view texts[4] = {row.cells[0], row.cells[1], row.cells[2], row.cells[3]};
                writers[p]->setCells(r, texts, row.durationMs);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_THROW(writers[0]->setCells(kPartStride, {"a", "b", "c", "d"}), std::out_of_range);
    EXPECT_THROW(SessionRows::PartWriter(rows, 1, 10), std::invalid_argument);
    writers[2]->clearFrom(2 * kPartStride + 100);
    size_t arenas = 0;
    for (auto& w : writers) {
        arenas += w->memoryUsed();
        rows.join(*w);
        EXPECT_EQ(w->memoryUsed(), 0u);
    }
    EXPECT_GE(rows.memoryUsed(), arenas + total * sizeof(const char*));
    std::vector<Row> expected(total);
    for (size_t p = 0; p < kParts; ++p)
        for (size_t r = p * kPartStride; r < p * kPartStride + kPartRows; ++r)
            if (p != 2 || r < 2 * kPartStride + 100)
                expected[r] = rowOf(r);
    EXPECT_EQ(ReadAll(rows), expected);
    // A row rewritten after the join shares again with the row before.
    Write(rows, 1, rowOf(0));
    expected[1] = rowOf(0);
    EXPECT_EQ(ReadAll(rows), expected);
}

// A row sharing a cell costs one byte for it, and a duration of whole
// seconds under about two hours two bytes: the store stays small.
TEST(SessionRows, SharedCellsAndShortDurationsTakeLittleRoom)
{
    SessionRows rows;
    constexpr size_t kRows = size_t(1) << 20;
    rows.setRows(kRows);
    {
        SessionRows::PartWriter writer(rows, 0, kRows);
        for (size_t r = 0; r < kRows; ++r) {
            const std::string start = "10:" + std::to_string(10 + r % 50) + ":00";
            const std::string_view texts[4] = {"22 Dec 2026", start, "10.20.1.7", "0:05:00"};
            writer.setCells(r, texts, 300000);
        }
        rows.join(writer);
    }
    // Per row: the pointer, the duration (2), three shared cells (3) and the
    // start (1 + 8); the first row of each run holds the three texts (27
    // bytes more); and less than a byte a row of the last chunk's room.
    const double least = 8 + 2 + 3 + 9 + 27.0 / SessionRows::kRunLength;
    const double perRow = double(rows.memoryUsed()) / kRows;
    EXPECT_GE(perRow, least);
    EXPECT_LT(perRow, least + 1);
    EXPECT_EQ(rows.durationMs(kRows - 1), 300000);
    EXPECT_EQ(rows.cell(kRows - 1, 2), "10.20.1.7");
}
