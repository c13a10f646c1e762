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

void SessionTotals::grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot());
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

void SessionTotals::addLastKey(size_t keySize, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                               int64_t longestSeconds)
{
    if (2 * (count_ + 1) > slots_.size())
        grow();
    const size_t keyAt = keys_.size() - keySize;
    const std::string_view key = std::string_view(keys_).substr(keyAt);
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.sessions == 0)
            break;
        if (s.hash == hash && s.keySize == keySize && keyOf(s) == key) {
            s.sessions += sessions;
            s.totalSeconds += totalSeconds;
            s.longestSeconds = std::max(s.longestSeconds, longestSeconds);
            keys_.resize(keyAt);
            return;
        }
    }
    Slot& s = slots_[i];
    s.hash = hash;
    s.keyAt = keyAt;
    s.keySize = keySize;
    s.sessions = sessions;
    s.totalSeconds = totalSeconds;
    s.longestSeconds = longestSeconds;
    ++count_;
}

void SessionTotals::add(std::string_view key, int64_t durationMs)
{
    const int64_t seconds = durationMs > 0 ? durationMs / 1000 : 0;
    keys_.append(key.data(), key.size());
    addLastKey(key.size(), HashKey(key), 1, seconds, seconds);
}

void SessionTotals::add(const SessionRowText& row)
{
    if (key_ == TotalsKey::Day || row.addressHeld()) {
        add(key_ == TotalsKey::Day ? row.date : row.address, row.durationMs);
        return;
    }
    // A long address: read into the store where a new key stays.
    if (buffer_.empty())
        buffer_.resize(size_t(1) << 16);
    const size_t keyAt = keys_.size();
    row.forEachAddressPiece([&](std::string_view piece) { keys_.append(piece.data(), piece.size()); },
                            buffer_.data(), buffer_.size());
    const size_t keySize = keys_.size() - keyAt;
    const int64_t seconds = row.durationMs > 0 ? row.durationMs / 1000 : 0;
    addLastKey(keySize, HashKey(std::string_view(keys_).substr(keyAt)), 1, seconds, seconds);
}

void SessionTotals::merge(SessionTotals& other)
{
    if (count_ == 0) {
        slots_.swap(other.slots_);
        keys_.swap(other.keys_);
        std::swap(count_, other.count_);
    } else {
        for (const Slot& s : other.slots_) {
            if (s.sessions == 0)
                continue;
            keys_.append(other.keyOf(s));
            addLastKey(s.keySize, s.hash, s.sessions, s.totalSeconds, s.longestSeconds);
        }
    }
    other.slots_.clear();
    other.keys_.clear();
    other.count_ = 0;
}

std::vector<SessionTotal> SessionTotals::sorted() const
{
    std::vector<SessionTotal> out;
    out.reserve(count_);
    for (const Slot& s : slots_)
        if (s.sessions != 0)
            out.push_back(SessionTotal{keyOf(s), s.sessions, s.totalSeconds, s.longestSeconds});
    if (key_ == TotalsKey::Address) {
        std::sort(out.begin(), out.end(), [](const SessionTotal& a, const SessionTotal& b) {
            if (a.totalSeconds != b.totalSeconds)
                return a.totalSeconds > b.totalSeconds;
            return a.key < b.key;
        });
        return out;
    }
    // Days: each key read once, then the order. Texts that name no day come
    // after every day.
    constexpr int kUnread = 99999999 + 1;
    std::vector<std::pair<int, size_t>> order(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        CivilDay day;
        order[i] = {ReadSessionDate(out[i].key, day) ? day.key() : kUnread, i};
    }
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return out[a.second].key < out[b.second].key;
    });
    std::vector<SessionTotal> days;
    days.reserve(out.size());
    for (const auto& o : order)
        days.push_back(out[o.second]);
    return days;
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
