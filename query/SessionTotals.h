// SPDX-License-Identifier: GPL-3.0-or-later
// Totals of sessions per address or per date text: how many sessions, how
// long they lasted together and the longest of them. Each thread adds the
// rows it sees to its own totals; the totals of all threads are merged at
// the end and sorted. Memory grows with the number of keys only.
//
// Durations are added as the whole seconds a row shows (H:MM:SS), so that the
// sum of the rows' durations in a spreadsheet agrees with a total; a row
// without a duration counts as a session of 0:00:00.
#pragma once

#include "log/SessionRowText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

enum class TotalsKey {
    Address,  // the address cell's text ("Unknown. Possibly aborted" included)
    Day,      // the date cell's text
};

// One line of totals. The key is a view into the totals' own store of keys:
// valid while the totals it came from are neither changed nor destroyed.
struct SessionTotal {
    std::string_view key;
    int64_t sessions = 0;
    int64_t totalSeconds = 0;
    int64_t longestSeconds = 0;
};

class SessionTotals {
public:
    explicit SessionTotals(TotalsKey key) : key_(key) {}

    TotalsKey keyKind() const { return key_; }
    // Adds one row under its address or its date text.
    void add(const SessionRowText& row);
    // Adds one session of `durationMs` (-1: none) under `key`.
    void add(std::string_view key, int64_t durationMs);
    // Adds everything `other` holds (of the same key kind) and empties it.
    void merge(SessionTotals& other);
    // The same for each of `others`, on up to `threads` threads (each takes
    // a share of the keys, so that no two touch the same key).
    void merge(const std::vector<SessionTotals*>& others, unsigned threads);
    // The number of keys.
    size_t size();

    // The totals in the order they are shown, sorted on up to `threads`
    // threads. By address: the largest total first, equal totals by key,
    // bytewise. By day: in calendar order of the dates as ReadSessionDate
    // reads them (texts of the same day by text), then the texts that name no
    // day, bytewise.
    std::vector<SessionTotal> sorted(unsigned threads = 1);

private:
    // One key's sums in one cache line: the first bytes of its key are held
    // here, so that a lookup of a short key (an address, a date) touches this
    // line alone. Every key is also kept whole in its share's store of keys.
    static constexpr size_t kHeld = 16;
    struct alignas(64) Slot {
        uint64_t hash = 0;
        size_t keyAt = 0, keySize = 0;
        char held[kHeld] = {};
        int64_t sessions = 0;  // 0: the slot is free
        int64_t totalSeconds = 0, longestSeconds = 0;
    };
    // The keys are shared out by the top bits of their hash among kShares
    // open-addressing tables, so that totals are merged and sorted a share a
    // thread.
    static constexpr unsigned kShareBits = 6, kShares = 1u << kShareBits;
    struct Share {
        std::vector<Slot> slots;  // a power of two of them, at most 70 % in use
        size_t count = 0;
        std::string keys;
        std::string_view keyOf(const Slot& s) const { return std::string_view(keys).substr(s.keyAt, s.keySize); }
        void count1(std::string_view key, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                    int64_t longestSeconds);
        void grow();
        void prefetch(uint64_t hash) const;
        void mergeFrom(Share& other);
    };
    // Sessions added but not yet counted, set apart by share. They are
    // counted a share at a time once many have come, so that one share's
    // table is worked on at a time rather than a table much larger than the
    // cache for every session.
    struct Pending {
        uint64_t hash;
        size_t keyAt, keySize;  // in pendingKeys_
        int64_t seconds;
    };
    static constexpr size_t kBatch = 1 << 14;

    static unsigned ShareOf(uint64_t hash) { return static_cast<unsigned>(hash >> (64 - kShareBits)); }
    void addPending(std::string_view key, int64_t durationMs);
    void settle();

    TotalsKey key_;
    Share shares_[kShares];
    std::vector<Pending> pending_[kShares];
    size_t pendingCount_ = 0;
    std::string pendingKeys_;
    std::vector<char> buffer_;
};

// Writes a number of seconds as H:MM:SS, the hours as many digits as they
// need (1234:05:07).
void AppendLongClock(int64_t seconds, std::string& out);

} // namespace tekvar
