// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionView.h"

#include "query/DateCache.h"
#include "query/ForEachPart.h"
#include "query/ParallelSort.h"
#include "query/SessionStart.h"
#include "query/SessionLines.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

namespace tekvar {

namespace {

// Rows are judged and keyed in parts of this many, a run of the store's
// rows each, so that a part reads its rows' bytes in order.
constexpr size_t kPartRows = size_t(1) << 16;
// Text is handed to a sink in pieces of about this size.
constexpr size_t kSinkBytes = size_t(1) << 20;

// Rounds up, so 65,536 rows make one part, 65,537 make two and none make no part at all. The last
// part may be short, so each caller clips its end to the row count.
unsigned PartsOf(size_t n)
{
    return static_cast<unsigned>((n + kPartRows - 1) / kPartRows);
}

} // namespace

std::vector<uint32_t> FilterRows(const SessionRows& rows, const SessionFilter& filter, unsigned threads,
                                 size_t* dateUnreadable)
{
    const size_t n = rows.size();
    if (dateUnreadable)
        *dateUnreadable = 0;
    std::vector<uint32_t> kept;
    // A filter that keeps everything needs no row read: the result is 0, 1, 2 and so on, and the
    // unreadable count stays 0.
    if (filter.keepsAll()) {
        kept.resize(n);
        std::iota(kept.begin(), kept.end(), uint32_t(0));
        return kept;
    }
    const unsigned parts = PartsOf(n);
    std::vector<std::vector<uint32_t>> keptOf(parts);
    std::vector<size_t> unreadableOf(parts, 0);
    // More workers than parts would have nothing to do. The lower bound of 1 matters when there
    // are no rows and so no parts.
    threads = std::max(1u, std::min(threads, parts));
    // A matcher belongs to one worker, so no two threads share one, while results are stored by
    // part. Which worker took which part therefore doesn't show in the outcome.
    std::vector<SessionMatcher> matchers(threads, SessionMatcher(filter));
    ForEachPartOnWorkers(parts, threads, [&](unsigned p, unsigned worker) {
        SessionMatcher& matcher = matchers[worker];
        const size_t end = std::min(n, size_t(p + 1) * kPartRows);
        std::vector<uint32_t>& out = keptOf[p];
        for (size_t r = size_t(p) * kPartRows; r < end; ++r) {
            switch (matcher.judge(rows.rowText(r))) {
            case FilterVerdict::Kept: out.push_back(uint32_t(r)); break;
            case FilterVerdict::LeftOut: break;
            case FilterVerdict::DateUnreadable: ++unreadableOf[p]; break;
            }
        }
    });
    // Each part lists its rows ascending and the parts are joined in part order, so the whole is
    // ascending however the workers were scheduled.
    size_t total = 0;
    for (const auto& k : keptOf)
        total += k.size();
    kept.reserve(total);
    for (auto& k : keptOf) {
        kept.insert(kept.end(), k.begin(), k.end());
        // Swapping with an empty vector frees the part's memory at once, where clear() would keep
        // its capacity until the function returns.
        std::vector<uint32_t>().swap(k);
    }
    if (dateUnreadable)
        for (size_t u : unreadableOf)
            *dateUnreadable += u;
    return kept;
}

namespace {

// A fixed-width key with its row: the row in the low 32 bits, so that equal
// keys sort by row; an unreadable key has the top bit set and no key bits.
constexpr uint64_t kUnreadable = uint64_t(1) << 63;
// Key values get 31 bits, so that shifted up by 32 they stay below the unreadable bit.
constexpr uint64_t kKeyMax = (uint64_t(1) << 31) - 1;

// Descending order mirrors only the key and leaves the row as it is, so equal keys still sort by
// ascending row. Key 5 of row 9 becomes 5 above 9 ascending, and 2147483642 above 9 descending.
// Unreadable rows skip the mirroring and so come last both ways.
uint64_t Packed(bool readable, uint64_t key, bool descending, uint32_t row)
{
    if (!readable)
        return kUnreadable | row;
    // Without this limit a larger key would run into the unreadable bit. Keys past the limit count
    // as equal and go by row.
    key = std::min(key, kKeyMax);
    if (descending)
        key = kKeyMax - key;
    return (key << 32) | row;
}

// An address key: its first 7 bytes big-endian, then how many of its bytes
// from `from` on there are (at most 7, so 7 means "maybe more"), and the row.
struct AddressKey {
    // `high` holds the first four bytes, `low` the other three and then the count. As two halves
    // they need only 4-byte alignment, which keeps a key at 12 bytes.
    uint32_t high, low;
    uint32_t row;
};
constexpr size_t kAddressStep = 7;

// "ab" from 0 gives the bytes 61 62 00 00 00 00 00 02. The count tells padding from real zero
// bytes and puts a text before any longer one that begins with it. A `from` at or past the end
// gives 0. The cast to unsigned char keeps bytes above 127 from being sign-extended over the
// others.
uint64_t AddressChunk(std::string_view text, size_t from)
{
    uint64_t v = 0;
    const size_t left = from < text.size() ? text.size() - from : 0;
    const size_t take = std::min(left, kAddressStep);
    for (size_t i = 0; i < kAddressStep; ++i)
        v = (v << 8) | (i < take ? static_cast<unsigned char>(text[from + i]) : 0u);
    return (v << 8) | take;
}

// Inverting every bit reverses the unsigned order, count included, so descending keys use the same
// KeyLess. The row is not touched, which leaves ties in file order.
void SetChunk(AddressKey& k, uint64_t chunk, bool descending)
{
    if (descending)
        chunk = ~chunk;
    k.high = uint32_t(chunk >> 32);
    k.low = uint32_t(chunk);
}

// The row as last resort makes the order total: no two keys of distinct rows are equal, so the
// result doesn't depend on the sort being stable.
bool KeyLess(const AddressKey& a, const AddressKey& b)
{
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return a.row < b.row;
}

bool SameChunk(const AddressKey& a, const AddressKey& b)
{
    return a.high == b.high && a.low == b.low;
}

// Whether a chunk's texts may go on past it (it held all 7 bytes).
bool ChunkGoesOn(const AddressKey& k, bool descending)
{
    // A descending chunk is stored inverted, so a full count of 7 stands there as F8 and must be
    // turned back first.
    const uint32_t take = (descending ? ~k.low : k.low) & 0xFF;
    return take == kAddressStep;
}

// Declared ahead because the two functions call each other, each round 7 bytes further into the
// addresses. The recursion ends because a run whose texts stop within the chunk is not sorted
// again; equal addresses of exactly 7 bytes take one more round, with a count of 0.
void SortAddressRun(const SessionRows& rows, AddressKey* keys, size_t count, size_t at, bool descending,
                    unsigned threads);

// keys[0, count) sorted by their chunks at `at`: each run of equal chunks
// that may go on is sorted by the bytes after them. Runs of many keys are
// sorted one after the other, each on all threads; the others are shared out
// among the threads in slices that end where a run ends.
void SortAddressTies(const SessionRows& rows, AddressKey* keys, size_t count, size_t at, bool descending,
                     unsigned threads)
{
    const size_t large = 2 * kPartRows;
    // Up to eight slices a thread evens out the load, but no more than one per 4096 keys: 20,000
    // keys on 4 threads make 4 slices, not 32.
    const size_t slices = std::max<size_t>(1, std::min<size_t>(size_t(threads) * 8, count / 4096));
    // All bounds are found before any run is sorted further, since that sorting overwrites the
    // chunks compared here.
    std::vector<size_t> bounds = {0};
    for (size_t i = 1; i < slices; ++i) {
        // A long run may have pushed the last bound past this slice's even share. Starting no
        // earlier than that bound keeps the bounds ascending; the slice is then empty.
        size_t cut = std::max(bounds.back(), count * i / slices);
        while (cut > 0 && cut < count && SameChunk(keys[cut - 1], keys[cut]))
            ++cut;
        bounds.push_back(cut);
    }
    bounds.push_back(count);
    std::vector<std::vector<std::pair<size_t, size_t>>> largeRuns(slices);
    ForEachPart(unsigned(slices), threads, [&](unsigned s) {
        for (size_t i = bounds[s]; i < bounds[s + 1];) {
            size_t j = i + 1;
            while (j < bounds[s + 1] && SameChunk(keys[i], keys[j]))
                ++j;
            // A single key is already in place. Keys whose chunk ended early have equal addresses,
            // and KeyLess has already put them in row order.
            if (j - i > 1 && ChunkGoesOn(keys[i], descending)) {
                if (j - i >= large && threads > 1)
                    largeRuns[s].emplace_back(i, j);
                else
                    SortAddressRun(rows, keys + i, j - i, at + kAddressStep, descending, 1);
            }
            // The chunks of the run just passed may now hold later bytes, so the walk goes on from
            // its end and doesn't compare them again.
            i = j;
        }
    });
    for (const auto& runs : largeRuns)
        for (const auto& [i, j] : runs)
            SortAddressRun(rows, keys + i, j - i, at + kAddressStep, descending, threads);
}

// Sorts keys[0, count), whose addresses agree before byte `at`, in full
// address order: by the chunk at `at`, then the runs of equal chunks that go
// on by the bytes after it.
void SortAddressRun(const SessionRows& rows, AddressKey* keys, size_t count, size_t at, bool descending,
                    unsigned threads)
{
    const unsigned parts = PartsOf(count);
    ForEachPart(parts, threads, [&](unsigned p) {
        const size_t end = std::min(count, size_t(p + 1) * kPartRows);
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            // Keys sorted by an earlier chunk name rows all over the store.
            if (i + 16 < end)
                rows.prefetchPlace(keys[i + 16].row);
            // The two prefetches are staggered: a row gets the first call 16 keys ahead and this
            // one 8 keys ahead, so the first has time to take effect. Neither looks past the
            // part's end.
            if (i + 8 < end)
                rows.prefetch(keys[i + 8].row);
            SetChunk(keys[i], AddressChunk(rows.cell(keys[i].row, 2), at), descending);
        }
    });
    // The sort must come before the search for ties, which finds equal chunks only where they are
    // neighbours.
    ParallelSort(keys, keys + count, KeyLess, threads, 2 * kPartRows);
    SortAddressTies(rows, keys, count, at, descending, threads);
}

// `v` must not be 0: the builtin is undefined for it and the loop would not end. For 12, binary
// 1100, the result is 2.
int CountTrailingZeros(uint64_t v)
{
#if defined(__GNUC__)
    return __builtin_ctzll(v);
#endif
    int n = 0;
    while (!(v & 1)) {
        v >>= 1;
        ++n;
    }
    return n;
}

// `v` must not be 0 here either. 63 minus the result is the place of the highest set bit.
int CountLeadingZeros(uint64_t v)
{
#if defined(__GNUC__)
    return __builtin_clzll(v);
#endif
    int n = 0;
    while (!(v & (uint64_t(1) << 63))) {
        v <<= 1;
        ++n;
    }
    return n;
}

// Calling an empty std::function throws, and SortRows has an empty one as its default.
void Tell(const std::function<void(int)>& progress, int percent)
{
    if (progress)
        progress(percent);
}

} // namespace

void SortRows(const SessionRows& rows, std::vector<uint32_t>& order, SortKey key, bool descending,
              const std::function<void(int percent)>& progress)
{
    const size_t n = order.size();
    // hardware_concurrency() may return 0 when the number is not known.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Tell(progress, 0);
    if (key == SortKey::FileOrder) {
        // The rows are distinct: a bit a row of the log tells which are
        // there, read back in order.
        std::vector<uint64_t> there((rows.size() + 63) / 64, 0);
        // Row 130 sets bit 2 of word 2. Each row must be below rows.size() to stay within the
        // bitmap, and a repeated row would set one bit twice, leaving old entries at the end of
        // `order`.
        for (const uint32_t row : order)
            there[row / 64] |= uint64_t(1) << (row % 64);
        size_t out = 0;
        for (size_t w = 0; w < there.size(); ++w) {
            // Descending takes the words from the last to the first and the bits of each from the
            // highest down.
            const size_t word = descending ? there.size() - 1 - w : w;
            for (uint64_t bits = there[word]; bits;) {
                const int bit = descending ? 63 - CountLeadingZeros(bits) : CountTrailingZeros(bits);
                order[out++] = uint32_t(word * 64 + unsigned(bit));
                bits &= ~(uint64_t(1) << bit);
            }
        }
        Tell(progress, 100);
        return;
    }
    const unsigned parts = PartsOf(n);
    // An address has no fixed width, so it can't be packed whole into one 64-bit key as the others
    // are.
    if (key == SortKey::Address) {
        std::vector<AddressKey> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i].row = order[i];
        Tell(progress, 10);
        // Starting at byte 0 meets the condition that all addresses agree before `at`.
        SortAddressRun(rows, keys.data(), n, 0, descending, threads);
        Tell(progress, 90);
        for (size_t i = 0; i < n; ++i)
            order[i] = keys[i].row;
        Tell(progress, 100);
        return;
    }
    std::vector<uint64_t> keys(n);
    ForEachPart(parts, threads, [&](unsigned p) {
        // Each part has a cache of its own, so the threads share none.
        DateCache dates;
        const size_t end = std::min(n, size_t(p + 1) * kPartRows);
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            rows.prefetchAhead(order.data(), i, end);
            const uint32_t row = order[i];
            bool readable = false;
            uint64_t value = 0;
            switch (key) {
            case SortKey::Date: {
                CivilDay day;
                readable = dates.read(rows.cell(row, 0), day);
                value = readable ? uint64_t(day.key()) : 0;
                break;
            }
            case SortKey::Start: {
                int64_t ms = 0;
                readable = ReadSessionStart(rows.cell(row, 1), ms);
                value = uint64_t(ms);
                break;
            }
            case SortKey::Duration: {
                // A negative duration marks one that can't be read; it is raised to 0 below only
                // so that the cast stays harmless.
                const int64_t ms = rows.durationMs(row);
                readable = ms >= 0;
                value = uint64_t(std::max<int64_t>(ms, 0));
                break;
            }
            // File order and address have returned above, so no key reaches this.
            default: break;
            }
            keys[i] = Packed(readable, value, descending, row);
        }
    });
    Tell(progress, 30);
    ParallelSort(keys.data(), keys.data() + n, std::less<uint64_t>(), threads, 2 * kPartRows);
    Tell(progress, 90);
    // The cast keeps the low 32 bits, which drops the key and the unreadable bit and leaves the
    // row.
    for (size_t i = 0; i < n; ++i)
        order[i] = uint32_t(keys[i]);
    Tell(progress, 100);
}

ShownSummary SummaryOf(const SessionRows& rows, const std::vector<uint32_t>& order, unsigned threads)
{
    const unsigned parts = PartsOf(order.size());
    std::vector<ShownSummary> of(parts);
    ForEachPart(parts, threads, [&](unsigned p) {
        const size_t end = std::min(order.size(), size_t(p + 1) * kPartRows);
        ShownSummary& s = of[p];
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            rows.prefetchAhead(order.data(), i, end);
            const int64_t ms = rows.durationMs(order[i]);
            // Each row is cut to whole seconds before it is added, so two rows of 1999 ms add 2
            // seconds, not 3. Unreadable durations, being negative, add nothing but still count as
            // shown.
            const int64_t seconds = ms > 0 ? ms / 1000 : 0;
            s.totalSeconds += seconds;
            s.longestSeconds = std::max(s.longestSeconds, seconds);
        }
    });
    ShownSummary summary;
    summary.shown = order.size();
    summary.all = rows.size();
    for (const ShownSummary& s : of) {
        summary.totalSeconds += s.totalSeconds;
        summary.longestSeconds = std::max(summary.longestSeconds, s.longestSeconds);
    }
    return summary;
}

namespace {

// Appends `v` with a comma between each group of three digits.
void AppendGrouped(uint64_t v, std::string& out)
{
    const std::string digits = std::to_string(v);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 gets one with 6 left
        // and one with 3 left, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
}

// `v` must be from 0 to 99, or the characters are not digits.
void AppendTwo(int64_t v, std::string& out)
{
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

// H:MM:SS with the hours grouped by thousands.
void AppendGroupedClock(int64_t seconds, std::string& out)
{
    // 4445767 seconds give 1234 hours, 56 minutes and 7 seconds, written 1,234:56:07.
    seconds = std::max<int64_t>(seconds, 0);
    AppendGrouped(uint64_t(seconds / 3600), out);
    out += ':';
    AppendTwo(seconds / 60 % 60, out);
    out += ':';
    AppendTwo(seconds % 60, out);
}

} // namespace

// The word follows the count of all rows, not of those shown, so a log of one row reads "0 of 1
// session" when it is filtered out. The escapes are the UTF-8 bytes of a middle dot; the space
// after them ends the hex escape.
std::string StatusLine(const ShownSummary& summary)
{
    std::string line;
    AppendGrouped(summary.shown, line);
    line += " of ";
    AppendGrouped(summary.all, line);
    // As the window's other counts: one session, N sessions.
    line += summary.all == 1 ? " session" : " sessions";
    line += " \xC2\xB7 total ";
    AppendGroupedClock(summary.totalSeconds, line);
    line += " \xC2\xB7 longest ";
    AppendGroupedClock(summary.longestSeconds, line);
    return line;
}

SessionTotals TotalsOf(const SessionRows& rows, const std::vector<uint32_t>& order, TotalsKey key,
                       unsigned threads)
{
    const unsigned parts = PartsOf(order.size());
    threads = std::max(1u, std::min(threads, parts));
    // One table per worker rather than per part leaves fewer to merge, and no two threads add to
    // the same one.
    std::vector<SessionTotals> of(threads, SessionTotals(key));
    ForEachPartOnWorkers(parts, threads, [&](unsigned p, unsigned worker) {
        SessionTotals& totals = of[worker];
        const size_t end = std::min(order.size(), size_t(p + 1) * kPartRows);
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            rows.prefetchAhead(order.data(), i, end);
            const uint32_t row = order[i];
            // Column 2 is the address and column 0 the date, as in SortRows.
            totals.add(rows.cell(row, key == TotalsKey::Address ? 2 : 0), rows.durationMs(row));
        }
    });
    SessionTotals all(key);
    std::vector<SessionTotals*> others;
    for (SessionTotals& t : of)
        others.push_back(&t);
    // The pointers refer to elements of `of`, which must neither move nor go before the merge is
    // done.
    all.merge(others, threads);
    return all;
}

void WriteShownRows(const SessionRows& rows, const std::vector<uint32_t>& order, OutputFormat format,
                    const TextSink& sink, bool titleLine, const std::vector<int64_t>* offsets)
{
    std::string out = RowsHeader(format);
    if (titleLine && format == OutputFormat::Tsv)
        out += "date\tstart\taddress\tduration\n";
    TsvRowWriter tsv;
    RowFormatter formatter(format);
    for (size_t i = 0; i < order.size(); ++i) {
        rows.prefetchAhead(order.data(), i, order.size());
        const uint32_t row = order[i];
        SessionRowText text = rows.rowText(row);
        // Offsets are looked up by the row's number in the log, not by its place in the view, so
        // they stay right after sorting and filtering.
        if (offsets && row < offsets->size())
            text.offset = (*offsets)[row];
        if (format == OutputFormat::Tsv)
            tsv.write(text, out);
        else
            formatter.append(text, out);
        // The size is checked after a whole row, so a piece never ends inside one and may be
        // somewhat larger than kSinkBytes. The sink gets a view of `out`, which is cleared next,
        // so it must use or copy the text before it returns.
        if (out.size() >= kSinkBytes) {
            sink(out);
            out.clear();
        }
    }
    // If nothing was written, the sink is not called at all.
    if (!out.empty())
        sink(out);
}

std::string TotalsTitleLine(TotalsKey key)
{
    return std::string(key == TotalsKey::Address ? "address" : "date") + "\tsessions\ttotal\tlongest\n";
}

void WriteTotals(const std::vector<SessionTotal>& totals, TotalsKey key, OutputFormat format, const TextSink& sink,
                 bool titleLine)
{
    std::string out = TotalsHeader(format, key);
    if (titleLine && format == OutputFormat::Tsv)
        out += TotalsTitleLine(key);
    for (const SessionTotal& t : totals) {
        AppendTotalLine(format, key, t, out);
        // Pieces end at whole lines, under the same terms for the sink as in WriteShownRows.
        if (out.size() >= kSinkBytes) {
            sink(out);
            out.clear();
        }
    }
    if (!out.empty())
        sink(out);
}

} // namespace tekvar
