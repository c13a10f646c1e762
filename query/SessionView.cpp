// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionView.h"

#include "query/DateCache.h"
#include "query/ForEachPart.h"
#include "query/SessionStart.h"
#include "tools/SessionListing.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <queue>
#include <thread>

namespace tekvar {

namespace {

// Rows are judged and keyed in parts of this many, a run of the store's
// rows each, so that a part reads its rows' bytes in order.
constexpr size_t kPartRows = size_t(1) << 16;
// Text is handed to a sink in pieces of about this size.
constexpr size_t kSinkBytes = size_t(1) << 20;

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
    if (filter.keepsAll()) {
        kept.resize(n);
        std::iota(kept.begin(), kept.end(), uint32_t(0));
        return kept;
    }
    const unsigned parts = PartsOf(n);
    std::vector<std::vector<uint32_t>> keptOf(parts);
    std::vector<size_t> unreadableOf(parts, 0);
    threads = std::max(1u, std::min(threads, parts));
    std::vector<SessionMatcher> matchers(threads, SessionMatcher(filter));
    // Part p runs on thread p % threads (ForEachPart's sharing).
    ForEachPart(parts, threads, [&](unsigned p) {
        SessionMatcher& matcher = matchers[p % threads];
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
    size_t total = 0;
    for (const auto& k : keptOf)
        total += k.size();
    kept.reserve(total);
    for (auto& k : keptOf) {
        kept.insert(kept.end(), k.begin(), k.end());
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
constexpr uint64_t kKeyMax = (uint64_t(1) << 31) - 1;

uint64_t Packed(bool readable, uint64_t key, bool descending, uint32_t row)
{
    if (!readable)
        return kUnreadable | row;
    key = std::min(key, kKeyMax);
    if (descending)
        key = kKeyMax - key;
    return (key << 32) | row;
}

// An address key: its first 7 bytes big-endian, then how many of its bytes
// from `from` on there are (at most 7, so 7 means "maybe more"), and the row.
struct AddressKey {
    uint32_t high, low;
    uint32_t row;
};
constexpr size_t kAddressStep = 7;

uint64_t AddressChunk(std::string_view text, size_t from)
{
    uint64_t v = 0;
    const size_t left = from < text.size() ? text.size() - from : 0;
    const size_t take = std::min(left, kAddressStep);
    for (size_t i = 0; i < kAddressStep; ++i)
        v = (v << 8) | (i < take ? static_cast<unsigned char>(text[from + i]) : 0u);
    return (v << 8) | take;
}

void SetChunk(AddressKey& k, uint64_t chunk, bool descending)
{
    if (descending)
        chunk = ~chunk;
    k.high = uint32_t(chunk >> 32);
    k.low = uint32_t(chunk);
}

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
    const uint32_t take = (descending ? ~k.low : k.low) & 0xFF;
    return take == kAddressStep;
}

// Sorts keys[from, to) whose addresses agree before byte `at` in full
// address order: by the chunk at `at`, then the keys of equal chunks that
// go on by the bytes after it.
void SortAddressRun(const SessionRows& rows, AddressKey* keys, size_t count, size_t at, bool descending)
{
    for (size_t i = 0; i < count; ++i)
        SetChunk(keys[i], AddressChunk(rows.cell(keys[i].row, 2), at), descending);
    std::sort(keys, keys + count, KeyLess);
    for (size_t i = 0; i < count;) {
        size_t j = i + 1;
        while (j < count && SameChunk(keys[i], keys[j]))
            ++j;
        if (j - i > 1 && ChunkGoesOn(keys[i], descending))
            SortAddressRun(rows, keys + i, j - i, at + kAddressStep, descending);
        i = j;
    }
}

// The full order of two address keys whose texts were keyed from byte 0.
bool AddressLess(const SessionRows& rows, const AddressKey& a, const AddressKey& b, bool descending)
{
    if (!SameChunk(a, b))
        return KeyLess(a, b);
    if (ChunkGoesOn(a, descending)) {
        const std::string_view x = rows.cell(a.row, 2).substr(kAddressStep);
        const std::string_view y = rows.cell(b.row, 2).substr(kAddressStep);
        const int c = x.compare(y);
        if (c != 0)
            return descending ? c > 0 : c < 0;
    }
    return a.row < b.row;
}

// Merges the sorted runs [bounds[i], bounds[i + 1]) of `keys` into `order`
// (the rows only), by `less`.
template <class Key, class Less, class RowOf>
void MergeRuns(const std::vector<Key>& keys, const std::vector<size_t>& bounds, std::vector<uint32_t>& order,
               const Less& less, const RowOf& rowOf)
{
    struct Head {
        size_t at, end;
    };
    auto later = [&](const Head& a, const Head& b) { return less(keys[b.at], keys[a.at]); };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
        if (bounds[i] < bounds[i + 1])
            heads.push({bounds[i], bounds[i + 1]});
    size_t out = 0;
    while (!heads.empty()) {
        Head h = heads.top();
        heads.pop();
        order[out++] = rowOf(keys[h.at]);
        if (++h.at < h.end)
            heads.push(h);
    }
}

// The parts keys are cut into to be sorted on several threads: about one
// per thread, none under kPartRows.
std::vector<size_t> RunBounds(size_t n, unsigned threads)
{
    const size_t runs = std::max<size_t>(1, std::min<size_t>(threads, n / kPartRows));
    std::vector<size_t> bounds;
    for (size_t i = 0; i <= runs; ++i)
        bounds.push_back(n * i / runs);
    return bounds;
}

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
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Tell(progress, 0);
    if (key == SortKey::FileOrder) {
        if (descending)
            std::sort(order.begin(), order.end(), std::greater<uint32_t>());
        else
            std::sort(order.begin(), order.end());
        Tell(progress, 100);
        return;
    }
    const unsigned parts = PartsOf(n);
    const std::vector<size_t> bounds = RunBounds(n, threads);
    if (key == SortKey::Address) {
        std::vector<AddressKey> keys(n);
        ForEachPart(parts, threads, [&](unsigned p) {
            const size_t end = std::min(n, size_t(p + 1) * kPartRows);
            for (size_t i = size_t(p) * kPartRows; i < end; ++i)
                keys[i].row = order[i];
        });
        Tell(progress, 10);
        ForEachPart(unsigned(bounds.size() - 1), threads, [&](unsigned r) {
            SortAddressRun(rows, keys.data() + bounds[r], bounds[r + 1] - bounds[r], 0, descending);
        });
        Tell(progress, 80);
        if (bounds.size() == 2) {
            for (size_t i = 0; i < n; ++i)
                order[i] = keys[i].row;
        } else {
            // Keyed again from byte 0 for the merge.
            ForEachPart(parts, threads, [&](unsigned p) {
                const size_t end = std::min(n, size_t(p + 1) * kPartRows);
                for (size_t i = size_t(p) * kPartRows; i < end; ++i)
                    SetChunk(keys[i], AddressChunk(rows.cell(keys[i].row, 2), 0), descending);
            });
            MergeRuns(
                keys, bounds, order,
                [&](const AddressKey& a, const AddressKey& b) { return AddressLess(rows, a, b, descending); },
                [](const AddressKey& k) { return k.row; });
        }
        Tell(progress, 100);
        return;
    }
    std::vector<uint64_t> keys(n);
    ForEachPart(parts, threads, [&](unsigned p) {
        DateCache dates;
        const size_t end = std::min(n, size_t(p + 1) * kPartRows);
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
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
                const int64_t ms = rows.durationMs(row);
                readable = ms >= 0;
                value = uint64_t(std::max<int64_t>(ms, 0));
                break;
            }
            default: break;
            }
            keys[i] = Packed(readable, value, descending, row);
        }
    });
    Tell(progress, 30);
    ForEachPart(unsigned(bounds.size() - 1), threads,
                [&](unsigned r) { std::sort(keys.begin() + bounds[r], keys.begin() + bounds[r + 1]); });
    Tell(progress, 80);
    MergeRuns(
        keys, bounds, order, [](uint64_t a, uint64_t b) { return a < b; },
        [](uint64_t k) { return uint32_t(k); });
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
            const int64_t ms = rows.durationMs(order[i]);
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
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
}

void AppendTwo(int64_t v, std::string& out)
{
    out += char('0' + v / 10);
    out += char('0' + v % 10);
}

// H:MM:SS with the hours grouped by thousands.
void AppendGroupedClock(int64_t seconds, std::string& out)
{
    seconds = std::max<int64_t>(seconds, 0);
    AppendGrouped(uint64_t(seconds / 3600), out);
    out += ':';
    AppendTwo(seconds / 60 % 60, out);
    out += ':';
    AppendTwo(seconds % 60, out);
}

} // namespace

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
    std::vector<SessionTotals> of(threads, SessionTotals(key));
    ForEachPart(parts, threads, [&](unsigned p) {
        SessionTotals& totals = of[p % threads];
        const size_t end = std::min(order.size(), size_t(p + 1) * kPartRows);
        for (size_t i = size_t(p) * kPartRows; i < end; ++i) {
            const uint32_t row = order[i];
            totals.add(rows.cell(row, key == TotalsKey::Address ? 2 : 0), rows.durationMs(row));
        }
    });
    SessionTotals all(key);
    std::vector<SessionTotals*> others;
    for (SessionTotals& t : of)
        others.push_back(&t);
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
    for (const uint32_t row : order) {
        SessionRowText text = rows.rowText(row);
        if (offsets && row < offsets->size())
            text.offset = (*offsets)[row];
        if (format == OutputFormat::Tsv)
            tsv.write(text, out);
        else
            formatter.append(text, out);
        if (out.size() >= kSinkBytes) {
            sink(out);
            out.clear();
        }
    }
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
        if (out.size() >= kSinkBytes) {
            sink(out);
            out.clear();
        }
    }
    if (!out.empty())
        sink(out);
}

} // namespace tekvar
