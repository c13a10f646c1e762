// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionRows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace tekvar {

namespace {

// Chunks grow with the rows, from 64 KiB to 1 MiB, so that a few rows do not
// take a whole large chunk. A run's block always fits in the first size.
constexpr size_t kFirstChunkBytes = size_t(1) << 16;
constexpr size_t kChunkBytes = size_t(1) << 20;

// A row's header byte, read into the flags below. Bits 0-3: the cell is the
// same as in the row before (no length, no bytes). Bits 4-5: how the
// duration value is kept. Bits 6-7: 1 for a start text of the usual length,
// 2 for a duration text of the usual short length (no length is written),
// 3 for the short form most rows take: bits 0-4 are then the address's
// length, bit 5 tells a duration text of the usual long length rather than
// the short one, the date is the row before's, the start has its usual
// length and the duration value is what its text reads.
constexpr unsigned kSharedCells = 0x0F;
constexpr unsigned kDateShared = 0x01;
constexpr unsigned kStartShared = 0x02;
constexpr unsigned kValueMask = 0x30;
constexpr unsigned kNoValue = 0x00;
constexpr unsigned kValueOfText = 0x10;  // the duration text reads as the value
constexpr unsigned kValueNumber = 0x20;  // a number follows the header
constexpr unsigned kLink = 0x30;         // the block holds the row's address only
constexpr unsigned kUsualStart = 0x40;
constexpr unsigned kUsualDuration = 0x80;
constexpr unsigned kShortForm = 0xC0;
constexpr unsigned kShortFormLongDuration = 0x20;
constexpr size_t kShortFormAddress = 0x1F;  // the longest address of the short form
// What the short form tells beyond the address's length.
constexpr unsigned kShortFormHead = kDateShared | kValueOfText | kUsualStart | kUsualDuration;
// Flags of a read header beyond its byte: the duration text has the long
// usual length; the address's length is in the header, from bit
// kAddressShift on.
constexpr unsigned kLongDuration = 0x100;
constexpr unsigned kAddressInHead = 0x200;
constexpr int kAddressShift = 10;
// A start as the grid shows it ("10:05:00"), a duration under ten hours
// without and with a leading zero ("0:05:00", "00:05:00").
constexpr size_t kUsualStartBytes = 8;
constexpr size_t kShortDurationBytes = 7;
constexpr size_t kLongDurationBytes = 8;
constexpr size_t kLinkBytes = 1 + sizeof(const char*);

static_assert(SessionRows::kRunLength * SessionRows::kLinkedRowBytes < 0xFFFF,
              "every entry of a block is within reach of a row's place");
static_assert(SessionRows::kRunLength * SessionRows::kLinkedRowBytes <= kFirstChunkBytes,
              "a block fits in a chunk");
static_assert(kLinkBytes <= SessionRows::kLinkedRowBytes, "a link is a short row");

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

// The header of the row at `p` as flags (a short form spelled out).
unsigned Head(const char* p)
{
    const unsigned b = static_cast<unsigned char>(*p);
    if ((b & kShortForm) == kShortForm)
        return kShortFormHead | kAddressInHead | (b & kShortFormAddress) << kAddressShift
               | (b & kShortFormLongDuration ? kLongDuration : 0);
    return b;
}

// A duration value kept as a number: whole seconds s as 2 s (durations are
// nearly always whole seconds), any other duration d as 2 d + 1.
uint64_t DurationNumber(int64_t ms)
{
    if (ms % 1000 == 0)
        return uint64_t(ms / 1000) * 2;
    return uint64_t(ms) * 2 + 1;
}

int64_t DurationOfNumber(uint64_t v)
{
    if (v & 1)
        return int64_t(v >> 1);
    return int64_t(v >> 1) * 1000;
}

// Reads a duration text of hours, minutes and seconds ("0:05:00", "12.30.05",
// "3 h 07 m 09"): the hours' digits, then two digits of minutes and two of
// seconds, each after a separator of other bytes. Returns false for any other
// text.
bool DurationOfText(std::string_view text, int64_t& ms)
{
    // The usual texts, "0:05:00" and "00:05:00", read at their places.
    const auto d = [&](size_t i) { return unsigned(static_cast<unsigned char>(text[i]) - '0'); };
    if (text.size() == 7 || text.size() == 8) {
        const size_t h = text.size() - 7;
        if (d(0) < 10 && d(h) < 10 && d(h + 1) >= 10 && d(h + 2) < 10 && d(h + 3) < 10 && d(h + 4) >= 10
            && d(h + 5) < 10 && d(h + 6) < 10) {
            const int64_t hours = h ? d(0) * 10 + d(1) : d(0);
            ms = ((hours * 60 + d(h + 2) * 10 + d(h + 3)) * 60 + d(h + 5) * 10 + d(h + 6)) * 1000;
            return true;
        }
    }
    const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    size_t i = 0;
    int64_t hours = 0;
    while (digit(i) && i < 9)
        hours = hours * 10 + (text[i++] - '0');
    if (i == 0)
        return false;
    int64_t parts[2];
    for (int64_t& part : parts) {
        const size_t from = i;
        while (i < text.size() && !digit(i))
            ++i;
        if (i == from || !digit(i) || !digit(i + 1))
            return false;
        part = (text[i] - '0') * 10 + (text[i + 1] - '0');
        i += 2;
    }
    if (i != text.size())
        return false;
    ms = ((hours * 60 + parts[0]) * 60 + parts[1]) * 1000;
    return true;
}

// Whether a row with header `head` tells the length of cell `column` in
// the header (0 for a shared cell), and that length.
inline bool LengthInHead(unsigned head, int column, size_t& len)
{
    if (head & (1u << column))
        len = 0;
    else if (column == 1 && (head & kUsualStart))
        len = kUsualStartBytes;
    else if (column == 2 && (head & kAddressInHead))
        len = head >> kAddressShift;
    else if (column == SessionRows::kDurationColumn && (head & kUsualDuration))
        len = head & kLongDuration ? kLongDurationBytes : kShortDurationBytes;
    else
        return false;
    return true;
}

// The start of cell `column`'s bytes in a row with header `head`, reading
// its length from `p`, the cell's first byte in the row; `len` is 0 for a
// shared cell.
const char* CellAt(const char* p, unsigned head, int column, size_t& len)
{
    if (!LengthInHead(head, column, len)) {
        uint64_t v;
        p = GetNumber(p, v);
        len = size_t(v);
    }
    return p;
}

// The first cell of the encoded row at `p`.
const char* FirstCell(const char* p)
{
    const unsigned head = Head(p++);
    if ((head & kValueMask) == kValueNumber) {
        uint64_t v;
        p = GetNumber(p, v);
    }
    return p;
}

// The bytes of a block's entry at `p`: an encoded row or a link.
size_t EntryBytes(const char* p)
{
    const unsigned head = Head(p);
    if ((head & kValueMask) == kLink)
        return kLinkBytes;
    const char* q = FirstCell(p);
    for (int c = 0; c < SessionRows::kColumns; ++c) {
        size_t len;
        q = CellAt(q, head, c, len) + len;
    }
    return size_t(q - p);
}

// Whether `p` lies in the arena's chunk rows now go to.
template <typename Arena>
bool InChunk(const Arena& arena, const char* p)
{
    const std::less_equal<const char*> lessEqual;
    return arena.chunk && lessEqual(arena.chunk, p) && lessEqual(p, arena.free);
}

} // namespace

SessionRows::SessionRows() = default;
SessionRows::~SessionRows() = default;

void SessionRows::setRows(size_t count)
{
    places_.resize(count, kNoRow);
    runs_.resize((count + kRunLength - 1) / kRunLength, nullptr);
}

void SessionRows::clearRows(size_t count)
{
    std::vector<uint16_t>(count, kNoRow).swap(places_);
    std::vector<const char*>((count + kRunLength - 1) / kRunLength, nullptr).swap(runs_);
    arena_ = Arena();
    joined_.clear();
    joinedBytes_ = 0;
}

inline const char* SessionRows::encoded(size_t row) const
{
    const uint16_t place = places_[row];
    if (place == kNoRow)
        return nullptr;
    const char* p = runs_[row / kRunLength] + place;
    // A link's byte is of the long form, its value bits those of a link.
    if ((static_cast<unsigned char>(*p) & (kShortForm | kValueMask)) == kLink)
        std::memcpy(&p, p + 1, sizeof p);
    return p;
}

std::string_view SessionRows::cell(size_t row, int column) const
{
    if (row >= places_.size() || column < 0 || column >= kColumns)
        return {};
    for (;;) {
        const char* p = encoded(row);
        if (!p)
            return {};
        const unsigned b = static_cast<unsigned char>(*p);
        if ((b & kShortForm) == kShortForm && column != 0) {
            // The short form: the start, the address and the duration text
            // stand one after the other behind the header byte.
            const size_t address = b & kShortFormAddress;
            if (column == 1)
                return std::string_view(p + 1, kUsualStartBytes);
            if (column == 2)
                return std::string_view(p + 1 + kUsualStartBytes, address);
            return std::string_view(p + 1 + kUsualStartBytes + address,
                                    b & kShortFormLongDuration ? kLongDurationBytes : kShortDurationBytes);
        }
        const unsigned head = Head(p);
        if (!(head & (1u << column))) {
            p = FirstCell(p);
            for (int c = 0;; ++c) {
                size_t len;
                p = CellAt(p, head, c, len);
                if (c == column)
                    return std::string_view(p, len);
                p += len;
            }
        }
        --row;  // encode() only refers to the row before within one run
    }
}

void SessionRows::cells(size_t row, std::string_view (&texts)[kColumns]) const
{
    for (std::string_view& t : texts)
        t = {};
    if (row >= places_.size())
        return;
    unsigned wanted = (1u << kColumns) - 1;
    for (;;) {
        const char* p = encoded(row);
        if (!p)
            return;
        const unsigned head = Head(p);
        // A row that holds none of the texts still wanted is only looked past.
        if (wanted & ~head) {
            p = FirstCell(p);
            for (int c = 0; c < kColumns; ++c) {
                size_t len;
                p = CellAt(p, head, c, len);
                if ((wanted & (1u << c)) && !(head & (1u << c)))
                    texts[c] = std::string_view(p, len);
                p += len;
            }
        }
        wanted &= head & kSharedCells;
        if (!wanted)
            return;
        --row;  // encode() only refers to the row before within one run
    }
}

int64_t SessionRows::durationMs(size_t row) const
{
    if (row >= places_.size())
        return -1;
    const char* p = encoded(row);
    if (!p)
        return -1;
    switch (Head(p) & kValueMask) {
    case kValueNumber: {
        uint64_t v;
        GetNumber(p + 1, v);
        return DurationOfNumber(v);
    }
    case kValueOfText: {
        // Most rows hold their duration text themselves: it is read in place.
        const unsigned head = Head(p);
        std::string_view text;
        if (head & kAddressInHead) {
            text = std::string_view(p + 1 + kUsualStartBytes + (head >> kAddressShift),
                                    head & kLongDuration ? kLongDurationBytes : kShortDurationBytes);
        } else if (head & (1u << kDurationColumn)) {
            text = cell(row, kDurationColumn);
        } else {
            p = FirstCell(p);
            for (int c = 0;; ++c) {
                size_t len;
                p = CellAt(p, head, c, len);
                if (c == kDurationColumn) {
                    text = std::string_view(p, len);
                    break;
                }
                p += len;
            }
        }
        int64_t ms = -1;
        DurationOfText(text, ms);
        return ms;
    }
    default:
        return -1;
    }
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
    if (row >= places_.size())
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
    if (next < places_.size() && next % kRunLength != 0) {
        const char* p = encoded(next);
        if (p && (Head(p) & kSharedCells)) {
            std::string_view kept[kColumns];
            cells(next, kept);
            encode(arena_, next, kept, this->durationMs(next), false);
        }
    }
    // The arena only grows, so views into it stay valid while rows are encoded.
    if (empty)
        places_[row] = kNoRow;
    else
        encode(arena_, row, now, value, true);
}

void SessionRows::encode(Arena& arena, size_t row, const std::string_view (&texts)[kColumns], int64_t durationMs,
                         bool share)
{
    const char* const previous = share && row % kRunLength != 0 ? encoded(row - 1) : nullptr;
    // Rows are mostly written in order: the texts of the row before are then
    // still at hand.
    std::string_view before[kColumns];
    if (previous) {
        if (arena.lastRow + 1 == row && arena.lastPlace == previous)
            std::copy(std::begin(arena.last), std::end(arena.last), std::begin(before));
        else
            cells(row - 1, before);
    }
    unsigned shared = 0;
    for (int c = 0; c < kColumns; ++c)
        if (previous && !texts[c].empty() && before[c] == texts[c])
            shared |= 1u << c;
    unsigned value = kNoValue;
    uint64_t number = 0;
    if (durationMs >= 0) {
        int64_t read;
        if (DurationOfText(texts[kDurationColumn], read) && read == durationMs) {
            value = kValueOfText;
        } else {
            value = kValueNumber;
            number = DurationNumber(durationMs);
        }
    }
    const size_t startBytes = texts[1].size(), addressBytes = texts[2].size();
    const size_t durationBytes = texts[kDurationColumn].size();
    unsigned byte;
    if (shared == kDateShared && value == kValueOfText && startBytes == kUsualStartBytes
        && (durationBytes == kShortDurationBytes || durationBytes == kLongDurationBytes)
        && addressBytes <= kShortFormAddress) {
        byte = kShortForm | unsigned(addressBytes) | (durationBytes == kLongDurationBytes ? kShortFormLongDuration : 0);
    } else {
        byte = shared | value;
        if (!(shared & kStartShared) && startBytes == kUsualStartBytes)
            byte |= kUsualStart;
        else if (!(shared & (1u << kDurationColumn)) && durationBytes == kShortDurationBytes)
            byte |= kUsualDuration;
    }
    // What the byte tells, as a reader reads it, sizes the row.
    const char first = static_cast<char>(byte);
    const unsigned head = Head(&first);
    size_t bytes = 1 + (value == kValueNumber ? NumberBytes(number) : 0);
    bool lengthKnown[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        size_t len;
        lengthKnown[c] = LengthInHead(head, c, len);
        if (!(head & (1u << c)))
            bytes += texts[c].size() + (lengthKnown[c] ? 0 : NumberBytes(texts[c].size()));
    }
    char* start;
    if (bytes > kLinkedRowBytes) {
        arena.chunks.emplace_back(new char[bytes]);
        arena.chunkBytes += bytes;
        start = arena.chunks.back().get();
        char* link = place(arena, row, kLinkBytes);
        *link = static_cast<char>(kLink);
        std::memcpy(link + 1, &start, sizeof start);
    } else {
        start = place(arena, row, bytes);
    }
    char* p = start;
    *p++ = first;
    if (value == kValueNumber)
        p = PutNumber(p, number);
    for (int c = 0; c < kColumns; ++c) {
        const size_t len = texts[c].size();
        if (head & (1u << c)) {
            arena.last[c] = before[c];
            continue;
        }
        if (!lengthKnown[c])
            p = PutNumber(p, len);
        if (len != 0)
            std::memcpy(p, texts[c].data(), len);
        arena.last[c] = std::string_view(p, len);
        p += len;
    }
    arena.lastRow = row;
    arena.lastPlace = start;
}

char* SessionRows::place(Arena& arena, size_t row, size_t bytes)
{
    const size_t run = row / kRunLength;
    const char* const base = runs_[run];
    if (base && bytes <= arena.left && InChunk(arena, base) && size_t(arena.free - base) < kNoRow) {
        char* const p = arena.free;
        arena.free += bytes;
        arena.left -= bytes;
        places_[row] = uint16_t(p - base);
        return p;
    }
    // The run's other rows move with it to a block of their own at the end
    // of the arena; their old bytes stay where they were.
    const size_t first = run * kRunLength, end = std::min(first + kRunLength, places_.size());
    size_t kept = 0;
    for (size_t r = first; r < end; ++r)
        if (r != row && places_[r] != kNoRow)
            kept += EntryBytes(base + places_[r]);
    char* const block = allocate(arena, kept + bytes);
    char* q = block;
    for (size_t r = first; r < end; ++r) {
        if (r == row || places_[r] == kNoRow)
            continue;
        const char* const from = base + places_[r];
        const size_t n = EntryBytes(from);
        std::memcpy(q, from, n);
        if (arena.lastRow == r && arena.lastPlace == from)
            arena.lastPlace = q;
        places_[r] = uint16_t(q - block);
        q += n;
    }
    runs_[run] = block;
    places_[row] = uint16_t(q - block);
    return q;
}

SessionRows::PartWriter::PartWriter(SessionRows& rows, size_t first, size_t end)
    : rows_(rows), first_(first), end_(std::min(end, rows.places_.size()))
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
    if (empty)
        rows_.places_[row] = kNoRow;
    else
        rows_.encode(arena_, row, texts, durationMs, true);
}

void SessionRows::PartWriter::clearFrom(size_t row)
{
    for (size_t r = std::max(row, first_); r < end_; ++r)
        rows_.places_[r] = kNoRow;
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
        arena.chunk = arena.free;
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
    return runs_.capacity() * sizeof(const char*) + places_.capacity() * sizeof(uint16_t) + arena_.chunkBytes
           + joinedBytes_;
}

} // namespace tekvar
