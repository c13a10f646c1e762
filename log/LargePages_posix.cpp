// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/LargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tekvar {

// A large page more than asked for is mapped, then cut to the large-page
// bounds inside it, and the rest marked for large pages.
void* MapLargePages(std::size_t bytes) noexcept
{
    const std::size_t length = LargePagesLength(bytes);
    void* const mapped = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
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

void UnmapLargePages(void* block, std::size_t bytes) noexcept
{
    munmap(block, LargePagesLength(bytes));
}

} // namespace tekvar
