// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over a record's text that finds what its lines and its row turn on:
// the first NUL, the first session-end marker, the first address text and,
// when asked, every line feed, in the order they stand.
//
// The pass looks at 16 bytes at a time and lets through only candidate
// positions: a NUL, a line feed, an 'S' with 'a' or 'c' eight bytes on (the
// markers "Session aborted" and "Session completed successfully"), an 'A'
// with ':' eight bytes on (the "A" of "   Address :"). Each candidate is then
// checked in full. Where SSE2 is there the 16 bytes are compared at once (32
// where the processor has AVX2); elsewhere a plain loop gives the same
// candidates, and the tests run every way the processor has.
#pragma once

#include "log/RecordSplit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TEKVAR_SCAN_SSE2 1
// Not with the MinGW compilers: their stack is aligned to 16 bytes only, and a
// 32-byte value spilled to it may be stored with an aligned move and fault.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) \
    && !defined(__MINGW32__)
#include <immintrin.h>
#define TEKVAR_SCAN_AVX2 1
#define TEKVAR_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace tekvar {
namespace scan {

constexpr size_t kNone = std::string_view::npos;

// The session-end markers (kSessionAborted, kSessionCompleted) and the
// address text, with their lengths known here.
constexpr char kAbortedText[] = "Session aborted";
constexpr char kCompletedText[] = "Session completed successfully";
constexpr char kAddressText[] = "   Address :";
constexpr size_t kAddressLength = sizeof kAddressText - 1;
constexpr size_t kAddressLetter = 3;  // where its 'A' stands

// What the pass found before it stopped: at the first marker, at the first
// NUL, or at the end of the text.
struct RecordScan {
    size_t cut = kNone;      // where the first marker begins
    size_t nul = kNone;      // the first NUL, when it stands before any marker
    size_t address = kNone;  // the first address text before both
};

// Which candidates a pass lets through.
enum Want : unsigned { kWantAddress = 1, kWantLineFeeds = 2 };

// The candidate positions among p[0, 16) as bits: line feeds apart from the
// rest. p[0, 24) must be readable.
struct Candidates {
    unsigned lineFeeds = 0;
    unsigned others = 0;
};

// One plain step at a time.
template <unsigned W>
inline Candidates PlainCandidates(const char* p)
{
    Candidates bits;
    for (unsigned j = 0; j < 16; ++j) {
        const char c = p[j], c8 = static_cast<char>(p[j + 8]);
        const bool hit = c == '\0' || (c == 'S' && (c8 | 2) == 'c') || ((W & kWantAddress) && c == 'A' && c8 == ':');
        bits.others |= unsigned(hit) << j;
        bits.lineFeeds |= unsigned((W & kWantLineFeeds) && c == '\n') << j;
    }
    return bits;
}

#ifdef TEKVAR_SCAN_SSE2
constexpr bool kHaveVectorScan = true;

inline unsigned VectorEqual(__m128i bytes, char c)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

template <unsigned W>
inline Candidates VectorCandidates(const char* p)
{
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    __m128i m = _mm_cmpeq_epi8(b0, _mm_setzero_si128());
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8('S')),
                                      _mm_cmpeq_epi8(_mm_or_si128(b8, _mm_set1_epi8(2)), _mm_set1_epi8('c'))));
    if (W & kWantAddress)
        m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8('A')), _mm_cmpeq_epi8(b8, _mm_set1_epi8(':'))));
    Candidates bits;
    bits.others = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (W & kWantLineFeeds)
        bits.lineFeeds = VectorEqual(b0, '\n');
    return bits;
}
#else
constexpr bool kHaveVectorScan = false;

template <unsigned W>
inline Candidates VectorCandidates(const char* p)
{
    return PlainCandidates<W>(p);
}
#endif

inline unsigned LowestBit(unsigned bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(bits));
#else
    unsigned n = 0;
    while (!(bits & 1u)) {
        bits >>= 1;
        ++n;
    }
    return n;
#endif
}

// Whether p[0, N - 1) holds the text `t` (N - 1 of at least 8 bytes), by
// words of eight, the last one where the text ends.
template <size_t N>
inline bool SameText(const char* p, const char (&t)[N])
{
    static_assert(N - 1 >= 8, "a text of eight bytes or more");
    uint64_t a, b, diff = 0;
    for (size_t i = 0; i + 8 < N - 1; i += 8) {
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, t + i, 8);
        diff |= a ^ b;
    }
    std::memcpy(&a, p + N - 9, 8);
    std::memcpy(&b, t + N - 9, 8);
    return (diff | (a ^ b)) == 0;
}

template <size_t N>
inline bool MarkerAt(const char* text, size_t size, size_t at, const char (&marker)[N])
{
    return size - at >= N - 1 && SameText(text + at, marker);
}

// Looks at candidate position q; true once the pass is done.
template <unsigned W, class LineFeed>
inline bool Visit(const char* text, size_t size, size_t q, RecordScan& r, LineFeed& lineFeed)
{
    switch (text[q]) {
    case '\0':
        r.nul = q;
        return true;
    case '\n':
        if ((W & kWantLineFeeds) && q > 0)
            lineFeed(q);
        return false;
    case 'S':
        if (MarkerAt(text, size, q, kAbortedText) || MarkerAt(text, size, q, kCompletedText)) {
            r.cut = q;
            return true;
        }
        return false;
    case 'A':
        if ((W & kWantAddress) && r.address == kNone && q >= kAddressLetter
            && size - (q - kAddressLetter) >= kAddressLength
            && SameText(text + q - kAddressLetter, kAddressText))
            r.address = q - kAddressLetter;
        return false;
    default:
        return false;
    }
}

// Looks at the candidates of the block at text[i]; true once the pass is done.
template <unsigned W, class LineFeed>
inline bool VisitBlock(const char* text, size_t size, size_t i, const Candidates& c, RecordScan& r,
                       LineFeed& lineFeed)
{
    if (!c.others) {
        // Line feeds alone, the usual case: no need to look at each.
        for (unsigned bits = c.lineFeeds; bits; bits &= bits - 1) {
            const size_t q = i + LowestBit(bits);
            if (q > 0)
                lineFeed(q);
        }
        return false;
    }
    for (unsigned bits = c.others | c.lineFeeds; bits; bits &= bits - 1) {
        if (Visit<W>(text, size, i + LowestBit(bits), r, lineFeed))
            return true;
    }
    return false;
}

// The pass over text[from, size) (text[size] must be readable), `r` holding
// what text[0, from) gave. `Vector` picks the 16-byte comparison over the
// plain loop; both find the same. Line feeds at positions from 1 on (the
// record mark's place is never a line end) go to `lineFeed` in order, up to
// where the pass stops.
template <unsigned W, bool Vector, class LineFeed>
RecordScan ScanRecordFrom(const char* text, size_t size, size_t from, RecordScan r, LineFeed& lineFeed)
{
    size_t i = from;
    for (; i + 24 <= size; i += 16) {
        if (VisitBlock<W>(text, size, i, Vector ? VectorCandidates<W>(text + i) : PlainCandidates<W>(text + i), r,
                          lineFeed))
            return r;
    }
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\0' || c == '\n' || c == 'S' || c == 'A') {
            if (Visit<W>(text, size, i, r, lineFeed))
                return r;
        }
    }
    return r;
}

template <unsigned W, bool Vector, class LineFeed>
RecordScan ScanRecordWith(const char* text, size_t size, LineFeed&& lineFeed)
{
    return ScanRecordFrom<W, Vector>(text, size, 0, RecordScan(), lineFeed);
}

#ifdef TEKVAR_SCAN_AVX2
// 32 bytes at a time, on a processor that has AVX2 (asked at run time).
inline bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

template <unsigned W>
TEKVAR_AVX2 inline Candidates Avx2Candidates(const char* p)
{
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
    __m256i m = _mm256_cmpeq_epi8(b0, _mm256_setzero_si256());
    m = _mm256_or_si256(m, _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8('S')),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(b8, _mm256_set1_epi8(2)),
                                                              _mm256_set1_epi8('c'))));
    if (W & kWantAddress)
        m = _mm256_or_si256(m, _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8('A')),
                                                _mm256_cmpeq_epi8(b8, _mm256_set1_epi8(':'))));
    Candidates bits;
    bits.others = static_cast<unsigned>(_mm256_movemask_epi8(m));
    if (W & kWantLineFeeds)
        bits.lineFeeds = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8('\n'))));
    return bits;
}

template <unsigned W, class LineFeed>
TEKVAR_AVX2 RecordScan ScanRecordAvx2(const char* text, size_t size, LineFeed&& lineFeed)
{
    RecordScan r;
    size_t i = 0;
    for (; i + 40 <= size; i += 32) {
        if (VisitBlock<W>(text, size, i, Avx2Candidates<W>(text + i), r, lineFeed))
            return r;
    }
    return ScanRecordFrom<W, true>(text, size, i, r, lineFeed);
}
#else
constexpr bool HaveAvx2()
{
    return false;
}
#endif

// The ways of the pass, for the tests: each finds the same.
enum class ScanWay { kPlain, kBy16, kBy32 };

inline bool HaveScanWay(ScanWay way)
{
    return way == ScanWay::kPlain || (way == ScanWay::kBy16 && kHaveVectorScan) || (way == ScanWay::kBy32 && HaveAvx2());
}

// The pass the given way (which must be one the processor has).
template <unsigned W, class LineFeed>
RecordScan ScanRecordBy(ScanWay way, const char* text, size_t size, LineFeed&& lineFeed)
{
#ifdef TEKVAR_SCAN_AVX2
    if (way == ScanWay::kBy32)
        return ScanRecordAvx2<W>(text, size, lineFeed);
#endif
    if (way == ScanWay::kPlain)
        return ScanRecordWith<W, false>(text, size, lineFeed);
    return ScanRecordWith<W, true>(text, size, lineFeed);
}

// The pass the fastest way this processor has.
template <unsigned W, class LineFeed>
RecordScan ScanRecord(const char* text, size_t size, LineFeed&& lineFeed)
{
#ifdef TEKVAR_SCAN_AVX2
    if (HaveAvx2())
        return ScanRecordAvx2<W>(text, size, lineFeed);
#endif
    return ScanRecordWith<W, kHaveVectorScan>(text, size, lineFeed);
}

inline unsigned HighestBit(unsigned bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return 31u - static_cast<unsigned>(__builtin_clz(bits));
#else
    unsigned n = 31;
    while (!(bits >> n))
        --n;
    return n;
#endif
}

// The last line feed in text[from, to), or kNone.
template <bool Vector>
size_t LastLineFeedWith(const char* text, size_t from, size_t to)
{
#ifdef TEKVAR_SCAN_SSE2
    if (Vector) {
        for (; to >= from + 16; to -= 16) {
            const unsigned bits = VectorEqual(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + to - 16)), '\n');
            if (bits)
                return to - 16 + HighestBit(bits);
        }
    }
#endif
    while (to > from) {
        if (text[--to] == '\n')
            return to;
    }
    return kNone;
}

inline size_t LastLineFeed(const char* text, size_t from, size_t to)
{
    return LastLineFeedWith<kHaveVectorScan>(text, from, to);
}

// The first "   Address :" standing wholly in text[0, size), or kNone; the
// same 16-byte candidates as above, with nothing else stopping the search.
template <bool Vector>
inline unsigned AddressCandidates(const char* p)
{
#ifdef TEKVAR_SCAN_SSE2
    if (Vector) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8('A')), _mm_cmpeq_epi8(b8, _mm_set1_epi8(':')))));
    }
#endif
    unsigned bits = 0;
    for (unsigned j = 0; j < 16; ++j)
        bits |= unsigned(p[j] == 'A' && p[j + 8] == ':') << j;
    return bits;
}

// The search with its 'A' looked for from `from` on (at least kAddressLetter).
template <bool Vector>
size_t FindAddressFrom(const char* text, size_t size, size_t from)
{
    constexpr size_t kTail = kAddressLength - kAddressLetter;  // 'A' and what follows it
    if (size < kAddressLength)
        return kNone;
    // The last 'A' that can start one stands at size - kTail; the blocks run
    // up to it, the last one moved back to end there (it looks at a few
    // places again, which found nothing the first time).
    const size_t lastLetter = size - kTail;
    for (size_t i = from; i <= lastLetter; i += 16) {
        const size_t at = i + 16 + 8 <= size ? i : (size >= 24 + kAddressLetter ? size - 24 : i);
        unsigned bits;
        if (at + 24 <= size) {
            bits = AddressCandidates<Vector>(text + at);
        } else {
            bits = 0;
            for (size_t j = at; j <= lastLetter && j < at + 16; ++j)
                bits |= unsigned(text[j] == 'A' && text[j + 8] == ':') << (j - at);
        }
        for (; bits; bits &= bits - 1) {
            const size_t start = at + LowestBit(bits) - kAddressLetter;
            if (start + kAddressLength <= size && SameText(text + start, kAddressText))
                return start;
        }
    }
    return kNone;
}

template <bool Vector>
size_t FindAddressWith(const char* text, size_t size)
{
    return FindAddressFrom<Vector>(text, size, kAddressLetter);
}

#ifdef TEKVAR_SCAN_AVX2
// 32 bytes at a time, then as above for the rest.
TEKVAR_AVX2 inline size_t FindAddressAvx2(const char* text, size_t size)
{
    size_t i = kAddressLetter;
    for (; i + 40 <= size; i += 32) {
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 8));
        unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8('A')), _mm256_cmpeq_epi8(b8, _mm256_set1_epi8(':')))));
        for (; bits; bits &= bits - 1) {
            const size_t start = i + LowestBit(bits) - kAddressLetter;
            if (SameText(text + start, kAddressText))
                return start;
        }
    }
    return FindAddressFrom<true>(text, size, i);
}
#endif

// The search the given way (which must be one the processor has).
inline size_t FindAddressBy(ScanWay way, const char* text, size_t size)
{
#ifdef TEKVAR_SCAN_AVX2
    if (way == ScanWay::kBy32)
        return FindAddressAvx2(text, size);
#endif
    return way == ScanWay::kPlain ? FindAddressWith<false>(text, size) : FindAddressWith<true>(text, size);
}

inline size_t FindAddress(const char* text, size_t size)
{
#ifdef TEKVAR_SCAN_AVX2
    if (HaveAvx2())
        return FindAddressAvx2(text, size);
#endif
    return FindAddressWith<kHaveVectorScan>(text, size);
}

} // namespace scan
} // namespace tekvar
