// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a loaded log, held compactly: for each row its four cell texts
// (date, start, address, duration as shown) and its duration as a number.
// The main window's grid shows them; the queries read them as stored rows.
//
// Each row is one run of bytes in a chunked arena: first its duration value
// (a variable-length number), then per cell a length (a variable-length
// number) and the bytes, or a one-byte reference to the same cell of the row
// before. A row that was never written costs one null pointer. Every
// kRunLength rows a row holds its texts itself, so that reading a cell looks
// back at most kRunLength - 1 rows.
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

    SessionRows();
    ~SessionRows();
    SessionRows(const SessionRows&) = delete;
    SessionRows& operator=(const SessionRows&) = delete;

    // The number of rows. Growing adds empty rows; shrinking drops the rows
    // past the new end with their texts.
    size_t size() const { return rows_.size(); }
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
        if (row < rows_.size())
            __builtin_prefetch(rows_[row]);
#else
        (void)row;
#endif
    }
    // Brings the place of the row's bytes closer the same way, ahead of
    // prefetch(row).
    void prefetchPlace(size_t row) const
    {
#if defined(__GNUC__)
        if (row < rows_.size())
            __builtin_prefetch(&rows_[row]);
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

    // Bytes held by the rows (pointers and arena chunks).
    size_t memoryUsed() const;

    // Where encoded rows go: chunks of bytes that only grow, and the row
    // encoded last with its texts there.
    struct Arena {
        std::vector<std::unique_ptr<char[]>> chunks;
        char* free = nullptr;   // next free byte of the last chunk
        size_t left = 0;        // bytes left in the last chunk
        size_t chunkBytes = 0;  // bytes of all chunks
        size_t lastRow = 0;
        const char* lastPlace = nullptr;
        std::string_view last[kColumns];
    };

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
    const char* encode(Arena& arena, size_t row, const std::string_view (&texts)[kColumns], int64_t durationMs,
                       bool share);
    static char* allocate(Arena& arena, size_t bytes);

    std::vector<const char*> rows_;
    Arena arena_;
    std::vector<std::unique_ptr<char[]>> joined_;  // the arenas of parts written by other threads
    size_t joinedBytes_ = 0;
};

} // namespace tekvar
