// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting a large array in place on a few threads, with no memory beside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

namespace tekvar {

// Sorts [first, last) by `less` on up to `threads` threads: the middle
// element put in its place splits the range into two halves sorted at once,
// down to ranges of fewer than `least` elements, sorted on one thread.
template <class T, class Less>
void ParallelSort(T* first, T* last, const Less& less, unsigned threads, size_t least)
{
    if (threads <= 1 || size_t(last - first) < least) {
        std::sort(first, last, less);
        return;
    }
    T* const middle = first + (last - first) / 2;
    std::nth_element(first, middle, last, less);
    const unsigned left = threads / 2;
    std::thread other([&] { ParallelSort(first, middle, less, left, least); });
    ParallelSort(middle, last, less, threads - left, least);
    other.join();
}

} // namespace tekvar
