// SPDX-License-Identifier: GPL-3.0-or-later
// A read buffer whose start is aligned to a memory page.
//
// The kernel copies file data fastest when the buffer's address and the file
// offset agree within a page, so every large read of the log goes into one of
// these at a page-aligned offset.
#pragma once

#include "log/LargePages.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace tekvar {

constexpr size_t kPageSize = 4096;

inline int64_t PageFloor(int64_t offset)
{
    return offset - offset % static_cast<int64_t>(kPageSize);
}

inline size_t PageCeil(size_t n)
{
    return (n + kPageSize - 1) / kPageSize * kPageSize;
}

// Where a buffer's memory comes from: the heap, or large pages where the
// system lends them (log/LargePages.h; the heap where it does not).
enum class BufferPages { kHeap, kLarge };

class AlignedBuffer {
public:
    AlignedBuffer() = default;
    // `capacity` usable bytes plus one spare byte for a terminating NUL.
    explicit AlignedBuffer(size_t capacity, BufferPages pages = BufferPages::kHeap) { reset(capacity, pages); }
    ~AlignedBuffer() { release(); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    // Drops the contents and makes room for `capacity` bytes.
    void reset(size_t capacity, BufferPages pages = BufferPages::kHeap)
    {
        release();
        if (pages == BufferPages::kLarge)
            data_ = static_cast<char*>(MapLargePages(capacity + kPageSize));
        if (data_)
            mapped_ = capacity + kPageSize;
        else
            data_ = static_cast<char*>(::operator new(capacity + kPageSize, std::align_val_t(kPageSize)));
        capacity_ = capacity;
    }

    char* data() const { return data_; }
    size_t capacity() const { return capacity_; }

private:
    void release()
    {
        if (mapped_)
            UnmapLargePages(data_, mapped_);
        else if (data_)
            ::operator delete(data_, std::align_val_t(kPageSize));
        data_ = nullptr;
        capacity_ = 0;
        mapped_ = 0;
    }

    char* data_ = nullptr;
    size_t mapped_ = 0;  // the length mapped in large pages, 0 for the heap
    size_t capacity_ = 0;
};

} // namespace tekvar
