#include "SessionTotals.h"

#include "SessionDate.h"

#include <algorithm>

namespace tekvar {

void SessionTotals::add(std::string_view key, const Sums& sums)
{
    // The key is looked up as a copy in a string kept for it, so that a key
    // already there costs no allocation.
    scratch_.assign(key.data(), key.size());
    auto it = totals_.find(scratch_);
    if (it == totals_.end())
        it = totals_.emplace(scratch_, Sums{}).first;
    Sums& s = it->second;
    s.sessions += sums.sessions;
    s.totalSeconds += sums.totalSeconds;
    s.longestSeconds = std::max(s.longestSeconds, sums.longestSeconds);
}

void SessionTotals::add(std::string_view key, int64_t durationMs)
{
    const int64_t seconds = durationMs > 0 ? durationMs / 1000 : 0;
    add(key, Sums{1, seconds, seconds});
}

void SessionTotals::add(const SessionRowText& row)
{
    if (key_ == TotalsKey::Day || row.addressHeld()) {
        add(key_ == TotalsKey::Day ? row.date : row.address, row.durationMs);
        return;
    }
    std::string address;
    if (buffer_.empty())
        buffer_.resize(size_t(1) << 16);
    row.forEachAddressPiece([&](std::string_view piece) { address.append(piece.data(), piece.size()); },
                            buffer_.data(), buffer_.size());
    add(address, row.durationMs);
}

void SessionTotals::merge(SessionTotals& other)
{
    if (totals_.empty()) {
        totals_.swap(other.totals_);
        return;
    }
    for (const auto& [key, sums] : other.totals_)
        add(key, sums);
    other.totals_.clear();
}

std::vector<SessionTotal> SessionTotals::sorted() const
{
    std::vector<SessionTotal> out;
    out.reserve(totals_.size());
    for (const auto& [key, sums] : totals_)
        out.push_back(SessionTotal{key, sums.sessions, sums.totalSeconds, sums.longestSeconds});
    if (key_ == TotalsKey::Address) {
        std::sort(out.begin(), out.end(), [](const SessionTotal& a, const SessionTotal& b) {
            if (a.totalSeconds != b.totalSeconds)
                return a.totalSeconds > b.totalSeconds;
            return a.key < b.key;
        });
        return out;
    }
    // Days: each key's reading once, then the order. Unread dates sort after
    // every day (key 0 would sort first, so they get one past the largest).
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
        days.push_back(std::move(out[o.second]));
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
