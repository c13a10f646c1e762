// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionRows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tekvar {

namespace {

// Chunks grow with the rows, from 64 KiB to 1 MiB, so that a few rows do not
// take a whole large chunk.
constexpr size_t kFirstChunkBytes = size_t(1) << 16;
constexpr size_t kChunkBytes = size_t(1) << 20;
// A cell's number: its length times two, or 1 for "as the row before".
constexpr uint64_t kSameAsBefore = 1;

size_t NumberBytes(uint64_t v)
{
    size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

char* PutNumber(char* p, uint64_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<char>(v);
    return p;
}

const char* GetNumber(const char* p, uint64_t& v)
{
    v = 0;
    int shift = 0;
    for (;;) {
        const unsigned char b = static_cast<unsigned char>(*p++);
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return p;
        shift += 7;
    }
}

// A row's duration value as a number: 0 for none, whole seconds s as 2 s + 1
// (durations are nearly always whole seconds, and a short one then takes two
// bytes), any other duration d as 2 (d + 1).
uint64_t DurationNumber(int64_t ms)
{
    if (ms < 0)
        return 0;
    if (ms % 1000 == 0)
        return uint64_t(ms / 1000) * 2 + 1;
    return (uint64_t(ms) + 1) * 2;
}

int64_t DurationOfNumber(uint64_t v)
{
    if (v == 0)
        return -1;
    if (v & 1)
        return int64_t(v >> 1) * 1000;
    return int64_t(v >> 1) - 1;
}

const char* SkipDuration(const char* p)
{
    while (static_cast<unsigned char>(*p) & 0x80)
        ++p;
    return p + 1;
}

// The cell `column` of the row encoded at `p`; `same` tells that the row
// before holds it.
std::string_view EncodedCell(const char* p, int column, bool& same)
{
    p = SkipDuration(p);
    for (int c = 0;; ++c) {
        uint64_t v;
        p = GetNumber(p, v);
        const size_t len = v == kSameAsBefore ? 0 : size_t(v >> 1);
        if (c == column) {
            same = v == kSameAsBefore;
            return std::string_view(p, len);
        }
        p += len;
    }
}

bool SharesCells(const char* p)
{
    p = SkipDuration(p);
    for (int c = 0; c < SessionRows::kColumns; ++c) {
        uint64_t v;
        p = GetNumber(p, v);
        if (v == kSameAsBefore)
            return true;
        p += v >> 1;
    }
    return false;
}

} // namespace

SessionRows::SessionRows() = default;
SessionRows::~SessionRows() = default;

void SessionRows::setRows(size_t count)
{
    rows_.resize(count, nullptr);
}

void SessionRows::clearRows(size_t count)
{
    std::vector<const char*>(count, nullptr).swap(rows_);
    arena_ = Arena();
    joined_.clear();
    joinedBytes_ = 0;
}

std::string_view SessionRows::cell(size_t row, int column) const
{
    if (row >= rows_.size() || column < 0 || column >= kColumns)
        return {};
    for (;;) {
        const char* p = rows_[row];
        if (!p)
            return {};
        bool same = false;
        const std::string_view text = EncodedCell(p, column, same);
        if (!same)
            return text;
        --row;  // encode() only refers to the row before within one run
    }
}

void SessionRows::cells(size_t row, std::string_view (&texts)[kColumns]) const
{
    for (std::string_view& t : texts)
        t = {};
    if (row >= rows_.size())
        return;
    unsigned wanted = (1u << kColumns) - 1;
    for (;;) {
        const char* p = rows_[row];
        if (!p)
            return;
        p = SkipDuration(p);
        unsigned same = 0;
        for (int c = 0; c < kColumns; ++c) {
            uint64_t v;
            p = GetNumber(p, v);
            if (v == kSameAsBefore) {
                same |= 1u << c;
                continue;
            }
            const size_t len = size_t(v >> 1);
            if (wanted & (1u << c))
                texts[c] = std::string_view(p, len);
            p += len;
        }
        wanted &= same;
        if (!wanted)
            return;
        --row;  // encode() only refers to the row before within one run
    }
}

int64_t SessionRows::durationMs(size_t row) const
{
    if (row >= rows_.size() || !rows_[row])
        return -1;
    uint64_t v;
    GetNumber(rows_[row], v);
    return DurationOfNumber(v);
}

SessionRowText SessionRows::rowText(size_t row) const
{
    std::string_view texts[kColumns];
    cells(row, texts);
    SessionRowText text;
    text.record = int64_t(row) + 1;
    text.date = texts[0];
    text.start = texts[1];
    text.address = texts[2];
    text.addressSize = int64_t(texts[2].size());
    text.durationMs = durationMs(row);
    return text;
}

void SessionRows::setCells(size_t row, const std::string_view (&texts)[kColumns], unsigned mask, int64_t durationMs)
{
    if (row >= rows_.size())
        throw std::out_of_range("Grid index out of range");
    std::string_view now[kColumns];
    cells(row, now);
    bool empty = true;
    for (int c = 0; c < kColumns; ++c) {
        if (mask & (1u << c))
            now[c] = texts[c];
        empty = empty && now[c].empty();
    }
    const int64_t value = (mask & (1u << kDurationColumn)) ? durationMs : this->durationMs(row);
    // The row after may refer to this one; it takes its texts over first.
    const size_t next = row + 1;
    if (next < rows_.size() && next % kRunLength != 0 && rows_[next] && SharesCells(rows_[next])) {
        std::string_view kept[kColumns];
        cells(next, kept);
        rows_[next] = encode(arena_, next, kept, this->durationMs(next), false);
    }
    // The arena only grows, so views into it stay valid while rows are encoded.
    rows_[row] = empty ? nullptr : encode(arena_, row, now, value, true);
}

const char* SessionRows::encode(Arena& arena, size_t row, const std::string_view (&texts)[kColumns],
                                int64_t durationMs, bool share)
{
    const bool canShare = share && row % kRunLength != 0 && rows_[row - 1];
    // Rows are mostly written in order: the texts of the row before are then
    // still at hand.
    std::string_view before[kColumns];
    if (canShare) {
        if (arena.lastRow + 1 == row && arena.lastPlace == rows_[row - 1])
            std::copy(std::begin(arena.last), std::end(arena.last), std::begin(before));
        else
            cells(row - 1, before);
    }
    const uint64_t duration = DurationNumber(durationMs);
    uint64_t numbers[kColumns];
    size_t bytes = NumberBytes(duration);
    for (int c = 0; c < kColumns; ++c) {
        if (canShare && before[c] == texts[c] && !texts[c].empty()) {
            numbers[c] = kSameAsBefore;
        } else {
            numbers[c] = uint64_t(texts[c].size()) << 1;
            bytes += texts[c].size();
        }
        bytes += NumberBytes(numbers[c]);
    }
    char* const start = allocate(arena, bytes);
    char* p = PutNumber(start, duration);
    for (int c = 0; c < kColumns; ++c) {
        p = PutNumber(p, numbers[c]);
        if (numbers[c] == kSameAsBefore) {
            arena.last[c] = before[c];
        } else {
            if (!texts[c].empty())
                std::memcpy(p, texts[c].data(), texts[c].size());
            arena.last[c] = std::string_view(p, texts[c].size());
            p += texts[c].size();
        }
    }
    arena.lastRow = row;
    arena.lastPlace = start;
    return start;
}

SessionRows::PartWriter::PartWriter(SessionRows& rows, size_t first, size_t end)
    : rows_(rows), first_(first), end_(std::min(end, rows.rows_.size()))
{
    if (first % kRunLength != 0)
        throw std::invalid_argument("a part of the rows starts at a run's first row");
}

void SessionRows::PartWriter::setCells(size_t row, const std::string_view (&texts)[kColumns], int64_t durationMs)
{
    if (row < first_ || row >= end_)
        throw std::out_of_range("Grid index out of range");
    bool empty = true;
    for (const std::string_view t : texts)
        empty = empty && t.empty();
    rows_.rows_[row] = empty ? nullptr : rows_.encode(arena_, row, texts, durationMs, true);
}

void SessionRows::PartWriter::clearFrom(size_t row)
{
    for (size_t r = std::max(row, first_); r < end_; ++r)
        rows_.rows_[r] = nullptr;
}

void SessionRows::join(PartWriter& part)
{
    for (auto& chunk : part.arena_.chunks)
        joined_.push_back(std::move(chunk));
    joinedBytes_ += part.arena_.chunkBytes;
    part.arena_ = Arena();
}

char* SessionRows::allocate(Arena& arena, size_t bytes)
{
    if (bytes > arena.left) {
        const size_t size = std::max(std::clamp(arena.chunkBytes, kFirstChunkBytes, kChunkBytes), bytes);
        arena.chunks.emplace_back(new char[size]);
        arena.free = arena.chunks.back().get();
        arena.left = size;
        arena.chunkBytes += size;
    }
    char* p = arena.free;
    arena.free += bytes;
    arena.left -= bytes;
    return p;
}

size_t SessionRows::memoryUsed() const
{
    return rows_.capacity() * sizeof(const char*) + arena_.chunkBytes + joinedBytes_;
}

} // namespace tekvar
