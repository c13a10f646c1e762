// SPDX-License-Identifier: GPL-3.0-or-later
// Windows lends large pages only to a process holding the right to lock
// memory: tables come from the heap.
#include "query/TableMemory.h"

namespace tekvar {

void* AllocateTable(std::size_t bytes)
{
    return ::operator new(bytes, std::align_val_t(kTableAlignment));
}

void FreeTable(void* block, std::size_t) noexcept
{
    ::operator delete(block, std::align_val_t(kTableAlignment));
}

} // namespace tekvar
