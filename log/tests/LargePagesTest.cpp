// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/AlignedBuffer.h"
#include "log/LargePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace tekvar {
namespace {

// A block of large pages is whole large pages on a large-page bound, zero
// filled and writable to its last byte; where the system lends none (Windows)
// none is given, and a buffer asking for large pages comes from the heap.
TEST(LargePages, BlocksAreWholeLargePagesOnTheirBoundsOrNone)
{
    for (const size_t bytes : {size_t(1), kLargePage - 1, kLargePage, kLargePage + 1, 3 * kLargePage + 4096}) {
        SCOPED_TRACE(bytes);
        const size_t length = LargePagesLength(bytes);
        EXPECT_EQ(length % kLargePage, 0u);
        EXPECT_GE(length, bytes);
        EXPECT_LT(length - bytes, kLargePage);
        char* const block = static_cast<char*>(MapLargePages(bytes));
#ifdef _WIN32
        EXPECT_EQ(block, nullptr);
#else
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargePage, 0u);
        for (size_t at = 0; at < length; at += 4096)
            ASSERT_EQ(block[at], 0) << at;
        EXPECT_EQ(block[length - 1], 0);
        std::memset(block, 'x', length);
        EXPECT_EQ(block[length - 1], 'x');
        UnmapLargePages(block, bytes);
#endif
    }
    for (const BufferPages pages : {BufferPages::kHeap, BufferPages::kLarge}) {
        AlignedBuffer buffer(kLargePage + 100, pages);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % kPageSize, 0u);
        EXPECT_EQ(buffer.capacity(), kLargePage + 100);
        std::memset(buffer.data(), 'y', buffer.capacity() + 1);  // and the spare byte
        buffer.reset(10, pages);
        std::memset(buffer.data(), 'z', 11);
        EXPECT_EQ(buffer.data()[10], 'z');
    }
}

} // namespace
} // namespace tekvar
