// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a loaded log, held compactly: for each row its four cell texts
// (date, start, address, duration as shown) and its duration as a number.
// The main window's grid shows them; the queries read them as stored rows.
//
// The rows come in runs of kRunLength. The encoded rows of a run lie
// together in one block of a chunked arena: the run keeps the block's
// address, each row two bytes, where its bytes start in the block (or that it
// holds nothing). A row is a header byte (which cells are the same as in the
// row before, how its duration value is kept, whether the start and duration
// texts have their usual lengths), its duration value when the duration text
// does not tell it, then per cell that is not shared its length (a
// variable-length number, left out for a usual length) and its bytes. Most
// rows repeat the date of the row before and have a duration text that reads
// as their value; their header byte holds the address's length too. A row
// longer than kLinkedRowBytes lies apart and the block holds a link to it,
// so that a block stays within reach of two bytes. The first row of each run
// holds its texts itself, so that reading a cell looks back at most
// kRunLength - 1 rows. A row written again goes to the end of the arena; when
// that is out of its block's reach, the run's rows move to a new block.
//
// The rows may be read by any number of threads at once while nobody writes.
#pragma once

#include "log/SessionRowText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tekvar {

class SessionRows {
public:
    static constexpr int kColumns = 4;
    // The column of the duration text; its value goes with it.
    static constexpr int kDurationColumn = 3;
    static constexpr size_t kRunLength = 64;
    // An encoded row longer than this lies apart from its run's block.
    static constexpr size_t kLinkedRowBytes = 1000;

    SessionRows();
    ~SessionRows();
    SessionRows(const SessionRows&) = delete;
    SessionRows& operator=(const SessionRows&) = delete;

    // The number of rows. Growing adds empty rows; shrinking drops the rows
    // past the new end with their texts.
    size_t size() const { return places_.size(); }
    void setRows(size_t count);
    // Drops every row and every text, leaving `count` empty rows.
    void clearRows(size_t count);

    // The text of one cell; empty for a row or column out of range. The view
    // stays valid until the rows are cleared or shrunk past it.
    std::string_view cell(size_t row, int column) const;
    // All four texts of a row, looking back once for those it shares.
    void cells(size_t row, std::string_view (&texts)[kColumns]) const;
    // The row's duration in milliseconds; -1 for a row without one (never
    // written, its time unreadable, or its duration text written without a
    // value).
    int64_t durationMs(size_t row) const;
    // The row as the queries read it: record = row + 1, offset 0, the date,
    // start and address texts (the address held whole) and the duration.
    SessionRowText rowText(size_t row) const;

    // Asks the processor to fetch the row's bytes ahead of a read that jumps
    // about the rows; reads nothing and may be called for any row.
    void prefetch(size_t row) const
    {
#if defined(__GNUC__)
        if (row < places_.size() && places_[row] != kNoRow)
            __builtin_prefetch(runs_[row / kRunLength] + places_[row]);
#else
        (void)row;
#endif
    }
    // Brings the place of the row's bytes closer the same way, ahead of
    // prefetch(row).
    void prefetchPlace(size_t row) const
    {
#if defined(__GNUC__)
        if (row < places_.size()) {
            __builtin_prefetch(&places_[row]);
            __builtin_prefetch(&runs_[row / kRunLength]);
        }
#else
        (void)row;
#endif
    }

    // Before reading row order[i] of rows read in the order `order` gives, up
    // to order[end - 1]: asks for the rows read a few steps later.
    void prefetchAhead(const uint32_t* order, size_t i, size_t end) const
    {
        if (i + 16 < end)
            prefetchPlace(order[i + 16]);
        if (i + 8 < end)
            prefetch(order[i + 8]);
    }

    // Writes the cells of `row` whose bit is set in `mask` (bit c for column
    // c); the others keep their texts. When the duration column is written,
    // `durationMs` (-1: none) becomes the row's duration value; otherwise the
    // row keeps its value. A row whose texts are all empty holds nothing.
    // Throws std::out_of_range for a row past the end.
    void setCells(size_t row, const std::string_view (&texts)[kColumns], unsigned mask, int64_t durationMs = -1);

    // Bytes held by the rows (the places of the rows and the arena chunks).
    size_t memoryUsed() const;

private:
    // Where encoded rows go: chunks of bytes that only grow, rows longer
    // than kLinkedRowBytes in allocations of their own, and the row encoded
    // last with its texts there.
    struct Arena {
        std::vector<std::unique_ptr<char[]>> chunks;
        const char* chunk = nullptr;  // the first byte of the chunk rows go to
        char* free = nullptr;         // its next free byte
        size_t left = 0;              // bytes left in it
        size_t chunkBytes = 0;        // bytes of all chunks
        size_t lastChunkBytes = 0;    // bytes of the chunk rows go to
        size_t firstChunkBytes = 0;   // the size its chunks start from
        size_t lastRow = 0;
        const char* lastPlace = nullptr;
        std::string_view last[kColumns];
    };

public:
    // Writes the rows of one part, [first, end), first a multiple of
    // kRunLength, into an arena of its own, so that the parts of a load can
    // be written by several threads at once (each part by one). The rows
    // must exist and be empty. The part's arena joins the rows' with join(),
    // once every writer of the load is done.
    class PartWriter {
    public:
        PartWriter(SessionRows& rows, size_t first, size_t end);
        // Writes all four texts of `row` and its duration value.
        void setCells(size_t row, const std::string_view (&texts)[kColumns], int64_t durationMs = -1);
        // Empties the part's rows from `row` on.
        void clearFrom(size_t row);
        size_t memoryUsed() const { return arena_.chunkBytes; }

    private:
        friend class SessionRows;
        SessionRows& rows_;
        size_t first_, end_;
        Arena arena_;
    };
    void join(PartWriter& part);

private:
    // A row's place that says it holds nothing.
    static constexpr uint16_t kNoRow = 0xFFFF;

    // The encoded row, nullptr for a row that holds nothing.
    const char* encoded(size_t row) const;
    void encode(Arena& arena, size_t row, const std::string_view (&texts)[kColumns], int64_t durationMs, bool share);
    // Room for `bytes` of the run block entry of `row`, placed; moves the
    // run's other rows to a new block when the room is out of the block's
    // reach.
    char* place(Arena& arena, size_t row, size_t bytes);
    static char* allocate(Arena& arena, size_t bytes);

    std::vector<const char*> runs_;  // each run's block
    std::vector<uint16_t> places_;   // each row's start in its run's block
    Arena arena_;
    std::vector<std::unique_ptr<char[]>> joined_;  // the arenas of parts written by other threads
    size_t joinedBytes_ = 0;
};

} // namespace tekvar
