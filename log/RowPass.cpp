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

namespace tekvar {

using namespace logformat;

namespace {

constexpr size_t kHead = kPageSize;  // bytes of the block before, kept in front
constexpr size_t kLook = 64;         // bytes a check may read ahead
static_assert(kMinPassBlock >= 2 * kLook && kHead >= kMinPassBlock, "a block holds the look-ahead and more");
static_assert(kLook >= kLongestText + kMarkerProbe && kLook > kFieldReach, "the look ahead covers every check");

std::atomic<int> g_way{static_cast<int>(PassWay::kBest)};

inline unsigned LowBit(unsigned bits)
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

inline bool IsCandidate(char c)
{
    return c == kRecordMark || c == '\0' || c == '\n' || c == kMarkerFirst || c == kAddressLetter;
}

// The candidates among p[0, 16) as bits; p[0, 16 + kMarkerProbe) readable.
inline unsigned PlainCandidates(const char* p)
{
    unsigned bits = 0;
    for (unsigned j = 0; j < 16; ++j) {
        const char c = p[j], probe = p[j + kMarkerProbe];
        const bool hit = c == kRecordMark || c == '\0' || c == '\n'
                         || (c == kMarkerFirst && static_cast<char>(probe | kMarkerProbeBit) == kMarkerProbeByte)
                         || (c == kAddressLetter && probe == kAddressProbeByte);
        bits |= unsigned(hit) << j;
    }
    return bits;
}

#ifdef TEKVAR_PASS_SSE2
inline unsigned VectorCandidates(const char* p)
{
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kMarkerProbe));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kRecordMark)), _mm_cmpeq_epi8(b0, _mm_setzero_si128()));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(b0, _mm_set1_epi8('\n')));
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kMarkerFirst)),
                                      _mm_cmpeq_epi8(_mm_or_si128(b8, _mm_set1_epi8(kMarkerProbeBit)),
                                                     _mm_set1_epi8(kMarkerProbeByte))));
    m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(kAddressLetter)),
                                      _mm_cmpeq_epi8(b8, _mm_set1_epi8(kAddressProbeByte))));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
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

size_t CountMarks(const char* p, size_t n)
{
#ifdef TEKVAR_PASS_SSE2
    if (g_way.load(std::memory_order_relaxed) != static_cast<int>(PassWay::kPlain))
        return CountMarksVector(p, n);
#endif
    return static_cast<size_t>(std::count(p, p + n, kRecordMark));
}

// A line of the record: where it starts, its first NUL, its first bytes.
struct LineHead {
    int64_t start = 0;
    int64_t nul = -1;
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
    g_way.store(static_cast<int>(way));
}

struct RowPass::Impl {
    Impl(FileStream& f, size_t block) : file(f), pieces(f), blockSize(std::max(block, kMinPassBlock)), buffer(kHead + blockSize + kLook) {}

    FileStream& file;
    FilePieceReader pieces;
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

    // The record's state.
    bool inRecord = false;
    int64_t start = 0;
    int64_t cut = -1;
    bool cutCr = false;
    bool nulSeen = false;
    int64_t lines = 0;  // line feeds that ended a line
    int64_t firstLf = -1, lastLf = -1, lfBefore = -1;
    int64_t nul0 = -1;
    LineHead slots[2];
    int cur = 0;
    char head0[kFieldReach];
    size_t head0Length = 0;
    int64_t addr = -1, addrLine = 0, addrNul = -1, addrLf = -1;
    bool addrCrNul = false, addrCrLf = false;
    bool capturing = false, addrLong = false;
    int64_t captureFrom = 0;
    std::string addrBytes;

    char* data() const { return buffer.data() + kHead; }
    const char* at(int64_t g) const { return data() + (g - base); }
    int64_t dataEnd() const { return base + length; }

    // Reads the block at `offset`, the current one's last bytes going to the
    // head first.
    void readBlock(int64_t offset)
    {
        if (length > 0 && offset == dataEnd()) {
            const size_t keep = static_cast<size_t>(std::min<int64_t>(length, kHead));
            std::memmove(buffer.data() + kHead - keep, data() + length - keep, keep);
            headBytes = static_cast<int64_t>(keep);
        } else {
            headBytes = 0;
        }
        base = offset;
        length = 0;
        const size_t n = file.readSome(offset, data(), blockSize, failure);
        length = static_cast<int64_t>(n);
        // After a failed read the bytes before it are looked at to their
        // end, but the record they end in is not finished: it is dropped.
        atEnd = n < blockSize;
        std::memset(data() + n, 0, kLook);
    }

    // Where to read a block that must hold position `pos` with room to look
    // ahead: its page, unless that leaves too little of the block.
    int64_t blockFor(int64_t pos) const
    {
        const int64_t page = PageFloor(pos);
        return pos - page + static_cast<int64_t>(2 * kLook) <= static_cast<int64_t>(blockSize) ? page : pos;
    }

    void takeHead(int64_t from, char* out, size_t& n) const
    {
        const int64_t avail = std::max<int64_t>(0, dataEnd() - from);
        n = static_cast<size_t>(std::min<int64_t>(avail, static_cast<int64_t>(kFieldReach)));
        if (n)
            std::memcpy(out, at(from), n);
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
        cur = 0;
        LineHead& line = slots[0];
        line.start = q;
        line.nul = -1;
        takeHead(q, line.head, line.headLength);
        std::memcpy(head0, line.head, line.headLength);
        head0Length = line.headLength;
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

    // Looks at the candidate at q inside the record; true when the record's
    // text ends there (a marker).
    bool visit(int64_t q)
    {
        switch (*at(q)) {
        case '\0':
            if (!nulSeen)
                nulSeen = true;
            if (slots[cur].nul < 0)
                slots[cur].nul = q;
            if (lines == 0 && nul0 < 0)
                nul0 = q;
            if (addr >= 0 && addrLine == lines && addrNul < 0) {
                addrNul = q;
                addrCrNul = q - 1 >= start && *at(q - 1) == '\r';
                capture(q);
                capturing = false;
            }
            return false;
        case '\n': {
            if (q == start)
                return false;
            if (addr >= 0 && addrLine == lines && addrLf < 0) {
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
            cur ^= 1;
            LineHead& line = slots[cur];
            line.start = q + 1;
            line.nul = -1;
            takeHead(q + 1, line.head, line.headLength);
            return false;
        }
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
            if (addr >= 0 || slots[cur].nul >= 0 || a < start || !TextAt(a, kAddressText))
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

    // Ends the record at `end` (exclusive) and gives its row.
    void finish(int64_t end, int64_t number, const PassRowSink& sink)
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
            cur ^= 1;
            lastLf = lfBefore;
            if (lines == 0)
                firstLf = -1;
        }
        int64_t end0 = lines >= 1 ? firstLf + 1 : stop;
        if (nul0 >= 0 && nul0 < end0)
            end0 = nul0;
        const int64_t length0 = std::max<int64_t>(0, end0 - start);
        const LineHead& last = lines >= 1 ? slots[cur] : slots[cur];
        int64_t endLast = stop;
        if (last.nul >= 0 && last.nul < endLast)
            endLast = last.nul;
        const int64_t lengthLast = std::max<int64_t>(0, endLast - last.start);
        const char* lastHead = lines >= 1 ? last.head : head0;

        SessionRowText row;
        row.record = number;
        row.offset = start;
        row.date = Field(head0, length0, kDatePos, kDateWidth);
        row.start = Field(head0, length0, kTimePos, kTimeWidth);
        const std::string_view endText = Field(lastHead, lengthLast, kTimePos, kTimeWidth);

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
        if (found) {
            const int64_t n = to - from;
            if (!addrLong && static_cast<int64_t>(addrBytes.size()) >= n) {
                row.address = std::string_view(addrBytes.data(), static_cast<size_t>(n));
                row.addressSize = n;
            } else {
                row.addressSize = n;
                row.addressOffset = from;
                row.reader = &pieces;
            }
        } else {
            row.address = std::string_view(kAddressUnknownText, sizeof kAddressUnknownText - 1);
            row.addressSize = static_cast<int64_t>(row.address.size());
        }

        int64_t startMs = 0, endMs = 0;
        std::string_view bad;
        if (!TryReadLogTimeMs(row.start, startMs))
            bad = row.start;
        else if (!TryReadLogTimeMs(endText, endMs))
            bad = endText;
        else
            row.durationMs = DurationMs(startMs, endMs);
        if (row.durationMs < 0 && bad.data() == nullptr)
            bad = std::string_view("", 0);
        sink(row, bad);
    }

    // After a NUL in the current line (and so in the record), only the line's
    // end and a mark can matter: no marker is looked for past a NUL, and no
    // address text is taken past one in its line.
    bool lineIsSpent() const { return nulSeen && slots[cur].nul >= 0 && !(addr >= 0 && addrLine == lines && addrNul < 0); }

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

    // The candidates in [pos, to) of the current block, visited in order;
    // returns where the loop stopped: `to`, or just after a candidate that
    // ends the record's text (cut) or a mark (mark mode; the mark's position
    // is returned and `mark` set).
    int64_t scan(int64_t pos, int64_t to, bool& mark)
    {
        mark = false;
        const int way = g_way.load(std::memory_order_relaxed);
        int64_t i = pos;
        // Vector steps need 16 + kMarkerProbe bytes; inside the file that is
        // always there before the block's look-ahead ends.
        const int64_t vectorEnd = atEnd ? dataEnd() - static_cast<int64_t>(16 + kMarkerProbe) + 16 : to;
        const int64_t stepEnd = std::min(to, vectorEnd);
        while (i + 16 <= stepEnd) {
            unsigned bits;
#ifdef TEKVAR_PASS_SSE2
            bits = way == static_cast<int>(PassWay::kPlain) ? PlainCandidates(at(i)) : VectorCandidates(at(i));
#else
            (void)way;
            bits = PlainCandidates(at(i));
#endif
            int64_t next = i + 16;
            for (; bits; bits &= bits - 1) {
                const int64_t q = i + LowBit(bits);
                if (*at(q) == kRecordMark) {
                    if (markMode) {
                        mark = true;
                        return q;
                    }
                    continue;
                }
                if (visit(q))
                    return q + 1;
                if (*at(q) == '\0' && lineIsSpent()) {
                    // Nothing more of this line counts: on to its end (or
                    // the next mark), past a run of NULs at memchr's pace.
                    next = nextLineOrMark(q + 1, to);
                    break;
                }
            }
            i = next;
        }
        for (; i < to; ++i) {
            const char c = *at(i);
            if (!IsCandidate(c))
                continue;
            if (c == kRecordMark) {
                if (markMode) {
                    mark = true;
                    return i;
                }
                continue;
            }
            if (visit(i))
                return i + 1;
        }
        return to;
    }
};

RowPass::RowPass(FileStream& file, size_t blockSize) : impl_(new Impl(file, blockSize)) {}

RowPass::~RowPass() = default;

bool RowPass::runMarks(int64_t from, int64_t to, const std::function<int64_t(int64_t)>& counted,
                       const PassRowSink& sink)
{
    Impl& s = *impl_;
    s.markMode = true;
    s.recordLimit = INT64_MAX;
    s.inRecord = false;
    s.length = 0;
    s.readBlock(from);
    const int64_t countEnd = std::min(to, s.dataEnd());
    int64_t number =
        counted(static_cast<int64_t>(CountMarks(s.data(), static_cast<size_t>(std::max<int64_t>(0, countEnd - from)))));
    int64_t pos = from;
    bool skipping = true;  // before the first mark, or after a record's cut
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
                    if (!s.inRecord && searchEnd >= to)
                        return true;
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
                    s.finish(q, ++number, sink);
                if (q >= to)
                    return true;
                s.begin(q);
                pos = q + 1;
                skipping = false;
                continue;
            }
            bool mark;
            const int64_t q = s.scan(pos, limit, mark);
            if (mark) {
                s.finish(q, ++number, sink);
                if (q >= to)
                    return true;
                s.begin(q);
                pos = q + 1;
            } else if (q < limit || s.cut >= 0) {
                pos = q;
                skipping = s.cut >= 0;
            } else {
                pos = q;
            }
        }
        if (s.atEnd) {
            if (!s.failure.empty())
                throw EReadError(s.file.path(), s.failure);
            if (s.inRecord)
                s.finish(s.dataEnd(), ++number, sink);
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
                s.finish(end, static_cast<int64_t>(k) + 1, sink);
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
            pos = s.scan(pos, to, mark);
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
