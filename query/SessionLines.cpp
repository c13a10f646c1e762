// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionLines.h"

#include "log/LogFormat.h"
#include "log/SessionCells.h"
#include "log/TimeText.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TEKVAR_LINES_SSE2 1
#endif

namespace tekvar {

namespace {

// The room of a line written on the stack before it is appended; a longer
// one is written into its string.
constexpr size_t kStackLine = 512;

// Backslash, TAB, LF and CR are the bytes written escaped.
struct EscapeTable {
    char code[256] = {};
    EscapeTable()
    {
        code[static_cast<unsigned char>('\\')] = '\\';
        code[static_cast<unsigned char>('\t')] = 't';
        code[static_cast<unsigned char>('\n')] = 'n';
        code[static_cast<unsigned char>('\r')] = 'r';
    }
};
const EscapeTable kEscapes;

// Whether any of the bytes in `word` may have to be escaped: one of them is
// at most CR or is a backslash (a quick test; the bytes it lets through are
// looked at one by one).
template <class Word>
inline bool MayNeedEscape(Word word)
{
    constexpr Word ones = static_cast<Word>(0x0101010101010101u), highs = static_cast<Word>(0x8080808080808080u);
    const Word slash = word ^ static_cast<Word>(ones * '\\');
    return (((word - static_cast<Word>(ones * 0x0E)) & ~word) | ((slash - ones) & ~slash)) & highs;
}

#ifdef TEKVAR_LINES_SSE2
// The bytes of a vector that must be looked at before it is copied: at most
// CR, or a backslash.
inline uint32_t NeedsLook(__m128i v)
{
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8('\r')), v);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
}

// A date and a start time of full width, one byte apart as line 0 holds them
// (nearly every row): the bytes from the date on in two vectors that overlap.
using logformat::kDatePos, logformat::kDateWidth, logformat::kTimePos, logformat::kTimeWidth;
constexpr size_t kDateStartGap = kTimePos - (kDatePos + kDateWidth);
constexpr size_t kDateStartSpan = kDateWidth + kDateStartGap + kTimeWidth;
static_assert(kDateStartGap == 1 && kDateStartSpan > 16 && kDateStartSpan <= 32, "date and start fit two vectors");

// True, with the two vectors, for a row whose date and start stand so and
// need no escape (the byte between them is not the row's: a TAB is written
// over it).
template <class Row>
inline bool JoinedDateStart(const Row& row, __m128i& first, __m128i& second)
{
    if (row.date.size() != kDateWidth || row.start.size() != kTimeWidth
        || row.start.data() != row.date.data() + kDateWidth + kDateStartGap)
        return false;
    const char* const d = row.date.data();
    first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + kDateStartSpan - 16));
    return ((NeedsLook(first) | NeedsLook(second) << (kDateStartSpan - 16)) & ~(uint32_t(1) << kDateWidth)) == 0;
}

// Writes the date, a TAB and the start from JoinedDateStart's vectors at `p`;
// returns the end.
inline char* WriteJoined(__m128i first, __m128i second, char* p)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + kDateStartSpan - 16), second);
    p[kDateWidth] = '\t';
    return p + kDateStartSpan;
}
#endif

// Writes `field` escaped at `out` and returns the end of what it wrote (at
// most twice the field's length), byte by byte from `i` on (the bytes before
// it are already written, none of them escaped).
char* WriteEscapedFrom(std::string_view field, size_t i, char* out)
{
    const char* const p = field.data();
    const size_t n = field.size();
    out += i;
    for (; i < n; ++i) {
        const char c = p[i];
        const char code = kEscapes.code[static_cast<unsigned char>(c)];
        if (!code) {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        *out++ = code;
    }
    return out;
}

// A field of more than 16 bytes: by words while none of them needs a look,
// the last word read where the field ends.
char* WriteLongEscaped(std::string_view field, char* out)
{
    const char* const p = field.data();
    const size_t n = field.size();
    size_t i = 0;
    uint64_t word;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        if (MayNeedEscape(word))
            break;
        std::memcpy(out + i, p + i, 8);
    }
    if (i == n)
        return out + n;
    if (i + 8 > n) {
        std::memcpy(&word, p + n - 8, 8);
        if (!MayNeedEscape(word)) {
            std::memcpy(out + n - 8, p + n - 8, 8);
            return out + n;
        }
    }
    return WriteEscapedFrom(field, i, out);
}

// The same for any field. A field of four bytes or more goes by words while
// none of them needs a look; one of 4 to 16 bytes is two words, the second
// read where the field ends (over bytes of the first), as a date, a time or
// most addresses are.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline char* WriteEscaped(std::string_view field, char* out)
{
    const char* const p = field.data();
    const size_t n = field.size();
    if (n >= 8 && n <= 16) {
        uint64_t first, last;
        std::memcpy(&first, p, 8);
        std::memcpy(&last, p + n - 8, 8);
#ifdef TEKVAR_LINES_SSE2
        // Both words in one vector: a byte of at most CR or a backslash in
        // either is looked at byte by byte.
        const bool clean = NeedsLook(_mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first))) == 0;
#else
        const bool clean = !MayNeedEscape(first) && !MayNeedEscape(last);
#endif
        if (clean) {
            std::memcpy(out, &first, 8);
            std::memcpy(out + n - 8, &last, 8);
            return out + n;
        }
        return WriteEscapedFrom(field, 0, out);
    }
    if (n >= 4 && n < 8) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        if (!MayNeedEscape(first) && !MayNeedEscape(last)) {
            std::memcpy(out, p, 4);
            std::memcpy(out + n - 4, p + n - 4, 4);
            return out + n;
        }
        return WriteEscapedFrom(field, 0, out);
    }
    return n > 16 ? WriteLongEscaped(field, out) : WriteEscapedFrom(field, 0, out);
}

// Writes the line of the four cell texts at `out`; returns its end.
char* WriteFields(const std::string_view (&cells)[4], char* out)
{
    for (int c = 0; c < 4; ++c) {
        out = WriteEscaped(cells[c], out);
        *out++ = c < 3 ? '\t' : '\n';
    }
    return out;
}

// Appends the line of the four cell texts to `out`.
void AppendFields(const std::string_view (&cells)[4], std::string& out)
{
    size_t room = 4;  // three TABs and the LF
    for (const std::string_view cell : cells)
        room += 2 * cell.size();
    char line[kStackLine];
    if (room <= sizeof line) {
        out.append(line, static_cast<size_t>(WriteFields(cells, line) - line));
        return;
    }
    const size_t old = out.size();
    out.resize(old + room);
    out.resize(static_cast<size_t>(WriteFields(cells, &out[old]) - out.data()));
}

// Writes the line of a row's texts and its duration (none for a row without
// one) at `out`, which has room for LineRoom(row); returns its end. A clock
// text needs no escaping. `Row` is a SessionRowText with its address held.
template <class Row>
inline char* WriteCells(const Row& row, char* p)
{
    bool joined = false;
#ifdef TEKVAR_LINES_SSE2
    __m128i first, second;
    if (JoinedDateStart(row, first, second)) {
        p = WriteJoined(first, second, p);
        joined = true;
    }
#endif
    if (!joined) {
        p = WriteEscaped(row.date, p);
        *p++ = '\t';
        p = WriteEscaped(row.start, p);
    }
    *p++ = '\t';
    p = WriteEscaped(row.address, p);
    *p++ = '\t';
    if (row.durationMs >= 0)
        p = WriteClockTime(row.durationMs, p);
    *p++ = '\n';
    return p;
}

#ifdef TEKVAR_LINES_SSE2
// The line of a row of the usual shape, as nearly every row of a log is: a
// date and a start time as JoinedDateStart takes them, an address held and
// of 8 to 16 bytes, none of them with a byte to escape. Its texts are checked
// in three vectors and copied in four stores, without the general way's
// steps for each cell and its room. Writes the line at `p` (which has room
// for kStackLine bytes) and returns its end; returns nullptr, with nothing
// written that counts, for any other row.
inline char* WriteUsualCells(const SessionRowText& row, char* p)
{
    static_assert(kDateStartSpan + 2 + 16 + kClockTimeRoom + 1 <= kStackLine, "a usual line fits the room of a line");
    const size_t n = row.address.size();
    __m128i first, second;
    if (n - 8 > 8 || !row.addressHeld() || !JoinedDateStart(row, first, second))
        return nullptr;
    const char* const a = row.address.data();
    uint64_t head, tail;
    std::memcpy(&head, a, 8);
    std::memcpy(&tail, a + n - 8, 8);
    if (NeedsLook(_mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head))))
        return nullptr;
    p = WriteJoined(first, second, p);
    *p++ = '\t';
    std::memcpy(p, &head, 8);
    std::memcpy(p + n - 8, &tail, 8);
    p += n;
    *p++ = '\t';
    if (row.durationMs >= 0)
        p = WriteClockTime(row.durationMs, p);
    *p++ = '\n';
    return p;
}
#endif

template <class Row>
inline size_t LineRoom(const Row& row)
{
    return 2 * (row.date.size() + row.start.size() + row.address.size()) + 4 + kClockTimeRoom;
}

// Appends the line of a row too long for a line on the stack.
void AppendLongCells(const SessionRowText& row, std::string& out)
{
    const size_t old = out.size();
    out.resize(old + LineRoom(row));
    out.resize(static_cast<size_t>(WriteCells(row, &out[old]) - out.data()));
}

// Appends the line of a row whose address is not held: the address read back
// in pieces (the row's reader needs a buffer of its own for them).
void AppendReadBackRow(const SessionRowText& row, std::string& out)
{
    AppendEscapedField(row.date, out);
    out += '\t';
    AppendEscapedField(row.start, out);
    out += '\t';
    char buffer[1 << 16];
    row.forEachAddressPiece(
        [&](std::string_view piece) {
            AppendEscapedField(piece, out);
            row.mayHandOn(out);
        },
        buffer, sizeof buffer);
    out += '\t';
    if (row.durationMs >= 0) {
        char clock[kClockTimeRoom];
        out.append(clock, static_cast<size_t>(WriteClockTime(row.durationMs, clock) - clock));
    }
    out += '\n';
}

} // namespace

void AppendEscapedField(std::string_view text, std::string& out)
{
    constexpr size_t kPiece = 4096;
    char buffer[2 * kPiece];
    for (size_t i = 0; i < text.size(); i += kPiece) {
        const std::string_view piece = text.substr(i, kPiece);
        out.append(buffer, static_cast<size_t>(WriteEscaped(piece, buffer) - buffer));
    }
}

char* WriteEscapedField(std::string_view text, char* out)
{
    return WriteEscaped(text, out);
}

void TsvRowWriter::write(const SessionRowText& row, std::string& out)
{
    if (!row.addressHeld()) {
        AppendReadBackRow(row, out);
        return;
    }
    char line[kStackLine];
    if (LineRoom(row) > sizeof line) {
        AppendLongCells(row, out);
        return;
    }
    out.append(line, static_cast<size_t>(WriteCells(row, line) - line));
}

void TsvRowWriter::writeRows(const SessionRowText* rows, size_t count, std::string& out)
{
    // The lines of the run go to a buffer on the stack, and from there to
    // `out` a whole buffer at a time; a row too long for a line on the stack,
    // or whose address is read back, is appended on its own.
    char lines[32 * kStackLine];
    char* p = lines;
    for (size_t k = 0; k < count; ++k) {
        const SessionRowText& row = rows[k];
        if (p + kStackLine > lines + sizeof lines) {
            out.append(lines, static_cast<size_t>(p - lines));
            p = lines;
        }
#ifdef TEKVAR_LINES_SSE2
        if (char* const end = WriteUsualCells(row, p)) {
            p = end;
            continue;
        }
#endif
        if (!row.addressHeld() || LineRoom(row) > kStackLine) {
            out.append(lines, static_cast<size_t>(p - lines));
            p = lines;
            write(row, out);
            continue;
        }
        p = WriteCells(row, p);
    }
    out.append(lines, static_cast<size_t>(p - lines));
}

void AppendSessionLine(const SessionRow& row, std::string& out)
{
    const std::string_view cells[4] = {row.cells[0], row.cells[1], row.cells[2], row.cells[3]};
    AppendFields(cells, out);
}

} // namespace tekvar
