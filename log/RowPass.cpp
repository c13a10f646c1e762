// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over a log's bytes that gives the rows of its records.
//
// The blocks are read into one page-aligned buffer, behind a head that holds
// the last kHead bytes of the block before, so that every check can look a
// few bytes back across a block border. A block's last kLook positions are
// looked at with the next block (they are in its head then), so that every
// check can also look kLook bytes ahead without a bound; only at the end of
// the file is each look bounded.
//
// Per record the pass keeps: line 0's first kFieldReach bytes, and those of
// the current and the previous line (a line feed right in front of the cut
// position is given back, and the line it ended becomes the last one again);
// where line 0 ends; the first NUL of line 0 and of the current line; the
// first address text, the line it stands in and how that line ends, and the
// address's bytes while they are short.
#include "log/RowPass.h"

#include "log/AlignedBuffer.h"
#include "log/LogFormat.h"
#include "log/SessionCells.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TEKVAR_PASS_SSE2 1
#endif
// Not with the MinGW compilers: their stack is aligned to 16 bytes only, and a
// 32-byte value spilled to it may be stored with an aligned move and fault.
#if defined(TEKVAR_PASS_SSE2) && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) \
    && !defined(__MINGW32__)
#include <immintrin.h>
#define TEKVAR_PASS_AVX2 1
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TEKVAR_PASS_INLINE inline __attribute__((always_inline))
#else
#define TEKVAR_PASS_INLINE inline
#endif
// A loop of a few steps known when compiling, written out (GCC leaves such a
// loop a loop at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#define TEKVAR_PASS_UNROLL _Pragma("GCC unroll 8")
#else
#define TEKVAR_PASS_UNROLL
#endif

namespace tekvar {

using namespace logformat;

namespace {

constexpr size_t kHead = kPageSize;  // bytes of the block before, kept in front
constexpr size_t kLook = 64;         // bytes a check may read ahead
static_assert(kMinPassBlock >= 2 * kLook && kHead >= kMinPassBlock, "a block holds the look-ahead and more");
static_assert(kLook >= kLongestText + kMarkerProbe && kLook > kFieldReach, "the look ahead covers every check");

inline unsigned LowBit(uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    unsigned n = 0;
    while (!(bits & 1u)) {
        bits >>= 1;
        ++n;
    }
    return n;
#endif
}

inline unsigned HighBit(uint64_t bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return 63u - static_cast<unsigned>(__builtin_clzll(bits));
#else
    unsigned n = 63;
    while (!(bits >> n))
        --n;
    return n;
#endif
}

// The set bits of `bits`, counted by halves (the build need not have a
// processor instruction for it).
inline unsigned BitCount(uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((bits * 0x0101010101010101u) >> 56);
}

// The loop looks at kWindow bytes at a time. Its line feeds come apart from
// the other candidates (marks, NULs, the filtered marker and address
// letters): a run of line feeds between two other candidates only moves the
// line bookkeeping on, without a visit of each.
// For the general walk the bits of a block's windows are computed a few at a
// time, as it reaches them (the stretches passed by memchr are not computed
// at all); the quick walk works out its own as it goes.
// Window 0 starts kWindow bytes before the block, in its head, where the
// loop may begin (kLook bytes back).
constexpr size_t kWindow = 64;
constexpr int64_t kCachedWindows = 16;
// Bytes after a block that its last window and that window's probes read.
constexpr size_t kTail = 2 * kWindow;
static_assert(kLook <= kWindow && kTail >= kWindow + kMarkerProbe,
              "the windows cover the look-back and their reads stay in the buffer");
struct WindowBits {
    uint64_t lf = 0;
    uint64_t other = 0;
};

// The candidates among p[0, kWindow); p[0, kWindow + kMarkerProbe) readable.
inline WindowBits PlainWindow(const char* p)
{
    WindowBits w;
    for (unsigned j = 0; j < kWindow; ++j) {
        const char c = p[j], probe = p[j + kMarkerProbe];
        const bool hit = c == kRecordMark || c == '\0'
                         || (c == kMarkerFirst && static_cast<char>(probe | kMarkerProbeBit) == kMarkerProbeByte)
                         || (c == kAddressLetter && probe == kAddressProbeByte);
        w.other |= uint64_t(hit) << j;
        w.lf |= uint64_t(c == '\n') << j;
    }
    return w;
}

#ifdef TEKVAR_PASS_SSE2
inline void By16(const char* p, unsigned& lf, unsigned& other)
{
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kMarkerProbe));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kRecordMark)), _mm_cmpeq_epi8(b0, _mm_setzero_si128()));
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kMarkerFirst)),
                                      _mm_cmpeq_epi8(_mm_or_si128(b8, _mm_set1_epi8(kMarkerProbeBit)),
                                                     _mm_set1_epi8(kMarkerProbeByte))));
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kAddressLetter)),
                                      _mm_cmpeq_epi8(b8, _mm_set1_epi8(kAddressProbeByte))));
    other = static_cast<unsigned>(_mm_movemask_epi8(m));
    lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b0, _mm_set1_epi8('\n'))));
}

inline WindowBits Sse2Window(const char* p)
{
    WindowBits w;
    for (unsigned k = 0; k < kWindow; k += 16) {
        unsigned lf, other;
        By16(p + k, lf, other);
        w.lf |= uint64_t(lf) << k;
        w.other |= uint64_t(other) << k;
    }
    return w;
}

inline size_t CountMarksVector(const char* p, size_t n)
{
    // Each equal byte subtracts 1 (0xFF) from its byte counter; the counters
    // are summed before any of them can pass 255.
    size_t count = 0, i = 0;
    const __m128i mark = _mm_set1_epi8(kRecordMark), zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        __m128i acc = zero;
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), mark));
        const __m128i sums = _mm_sad_epu8(acc, zero);
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    for (; i < n; ++i)
        count += p[i] == kRecordMark;
    return count;
}
#endif

// The windows p + k * kWindow for k in [0, n), into `out`.
void PlainWindows(const char* p, size_t n, WindowBits* out)
{
    for (size_t k = 0; k < n; ++k)
        out[k] = PlainWindow(p + k * kWindow);
}

#ifdef TEKVAR_PASS_SSE2
void Sse2Windows(const char* p, size_t n, WindowBits* out)
{
    for (size_t k = 0; k < n; ++k)
        out[k] = Sse2Window(p + k * kWindow);
}
#endif

#ifdef TEKVAR_PASS_AVX2
// The same by 32 bytes, for processors that have AVX2 (chosen at run time),
// by tables looked up with the low four bits of each byte: the one byte with
// those bits that can start a candidate (a NUL, the mark, the marker's or the
// address text's letter; a byte with other low bits where none can), the
// bits or-ed into the byte kMarkerProbe on, and what that byte must then be
// (all bits for the NUL and the mark, which need no probe). A byte of 0x80 or
// more looks up 0 and so starts no candidate.
struct NibbleTables {
    char first[16], orBits[16], probe[16];
};
constexpr NibbleTables MakeNibbleTables()
{
    NibbleTables t{};
    for (int i = 0; i < 16; ++i) {
        t.first[i] = 0;  // matches no byte whose low bits are not 0
        t.orBits[i] = t.probe[i] = static_cast<char>(0xFF);
    }
    t.first[kRecordMark & 15] = kRecordMark;
    t.first[0] = '\0';
    t.first[kMarkerFirst & 15] = kMarkerFirst;
    t.orBits[kMarkerFirst & 15] = kMarkerProbeBit;
    t.probe[kMarkerFirst & 15] = kMarkerProbeByte;
    t.first[kAddressLetter & 15] = kAddressLetter;
    t.orBits[kAddressLetter & 15] = 0;
    t.probe[kAddressLetter & 15] = kAddressProbeByte;
    return t;
}
constexpr NibbleTables kNibbles = MakeNibbleTables();
static_assert((kRecordMark & 15) != 0 && (kMarkerFirst & 15) != 0 && (kAddressLetter & 15) != 0
                  && (kRecordMark & 15) != (kMarkerFirst & 15) && (kRecordMark & 15) != (kAddressLetter & 15)
                  && (kMarkerFirst & 15) != (kAddressLetter & 15),
              "the bytes that start a candidate differ in their low four bits");
static_assert(kRecordMark > 0 && kMarkerFirst > 0 && kAddressLetter > 0, "candidates start with bytes below 0x80");

__attribute__((target("avx2"))) inline __m256i NibbleTable(const char (&table)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) inline void By32(const char* p, uint32_t& lf, uint32_t& other)
{
    const __m256i first = NibbleTable(kNibbles.first), orBits = NibbleTable(kNibbles.orBits),
                  probe = NibbleTable(kNibbles.probe);
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kMarkerProbe));
    const __m256i starts = _mm256_cmpeq_epi8(b0, _mm256_shuffle_epi8(first, b0));
    const __m256i probed =
        _mm256_cmpeq_epi8(_mm256_or_si256(b8, _mm256_shuffle_epi8(orBits, b0)), _mm256_shuffle_epi8(probe, b0));
    other = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(starts, probed)));
    lf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, _mm256_set1_epi8('\n'))));
}

__attribute__((target("avx2"))) inline WindowBits Avx2Window(const char* p)
{
    uint32_t lf0, other0, lf1, other1;
    By32(p, lf0, other0);
    By32(p + 32, lf1, other1);
    WindowBits w;
    w.lf = uint64_t(lf0) | uint64_t(lf1) << 32;
    w.other = uint64_t(other0) | uint64_t(other1) << 32;
    return w;
}

__attribute__((target("avx2"))) void Avx2Windows(const char* p, size_t n, WindowBits* out)
{
    for (size_t k = 0; k < n; ++k)
        out[k] = Avx2Window(p + k * kWindow);
}

__attribute__((target("avx2"))) size_t CountMarksAvx2(const char* p, size_t n)
{
    size_t count = 0, i = 0;
    const __m256i mark = _mm256_set1_epi8(kRecordMark), zero = _mm256_setzero_si256();
    while (i + 32 <= n) {
        __m256i acc = zero;
        for (int k = 0; k < 255 && i + 32 <= n; ++k, i += 32)
            acc = _mm256_sub_epi8(acc,
                                  _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), mark));
        const __m256i sums = _mm256_sad_epu8(acc, zero);
        count += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) + static_cast<size_t>(_mm256_extract_epi64(sums, 1))
                 + static_cast<size_t>(_mm256_extract_epi64(sums, 2)) + static_cast<size_t>(_mm256_extract_epi64(sums, 3));
    }
    for (; i < n; ++i)
        count += p[i] == kRecordMark;
    return count;
}

bool HasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The first line feed in [from, stop), or -1; the last one in [from, stop),
// or -1; in the block at `bytes` that starts at `base`, by the line-feed bits
// of `Bits`. A window is read from `from` (back from `stop`): the buffer holds
// kTail bytes after the block and kHead before it, and the bits outside
// [from, stop) are dropped.
template <class Bits>
TEKVAR_PASS_INLINE int64_t FirstLfWith(const char* bytes, int64_t base, int64_t from, int64_t stop)
{
    constexpr int64_t kW = static_cast<int64_t>(kWindow);
    for (int64_t x = from; x < stop; x += kW) {
        uint64_t m = Bits::lf(bytes + (x - base));
        if (stop - x < kW)
            m &= (uint64_t(1) << (stop - x)) - 1;
        if (m)
            return x + LowBit(m);
    }
    return -1;
}

template <class Bits>
TEKVAR_PASS_INLINE int64_t LastLfWith(const char* bytes, int64_t base, int64_t from, int64_t stop)
{
    constexpr int64_t kW = static_cast<int64_t>(kWindow);
    for (int64_t x = stop - kW; x + kW > from; x -= kW) {
        uint64_t m = Bits::lf(bytes + (x - base));
        if (x < from)
            m &= ~uint64_t(0) << (from - x);
        if (m)
            return x + HighBit(m);
    }
    return -1;
}

// The quick walk's bits of a window of kWindow bytes at p, in each way of the
// loop: the candidates other than line feeds (p[0, kWindow + kMarkerProbe)
// readable), and the line feeds alone. Each way also gives firstLf and lastLf
// (the vector ways by FirstLfWith and LastLfWith over their own bits,
// compiled for their processor).
// Without vectors the line feeds are looked for byte by byte instead (memchr
// forward; back from the end, where the last line is short).
struct PlainBits {
    static uint64_t other(const char* p) { return PlainWindow(p).other; }
    static int64_t firstLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        if (from >= stop)
            return -1;
        const char* const p = bytes + (from - base);
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(stop - from));
        return lf ? from + (static_cast<const char*>(lf) - p) : -1;
    }
    static int64_t lastLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        for (int64_t x = stop - 1; x >= from; --x) {
            if (bytes[x - base] == '\n')
                return x;
        }
        return -1;
    }
};

#ifdef TEKVAR_PASS_SSE2
struct Sse2Bits {
    static uint64_t other(const char* p) { return Sse2Window(p).other; }
    static uint64_t lf(const char* p)
    {
        uint64_t bits = 0;
        for (unsigned k = 0; k < kWindow; k += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            bits |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))))) << k;
        }
        return bits;
    }
    static int64_t firstLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        return FirstLfWith<Sse2Bits>(bytes, base, from, stop);
    }
    static int64_t lastLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        return LastLfWith<Sse2Bits>(bytes, base, from, stop);
    }
};
#endif

#ifdef TEKVAR_PASS_AVX2
struct Avx2Bits {
    __attribute__((target("avx2"))) static uint64_t other(const char* p)
    {
        uint32_t lf0, other0, lf1, other1;
        By32(p, lf0, other0);
        By32(p + 32, lf1, other1);
        return uint64_t(other0) | uint64_t(other1) << 32;
    }
    __attribute__((target("avx2"))) static uint64_t lf(const char* p)
    {
        const __m256i feed = _mm256_set1_epi8('\n');
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        return uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, feed))))
               | uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b1, feed)))) << 32;
    }
    __attribute__((target("avx2"))) static int64_t firstLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        return FirstLfWith<Avx2Bits>(bytes, base, from, stop);
    }
    __attribute__((target("avx2"))) static int64_t lastLf(const char* bytes, int64_t base, int64_t from, int64_t stop)
    {
        return LastLfWith<Avx2Bits>(bytes, base, from, stop);
    }
};
#endif

// The way the loop takes when asked for the best one.
PassWay BestWay()
{
#ifdef TEKVAR_PASS_AVX2
    if (HasAvx2())
        return PassWay::kBy32;
#endif
#ifdef TEKVAR_PASS_SSE2
    return PassWay::kBy16;
#else
    return PassWay::kPlain;
#endif
}

// The way the loop takes now: never kBest, always one this processor has.
std::atomic<int> g_way{static_cast<int>(BestWay())};

size_t CountMarks(const char* p, size_t n)
{
    switch (static_cast<PassWay>(g_way.load(std::memory_order_relaxed))) {
#ifdef TEKVAR_PASS_AVX2
    case PassWay::kBy32:
        return CountMarksAvx2(p, n);
#endif
#ifdef TEKVAR_PASS_SSE2
    case PassWay::kBy16:
        return CountMarksVector(p, n);
#endif
    default:
        return static_cast<size_t>(std::count(p, p + n, kRecordMark));
    }
}

// The first bytes of a line that began in a block the buffer no longer holds.
struct LineHead {
    int64_t start = -1;
    size_t headLength = 0;
    char head[kFieldReach];
};

// A field of a line's first bytes: from `pos`, at most `width`, cut at the
// line's length; empty when it starts at or past that length.
std::string_view Field(const char* head, int64_t length, size_t pos, size_t width)
{
    if (length <= static_cast<int64_t>(pos))
        return std::string_view();
    const size_t n = std::min<size_t>(width, static_cast<size_t>(length) - pos);
    return std::string_view(head + pos, n);
}

} // namespace

void SetPassWay(PassWay way)
{
    if (way == PassWay::kBest)
        way = BestWay();
#ifndef TEKVAR_PASS_AVX2
    if (way == PassWay::kBy32)
        way = BestWay();
#else
    if (way == PassWay::kBy32 && !HasAvx2())
        way = BestWay();
#endif
#ifndef TEKVAR_PASS_SSE2
    if (way == PassWay::kBy16)
        way = PassWay::kPlain;
#endif
    g_way.store(static_cast<int>(way));
}

PassWay CurrentPassWay()
{
    return static_cast<PassWay>(g_way.load(std::memory_order_relaxed));
}


struct RowPass::Impl {
    Impl(FileStream& f, size_t block, BufferPages pages)
        : file(f), pieces(f), blockSize(std::max(block, kMinPassBlock)), buffer(kHead + blockSize + kTail, pages)
    {
        std::memset(buffer.data(), 0, kHead);
    }

    FileStream& file;
    FilePieceReader pieces;
    const OutputHandOn* handOn = nullptr;
    size_t blockSize;
    AlignedBuffer buffer;

    // The block: its offset, its length, whether the file ended in it, and
    // how far back before it the head holds bytes.
    int64_t base = 0;
    int64_t length = 0;
    bool atEnd = false;
    std::string failure;  // why the last read failed, if it did
    int64_t headBytes = 0;
    bool markMode = true;
    int64_t recordLimit = INT64_MAX;  // where the current record ends at the latest (index mode)
    // The candidate bits of windows cacheFirst .. cacheFirst + cacheCount - 1.
    WindowBits cache[kCachedWindows];
    int64_t cacheFirst = 0, cacheCount = 0;

    // The record's state. The lines are known by their line feeds: the
    // current line starts after lastLf (at `start` while there is none), the
    // one before it after lfBefore. Their first bytes are read from the
    // buffer when the row is made, or from `kept` once the buffer has moved
    // past them.
    bool inRecord = false;
    int64_t start = 0;
    int64_t cut = -1;
    bool cutCr = false;
    bool nulSeen = false;
    int64_t lines = 0;  // line feeds that ended a line
    int64_t firstLf = -1, lastLf = -1, lfBefore = -1;
    int64_t nul0 = -1;
    int64_t curNul = -1, prevNul = -1;  // the first NUL of the current line and of the one before
    LineHead kept[2];
    char head0[kFieldReach];
    size_t head0Length = 0;
    int64_t addr = -1, addrLine = 0, addrNul = -1, addrLf = -1;
    bool addrCrNul = false, addrCrLf = false;
    bool capturing = false, addrLong = false;
    int64_t captureFrom = 0;
    std::string addrBytes;
    char lastHeadBytes[kFieldReach];  // the last line's first bytes, when not line 0's

    // The rows made but not given yet (mark mode): their texts stand in the
    // block, or in the record's state for the last of them, so the run is
    // given before the block is read anew or the next record begins.
    static constexpr size_t kRunRows = 64;
    SessionRowText runRows[kRunRows];
    std::string_view runBad[kRunRows];
    size_t runCount = 0;
    const PassRowsSink* runSink = nullptr;

    void giveRun()
    {
        if (runCount == 0)
            return;
        const PassRows rows{runRows, runBad, runCount};
        runCount = 0;
        (*runSink)(rows);
    }

    char* data() const { return buffer.data() + kHead; }
    const char* at(int64_t g) const { return data() + (g - base); }
    int64_t dataEnd() const { return base + length; }

    // Keeps the first bytes of the current line and of the one before when
    // the buffer is about to move past them.
    void keepLines()
    {
        const int64_t starts[2] = {lastLf + 1, lfBefore + 1};
        LineHead now[2];
        for (int k = 0; k < 2; ++k) {
            if (starts[k] <= 0 || starts[k] <= start)
                continue;
            now[k].start = starts[k];
            headOf(starts[k], now[k].head, now[k].headLength);
        }
        kept[0] = now[0];
        kept[1] = now[1];
    }

    // Reads the block at `offset` (`want` bytes, the block size unless told),
    // the current one's last bytes going to the head first.
    void readBlock(int64_t offset, size_t want = 0)
    {
        giveRun();
        if (want == 0 || want > blockSize)
            want = blockSize;
        if (inRecord && length > 0)
            keepLines();
        if (length > 0 && offset == dataEnd()) {
            const size_t keep = static_cast<size_t>(std::min<int64_t>(length, kHead));
            std::memmove(buffer.data() + kHead - keep, data() + length - keep, keep);
            headBytes = static_cast<int64_t>(keep);
        } else {
            headBytes = 0;
        }
        base = offset;
        length = 0;
        const size_t n = file.readSome(offset, data(), want, failure);
        length = static_cast<int64_t>(n);
        // After a failed read the bytes before it are looked at to their
        // end, but the record they end in is not finished: it is dropped.
        atEnd = n < want;
        std::memset(data() + n, 0, kTail);
        cacheFirst = cacheCount = 0;
    }

    // Where to read a block that must hold position `pos` with room to look
    // ahead: its page, unless that leaves too little of the block.
    int64_t blockFor(int64_t pos) const
    {
        const int64_t page = PageFloor(pos);
        return pos - page + static_cast<int64_t>(2 * kLook) <= static_cast<int64_t>(blockSize) ? page : pos;
    }

    // The first bytes of the line at `from` (at most kFieldReach, fewer where
    // the bytes read end), from the buffer.
    void takeHead(int64_t from, char* out, size_t& n) const
    {
        const int64_t avail = std::max<int64_t>(0, dataEnd() - from);
        if (avail >= static_cast<int64_t>(kFieldReach)) {
            n = kFieldReach;
            std::memcpy(out, at(from), kFieldReach);
            return;
        }
        n = static_cast<size_t>(avail);
        if (n)
            std::memcpy(out, at(from), n);
    }

    // The same for a line of the record, kept or still in the buffer.
    void headOf(int64_t from, char* out, size_t& n) const
    {
        for (const LineHead& k : kept) {
            if (k.start == from) {
                n = k.headLength;
                std::memcpy(out, k.head, n);
                return;
            }
        }
        takeHead(from, out, n);
    }

    void begin(int64_t q)
    {
        inRecord = true;
        start = q;
        cut = -1;
        cutCr = false;
        nulSeen = false;
        lines = 0;
        firstLf = lastLf = lfBefore = -1;
        nul0 = -1;
        curNul = prevNul = -1;
        kept[0].start = kept[1].start = -1;
        takeHead(q, head0, head0Length);
        addr = -1;
        capturing = false;
        addrLong = false;
    }

    // Takes the address's bytes up to `upTo` while they are short.
    void capture(int64_t upTo)
    {
        if (!capturing || upTo <= captureFrom)
            return;
        const size_t n = static_cast<size_t>(upTo - captureFrom);
        if (addrBytes.size() + n > kHeldAddress + 2) {
            addrLong = true;
            capturing = false;
            addrBytes.clear();
            return;
        }
        addrBytes.append(at(captureFrom), n);
        captureFrom = upTo;
    }

    // The bounded end for a check at q: the file's end, or the record's.
    int64_t checkEnd() const
    {
        const int64_t fileEnd = atEnd ? dataEnd() : INT64_MAX;
        return std::min(fileEnd, recordLimit);
    }

    template <size_t N>
    bool TextAt(int64_t q, const char (&text)[N]) const
    {
        return checkEnd() - q >= static_cast<int64_t>(N - 1) && std::memcmp(at(q), text, N - 1) == 0;
    }

    // Whether `text` (at least 8 bytes) stands at p, `avail` bytes on to
    // where a check must stop: by words of 8 bytes, the last one read where
    // the text ends; a text of 16 bytes or more by two vectors where SSE2 is
    // there (the second read where the text ends).
    template <size_t N>
    static TEKVAR_PASS_INLINE bool WordsAt(const char* p, int64_t avail, const char (&text)[N])
    {
        static_assert(N - 1 >= 8, "texts of 8 bytes or more");
        if (avail < static_cast<int64_t>(N - 1))
            return false;
#ifdef TEKVAR_PASS_SSE2
        if constexpr (N - 1 >= 16 && N - 1 <= 32) {
            const auto same = [&](size_t k) {
                return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k)));
            };
            return _mm_movemask_epi8(_mm_and_si128(same(0), same(N - 17))) == 0xFFFF;
        }
#endif
        uint64_t diff = 0;
        TEKVAR_PASS_UNROLL
        for (size_t k = 0; k + 8 < N - 1; k += 8) {
            uint64_t a, b;
            std::memcpy(&a, p + k, 8);
            std::memcpy(&b, text + k, 8);
            diff |= a ^ b;
        }
        uint64_t a, b;
        std::memcpy(&a, p + N - 9, 8);
        std::memcpy(&b, text + N - 9, 8);
        return (diff | (a ^ b)) == 0;
    }

    // Whether a session-end marker stands at p (its probe byte tells which).
    static TEKVAR_PASS_INLINE bool MarkerAt(const char* p, int64_t avail)
    {
        static_assert(kCompletedText[kMarkerProbe] != kAbortedText[kMarkerProbe],
                      "the probe byte tells the markers apart");
        return p[kMarkerProbe] == kCompletedText[kMarkerProbe] ? WordsAt(p, avail, kCompletedText)
                                                               : WordsAt(p, avail, kAbortedText);
    }

    // Whether the first address text stands in the current line, whose end
    // is not known yet.
    bool addressLineOpen() const { return addr >= 0 && addrLine == lines && addrLf < 0; }

    // The line feed at q inside the record.
    void lineFeed(int64_t q)
    {
        if (q == start)
            return;
        if (addressLineOpen()) {
            addrLf = q;
            addrCrLf = *at(q - 1) == '\r';
            capture(q);
            capturing = false;
        }
        if (lines == 0)
            firstLf = q;
        lfBefore = lastLf;
        lastLf = q;
        ++lines;
        prevNul = curNul;
        curNul = -1;
    }

    // The line feeds of `bits` (bit j: position w + j), none of them at the
    // record's start and no other candidate between them: the first one on
    // its own when it ends line 0 or the address's line, the rest together.
    TEKVAR_PASS_INLINE void lineFeeds(int64_t w, uint64_t bits)
    {
        if (lines == 0 || addressLineOpen()) {
            lineFeed(w + LowBit(bits));
            bits &= bits - 1;
            if (!bits)
                return;
        }
        const unsigned high = HighBit(bits);
        const uint64_t before = bits & ~(uint64_t(1) << high);
        if (!before) {
            // One line feed, as most runs between two candidates are.
            lfBefore = lastLf;
            prevNul = curNul;
            ++lines;
        } else {
            lfBefore = w + HighBit(before);
            prevNul = -1;
            lines += 1 + BitCount(before);
        }
        lastLf = w + high;
        curNul = -1;
    }

    // Looks at the candidate at q inside the record; true when the record's
    // text ends there (a marker).
    bool visit(int64_t q)
    {
        switch (*at(q)) {
        case '\0':
            if (!nulSeen)
                nulSeen = true;
            if (curNul < 0)
                curNul = q;
            if (lines == 0 && nul0 < 0)
                nul0 = q;
            if (addr >= 0 && addrLine == lines && addrNul < 0) {
                addrNul = q;
                addrCrNul = q - 1 >= start && *at(q - 1) == '\r';
                capture(q);
                capturing = false;
            }
            return false;
        case '\n':
            lineFeed(q);
            return false;
        case kMarkerFirst:
            if (nulSeen)
                return false;
            if (TextAt(q, kAbortedText) || TextAt(q, kCompletedText)) {
                cut = q;
                cutCr = q - 2 >= start && *at(q - 2) == '\r';
                capture(q);
                capturing = false;
                return true;
            }
            return false;
        case kAddressLetter: {
            const int64_t a = q - static_cast<int64_t>(kAddressLetterAt);
            if (addr >= 0 || curNul >= 0 || a < start || !TextAt(a, kAddressText))
                return false;
            addr = a;
            addrLine = lines;
            addrNul = addrLf = -1;
            addrCrNul = addrCrLf = false;
            addrBytes.clear();
            addrLong = false;
            capturing = true;
            captureFrom = a + static_cast<int64_t>(kAddressSkip);
            return false;
        }
        default:
            return false;
        }
    }

    // Ends the record at `end` (exclusive) and makes its row in `row`; its
    // texts stay valid until the next record begins or a block is read.
    void finish(int64_t end, int64_t number, SessionRowText& row, std::string_view& bad)
    {
        inRecord = false;
        const int64_t size = std::max<int64_t>(0, end - start);
        const int64_t c = cut >= 0 ? cut : start + size;
        const int64_t stop = std::max(start, c - 1);
        bool crAtStop;
        if (cut >= 0)
            crAtStop = cutCr;
        else
            crAtStop = stop - 1 >= start && stop - 1 >= base - headBytes && stop - 1 < dataEnd() && *at(stop - 1) == '\r';
        capture(std::min(c, dataEnd()));
        capturing = false;
        // A line feed right in front of the cut gives its line back.
        if (lastLf >= 0 && lastLf >= stop) {
            --lines;
            lastLf = lfBefore;
            curNul = prevNul;
            if (lines == 0)
                firstLf = -1;
        }
        int64_t end0 = lines >= 1 ? firstLf + 1 : stop;
        if (nul0 >= 0 && nul0 < end0)
            end0 = nul0;
        const int64_t length0 = std::max<int64_t>(0, end0 - start);
        const int64_t lastStart = lines >= 1 ? lastLf + 1 : start;
        int64_t endLast = stop;
        if (curNul >= 0 && curNul < endLast)
            endLast = curNul;
        const int64_t lengthLast = std::max<int64_t>(0, endLast - lastStart);
        size_t lastHeadLength = 0;
        const char* lastHead = head0;
        if (lines >= 1) {
            headOf(lastStart, lastHeadBytes, lastHeadLength);
            lastHead = lastHeadBytes;
        }

        bool found = false;
        int64_t from = 0, to = 0;
        if (addr >= 0) {
            int64_t e;
            bool cr;
            if (lines == 0) {
                found = addr + static_cast<int64_t>(kAddressLength) <= stop;
                if (addrNul >= 0 && addrNul < stop) {
                    e = addrNul;
                    cr = addrCrNul;
                } else {
                    e = stop;
                    cr = crAtStop;
                }
            } else {
                found = addrLine < lines;
                if (addrNul >= 0) {
                    e = addrNul;
                    cr = addrCrNul;
                } else {
                    e = addrLf;
                    cr = addrCrLf;
                }
            }
            if (cr)
                --e;
            from = addr + static_cast<int64_t>(kAddressSkip);
            to = std::max(from, e);
        }
        const char* held =
            !addrLong && static_cast<int64_t>(addrBytes.size()) >= to - from ? addrBytes.data() : nullptr;
        makeRow(number, head0, length0, lastHead, lengthLast, found, from, to, held, row, bad);
    }

    // Makes in `row` the row of the record at `start`: line 0's first bytes
    // and length, the last line's, and the address [from, to) when found (its
    // bytes at `held`, or read back from the file when that is null). Every
    // field of `row` is set.
    TEKVAR_PASS_INLINE void makeRow(int64_t number, const char* head0Bytes, int64_t length0, const char* lastHead,
                                    int64_t lengthLast, bool found, int64_t from, int64_t to, const char* held,
                                    SessionRowText& row, std::string_view& bad)
    {
        row.record = number;
        row.offset = start;
        const bool fullStart = length0 >= static_cast<int64_t>(kFieldReach),
                   fullEnd = lengthLast >= static_cast<int64_t>(kFieldReach);
        if (fullStart) {
            row.date = std::string_view(head0Bytes + kDatePos, kDateWidth);
            row.start = std::string_view(head0Bytes + kTimePos, kTimeWidth);
        } else {
            row.date = Field(head0Bytes, length0, kDatePos, kDateWidth);
            row.start = Field(head0Bytes, length0, kTimePos, kTimeWidth);
        }
        const std::string_view endText = fullEnd ? std::string_view(lastHead + kTimePos, kTimeWidth)
                                                 : Field(lastHead, lengthLast, kTimePos, kTimeWidth);
        row.addressOffset = -1;
        row.reader = nullptr;
        row.handOn = nullptr;
        if (!found) {
            row.address = std::string_view(kAddressUnknownText, sizeof kAddressUnknownText - 1);
            row.addressSize = static_cast<int64_t>(row.address.size());
        } else if (held) {
            row.address = std::string_view(held, static_cast<size_t>(to - from));
            row.addressSize = to - from;
        } else {
            row.address = std::string_view();
            row.addressSize = to - from;
            row.addressOffset = from;
            row.reader = &pieces;
            row.handOn = handOn;
        }

        int64_t startMs = 0, endMs = 0;
        row.durationMs = -1;
        bad = std::string_view();
        static_assert(kTimeWidth == 8, "a log time is eight bytes");
        if (fullStart && fullEnd && ReadTwoClockTimesMs(row.start.data(), endText.data(), startMs, endMs))
            row.durationMs = DurationMs(startMs, endMs);
        else if (!TryReadLogTimeMs(row.start, startMs))
            bad = row.start;
        else if (!TryReadLogTimeMs(endText, endMs))
            bad = endText;
        else
            row.durationMs = DurationMs(startMs, endMs);
        if (row.durationMs < 0 && bad.data() == nullptr)
            bad = std::string_view("", 0);
    }

    // After a NUL in the current line (and so in the record), only the line's
    // end and a mark can matter: no marker is looked for past a NUL, and no
    // address text is taken past one in its line.
    bool lineIsSpent() const { return nulSeen && curNul >= 0 && !(addr >= 0 && addrLine == lines && addrNul < 0); }

    // The first line feed or (in mark mode) mark in [from, to), or `to`.
    int64_t nextLineOrMark(int64_t from, int64_t to) const
    {
        if (from >= to)
            return to;
        const size_t n = static_cast<size_t>(to - from);
        const char* p = at(from);
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t upTo = lf ? static_cast<size_t>(lf - p) : n;
        if (markMode) {
            if (const char* m = static_cast<const char*>(std::memchr(p, kRecordMark, upTo)))
                return from + (m - p);
        }
        return from + static_cast<int64_t>(upTo);
    }

    // The candidate bits of window w of the block (bytes from
    // base - kWindow + w * kWindow on), computed a few windows at a time.
    const WindowBits& window(int64_t w)
    {
        if (w < cacheFirst || w >= cacheFirst + cacheCount) {
            const int64_t inBlock = (static_cast<int64_t>(kWindow) + length + static_cast<int64_t>(kWindow) - 1) /
                                    static_cast<int64_t>(kWindow);
            const size_t n = static_cast<size_t>(std::max<int64_t>(1, std::min<int64_t>(kCachedWindows, inBlock - w)));
            const char* p = data() - kWindow + w * static_cast<int64_t>(kWindow);
            switch (static_cast<PassWay>(g_way.load(std::memory_order_relaxed))) {
#ifdef TEKVAR_PASS_AVX2
            case PassWay::kBy32:
                Avx2Windows(p, n, cache);
                break;
#endif
#ifdef TEKVAR_PASS_SSE2
            case PassWay::kBy16:
                Sse2Windows(p, n, cache);
                break;
#endif
            default:
                PlainWindows(p, n, cache);
                break;
            }
            cacheFirst = w;
            cacheCount = static_cast<int64_t>(n);
        }
        return cache[w - cacheFirst];
    }

    // The candidates in [pos, to) of the current block, visited in order;
    // returns where the loop stopped: `to`, or just after a candidate that
    // ends the record's text (cut) or a mark (mark mode; the mark's position
    // is returned and `mark` set). `pos` is at least base - kLook.
    int64_t walk(int64_t pos, int64_t to, bool& mark)
    {
        mark = false;
        constexpr int64_t kW = static_cast<int64_t>(kWindow);
        const int64_t origin = base - kW;
        int64_t i = pos;
        while (i < to) {
            const int64_t w = (i - origin) / kW;
            const int64_t windowStart = origin + w * kW;
            const WindowBits& bits = window(w);
            uint64_t keep = ~uint64_t(0) << (i - windowStart);
            if (to - windowStart < kW)
                keep &= (uint64_t(1) << (to - windowStart)) - 1;
            uint64_t lf = bits.lf & keep;
            if (start >= windowStart && start - windowStart < kW)
                lf &= ~(uint64_t(1) << (start - windowStart));  // a line feed at the start ends no line
            int64_t next = windowStart + kW;
            for (uint64_t other = bits.other & keep; other; other &= other - 1) {
                const unsigned j = LowBit(other);
                const uint64_t before = lf & ((uint64_t(1) << j) - 1);
                if (before) {
                    lineFeeds(windowStart, before);
                    lf &= ~before;
                }
                const int64_t q = windowStart + j;
                const char c = *at(q);
                if (c == kRecordMark) {
                    if (markMode) {
                        mark = true;
                        return q;
                    }
                    continue;
                }
                if (visit(q))
                    return q + 1;
                if (c == '\0' && lineIsSpent()) {
                    // Nothing more of this line counts: on to its end (or
                    // the next mark), past a run of NULs at memchr's pace.
                    next = nextLineOrMark(q + 1, to);
                    lf = 0;
                    break;
                }
            }
            if (lf)
                lineFeeds(windowStart, lf);
            i = next;
        }
        return to;
    }

    // The records from the mark at q on (mark mode, no record open), one
    // after the other, as long as the block holds the next one whole within
    // kQuickWindows windows and it has no NUL before its text's end: each
    // row is made straight from the buffer, the record's state kept in locals
    // instead of the members the general walk keeps up to date. The loop
    // works out only the candidates other than line feeds, window by window
    // as it goes (not through the window cache, which would store and load
    // each window's bits once more); the three line feeds that matter (the
    // first, the last before the text's end, the first after the address
    // text) are looked for afterwards, from where each must stand: most
    // lines are shorter than a window, so one window read there nearly
    // always finds it. A record ends at the next mark below `limit`, or at
    // the end of the file.
    // Stops with q at the mark of the next record, and `number` the records
    // listed so far: at `partEnd` or past it (kPartDone), at a record it cannot do
    // so, nothing of it done (kDeclined: the general walk takes it then), or
    // at the end of the block's bytes (kBlockDone).
    static constexpr int64_t kQuickWindows = 32;
    enum class QuickStop { kPartDone, kDeclined, kBlockDone };
    QuickStop quickRecords(int64_t& q, int64_t limit, int64_t partEnd, int64_t& number)
    {
        switch (static_cast<PassWay>(g_way.load(std::memory_order_relaxed))) {
#ifdef TEKVAR_PASS_AVX2
        case PassWay::kBy32:
            return quickRecordsAvx2(q, limit, partEnd, number);
#endif
#ifdef TEKVAR_PASS_SSE2
        case PassWay::kBy16:
            return quickWalk<Sse2Bits>(q, limit, partEnd, number);
#endif
        default:
            return quickWalk<PlainBits>(q, limit, partEnd, number);
        }
    }

#ifdef TEKVAR_PASS_AVX2
    // The quick walk compiled for AVX2, so that its window bits are inlined.
    __attribute__((target("avx2"))) QuickStop quickRecordsAvx2(int64_t& q, int64_t limit, int64_t partEnd,
                                                                int64_t& number)
    {
        return quickWalk<Avx2Bits>(q, limit, partEnd, number);
    }
#endif

    // quickRecords with the window bits of `Bits` (a way of the loop).
    template <class Bits>
    TEKVAR_PASS_INLINE QuickStop quickWalk(int64_t& q, int64_t limit, int64_t partEnd, int64_t& number)
    {
        constexpr int64_t kW = static_cast<int64_t>(kWindow);
        const int64_t origin = base - kW;
        // The block's place and bounds in locals: the loop reads them often,
        // and a member may change whenever a store might alias it.
        const char* const blockData = data();
        const int64_t blockBase = base, bound = checkEnd(), blockEnd = dataEnd();
        const bool endsHere = atEnd && failure.empty();
        const auto byteAt = [&](int64_t g) { return blockData[g - blockBase]; };
        const int64_t lastWhole = limit - kW;  // a window starting at or before it is wholly below limit
        for (;;) {
            if (q >= partEnd)
                return QuickStop::kPartDone;
            const int64_t w0 = static_cast<int64_t>(static_cast<uint64_t>(q + 1 - origin) / kWindow);
            const int64_t start0 = origin + w0 * kW;
            // Windows starting at or before fastLast need no check: wholly
            // below limit, within kQuickWindows.
            const int64_t fastLast = std::min(lastWhole, start0 + (kQuickWindows - 1) * kW);
            int64_t address = -1, cut = -1, end = -1;
            int64_t windowStart = start0;
            const char* wp = blockData + (windowStart - blockBase);
            uint64_t keep = ~uint64_t(0) << (q + 1 - windowStart);
            for (;;) {
                if (windowStart > fastLast) {
                    if (windowStart >= limit) {
                        // The record goes on past the block, or ends with the
                        // file (unless a read failed there: that record is
                        // dropped).
                        if (!endsHere || limit < blockEnd)
                            return QuickStop::kDeclined;
                        end = blockEnd;
                        break;
                    }
                    if (windowStart - start0 >= kQuickWindows * kW)
                        return QuickStop::kDeclined;
                    if (windowStart > lastWhole)
                        keep &= (uint64_t(1) << (limit - windowStart)) - 1;
                }
                const uint64_t bits = Bits::other(wp);
                for (uint64_t other = bits & keep; other; other &= other - 1) {
                    const unsigned j = LowBit(other);
                    const char c = wp[j];
                    if (c == kRecordMark) {
                        end = windowStart + j;
                        goto ended;
                    }
                    if (cut >= 0)
                        continue;  // past the text's end only the next mark counts
                    if (c == kMarkerFirst) {
                        if (MarkerAt(wp + j, bound - (windowStart + j)))
                            cut = windowStart + j;
                    } else if (c == kAddressLetter) {
                        const int64_t a = windowStart + j - static_cast<int64_t>(kAddressLetterAt);
                        if (address < 0 && a >= q && WordsAt(wp + j - kAddressLetterAt, bound - a, kAddressText))
                            address = a;
                    } else if (c == '\0') {
                        return QuickStop::kDeclined;
                    }
                }
                keep = ~uint64_t(0);
                windowStart += kW;
                wp += kW;
            }
        ended:

            // The text ends before its cut (the byte in front of the marker
            // dropped), or before the record's last byte. Its lines are those the
            // line feeds before that end; a line feed right at it ends none.
            start = q;
            const int64_t c = cut >= 0 ? cut : end;
            const int64_t stop = std::max(q, c - 1);
            const int64_t firstLf = Bits::firstLf(blockData, blockBase, q + 1, stop);
            // Some line feed stands in [firstLf, stop) when there is one.
            const int64_t lastLf = firstLf >= 0 ? Bits::lastLf(blockData, blockBase, firstLf, stop) : -1;
            const bool oneLine = firstLf < 0;
            const int64_t length0 = (oneLine ? stop : firstLf + 1) - q;
            const int64_t lastStart = oneLine ? q : lastLf + 1;
            const int64_t lengthLast = std::max<int64_t>(0, stop - lastStart);
            bool found = false;
            int64_t from = 0, to = 0;
            if (address >= 0) {
                from = address + static_cast<int64_t>(kAddressSkip);
                int64_t e = from;
                if (oneLine) {
                    found = address + static_cast<int64_t>(kAddressLength) <= stop;
                    const bool cr =
                        cut >= 0 ? cut - 2 >= q && byteAt(cut - 2) == '\r' : stop - 1 >= q && byteAt(stop - 1) == '\r';
                    e = stop - cr;
                } else {
                    const int64_t addressLf =
                        Bits::firstLf(blockData, blockBase, address + static_cast<int64_t>(kAddressLength), stop);
                    found = addressLf >= 0;
                    if (found)
                        e = addressLf - (byteAt(addressLf - 1) == '\r');
                }
                to = std::max(from, e);
            }
            const char* held =
                found && to - from <= static_cast<int64_t>(kHeldAddress) ? blockData + (from - blockBase) : nullptr;
            makeRow(number + 1, blockData + (q - blockBase), length0, blockData + (lastStart - blockBase), lengthLast, found,
                    from, to, held, runRows[runCount], runBad[runCount]);
            if (++runCount == kRunRows)
                giveRun();
            ++number;
            q = end;
            if (q >= blockEnd)
                return QuickStop::kBlockDone;
        }
    }
};

RowPass::RowPass(FileStream& file, size_t blockSize, BufferPages pages) : impl_(new Impl(file, blockSize, pages)) {}

RowPass::~RowPass() = default;

void RowPass::setHandOn(const OutputHandOn* handOn)
{
    impl_->handOn = handOn;
}

bool RowPass::runMarks(int64_t from, int64_t to, const std::function<int64_t(int64_t)>& counted,
                       const PassRowSink& sink)
{
    return runMarks(from, to, counted, PassRowsSink([&](const PassRows& rows) {
                        for (size_t k = 0; k < rows.count; ++k)
                            sink(rows.rows[k], rows.badTimes[k]);
                    }));
}

bool RowPass::runMarks(int64_t from, int64_t to, const std::function<int64_t(int64_t)>& counted,
                       const PassRowsSink& sink)
{
    Impl& s = *impl_;
    // The rows made are given in runs; whatever way this ends, those made
    // before it have been given (or the sink threw).
    struct Run {
        Impl& s;
        Run(Impl& pass, const PassRowsSink& sink)
            : s(pass)
        {
            s.runCount = 0;
            s.runSink = &sink;
        }
        ~Run()
        {
            s.runCount = 0;
            s.runSink = nullptr;
        }
    } run(s, sink);
    // The record ending at `end` is given at once, after the run before it:
    // its texts may stand in the record's state, which the next one reuses.
    int64_t number = 0;
    const auto finishRecord = [&](int64_t end) {
        s.finish(end, ++number, s.runRows[s.runCount], s.runBad[s.runCount]);
        ++s.runCount;
        s.giveRun();
    };
    s.markMode = true;
    s.recordLimit = INT64_MAX;
    s.inRecord = false;
    s.length = 0;
    // A part smaller than a block is read with little more than its own
    // bytes; its last record goes on in whole blocks.
    s.readBlock(from, counted ? PageCeil(static_cast<size_t>(std::max<int64_t>(0, to - from)) + kLook) + kPageSize : 0);
    if (counted) {
        const int64_t countEnd = std::min(to, s.dataEnd());
        number = counted(
            static_cast<int64_t>(CountMarks(s.data(), static_cast<size_t>(std::max<int64_t>(0, countEnd - from)))));
    }
    int64_t pos = from;
    bool skipping = true;  // before the first mark, or after a record's cut
    // At the mark q (below `limit`), no record open: lists the records from
    // there that the block holds whole, then begins the next one, or leaves
    // the loop to skip (at the end of the file). False when the part's
    // records are all listed.
    const auto open = [&](int64_t q, int64_t limit) {
        switch (s.quickRecords(q, limit, to, number)) {
        case Impl::QuickStop::kPartDone:
            return false;
        case Impl::QuickStop::kBlockDone:
            pos = q;
            skipping = true;
            return true;
        case Impl::QuickStop::kDeclined:
            break;
        }
        s.begin(q);
        pos = q + 1;
        skipping = false;
        return true;
    };
    for (;;) {
        const int64_t limit = s.atEnd ? s.dataEnd() : s.dataEnd() - static_cast<int64_t>(kLook);
        while (pos < limit) {
            if (skipping) {
                // Without a record begun, only marks in [from, to) matter: a
                // part without one ends at `to`, never reading on (a hole or
                // a huge record is read by the one part its record began in).
                const int64_t searchEnd = s.inRecord ? limit : std::min(to, s.dataEnd());
                const void* m = pos < searchEnd
                                    ? std::memchr(s.at(pos), kRecordMark, static_cast<size_t>(searchEnd - pos))
                                    : nullptr;
                if (!m) {
                    if (!s.inRecord && searchEnd >= to) {
                        s.giveRun();
                        return true;
                    }
                    pos = std::max(searchEnd, limit);
                    break;
                }
                if (!s.inRecord && pos + (static_cast<const char*>(m) - s.at(pos)) >= limit) {
                    // A record begins in the block's look-ahead: it is begun
                    // with the next block.
                    pos += static_cast<const char*>(m) - s.at(pos);
                    break;
                }
                const int64_t q = pos + (static_cast<const char*>(m) - s.at(pos));
                if (s.inRecord)
                    finishRecord(q);
                if (!open(q, limit)) {
                    s.giveRun();
                    return true;
                }
                continue;
            }
            bool mark;
            const int64_t q = s.walk(pos, limit, mark);
            if (mark) {
                finishRecord(q);
                if (!open(q, limit)) {
                    s.giveRun();
                    return true;
                }
            } else if (q < limit || s.cut >= 0) {
                pos = q;
                skipping = s.cut >= 0;
            } else {
                pos = q;
            }
        }
        if (s.atEnd) {
            s.giveRun();
            if (!s.failure.empty())
                throw EReadError(s.file.path(), s.failure);
            if (s.inRecord)
                finishRecord(s.dataEnd());
            return s.dataEnd() >= to;
        }
        if (s.inRecord)
            s.capture(pos);
        s.readBlock(s.dataEnd());
    }
}

void RowPass::runIndex(const RecordOffsetList& offsets, size_t first, size_t last, const PassRowSink& sink)
{
    Impl& s = *impl_;
    s.markMode = false;
    s.inRecord = false;
    s.length = 0;
    if (first >= last || last >= offsets.size())
        return;
    size_t k = first;
    const auto spanEnd = [&](size_t r) { return std::max(offsets[r], offsets[r + 1]); };
    s.readBlock(s.blockFor(std::max<int64_t>(0, offsets[first])));
    int64_t pos = offsets[first];
    s.recordLimit = spanEnd(k);
    s.begin(pos);
    for (;;) {
        const int64_t limit = s.atEnd ? s.dataEnd() : s.dataEnd() - static_cast<int64_t>(kLook);
        while (k < last) {
            if (!s.failure.empty() && pos >= s.dataEnd() && pos < s.recordLimit)
                throw EReadError(s.file.path(), s.failure);
            const int64_t recordEnd = s.recordLimit;
            if (pos >= recordEnd || (s.atEnd && pos >= s.dataEnd() && pos >= limit)) {
                // The record ends at its span's end, or where the file ends now.
                const int64_t end = std::min(recordEnd, std::max(s.start, s.atEnd ? s.dataEnd() : recordEnd));
                SessionRowText row;
                std::string_view bad;
                s.finish(end, static_cast<int64_t>(k) + 1, row, bad);
                sink(row, bad);
                if (++k >= last)
                    return;
                pos = offsets[k];
                s.recordLimit = spanEnd(k);
                if (pos > limit && !s.atEnd)
                    break;  // starts past this block (an index of another file)
                s.begin(pos);
                continue;
            }
            if (pos >= limit)
                break;
            const int64_t to = std::min(limit, recordEnd);
            if (s.cut >= 0) {
                pos = to;
                continue;
            }
            bool mark;
            pos = s.walk(pos, to, mark);
            if (s.cut >= 0)
                pos = std::max(pos, s.cut + 1);
        }
        if (k >= last)
            return;
        if (s.atEnd) {
            // Records past the end of the file are empty; the one the end
            // cut short ends there.
            continue;
        }
        if (s.inRecord)
            s.capture(std::min(pos, s.dataEnd()));
        const int64_t next = s.inRecord ? s.dataEnd() : s.blockFor(pos);
        s.readBlock(next);
        if (!s.inRecord)
            s.begin(pos);
    }
}

} // namespace tekvar
