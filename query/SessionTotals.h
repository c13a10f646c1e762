// SPDX-License-Identifier: GPL-3.0-or-later
// Totals of sessions per address or per date text: how many sessions, how
// long they lasted together and the longest of them. Each thread adds the
// rows it sees to its own totals; the totals of all threads are merged at
// the end and sorted. Memory grows with the number of keys only.
//
// Several threads may also add to one SessionTotals at once, each through a
// TotalsFeed of its own (SharedSessionTotals): then nothing is merged at the
// end and the keys are held once.
//
// Durations are added as the whole seconds a row shows (H:MM:SS), so that the
// sum of the rows' durations in a spreadsheet agrees with a total; a row
// without a duration counts as a session of 0:00:00.
#pragma once

#include "log/SessionRowText.h"
#include "query/TableMemory.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

class TotalsFeed;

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
    explicit SessionTotals(TotalsKey key) : SessionTotals(key, false) {}
    // A copy holds its own tables.
    SessionTotals(const SessionTotals& other);
    SessionTotals(SessionTotals&& other) noexcept = default;
    SessionTotals& operator=(const SessionTotals&) = delete;
    SessionTotals& operator=(SessionTotals&&) = delete;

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
    // The hash a key is placed by: its top kShareBits bits name its share,
    // its low 32 bits are what a slot holds of it (for tests that need keys
    // that meet in one slot).
    static uint64_t KeyHash(std::string_view key);
    static constexpr unsigned kShareBits = 6;

    // The totals in the order they are shown, sorted on up to `threads`
    // threads. By address: the largest total first, equal totals by key,
    // bytewise. By day: in calendar order of the dates as ReadSessionDate
    // reads them (texts of the same day by text), then the texts that name no
    // day, bytewise.
    std::vector<SessionTotal> sorted(unsigned threads = 1);
    // The same order without a copy of the totals: cut into at most `pieces`
    // consecutive pieces (at least one), each visited on one of up to
    // `threads` threads, visit(piece, total) for the totals of a piece in
    // order. Piece 0 comes first, then piece 1, and so on; some may be empty.
    void visitSorted(unsigned pieces, unsigned threads,
                     const std::function<void(unsigned piece, const SessionTotal& total)>& visit);
    // The same, and done(piece) once for each of the `pieces`, on the thread
    // that visited it, after its last total (for an empty piece, at any time
    // after the order has been cut): a piece's results can be handed on
    // while later pieces are still visited.
    void visitSorted(unsigned pieces, unsigned threads,
                     const std::function<void(unsigned piece, const SessionTotal& total)>& visit,
                     const std::function<void(unsigned piece)>& done);

private:
    friend class SharedSessionTotals;
    friend class TotalsFeed;

    // `carved`: the tables' blocks carved out of large pages (for one table
    // made for a whole run); otherwise each from the heap (TableArena).
    SessionTotals(TotalsKey key, bool carved);

    // The bytes of a key an entry holds.
    static constexpr size_t kHeld = 16;
    // A key's first kHeld bytes, zero past its end, as they lie in memory.
    struct KeyHead {
        uint64_t word[2];
    };
    // One key's sums in half a cache line: the first bytes of its key are
    // held here, so that a lookup of a short key (an address, a date)
    // touches its slot and this alone. A key longer than that is kept whole
    // in its share's store of keys, and its entry holds its first 8 bytes and
    // where it lies in the store. The sums are held in 32 bits while they
    // fit, and past that in the share's wide sums.
    struct Entry {
        char held[kHeld];  // a short key, zero past its end; a long one's first 8 bytes, then where it lies
        uint32_t size;     // the key's size, kWide added when the sums are wide
        uint32_t sessions; // wide: the place of the sums in the wide sums
        uint32_t totalSeconds, longestSeconds;
    };
    static_assert(sizeof(Entry) == 32, "an entry fills half a cache line");
    static constexpr uint32_t kWide = 0x80000000u;
    // The longest key an entry can hold, and the largest sum it holds in 32 bits.
    static constexpr size_t kLongestKey = kWide - 1;
    static constexpr uint64_t kNarrowest = 0xFFFFFFFFu;
    struct Sums {
        int64_t sessions, totalSeconds, longestSeconds;
    };
    // A share's entries in the order their keys came, in blocks of
    // kBlockEntries: an entry never moves once made, growing copies nothing,
    // and at most one block a share is partly used. The blocks come from the
    // share's arena and go with it.
    class EntryStore {
    public:
        EntryStore() = default;
        // A copy of `other`'s entries in blocks from `arena`.
        EntryStore(const EntryStore& other, TableArena& arena);
        EntryStore(EntryStore&& other) noexcept { swap(other); }
        EntryStore& operator=(const EntryStore&) = delete;
        EntryStore& operator=(EntryStore&&) = delete;
        Entry& operator[](size_t n) { return blocks_[n >> kBlockBits][n & (kBlockEntries - 1)]; }
        const Entry& operator[](size_t n) const { return blocks_[n >> kBlockBits][n & (kBlockEntries - 1)]; }
        size_t size() const { return size_; }
        // A new entry after the others, its fields left for the caller to set.
        Entry& push(TableArena& arena);
        // Runs visit(entry) for every entry, in order.
        template <class Visit>
        void forEach(const Visit& visit) const
        {
            for (size_t b = 0; b < blocks_.size(); ++b) {
                const size_t n = std::min(kBlockEntries, size_ - (b << kBlockBits));
                for (size_t i = 0; i < n; ++i)
                    visit(blocks_[b][i]);
            }
        }
        void swap(EntryStore& other) noexcept;
        // Forgets every entry (their blocks stay with the arena).
        void clear() noexcept;

        static constexpr unsigned kBlockBits = 8;
        static constexpr size_t kBlockEntries = size_t(1) << kBlockBits;

    private:
        size_t size_ = 0;
        std::vector<Entry*> blocks_;
    };
    // The keys are shared out by the top bits of their hash among kShares
    // tables, so that totals are merged and sorted a share a thread.
    static constexpr unsigned kShares = 1u << kShareBits;
    struct Share {
        Share() = default;
        // A copy of `other` in blocks from `arena`.
        Share(const Share& other, std::shared_ptr<TableArena> arena);
        Share(Share&& other) noexcept;
        Share& operator=(const Share&) = delete;
        Share& operator=(Share&&) = delete;
        void swap(Share& other) noexcept;

        // Where the slots and the entries come from: shared by all shares of
        // one totals, so that their small tables can lie in large pages.
        std::shared_ptr<TableArena> arena;
        // Open addressing over 8-byte slots, a power of two of them, at most
        // 70 % in use: the entry's number + 1 in the high half (0: the slot
        // is free), the low half of its hash in the low half. The slots are
        // few bytes a key, so that growing them moves little and one share's
        // slots stay in the cache while a batch is counted into them.
        uint64_t* slotTable = nullptr;
        size_t slotCount = 0;
        EntryStore entries;
        size_t count = 0;
        std::string keys;  // the keys longer than kHeld
        std::vector<Sums> wide;  // the sums too large for their entries
        static size_t SizeOf(const Entry& e) { return e.size & ~kWide; }
        // Where a long key lies in `keys`.
        static uint64_t KeyAt(const Entry& e)
        {
            uint64_t at;
            std::memcpy(&at, e.held + 8, 8);
            return at;
        }
        std::string_view keyOf(const Entry& e) const
        {
            const size_t n = SizeOf(e);
            return n <= kHeld ? std::string_view(e.held, n) : std::string_view(keys).substr(KeyAt(e), n);
        }
        Sums sumsOf(const Entry& e) const
        {
            if (e.size & kWide)
                return wide[e.sessions];
            return Sums{e.sessions, e.totalSeconds, e.longestSeconds};
        }
        // Adds to the sums of `e`, making them wide when they no longer fit.
        void addTo(Entry& e, int64_t sessions, int64_t totalSeconds, int64_t longestSeconds);
        // The same once they do not fit in 32 bits, or are wide already.
        void addWide(Entry& e, int64_t sessions, int64_t totalSeconds, int64_t longestSeconds);
        // Counts sessions of those sums under `key`, whose hash is `hash`.
        void count1(std::string_view key, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                    int64_t longestSeconds);
        // Adds one session of `seconds` under a short key (of `keySize` bytes,
        // at most kHeld, `head` being its bytes, zero past its end) that the
        // table holds already; false, nothing done, when it holds no such key.
        bool addHeld(size_t keySize, const char* head, uint64_t hash, uint32_t seconds);
        // The same, `head` being the key's first kHeld bytes, zero past its end.
        void countHeld(std::string_view key, const char* head, uint64_t hash, int64_t sessions,
                       int64_t totalSeconds, int64_t longestSeconds);
        void grow();
        // Asks for the slot of `hash` ahead of its use.
        void prefetchSlot(uint64_t hash) const;
        // Asks for the entry of `hash` ahead of its use, when its slot names one.
        void prefetchEntry(uint64_t hash) const;
        void mergeFrom(Share& other);
    };
    // Sessions of one share added but not yet counted. They are counted a
    // batch at a time, the slot of each fetched while those before it are
    // counted, so that one share's table is worked on at a time rather than
    // a table much larger than the cache for every session.
    // Half a cache line a session, so that a feed's batches of all shares
    // stay in the core's cache until they are counted.
    struct Pending {
        uint64_t hash;
        uint32_t seconds;
        uint32_t keySize;
        char held[kHeld];
    };
    static_assert(sizeof(Pending) == 32, "a pending session takes half a cache line");
    struct Batch {
        std::vector<Pending> entries;
        // The keys longer than kHeld, whole, one after the other in the
        // order of their sessions.
        std::string longKeys;
        // Sets a session aside; Waits(key, seconds) must hold.
        void put(std::string_view key, const KeyHead& head, uint64_t hash, int64_t seconds);
        // Counts every entry into `share` and empties the batch.
        void countInto(Share& share);
    };
    // All shares' batches together are counted once they hold kBatch sessions.
    static constexpr size_t kBatch = 1 << 14;
    // A key longer than this, or a session longer than kLongestSeconds, is
    // counted at once rather than set aside in a batch.
    static constexpr size_t kLongestPending = 4096;
    static constexpr int64_t kLongestSeconds = 0xFFFFFFFF;
    static bool Waits(std::string_view key, int64_t seconds)
    {
        return key.size() <= kLongestPending && seconds <= kLongestSeconds;
    }

    static unsigned ShareOf(uint64_t hash) { return static_cast<unsigned>(hash >> (64 - kShareBits)); }
    static KeyHead HeadOf(std::string_view key);
    // The hash of `key`, whose head is `head`.
    static uint64_t Hash(std::string_view key, const KeyHead& head);
    static uint64_t HashOf(std::string_view key) { return Hash(key, HeadOf(key)); }
    static int64_t SecondsOf(int64_t durationMs) { return durationMs > 0 ? durationMs / 1000 : 0; }
    // The key `row` is counted under: a view of the row, or of `whole` when
    // the address is read back in pieces through `buffer`.
    static std::string_view KeyOfRow(TotalsKey kind, const SessionRowText& row, std::vector<char>& buffer,
                                     std::string& whole);
    void addPending(std::string_view key, int64_t durationMs);
    void settle();
    // Cuts the order into pieces, sets the keys out piece by piece and sorts
    // and visits each piece on the threads, after begin(where each piece
    // starts in the whole order, and where the last ends) is called once.
    void visitInOrder(unsigned pieces, unsigned threads, const std::function<void(const std::vector<size_t>&)>& begin,
                      const std::function<void(unsigned piece, const SessionTotal& total)>& visit,
                      const std::function<void(unsigned piece)>& done);

    TotalsKey key_;
    Share shares_[kShares];
    Batch pending_[kShares];
    size_t pendingCount_ = 0;
    std::vector<char> buffer_;
};

// Totals added to from several threads at once, each thread through a
// TotalsFeed of its own. A feed sets its sessions apart by share and counts a
// few dozen of one share at a time into the share's table, under that
// share's lock: threads seldom wait for one another (there are many shares),
// nothing is merged at the end, and the memory is that of the keys once and
// of a few batches a feed.
class SharedSessionTotals {
public:
    explicit SharedSessionTotals(TotalsKey key) : totals_(key, true) {}
    SharedSessionTotals(const SharedSessionTotals&) = delete;
    SharedSessionTotals& operator=(const SharedSessionTotals&) = delete;

    // Counts what `feeds` (of these totals) still hold, on up to `threads`
    // threads; no feed may be adding meanwhile.
    void settle(const std::vector<TotalsFeed*>& feeds, unsigned threads);
    // The totals; whole once every feed has been settled.
    SessionTotals& totals() { return totals_; }

private:
    friend class TotalsFeed;
    SessionTotals totals_;
    // A lock a share, each in a cache line of its own.
    struct alignas(64) Lock {
        std::mutex mutex;
    };
    Lock locks_[SessionTotals::kShares];
};

// One thread's way into shared totals.
class TotalsFeed {
public:
    explicit TotalsFeed(SharedSessionTotals& into) : into_(into) {}

    // Adds one row under its address or its date text.
    void add(const SessionRowText& row);
    // Adds one session of `durationMs` (-1: none) under `key`.
    void add(std::string_view key, int64_t durationMs);
    // Counts everything this feed holds.
    void settle();

private:
    friend class SharedSessionTotals;
    // Sessions of one share a feed holds before it counts them: few, so
    // that a share is held briefly and the batches of all shares (128 KiB a
    // feed) stay in the core's cache. While another thread holds the share
    // (counting, or waiting for the system to map the memory a table grows
    // into), the feed goes on setting sessions aside, trying again every
    // kFeedRetry of them, and waits only once it holds kFeedMost.
    static constexpr size_t kFeedBatch = 64, kFeedRetry = 16, kFeedMost = 4096;
    // add(key, durationMs), inlined where each session goes through it.
    void addKey(std::string_view key, int64_t durationMs);
    // Counts what the feed holds of `share`, waiting for the share's lock.
    void countShare(unsigned share);
    // The same, unless another thread holds the share and the feed holds
    // fewer than kFeedMost of its sessions.
    void countShareUnlessBusy(unsigned share);

    SharedSessionTotals& into_;
    SessionTotals::Batch batches_[SessionTotals::kShares];
    std::vector<char> buffer_;
};

// Writes a number of seconds as H:MM:SS, the hours as many digits as they
// need (1234:05:07).
void AppendLongClock(int64_t seconds, std::string& out);
// The same written at `out` (at most kLongClockRoom bytes); returns its end.
constexpr size_t kLongClockRoom = 26;
char* WriteLongClock(int64_t seconds, char* out);

} // namespace tekvar
