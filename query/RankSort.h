// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting by an order whose first rule is a whole number (a rank): totals
// are ordered by their sum of seconds first, and the sums of many keys lie
// in a narrow range, each shared by many keys. Such a range is sorted by
// setting its elements out by rank in place, one pass to count and one to
// move, and then comparing each element only with those of its rank.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tekvar {

// Sorts [first, last) by `less`, which must order by rank(element) (an
// int64_t) first: a lower rank before a higher one. The elements are set out
// in places by rank, ranks far apart sharing a place when there would be more
// places than about one for every two elements, and those of each place are
// sorted by `less`. `counts` is room this may use, kept by the caller so that sorting
// many ranges on one thread makes it once.
template <class T, class Rank, class Less>
void SortByRank(T* first, T* last, const Rank& rank, const Less& less, std::vector<size_t>& counts)
{
    const size_t n = static_cast<size_t>(last - first);
    // Below this, setting out by rank saves too little to pay for its pass.
    constexpr size_t kLeast = 256;
    if (n < kLeast) {
        std::sort(first, last, less);
        return;
    }
    int64_t lo = rank(*first), hi = lo;
    for (const T* p = first + 1; p != last; ++p) {
        const int64_t r = rank(*p);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    // Ranks are set out by their distance from the lowest, in unsigned
    // arithmetic (they may lie at both ends of the int64_t range), shifted
    // down until there are no more places than about one for every two
    // elements (the counts of the places stay small beside the elements):
    // ranks far apart then share a place, and `less` orders them within it.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    const uint64_t most = uint64_t(n) / 2 + 256;
    unsigned shift = 0;
    while ((span >> shift) >= most)
        ++shift;
    const auto placeOf = [&](const T& e) {
        return static_cast<size_t>((static_cast<uint64_t>(rank(e)) - static_cast<uint64_t>(lo)) >> shift);
    };
    const size_t places = static_cast<size_t>(span >> shift) + 1;
    // start[r]: where the elements of place r begin (start[places]: the
    // end); next[r]: the first of them not yet settled.
    counts.assign(2 * (places + 1), 0);
    size_t* const start = counts.data();
    size_t* const next = start + places + 1;
    for (const T* p = first; p != last; ++p)
        ++start[placeOf(*p) + 1];
    for (size_t r = 1; r <= places; ++r)
        start[r] += start[r - 1];
    std::copy(start, start + places, next);
    // Each element not yet among those of its place is swapped into the next
    // of them, until the one found there belongs to the place being filled.
    for (size_t r = 0; r < places; ++r) {
        const size_t end = start[r + 1];
        while (next[r] < end) {
            T& here = first[next[r]];
            const size_t to = placeOf(here);
            if (to == r)
                ++next[r];
            else
                std::swap(here, first[next[to]++]);
        }
    }
    for (size_t r = 0; r < places; ++r)
        if (start[r + 1] - start[r] > 1)
            std::sort(first + start[r], first + start[r + 1], less);
}

} // namespace tekvar
