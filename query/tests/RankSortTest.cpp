// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/RankSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tekvar {
namespace {

struct Item {
    int64_t rank;
    uint32_t tie;  // orders items of one rank
    uint32_t id;   // tells items apart after sorting
};

// The id comes last and is unique within a case, so there is exactly one right order. That lets
// the result be compared place by place with std::sort, which doesn't promise to keep equal items
// in order.
bool Before(const Item& a, const Item& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.tie != b.tie)
        return a.tie < b.tie;
    return a.id < b.id;
}

// Whatever the ranks, the result is the order std::sort gives by the same rule.
TEST(SortByRank, GivesTheOrderOfAComparisonSortForRanksNearAndFar)
{
    // The distance between these two doesn't fit in an int64_t, so the cases using both also try
    // ranks whose plain signed difference would overflow.
    constexpr int64_t kLow = std::numeric_limits<int64_t>::min(), kHigh = std::numeric_limits<int64_t>::max();
    const struct {
        const char* name;
        size_t count;
        int64_t low, high;  // ranks drawn from [low, high]
        uint32_t ties;      // tie values drawn from [0, ties)
    } cases[] = {
        {"below the least set out", 200, 0, 1000, 5},
        {"one rank", 5000, 7, 7, 1000},
        {"a few ranks, many ties", 20000, -8, 8, 4000},
        {"a place for each rank", 6000, 100000, 100000 + 3000, 3},
        {"just past a place for each rank", 6000, 0, 3000 + 300, 3},
        {"about one rank an element", 5000, 100000, 105000, 3},
        {"spread wide: shifted places", 10000, -1000000000000, 1000000000000, 10},
        {"the whole range", 10000, kLow, kHigh, 10},
        {"both ends only", 4000, kLow, kLow + 1, 50},
    };
    // The fixed seed makes the engine give the same numbers on every run.
    std::mt19937_64 random(7);
    // One buffer serves all cases, so each later call gets it as the earlier ones, of other sizes,
    // left it.
    std::vector<size_t> room;
    for (const auto& c : cases) {
        std::uniform_int_distribution<int64_t> ranks(c.low, c.high);
        std::vector<Item> items(c.count);
        for (size_t i = 0; i < c.count; ++i)
            items[i] = Item{ranks(random), static_cast<uint32_t>(random() % c.ties), static_cast<uint32_t>(i)};
        // The range drawn from covers only the two lowest ranks; every second item is then moved
        // to the highest, leaving nothing in between.
        if (c.low == kLow && c.high == kLow + 1)
            for (size_t i = 0; i < c.count; i += 2)
                items[i].rank = kHigh;
        std::vector<Item> expected = items;
        std::sort(expected.begin(), expected.end(), Before);
        SortByRank(
            items.data(), items.data() + items.size(), [](const Item& e) { return e.rank; }, Before, room);
        ASSERT_EQ(items.size(), expected.size()) << c.name;
        // Ids alone are enough to compare, since each names one item of the input.
        for (size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(items[i].id, expected[i].id) << c.name << ", place " << i;
    }
}

} // namespace
} // namespace tekvar
