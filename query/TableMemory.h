// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for the large tables that totals read and write at random: a large
// block is asked for in large pages where the system lends them on request,
// so that a table of many megabytes needs few address translations (each
// lookup in it would otherwise also miss the translation cache). Small
// blocks come from the usual heap, or from an arena that carves them out of
// large blocks.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tekvar {

// The alignment of every block: a table's entries may take a cache line
// each (alignas(64)), which the usual heap does not promise.
constexpr std::size_t kTableAlignment = 64;

// `bytes` of memory aligned to kTableAlignment; throws std::bad_alloc.
void* AllocateTable(std::size_t bytes);
// Gives back what AllocateTable(bytes) gave.
void FreeTable(void* block, std::size_t bytes) noexcept;

// An allocator for std::vector over AllocateTable.
template <class T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept
    {
    }
    static_assert(alignof(T) <= kTableAlignment, "a table's blocks are aligned to kTableAlignment");
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateTable(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeTable(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const TableAllocator<U>&) const noexcept
    {
        return false;
    }
};

// Blocks for many tables that grow side by side, each too small for large
// pages of its own (the shares of totals). Carved, they are cut out of large
// blocks, so that their memory still comes in large pages and is mapped a
// large page at a time: for tables made once and kept to the end of a run. A
// carved block given back is kept for the next request it is large enough
// for (the smallest such block is cut, its rest kept), the rest goes when
// the arena goes. Not carved, each block comes from the heap
// (AllocateTable) and goes back to it when given back: for totals made and
// dropped again and again in a long-lived process, where the heap's memory
// left by the last ones is already mapped. Several threads may use an arena
// at once.
class TableArena {
public:
    explicit TableArena(bool carved = true) : carved_(carved) {}
    TableArena(const TableArena&) = delete;
    TableArena& operator=(const TableArena&) = delete;
    ~TableArena();

    // `bytes` aligned to kTableAlignment, valid while the arena lasts, until
    // given back; throws std::bad_alloc.
    void* allocate(std::size_t bytes);
    // Hands `block` (allocate(bytes) gave it) back.
    void giveBack(void* block, std::size_t bytes) noexcept;
    // Bytes the arena holds from the system now.
    std::size_t held() const;

    // The size of the large blocks small ones are carved from; a request
    // larger than this has a block of its own, freed when it is given back.
    static constexpr std::size_t kCarved = std::size_t(2) << 20;

private:
    const bool carved_;
    mutable std::mutex mutex_;
    std::vector<std::pair<void*, std::size_t>> chunks_;  // carved from, from AllocateTable
    std::unordered_map<void*, std::size_t> own_;         // blocks of their own, from AllocateTable
    std::vector<std::pair<std::size_t, void*>> spare_;   // carved blocks given back: size, block
    char* at_ = nullptr;
    char* end_ = nullptr;
};

} // namespace tekvar
