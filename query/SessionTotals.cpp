// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionTotals.h"

#include "log/TimeText.h"

#include "query/ForEachPart.h"
#include "query/RankSort.h"
#include "query/SessionDate.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <mutex>

namespace tekvar {

// What every session goes through is always inlined: the calls cost more
// than the work of a short key. So are the prefetches: a call to a function
// that only prefetches has no effect the compiler must keep, and is dropped.
#if defined(__GNUC__) || defined(__clang__)
#define TEKVAR_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define TEKVAR_ALWAYS_INLINE inline
#endif

// The head is read in a few whole loads rather than byte by byte (or by a
// copy of a varying length, whose bytes a following load of the word must
// wait for).
TEKVAR_ALWAYS_INLINE SessionTotals::KeyHead SessionTotals::HeadOf(std::string_view key)
{
    KeyHead head{{0, 0}};
    const char* const p = key.data();
    const size_t n = key.size();
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
    // The last bytes are read as the end of a word that overlaps those
    // before them, and shifted down to where they lie.
    if (n >= kHeld) {
        std::memcpy(head.word, p, kHeld);
    } else if (n > 8) {
        uint64_t last;
        std::memcpy(&head.word[0], p, 8);
        std::memcpy(&last, p + n - 8, 8);
        head.word[1] = last >> (8 * (16 - n));
    } else if (n == 8) {
        std::memcpy(&head.word[0], p, 8);
    } else if (n >= 4) {
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        head.word[0] = first | (uint64_t(last) << (8 * (n - 4)));
    } else if (n > 0) {
        const auto byte = [&](size_t i) { return uint64_t(static_cast<unsigned char>(p[i])) << (8 * i); };
        head.word[0] = byte(0) | byte(n / 2) | byte(n - 1);
    }
#else
    if (n > 0)
        std::memcpy(head.word, p, std::min(n, kHeld));
#endif
    return head;
}

// A hash of a key, eight bytes at a time (keys are short: addresses, dates;
// the head of a short key is all of it).
TEKVAR_ALWAYS_INLINE uint64_t SessionTotals::Hash(std::string_view key, const KeyHead& head)
{
    const size_t n = key.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    if (n <= kHeld) {
        h = (h ^ head.word[0]) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        h = (h ^ head.word[1]) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    } else {
        const char* p = key.data();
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
    }
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

uint64_t SessionTotals::KeyHash(std::string_view key)
{
    return HashOf(key);
}

namespace {

// Asks for the cache line at `p` ahead of its use.
TEKVAR_ALWAYS_INLINE void Prefetch(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

} // namespace

SessionTotals::Entry& SessionTotals::EntryStore::push(TableArena& arena)
{
    if ((size_ & (kBlockEntries - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size()) {
        blocks_.reserve(blocks_.size() + 1);  // so that a block got is never lost
        // Table memory starts on a cache line: no entry lies across two.
        blocks_.push_back(static_cast<Entry*>(arena.allocate(kBlockEntries * sizeof(Entry))));
    }
    Entry& e = (*this)[size_];
    ++size_;
    return e;
}

SessionTotals::EntryStore::EntryStore(const EntryStore& other, TableArena& arena)
{
    // A copy that throws leaves the blocks it got to the arena.
    blocks_.reserve(other.blocks_.size());
    for (size_t b = 0; b < other.blocks_.size(); ++b) {
        blocks_.push_back(static_cast<Entry*>(arena.allocate(kBlockEntries * sizeof(Entry))));
        const size_t n = std::min(kBlockEntries, other.size_ - (b << kBlockBits));
        std::memcpy(blocks_[b], other.blocks_[b], n * sizeof(Entry));
    }
    size_ = other.size_;
}

void SessionTotals::EntryStore::swap(EntryStore& other) noexcept
{
    std::swap(size_, other.size_);
    std::swap(blocks_, other.blocks_);
}

void SessionTotals::EntryStore::clear() noexcept
{
    blocks_ = std::vector<Entry*>();
    size_ = 0;
}

SessionTotals::Share::Share(const Share& other, std::shared_ptr<TableArena> into)
    : arena(std::move(into)), entries(other.entries, *arena), count(other.count), keys(other.keys),
      wide(other.wide)
{
    if (other.slotCount > 0) {
        slotTable = static_cast<uint64_t*>(arena->allocate(other.slotCount * sizeof(uint64_t)));
        std::memcpy(slotTable, other.slotTable, other.slotCount * sizeof(uint64_t));
        slotCount = other.slotCount;
    }
}

// The share moved from keeps the arena, so that it can still be added to.
SessionTotals::Share::Share(Share&& other) noexcept
    : arena(other.arena), slotTable(std::exchange(other.slotTable, nullptr)),
      slotCount(std::exchange(other.slotCount, 0)), entries(std::move(other.entries)),
      count(std::exchange(other.count, 0)), keys(std::move(other.keys)), wide(std::move(other.wide))
{
}

void SessionTotals::Share::swap(Share& other) noexcept
{
    arena.swap(other.arena);
    std::swap(slotTable, other.slotTable);
    std::swap(slotCount, other.slotCount);
    entries.swap(other.entries);
    std::swap(count, other.count);
    keys.swap(other.keys);
    wide.swap(other.wide);
}

namespace {

// A slot's parts: the entry's number + 1 (0: free) and the low half of the
// key's hash.
constexpr uint64_t SlotOf(size_t entry, uint64_t hash)
{
    return (uint64_t(entry + 1) << 32) | (hash & 0xFFFFFFFFu);
}
constexpr size_t EntryOf(uint64_t slot) { return static_cast<size_t>(slot >> 32) - 1; }
constexpr bool SameTag(uint64_t slot, uint64_t hash) { return uint32_t(slot) == uint32_t(hash); }

// Entries are numbered in 32 bits in their slots.
constexpr size_t kMostEntries = 0xFFFFFFFEu;

// The eight bytes at `p` as a number whose highest byte is the first, so
// that numbers compare as the bytes do.
TEKVAR_ALWAYS_INLINE uint64_t BigEndianWord(const char* p)
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
#else
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w = (w << 8) | static_cast<unsigned char>(p[i]);
    return w;
#endif
}

} // namespace

TEKVAR_ALWAYS_INLINE void SessionTotals::Share::prefetchSlot(uint64_t hash) const
{
    if (slotCount > 0)
        Prefetch(&slotTable[hash & (slotCount - 1)]);
}

// The key's slot is looked for from where its hash places it, as a lookup
// does, over a few slots: with up to 70 % of the slots in use, many keys
// (near half, as the table fills) lie past that first slot, and their
// entries were not asked for at all.
TEKVAR_ALWAYS_INLINE void SessionTotals::Share::prefetchEntry(uint64_t hash) const
{
    if (slotCount == 0)
        return;
    constexpr unsigned kLooks = 4;
    const size_t mask = slotCount - 1;
    size_t i = hash & mask;
    for (unsigned k = 0; k < kLooks; ++k, i = (i + 1) & mask) {
        const uint64_t slot = slotTable[i];
        if (slot == 0)
            return;
        if (SameTag(slot, hash)) {
            Prefetch(&entries[EntryOf(slot)]);
            return;
        }
    }
}

void SessionTotals::Share::grow()
{
    const size_t size = slotCount == 0 ? 64 : 2 * slotCount;
    uint64_t* const table = static_cast<uint64_t*>(arena->allocate(size * sizeof(uint64_t)));
    std::memset(table, 0, size * sizeof(uint64_t));
    uint64_t* const old = std::exchange(slotTable, table);
    const size_t oldCount = std::exchange(slotCount, size);
    const size_t mask = size - 1;
    // The low half of the hash places a slot while the table has no more
    // than 2^32 slots; past that the entry's whole hash does.
    const bool wide = (mask >> 32) != 0;
    for (size_t n = 0; n < oldCount; ++n) {
        const uint64_t slot = old[n];
        if (slot == 0)
            continue;
        size_t i = (wide ? HashOf(keyOf(entries[EntryOf(slot)])) : slot) & mask;
        while (slotTable[i] != 0)
            i = (i + 1) & mask;
        slotTable[i] = slot;
    }
    arena->giveBack(old, oldCount * sizeof(uint64_t));
}

// The sums of one more session or of a merged entry nearly always still fit
// in 32 bits: that is worked out where the entry is counted.
TEKVAR_ALWAYS_INLINE void SessionTotals::Share::addTo(Entry& e, int64_t sessions, int64_t totalSeconds,
                                                     int64_t longestSeconds)
{
    if (!(e.size & kWide)) {
        const uint64_t s = e.sessions + uint64_t(sessions), t = e.totalSeconds + uint64_t(totalSeconds);
        if (s <= kNarrowest && t <= kNarrowest && uint64_t(longestSeconds) <= kNarrowest) {
            e.sessions = static_cast<uint32_t>(s);
            e.totalSeconds = static_cast<uint32_t>(t);
            e.longestSeconds = std::max(e.longestSeconds, static_cast<uint32_t>(longestSeconds));
            return;
        }
    }
    addWide(e, sessions, totalSeconds, longestSeconds);
}

void SessionTotals::Share::addWide(Entry& e, int64_t sessions, int64_t totalSeconds, int64_t longestSeconds)
{
    if (!(e.size & kWide)) {
        // From now on the sums are held wide, the entry naming where.
        if (wide.size() >= kNarrowest)
            throw std::length_error("too many wide sums in one share of the totals");
        wide.push_back(Sums{e.sessions, e.totalSeconds, e.longestSeconds});
        e.sessions = static_cast<uint32_t>(wide.size() - 1);
        e.size |= kWide;
    }
    Sums& w = wide[e.sessions];
    w.sessions += sessions;
    w.totalSeconds += totalSeconds;
    w.longestSeconds = std::max(w.longestSeconds, longestSeconds);
}

void SessionTotals::Share::count1(std::string_view key, uint64_t hash, int64_t sessions, int64_t totalSeconds,
                                  int64_t longestSeconds)
{
    const KeyHead head = HeadOf(key);
    char held[kHeld];
    std::memcpy(held, head.word, kHeld);
    countHeld(key, held, hash, sessions, totalSeconds, longestSeconds);
}

// A session of a key counted before, as nearly every one is once the keys
// are known: its slot and entry are compared here, without the call and the
// checks of making an entry.
TEKVAR_ALWAYS_INLINE bool SessionTotals::Share::addHeld(size_t keySize, const char* head, uint64_t hash,
                                                       uint32_t seconds)
{
    if (slotCount == 0)
        return false;
    uint64_t want[2];
    std::memcpy(want, head, kHeld);
    const size_t mask = slotCount - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slotTable[i];
        if (slot == 0)
            return false;
        if (!SameTag(slot, hash))
            continue;
        Entry& e = entries[EntryOf(slot)];
        uint64_t held[2];
        std::memcpy(held, e.held, kHeld);
        // A long key's entry has a size past kHeld: never this one.
        if (SizeOf(e) == keySize && held[0] == want[0] && held[1] == want[1]) {
            addTo(e, 1, seconds, seconds);
            return true;
        }
    }
}

void SessionTotals::Share::countHeld(std::string_view key, const char* head, uint64_t hash, int64_t sessions,
                                     int64_t totalSeconds, int64_t longestSeconds)
{
    if (10 * (count + 1) > 7 * slotCount)
        grow();
    uint64_t want[2];
    std::memcpy(want, head, kHeld);
    const size_t mask = slotCount - 1;
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const uint64_t slot = slotTable[i];
        if (slot == 0)
            break;
        if (!SameTag(slot, hash))
            continue;
        Entry& e = entries[EntryOf(slot)];
        if (SizeOf(e) != key.size())
            continue;
        uint64_t held[2];
        std::memcpy(held, e.held, kHeld);
        // A long key's entry holds its first 8 bytes, then where it lies.
        if (held[0] == want[0]
            && (key.size() <= kHeld ? held[1] == want[1] : keyOf(e).substr(8) == key.substr(8))) {
            addTo(e, sessions, totalSeconds, longestSeconds);
            return;
        }
    }
    if (count >= kMostEntries)
        throw std::length_error("too many keys in one share of the totals");
    if (key.size() > kLongestKey)
        throw std::length_error("a key too long for the totals");
    Entry& e = entries.push(*arena);
    std::memcpy(e.held, head, kHeld);
    if (key.size() > kHeld) {
        const uint64_t at = keys.size();
        std::memcpy(e.held + 8, &at, 8);
        keys.append(key.data(), key.size());
    }
    e.size = static_cast<uint32_t>(key.size());
    e.sessions = e.totalSeconds = e.longestSeconds = 0;
    addTo(e, sessions, totalSeconds, longestSeconds);
    slotTable[i] = SlotOf(count, hash);
    ++count;
}


void SessionTotals::Share::mergeFrom(Share& other)
{
    if (count == 0) {
        // The tables change hands with the arena they lie in.
        swap(other);
    } else {
        // The entries of `other` are read in the order of its slots, whose
        // tags are the low half of their keys' hashes: all of the hash a table
        // of up to 2^32 slots places a key by (past that the key is hashed
        // again). The entry and the slot here of the one a few ahead are
        // asked for while this one is counted.
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < other.slotCount; ++i) {
            if (i + kAhead < other.slotCount) {
                const uint64_t next = other.slotTable[i + kAhead];
                if (next != 0) {
                    Prefetch(&other.entries[EntryOf(next)]);
                    prefetchSlot(uint32_t(next));
                }
            }
            const uint64_t slot = other.slotTable[i];
            if (slot == 0)
                continue;
            const Entry& e = other.entries[EntryOf(slot)];
            const std::string_view key = other.keyOf(e);
            char held[kHeld];
            std::memcpy(held, HeadOf(key).word, kHeld);
            // A table of no more than 2^31 slots has no more than 2^32 once grown.
            const uint64_t hash = (slotCount >> 31) == 0 ? uint32_t(slot) : HashOf(key);
            const Sums sums = other.sumsOf(e);
            countHeld(key, held, hash, sums.sessions, sums.totalSeconds, sums.longestSeconds);
        }
    }
    other.arena->giveBack(std::exchange(other.slotTable, nullptr), other.slotCount * sizeof(uint64_t));
    other.slotCount = 0;
    other.entries.clear();
    other.keys = std::string();
    other.wide = std::vector<Sums>();
    other.count = 0;
}

TEKVAR_ALWAYS_INLINE void SessionTotals::Batch::put(std::string_view key, const KeyHead& head, uint64_t hash,
                                                   int64_t seconds)
{
    Pending p;
    p.hash = hash;
    p.seconds = static_cast<uint32_t>(seconds);
    p.keySize = static_cast<uint32_t>(key.size());
    std::memcpy(p.held, head.word, kHeld);
    if (key.size() > kHeld)
        longKeys.append(key.data(), key.size());
    entries.push_back(p);
}

void SessionTotals::Batch::countInto(Share& share)
{
    // The slot of the session far ahead is asked for, and the entry of the
    // one nearer ahead, whose slot has come by then.
    constexpr size_t kSlotAhead = 32, kEntryAhead = 16;
    const std::string_view longs(longKeys);
    size_t longAt = 0;
    const size_t n = entries.size();
    // The first sessions' slots and entries are asked for before any is
    // counted (the entries' once their slots are on the way).
    for (size_t i = 0; i < std::min(n, kSlotAhead); ++i)
        share.prefetchSlot(entries[i].hash);
    for (size_t i = 0; i < std::min(n, kEntryAhead); ++i)
        share.prefetchEntry(entries[i].hash);
    for (size_t i = 0; i < n; ++i) {
        if (i + kSlotAhead < n)
            share.prefetchSlot(entries[i + kSlotAhead].hash);
        if (i + kEntryAhead < n)
            share.prefetchEntry(entries[i + kEntryAhead].hash);
        const Pending& p = entries[i];
        if (p.keySize <= kHeld) {
            if (!share.addHeld(p.keySize, p.held, p.hash, p.seconds))
                share.countHeld(std::string_view(p.held, p.keySize), p.held, p.hash, 1, p.seconds, p.seconds);
            continue;
        }
        share.countHeld(longs.substr(longAt, p.keySize), p.held, p.hash, 1, p.seconds, p.seconds);
        longAt += p.keySize;
    }
    entries.clear();
    longKeys.clear();
}

SessionTotals::SessionTotals(TotalsKey key, bool carved) : key_(key)
{
    const auto arena = std::make_shared<TableArena>(carved);
    for (Share& share : shares_)
        share.arena = arena;
}

SessionTotals::SessionTotals(const SessionTotals& other)
    : key_(other.key_), pendingCount_(other.pendingCount_), buffer_(other.buffer_)
{
    const auto arena = std::make_shared<TableArena>(false);
    for (unsigned share = 0; share < kShares; ++share) {
        Share copy(other.shares_[share], arena);
        shares_[share].swap(copy);
        pending_[share] = other.pending_[share];
    }
}

std::string_view SessionTotals::KeyOfRow(TotalsKey kind, const SessionRowText& row, std::vector<char>& buffer,
                                         std::string& whole)
{
    if (kind == TotalsKey::Day)
        return row.date;
    if (row.addressHeld())
        return row.address;
    // A long address: read back whole.
    if (buffer.empty())
        buffer.resize(size_t(1) << 16);
    whole.clear();
    row.forEachAddressPiece([&](std::string_view piece) { whole.append(piece.data(), piece.size()); },
                            buffer.data(), buffer.size());
    return whole;
}

void SessionTotals::settle()
{
    for (unsigned share = 0; share < kShares; ++share)
        pending_[share].countInto(shares_[share]);
    pendingCount_ = 0;
}

void SessionTotals::addPending(std::string_view key, int64_t durationMs)
{
    const KeyHead head = HeadOf(key);
    const uint64_t hash = Hash(key, head);
    const int64_t seconds = SecondsOf(durationMs);
    if (!Waits(key, seconds)) {
        shares_[ShareOf(hash)].count1(key, hash, 1, seconds, seconds);
        return;
    }
    pending_[ShareOf(hash)].put(key, head, hash, seconds);
    if (++pendingCount_ >= kBatch)
        settle();
}

void SessionTotals::add(std::string_view key, int64_t durationMs)
{
    addPending(key, durationMs);
}

void SessionTotals::add(const SessionRowText& row)
{
    std::string whole;
    addPending(KeyOfRow(key_, row, buffer_, whole), row.durationMs);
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

void SessionTotals::visitInOrder(unsigned pieces, unsigned threads,
                                 const std::function<void(const std::vector<size_t>&)>& begin,
                                 const std::function<void(unsigned piece, const SessionTotal& total)>& visit,
                                 const std::function<void(unsigned piece)>& done)
{
    settle();
    // What the order needs of each key, held in the record that is sorted:
    // the first number to order by, then the key's first 16 bytes as two
    // numbers in byte order, so that keys are seldom looked up in the store.
    struct Order {
        int64_t first;
        uint64_t head[2];
        uint64_t entry;  // the share in the high half, the entry's number in it in the low
    };
    const auto shareOf = [&](const Order& o) -> const Share& { return shares_[o.entry >> 32]; };
    const auto entryOf = [&](const Order& o) -> const Entry& {
        return shares_[o.entry >> 32].entries[static_cast<uint32_t>(o.entry)];
    };
    const auto keyOf = [&](const Order& o) { return shareOf(o).keyOf(entryOf(o)); };
    const auto before = [&](const Order& a, const Order& b) {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // Short keys that agree in all they hold differ in trailing NULs.
        const size_t sa = Share::SizeOf(entryOf(a)), sb = Share::SizeOf(entryOf(b));
        if (sa <= kHeld && sb <= kHeld)
            return sa < sb;
        return keyOf(a) < keyOf(b);
    };
    const auto orderOf = [&](unsigned share, size_t n, const Entry& s) {
        const Share& sh = shares_[share];
        Order o{0, {0, 0}, (uint64_t(share) << 32) | n};
        if (key_ == TotalsKey::Address) {
            o.first = -sh.sumsOf(s).totalSeconds;  // the largest total first
        } else {
            // Texts that name no day come after every day.
            CivilDay day;
            o.first = ReadSessionDate(sh.keyOf(s), day) ? day.key() : 99999999 + 1;
        }
        // The bytes held past a short key are zero; a long key's second
        // eight are in the store.
        o.head[0] = BigEndianWord(s.held);
        o.head[1] = BigEndianWord(Share::SizeOf(s) <= kHeld ? s.held + 8 : sh.keys.data() + Share::KeyAt(s) + 8);
        return o;
    };
    size_t total = 0;
    for (const Share& sh : shares_)
        total += sh.count;
    // The order is cut into pieces at keys sampled evenly from every share's
    // entries (in the order their keys came, which has nothing to do with
    // the order they are shown in); each
    // share's keys are counted into their pieces and set out piece by piece
    // in one array, and each piece is sorted and visited on one thread. A
    // piece holds about kPieceKeys keys or more: a few thousand keys (the
    // addresses of a pool, the days of a few years) are already worth cutting,
    // since sorting and writing them on one thread takes longer than the
    // sampling below; fewer stay one piece.
    constexpr size_t kPieceKeys = 1024;
    const unsigned count =
        static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({pieces, 1024, total / kPieceKeys})));
    std::vector<Order> cuts;
    if (count > 1) {
        // Sampled and sorted on one thread while the others wait: about 128
        // keys a piece over all shares keep the pieces within a few tenths
        // of their share, which the threads taking pieces as they come even
        // out.
        std::vector<Order> sample;
        const size_t perShare = std::max<size_t>(16, 2 * count);
        for (unsigned share = 0; share < kShares; ++share) {
            const Share& sh = shares_[share];
            size_t taken = 0;
            const size_t step = std::max<size_t>(1, sh.count / perShare);
            for (size_t i = 0; i < sh.count && taken < perShare; i += step, ++taken)
                sample.push_back(orderOf(share, i, sh.entries[i]));
        }
        std::sort(sample.begin(), sample.end(), before);
        for (unsigned i = 1; i < count; ++i)
            cuts.push_back(sample[sample.size() * i / count]);
    }
    const auto pieceOf = [&](const Order& o) {
        return static_cast<unsigned>(std::upper_bound(cuts.begin(), cuts.end(), o, before) - cuts.begin());
    };
    // sizes[share][piece], then where each share's part of each piece goes.
    std::vector<std::vector<size_t>> at(kShares, std::vector<size_t>(count, 0));
    std::vector<std::vector<uint16_t>> pieceOfEntry(kShares);
    // Each thread counts into vectors of its own and hands them over at the
    // end: vectors side by side would share cache lines between threads.
    ForEachPart(kShares, threads, [&](unsigned share) {
        const Share& sh = shares_[share];
        std::vector<uint16_t> of;
        std::vector<size_t> sizes(count, 0);
        if (count > 1)
            of.reserve(sh.count);
        size_t n = 0;
        sh.entries.forEach([&](const Entry& e) {
            const unsigned piece = count > 1 ? pieceOf(orderOf(share, n++, e)) : 0;
            if (count > 1)
                of.push_back(static_cast<uint16_t>(piece));
            ++sizes[piece];
        });
        pieceOfEntry[share].swap(of);
        at[share].swap(sizes);
    });
    std::vector<size_t> start(count + 1, 0);
    size_t next = 0;
    for (unsigned piece = 0; piece < count; ++piece) {
        start[piece] = next;
        for (unsigned share = 0; share < kShares; ++share) {
            const size_t n = at[share][piece];
            at[share][piece] = next;
            next += n;
        }
    }
    start[count] = next;
    // Left uninitialized here: each thread first touches the part it fills.
    // In large pages where the system lends them, so that the threads do not
    // queue to have a page at a time mapped.
    struct Free {
        size_t bytes;
        void operator()(Order* p) const { FreeTable(p, bytes); }
    };
    const std::unique_ptr<Order[], Free> all(static_cast<Order*>(AllocateTable(total * sizeof(Order))),
                                             Free{total * sizeof(Order)});
    ForEachPart(kShares, threads, [&](unsigned share) {
        size_t n = 0;
        const Share& sh = shares_[share];
        const std::vector<uint16_t> of = std::move(pieceOfEntry[share]);
        std::vector<size_t> to = at[share];
        sh.entries.forEach([&](const Entry& e) {
            const unsigned piece = count > 1 ? of[n] : 0;
            all[to[piece]++] = orderOf(share, n, e);
            ++n;
        });
    });
    begin(start);
    // The room each thread sets its pieces out by rank in.
    std::vector<std::vector<size_t>> rankRoom(std::max(1u, threads));
    ForEachPartOnWorkers(count, threads, [&](unsigned piece, unsigned worker) {
        Order* const first = all.get() + start[piece];
        Order* const last = all.get() + start[piece + 1];
        SortByRank(
            first, last, [](const Order& o) { return o.first; }, before, rankRoom[worker]);
        // The entries are visited in the order of the totals, not of their
        // store: each is asked for a few ahead.
        constexpr std::ptrdiff_t kAhead = 8;
        for (const Order* o = first; o != last; ++o) {
            if (last - o > kAhead)
                Prefetch(&entryOf(o[kAhead]));
            const Share& sh = shareOf(*o);
            const Entry& e = entryOf(*o);
            const Sums sums = sh.sumsOf(e);
            visit(piece, SessionTotal{sh.keyOf(e), sums.sessions, sums.totalSeconds, sums.longestSeconds});
        }
        done(piece);
    });
    // The pieces asked for past those the order was cut into hold nothing.
    for (unsigned piece = count; piece < pieces; ++piece)
        done(piece);
}

void SessionTotals::visitSorted(unsigned pieces, unsigned threads,
                                const std::function<void(unsigned piece, const SessionTotal& total)>& visit)
{
    visitInOrder(std::max(1u, pieces), threads, [](const std::vector<size_t>&) {}, visit, [](unsigned) {});
}

void SessionTotals::visitSorted(unsigned pieces, unsigned threads,
                                const std::function<void(unsigned piece, const SessionTotal& total)>& visit,
                                const std::function<void(unsigned piece)>& done)
{
    visitInOrder(std::max(1u, pieces), threads, [](const std::vector<size_t>&) {}, visit, done);
}

std::vector<SessionTotal> SessionTotals::sorted(unsigned threads)
{
    std::vector<SessionTotal> out;
    // Each piece written at its place in the result.
    std::vector<size_t> at;
    visitInOrder(
        std::max(1u, threads), threads,
        [&](const std::vector<size_t>& start) {
            out.resize(start.back());
            at.assign(start.begin(), start.end() - 1);
        },
        [&](unsigned piece, const SessionTotal& total) { out[at[piece]++] = total; }, [](unsigned) {});
    return out;
}

void SharedSessionTotals::settle(const std::vector<TotalsFeed*>& feeds, unsigned threads)
{
    ForEachPart(SessionTotals::kShares, threads, [&](unsigned share) {
        for (TotalsFeed* feed : feeds)
            feed->countShare(share);
    });
}

void TotalsFeed::countShare(unsigned share)
{
    SessionTotals::Batch& batch = batches_[share];
    if (batch.entries.empty())
        return;
    const std::lock_guard<std::mutex> hold(into_.locks_[share].mutex);
    batch.countInto(into_.totals_.shares_[share]);
}

void TotalsFeed::countShareUnlessBusy(unsigned share)
{
    SessionTotals::Batch& batch = batches_[share];
    if (batch.entries.size() >= kFeedMost) {
        countShare(share);
        return;
    }
    const std::unique_lock<std::mutex> hold(into_.locks_[share].mutex, std::try_to_lock);
    if (hold.owns_lock())
        batch.countInto(into_.totals_.shares_[share]);
}

TEKVAR_ALWAYS_INLINE void TotalsFeed::addKey(std::string_view key, int64_t durationMs)
{
    const SessionTotals::KeyHead head = SessionTotals::HeadOf(key);
    const uint64_t hash = SessionTotals::Hash(key, head);
    const unsigned share = SessionTotals::ShareOf(hash);
    const int64_t seconds = SessionTotals::SecondsOf(durationMs);
    if (!SessionTotals::Waits(key, seconds)) {
        const std::lock_guard<std::mutex> hold(into_.locks_[share].mutex);
        into_.totals_.shares_[share].count1(key, hash, 1, seconds, seconds);
        return;
    }
    SessionTotals::Batch& batch = batches_[share];
    if (batch.entries.capacity() == 0)
        batch.entries.reserve(kFeedBatch);
    batch.put(key, head, hash, seconds);
    // A share another thread is counting into is tried again a few
    // sessions later.
    const size_t pending = batch.entries.size();
    if (pending >= kFeedBatch && pending % kFeedRetry == 0)
        countShareUnlessBusy(share);
}

void TotalsFeed::add(std::string_view key, int64_t durationMs)
{
    addKey(key, durationMs);
}

void TotalsFeed::add(const SessionRowText& row)
{
    const TotalsKey kind = into_.totals_.keyKind();
    if (kind == TotalsKey::Day || row.addressHeld()) {
        addKey(kind == TotalsKey::Day ? row.date : row.address, row.durationMs);
        return;
    }
    std::string whole;
    addKey(SessionTotals::KeyOfRow(kind, row, buffer_, whole), row.durationMs);
}

void TotalsFeed::settle()
{
    for (unsigned share = 0; share < SessionTotals::kShares; ++share)
        countShare(share);
}

char* WriteLongClock(int64_t seconds, char* out)
{
    if (seconds < 0)
        seconds = 0;
    if (seconds <= 0xFFFFFFFF) {
        // Up to 136 years, as nearly every sum is: divided in 32 bits, and
        // the minutes and seconds written as pairs of digits.
        const uint32_t s = static_cast<uint32_t>(seconds);
        const uint32_t hours = s / 3600u, rest = s - hours * 3600u;
        const uint32_t minutes = rest / 60u, secs = rest - minutes * 60u;
        if (hours < 10) {
            *out++ = static_cast<char>('0' + hours);
        } else if (hours < 100) {
            std::memcpy(out, kDigitPairs + 2 * hours, 2);
            out += 2;
        } else {
            out = std::to_chars(out, out + 10, hours).ptr;
        }
        out[0] = ':';
        std::memcpy(out + 1, kDigitPairs + 2 * minutes, 2);
        out[3] = ':';
        std::memcpy(out + 4, kDigitPairs + 2 * secs, 2);
        return out + 6;
    }
    char* end = std::to_chars(out, out + 20, seconds / 3600).ptr;
    const int minutes = static_cast<int>(seconds / 60 % 60), secs = static_cast<int>(seconds % 60);
    *end++ = ':';
    *end++ = static_cast<char>('0' + minutes / 10);
    *end++ = static_cast<char>('0' + minutes % 10);
    *end++ = ':';
    *end++ = static_cast<char>('0' + secs / 10);
    *end++ = static_cast<char>('0' + secs % 10);
    return end;
}

void AppendLongClock(int64_t seconds, std::string& out)
{
    char text[kLongClockRoom];
    out.append(text, static_cast<size_t>(WriteLongClock(seconds, text) - text));
}

} // namespace tekvar
