// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for the large tables that totals read and write at random: a large
// block is asked for in large pages where the system lends them on request,
// so that a table of many megabytes needs few address translations (each
// lookup in it would otherwise also miss the translation cache). Small
// blocks come from the usual heap.
#pragma once

#include <cstddef>
#include <new>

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

} // namespace tekvar
