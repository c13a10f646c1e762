// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionTotals.h"

#include "query/ForEachPart.h"
#include "query/SessionDate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace tekvar {

namespace {

// A hash of a key, eight bytes at a time (keys are short: addresses, dates).
uint64_t HashKey(std::string_view key)
{
    const char* p = key.data();
    const size_t n = key.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (i < n) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = (h ^ w) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

} // namespace

void SessionTotals::Share::prefetch(uint64_t hash) const
{
#if defined(__GNUC__) || defined(__clang__)
    if (!slots.empty())
        __builtin_prefetch(&slots[hash & (slots.size() - 1)]);
#else
    (void)hash;
#endif
}

void SessionTotals::Share::grow()
{
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(old.empty() ? 64 : 2 * old.size(), Slot());
    const size_t mask = slots.size() - 1;
    for (const Slot& s : old) {
        if (s.sessions == 0)
            continue;
        size_t i = s.hash & mask;
        while (slots[i].sessions != 0)
            i = (i + 1) & mask;
        slots[i] = s;
    }
}

void SessionTotals::Share::count1(std::string_view key, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                                  int64_t longestSeconds)
{
    if (10 * (count + 1) > 7 * slots.size())
        grow();
    const size_t mask = slots.size() - 1;
    const size_t held = std::min(key.size(), kHeld);
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.sessions == 0)
            break;
        if (s.hash == hash && s.keySize == key.size() && std::memcmp(s.held, key.data(), held) == 0
            && (key.size() <= kHeld || keyOf(s).substr(kHeld) == key.substr(kHeld))) {
            s.sessions += sessions;
            s.totalSeconds += totalSeconds;
            s.longestSeconds = std::max(s.longestSeconds, longestSeconds);
            return;
        }
    }
    Slot& s = slots[i];
    s.hash = hash;
    s.keyAt = keys.size();
    s.keySize = key.size();
    std::memcpy(s.held, key.data(), held);
    s.sessions = sessions;
    s.totalSeconds = totalSeconds;
    s.longestSeconds = longestSeconds;
    keys.append(key.data(), key.size());
    ++count;
}

void SessionTotals::Share::mergeFrom(Share& other)
{
    if (count == 0) {
        slots.swap(other.slots);
        keys.swap(other.keys);
        std::swap(count, other.count);
    } else {
        // The slot of the entry a few ahead is asked for while this one is
        // counted.
        constexpr size_t kAhead = 8;
        const std::vector<Slot>& from = other.slots;
        for (size_t i = 0; i < from.size(); ++i) {
            if (i + kAhead < from.size() && from[i + kAhead].sessions != 0)
                prefetch(from[i + kAhead].hash);
            const Slot& s = from[i];
            if (s.sessions != 0)
                count1(other.keyOf(s), s.hash, s.sessions, s.totalSeconds, s.longestSeconds);
        }
    }
    other.slots = std::vector<Slot>();
    other.keys = std::string();
    other.count = 0;
}

void SessionTotals::settle()
{
    const std::string_view keys(pendingKeys_);
    for (unsigned share = 0; share < kShares; ++share) {
        for (const Pending& p : pending_[share])
            shares_[share].count1(keys.substr(p.keyAt, p.keySize), p.hash, 1, p.seconds, p.seconds);
        pending_[share].clear();
    }
    pendingKeys_.clear();
    pendingCount_ = 0;
}

void SessionTotals::addPending(std::string_view key, int64_t durationMs)
{
    const int64_t seconds = durationMs > 0 ? durationMs / 1000 : 0;
    const uint64_t hash = HashKey(key);
    pending_[ShareOf(hash)].push_back(Pending{hash, pendingKeys_.size(), key.size(), seconds});
    pendingKeys_.append(key.data(), key.size());
    if (++pendingCount_ >= kBatch)
        settle();
}

void SessionTotals::add(std::string_view key, int64_t durationMs)
{
    addPending(key, durationMs);
}

void SessionTotals::add(const SessionRowText& row)
{
    if (key_ == TotalsKey::Day || row.addressHeld()) {
        addPending(key_ == TotalsKey::Day ? row.date : row.address, row.durationMs);
        return;
    }
    // A long address: read whole, then counted at once.
    if (buffer_.empty())
        buffer_.resize(size_t(1) << 16);
    std::string address;
    row.forEachAddressPiece([&](std::string_view piece) { address.append(piece.data(), piece.size()); },
                            buffer_.data(), buffer_.size());
    settle();
    const int64_t seconds = row.durationMs > 0 ? row.durationMs / 1000 : 0;
    const uint64_t hash = HashKey(address);
    shares_[ShareOf(hash)].count1(address, hash, 1, seconds, seconds);
}

size_t SessionTotals::size()
{
    settle();
    size_t n = 0;
    for (const Share& s : shares_)
        n += s.count;
    return n;
}

void SessionTotals::merge(SessionTotals& other)
{
    merge({&other}, 1);
}

void SessionTotals::merge(const std::vector<SessionTotals*>& others, unsigned threads)
{
    settle();
    for (SessionTotals* o : others)
        o->settle();
    ForEachPart(kShares, threads, [&](unsigned share) {
        for (SessionTotals* o : others)
            shares_[share].mergeFrom(o->shares_[share]);
    });
}

std::vector<SessionTotal> SessionTotals::sorted(unsigned threads)
{
    settle();
    // What the order needs of each key, held in the record that is sorted:
    // the first number to order by, then the key's first 16 bytes as two
    // numbers in byte order, so that keys are seldom looked up in the store.
    struct Order {
        int64_t first;
        uint64_t head[2];
        SessionTotal total;  // read in the sweep, so the merge reads no slot
        std::string_view key() const { return total.key; }
    };
    const auto before = [](const Order& a, const Order& b) {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return a.key() < b.key();
    };
    // Each share sorted on its own, then the shares merged.
    std::vector<Order> runs[kShares];
    ForEachPart(kShares, threads, [&](unsigned share) {
        const Share& sh = shares_[share];
        std::vector<Order>& run = runs[share];
        run.reserve(sh.count);
        for (const Slot& s : sh.slots) {
            if (s.sessions == 0)
                continue;
            Order o{0, {0, 0}, SessionTotal{sh.keyOf(s), s.sessions, s.totalSeconds, s.longestSeconds}};
            if (key_ == TotalsKey::Address) {
                o.first = -s.totalSeconds;  // the largest total first
            } else {
                // Texts that name no day come after every day.
                CivilDay day;
                o.first = ReadSessionDate(sh.keyOf(s), day) ? day.key() : 99999999 + 1;
            }
            for (size_t i = 0; i < std::min(s.keySize, kHeld); ++i)
                o.head[i / 8] |= uint64_t(static_cast<unsigned char>(s.held[i])) << (8 * (7 - i % 8));
            run.push_back(o);
        }
        std::sort(run.begin(), run.end(), before);
    });
    size_t total = 0;
    for (const auto& run : runs)
        total += run.size();
    // The sorted shares merged on the threads: the order is cut into ranges
    // at records sampled from the runs, and each thread merges its range of
    // every run into its place in the result.
    const unsigned ranges = total < 65536 ? 1u : std::max(1u, std::min(threads, 64u));
    std::vector<Order> cuts;
    if (ranges > 1) {
        std::vector<Order> sample;
        for (const auto& run : runs)
            for (size_t k = 1; k <= 64 && !run.empty(); ++k)
                sample.push_back(run[(run.size() - 1) * k / 64]);
        std::sort(sample.begin(), sample.end(), before);
        for (unsigned i = 1; i < ranges; ++i)
            cuts.push_back(sample[sample.size() * i / ranges]);
    }
    // from[i][r]: where range i starts in run r.
    std::vector<std::array<size_t, kShares>> from(ranges + 1);
    std::vector<size_t> start(ranges + 1, 0);
    for (unsigned r = 0; r < kShares; ++r) {
        from[0][r] = 0;
        from[ranges][r] = runs[r].size();
        for (unsigned i = 1; i < ranges; ++i)
            from[i][r] = static_cast<size_t>(
                std::lower_bound(runs[r].begin(), runs[r].end(), cuts[i - 1], before) - runs[r].begin());
    }
    for (unsigned i = 0; i < ranges; ++i) {
        start[i + 1] = start[i];
        for (unsigned r = 0; r < kShares; ++r)
            start[i + 1] += from[i + 1][r] - from[i][r];
    }
    std::vector<SessionTotal> out(total);
    ForEachPart(ranges, threads, [&](unsigned i) {
        // The next of each run's part of this range on a heap, the first in
        // order on top.
        std::vector<std::pair<size_t, unsigned>> heads;  // (index in run, run)
        const auto later = [&](const std::pair<size_t, unsigned>& a, const std::pair<size_t, unsigned>& b) {
            return before(runs[b.second][b.first], runs[a.second][a.first]);
        };
        for (unsigned r = 0; r < kShares; ++r)
            if (from[i][r] < from[i + 1][r])
                heads.emplace_back(from[i][r], r);
        std::make_heap(heads.begin(), heads.end(), later);
        size_t to = start[i];
        while (!heads.empty()) {
            std::pop_heap(heads.begin(), heads.end(), later);
            auto& [at, r] = heads.back();
            out[to++] = runs[r][at].total;
            if (++at < from[i + 1][r])
                std::push_heap(heads.begin(), heads.end(), later);
            else
                heads.pop_back();
        }
    });
    return out;
}

void AppendLongClock(int64_t seconds, std::string& out)
{
    if (seconds < 0)
        seconds = 0;
    char text[32];
    char* end = std::to_chars(text, text + 20, seconds / 3600).ptr;
    const int minutes = static_cast<int>(seconds / 60 % 60), secs = static_cast<int>(seconds % 60);
    *end++ = ':';
    *end++ = static_cast<char>('0' + minutes / 10);
    *end++ = static_cast<char>('0' + minutes % 10);
    *end++ = ':';
    *end++ = static_cast<char>('0' + secs / 10);
    *end++ = static_cast<char>('0' + secs % 10);
    out.append(text, static_cast<size_t>(end - text));
}

} // namespace tekvar
