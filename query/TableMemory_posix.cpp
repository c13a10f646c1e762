// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/TableMemory.h"

#include "log/LargePages.h"

namespace tekvar {

// A block of a large page or more is mapped on its own, in large pages.
void* AllocateTable(std::size_t bytes)
{
    if (bytes < kLargePage)
        return ::operator new(bytes, std::align_val_t(kTableAlignment));
    void* const block = MapLargePages(bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void FreeTable(void* block, std::size_t bytes) noexcept
{
    if (bytes < kLargePage) {
        ::operator delete(block, std::align_val_t(kTableAlignment));
        return;
    }
    UnmapLargePages(block, bytes);
}

} // namespace tekvar
