#include "SessionTotals.h"

#include "SessionDate.h"

#include <algorithm>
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

void SessionTotals::prefetch(uint64_t hash) const
{
#if defined(__GNUC__) || defined(__clang__)
    if (!slots_.empty())
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
#else
    (void)hash;
#endif
}

void SessionTotals::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot());
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.sessions == 0)
            continue;
        size_t i = s.hash & mask;
        while (slots_[i].sessions != 0)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void SessionTotals::count(std::string_view key, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                          int64_t longestSeconds)
{
    if (10 * (count_ + 1) > 7 * slots_.size())
        grow();
    const size_t mask = slots_.size() - 1;
    const size_t held = std::min(key.size(), kHeld);
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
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
    Slot& s = slots_[i];
    s.hash = hash;
    s.keyAt = keys_.size();
    s.keySize = key.size();
    std::memcpy(s.held, key.data(), held);
    s.sessions = sessions;
    s.totalSeconds = totalSeconds;
    s.longestSeconds = longestSeconds;
    keys_.append(key.data(), key.size());
    ++count_;
}

void SessionTotals::settle()
{
    const std::string_view keys(pendingKeys_);
    for (const Pending& p : pending_)
        count(keys.substr(p.keyAt, p.keySize), p.hash, 1, p.seconds, p.seconds);
    pending_.clear();
    pendingKeys_.clear();
}

void SessionTotals::addPending(std::string_view key, int64_t durationMs)
{
    const int64_t seconds = durationMs > 0 ? durationMs / 1000 : 0;
    const uint64_t hash = HashKey(key);
    prefetch(hash);
    pending_.push_back(Pending{hash, pendingKeys_.size(), key.size(), seconds});
    pendingKeys_.append(key.data(), key.size());
    if (pending_.size() >= kBatch)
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
    count(address, HashKey(address), 1, seconds, seconds);
}

size_t SessionTotals::size()
{
    settle();
    return count_;
}

void SessionTotals::merge(SessionTotals& other)
{
    settle();
    other.settle();
    if (count_ == 0) {
        slots_.swap(other.slots_);
        keys_.swap(other.keys_);
        std::swap(count_, other.count_);
    } else {
        // The slot of the entry a few ahead is fetched while this one is counted.
        constexpr size_t kAhead = 8;
        const std::vector<Slot>& from = other.slots_;
        for (size_t i = 0; i < from.size(); ++i) {
            if (i + kAhead < from.size() && from[i + kAhead].sessions != 0)
                prefetch(from[i + kAhead].hash);
            const Slot& s = from[i];
            if (s.sessions != 0)
                count(other.keyOf(s), s.hash, s.sessions, s.totalSeconds, s.longestSeconds);
        }
    }
    other.slots_.clear();
    other.keys_.clear();
    other.count_ = 0;
}

std::vector<SessionTotal> SessionTotals::sorted()
{
    settle();
    // What the order needs of each key, held in the record that is sorted:
    // the first number to order by, then the key's first 16 bytes as two
    // numbers in byte order, so that keys are seldom looked up in the store.
    struct Order {
        int64_t first;
        uint64_t head[2];
        const Slot* slot;
    };
    std::vector<Order> order;
    order.reserve(count_);
    for (const Slot& s : slots_) {
        if (s.sessions == 0)
            continue;
        Order o{s.totalSeconds, {0, 0}, &s};
        if (key_ == TotalsKey::Address) {
            o.first = -s.totalSeconds;  // the largest total first
        } else {
            // Texts that name no day come after every day.
            CivilDay day;
            o.first = ReadSessionDate(keyOf(s), day) ? day.key() : 99999999 + 1;
        }
        for (size_t i = 0; i < std::min(s.keySize, kHeld); ++i)
            o.head[i / 8] |= uint64_t(static_cast<unsigned char>(s.held[i])) << (8 * (7 - i % 8));
        order.push_back(o);
    }
    std::sort(order.begin(), order.end(), [this](const Order& a, const Order& b) {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return keyOf(*a.slot) < keyOf(*b.slot);
    });
    std::vector<SessionTotal> out;
    out.reserve(order.size());
    for (const Order& o : order)
        out.push_back(SessionTotal{keyOf(*o.slot), o.slot->sessions, o.slot->totalSeconds, o.slot->longestSeconds});
    return out;
}

void AppendLongClock(int64_t seconds, std::string& out)
{
    if (seconds < 0)
        seconds = 0;
    out += std::to_string(seconds / 3600);
    const int minutes = static_cast<int>(seconds / 60 % 60), secs = static_cast<int>(seconds % 60);
    const char rest[6] = {':', static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10),
                          ':', static_cast<char>('0' + secs / 10), static_cast<char>('0' + secs % 10)};
    out.append(rest, 6);
}

} // namespace tekvar
