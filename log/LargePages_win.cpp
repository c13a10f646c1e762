// SPDX-License-Identifier: GPL-3.0-or-later
// Windows lends large pages only to a process holding the right to lock
// memory: no block is given, and the callers take memory from the heap.
#include "log/LargePages.h"

namespace tekvar {

void* MapLargePages(std::size_t) noexcept
{
    return nullptr;
}

void UnmapLargePages(void*, std::size_t) noexcept {}

} // namespace tekvar
