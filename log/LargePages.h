// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks of memory in large pages, where the system lends them on request.
// A block in large pages needs one address translation, and one fault when
// it is first touched, every 2 MiB instead of every 4 KiB: a read buffer that
// the kernel fills and the pass then scans, or a table read at random, pays
// fewer of both. Where large pages are not to be had for the asking (Windows
// lends them only to a process holding the right to lock memory), no block
// is given and the caller takes memory as usual.
#pragma once

#include <cstddef>

namespace tekvar {

constexpr std::size_t kLargePage = std::size_t(2) << 20;

// The length MapLargePages gives for `bytes`: whole large pages.
constexpr std::size_t LargePagesLength(std::size_t bytes)
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// A zero-filled block of LargePagesLength(bytes) bytes (bytes > 0), starting
// on a large-page bound and marked for large pages; nullptr when the system
// gives no such block.
void* MapLargePages(std::size_t bytes) noexcept;

// Gives back a block of MapLargePages(bytes).
void UnmapLargePages(void* block, std::size_t bytes) noexcept;

} // namespace tekvar
