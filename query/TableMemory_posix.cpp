// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/TableMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tekvar {

namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

} // namespace

// A block of a large page or more is mapped on its own, its start and length
// on large-page bounds (the mapping is cut to them), and marked for large
// pages.
void* AllocateTable(std::size_t bytes)
{
    if (bytes < kLargePage)
        return ::operator new(bytes, std::align_val_t(kTableAlignment));
    const std::size_t length = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* const mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = (at + kLargePage - 1) / kLargePage * kLargePage;
    if (start > at)
        munmap(mapped, start - at);
    if (at + kLargePage > start)
        munmap(reinterpret_cast<void*>(start + length), at + kLargePage - start);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(start);
}

void FreeTable(void* block, std::size_t bytes) noexcept
{
    if (bytes < kLargePage) {
        ::operator delete(block, std::align_val_t(kTableAlignment));
        return;
    }
    munmap(block, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

} // namespace tekvar
