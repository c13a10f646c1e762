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
    EXPECT_GE(rows.memoryUsed(), arenas + total * sizeof(uint16_t));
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

// A shared cell costs nothing, a start of the usual length and a duration
// text of the usual length no length byte, and a duration value its text
// tells no byte: the store stays small.
TEST(SessionRows, SharedCellsAndUsualTextsTakeLittleRoom)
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
    // Per row: its place (2) and its share of its run's address, the header
    // (1), three shared cells (0) and the start (8); the first row of each
    // run holds the three texts (12 + 10 + 7 bytes more); and less than a
    // byte a row of the last chunk's room.
    const double least = 2 + 8.0 / SessionRows::kRunLength + 1 + 8 + 29.0 / SessionRows::kRunLength;
    const double perRow = double(rows.memoryUsed()) / kRows;
    EXPECT_GE(perRow, least);
    EXPECT_LT(perRow, least + 1);
    EXPECT_EQ(rows.durationMs(kRows - 1), 300000);
    EXPECT_EQ(rows.cell(kRows - 1, 2), "10.20.1.7");
}

// Duration texts that read as their value, as another value or as none, of
// every length around the usual one, with starts and addresses around the
// lengths the short form of a row takes: each row gives back its texts and
// its value after a row of another date, after a row of the same date
// (where most rows take the short form) and after a row it shares every
// cell with.
TEST(SessionRows, RowsOfEveryFormReadBack)
{
    struct Case {
        const char* start;
        const char* duration;
        int64_t ms;
        size_t addressBytes;
    };
    const std::vector<Case> cases = {
        {"10:00:00", "0:05:00", 300000, 12},     // the text tells the value
        {"10:00:00", "0:05:00", 300001, 12},     // not whole seconds
        {"10:00:00", "0:05:00", 301000, 12},     // the text tells another value
        {"10:00:00", "0:05:00", -1, 12},         // no value
        {"10:00:00", "0:05:00", 300000, 0},      // no address
        {"10:00:00", "0:05:00", 300000, 31},     // the longest address of the short form
        {"10:00:00", "0:05:00", 300000, 32},
        {"10:00:00", "0:05:00", 300000, 64},
        {"10:00:00", "0:05:00", 300000, 200},
        {"10:00:00", "00:05:00", 300000, 12},    // a leading zero
        {"10:00:00", "00:05:00", 300000, 31},
        {"10:00:00", "00:05:00", 300000, 32},
        {"10:00:00", "000:05:00", 300000, 12},   // longer than usual
        {"10:00:00", "23:59:59", 86399000, 12},
        {"10:00:00", "123:00:00", 442800000, 12},
        {"10:00:00", "12.30.05", 45005000, 12},  // another separator
        {"10:00:00", "3 h 07 m 09", 11229000, 12},
        {"10:00:00", "0:05:00x", 300000, 12},    // not a duration text
        {"10:00:00", "0:5:00", 300000, 12},
        {"10:00:00", ":05:00", 300000, 12},
        {"10:00:00", "0:05:0", 300000, 12},
        {"10:00:00", "0:05", 300000, 12},
        {"10:00:00", "", 0, 12},
        {"10:00:00", "0:00:00", 0, 12},
        {"1:00:00", "0:05:00", 300000, 12},      // starts shorter and longer than usual
        {"10:00:00 PM", "0:05:00", 300000, 12},
        {"", "1234567", 1234567, 12},            // the usual length, not a time
        {"12345678", "", -1, 12},
        {"10:00:00", "9999999999:00:00", 0, 12},  // hours too long to read
    };
    SessionRows rows;
    rows.setRows(5 * cases.size());
    std::vector<Row> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string address(c.addressBytes, char('a' + i));
        const Row row{{"22 Dec 2026", c.start, address, c.duration}, c.ms};
        // A row of another date and start, then the case after it, after a
        // row of the same date and another start, and after itself.
        const Row other{{"21 Dec 2026", "09:59:59", "10.0.0.1", "0:00:01"}, 1000};
        Row sameDate = other;
        sameDate.cells[0] = row.cells[0];
        const Row written[] = {other, row, sameDate, row, row};
        for (const Row& w : written) {
            Write(rows, expected.size(), w);
            expected.push_back(w);
        }
    }
    EXPECT_EQ(ReadAll(rows), expected);
}

// Rows longer than a run's block may hold (long addresses) lie apart: every
// cell reads back whether such rows stand alone or fill a run, written in
// order, by part writers or again and again in any order; the views read
// before stay valid while the rows move.
TEST(SessionRows, LongRowsAndMovedRunsReadBack)
{
    constexpr size_t kRows = 4 * SessionRows::kRunLength;
    auto address = [](size_t r, size_t round) {
        // Short, just under and over the length that lies apart, and long.
        static const size_t lengths[] = {5, SessionRows::kLinkedRowBytes - 40, SessionRows::kLinkedRowBytes + 1,
                                         70000};
        return std::string(lengths[(r + round) % 4], char('a' + (r * 7 + round) % 26));
    };
    auto rowOf = [&](size_t r, size_t round) {
        return Row{{"22 Dec 2026", "10:00:" + std::to_string(10 + r % 50), address(r, round), "0:05:00"},
                   int64_t(300000 + (r % 2) * round)};
    };
    SessionRows rows;
    rows.setRows(kRows);
    std::vector<Row> expected(kRows);
    {
        SessionRows::PartWriter writer(rows, 0, 2 * SessionRows::kRunLength);
        for (size_t r = 0; r < 2 * SessionRows::kRunLength; ++r) {
            expected[r] = rowOf(r, 0);
            const std::string_view texts[4] = {expected[r].cells[0], expected[r].cells[1], expected[r].cells[2],
                                               expected[r].cells[3]};
            writer.setCells(r, texts, expected[r].durationMs);
        }
        rows.join(writer);
    }
    for (size_t r = 2 * SessionRows::kRunLength; r < kRows; ++r) {
        expected[r] = rowOf(r, 0);
        Write(rows, r, expected[r]);
    }
    ASSERT_EQ(ReadAll(rows), expected);
    std::vector<std::string_view> views;
    for (size_t r = 0; r < kRows; ++r)
        views.push_back(rows.cell(r, 2));
    // Rounds of rewrites jumping about the rows, whole and in part.
    for (size_t round = 1; round <= 6; ++round) {
        for (size_t i = 0; i < kRows; ++i) {
            const size_t r = (i * 37 + round * 11) % kRows;
            const Row row = rowOf(r, round);
            const unsigned mask = round % 3 == 0 ? 0x4u : 0xFu;
            Write(rows, r, row, mask);
            expected[r].cells[2] = row.cells[2];
            if (mask & 0x8u) {
                expected[r] = row;
            }
        }
        ASSERT_EQ(ReadAll(rows), expected) << "round " << round;
    }
    for (size_t r = 0; r < kRows; ++r)
        EXPECT_EQ(views[r], address(r, 0)) << "row " << r;
}

// Random writes of random rows (shared texts, empty ones, long ones, partial
// masks), growing and shrinking, against plain rows kept beside.
TEST(SessionRows, RandomWritesReadBackAsPlainRows)
{
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&](uint64_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    auto text = [&](int column) -> std::string {
        static const char* const few[4][3] = {{"22 Dec 2026", "23 Dec 2026", ""},
                                              {"10:00:00", "10:00:01", "1:00:00"},
                                              {"10.0.0.1", "10.0.0.2", ""},
                                              {"0:05:00", "0:05:01", "10:00:00"}};
        if (next(20) == 0)
            return std::string(size_t(next(3000)), char('a' + next(26)));
        return few[column][next(3)];
    };
    SessionRows rows;
    std::vector<Row> expected(300);
    rows.setRows(expected.size());
    for (int step = 0; step < 20000; ++step) {
        if (next(500) == 0) {
            const size_t count = size_t(next(400));
            rows.setRows(count);
            expected.resize(std::min(expected.size(), count));
            expected.resize(count);
            continue;
        }
        if (expected.empty())
            continue;
        const size_t r = size_t(next(expected.size()));
        Row row;
        for (int c = 0; c < 4; ++c)
            row.cells[c] = text(c);
        row.durationMs = next(4) == 0 ? -1 : int64_t(next(3)) * 1000 + 300000;
        const unsigned mask = next(3) == 0 ? unsigned(next(16)) : 0xFu;
        Write(rows, r, row, mask);
        Row& e = expected[r];
        for (int c = 0; c < 4; ++c)
            if (mask & (1u << c))
                e.cells[c] = row.cells[c];
        if (mask & (1u << SessionRows::kDurationColumn))
            e.durationMs = row.durationMs;
        bool empty = true;
        for (const std::string& c : e.cells)
            empty = empty && c.empty();
        if (empty)
            e.durationMs = -1;
        if (step % 1000 == 999) {
            ASSERT_EQ(ReadAll(rows), expected) << "after step " << step;
        }
    }
    EXPECT_EQ(ReadAll(rows), expected);
}
