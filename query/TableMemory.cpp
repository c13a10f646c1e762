// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/TableMemory.h"

#include <algorithm>

namespace tekvar {

namespace {

std::size_t Rounded(std::size_t bytes)
{
    return (std::max<std::size_t>(bytes, 1) + kTableAlignment - 1) / kTableAlignment * kTableAlignment;
}

} // namespace

TableArena::~TableArena()
{
    for (const auto& chunk : chunks_)
        FreeTable(chunk.first, chunk.second);
    for (const auto& block : own_)
        FreeTable(block.first, block.second);
}

void* TableArena::allocate(std::size_t bytes)
{
    bytes = Rounded(bytes);
    const std::lock_guard<std::mutex> hold(mutex_);
    if (!carved_ || bytes > kCarved) {
        void* const block = AllocateTable(bytes);
        try {
            own_.emplace(block, bytes);
        } catch (...) {
            FreeTable(block, bytes);
            throw;
        }
        return block;
    }
    // The smallest block given back that is large enough (of those, the
    // one given back last); the rest of it is kept for later. So the memory
    // a grown table left is used again for smaller blocks (entries, say)
    // rather than fresh memory, which costs much more to have mapped than
    // to write.
    size_t best = spare_.size();
    for (size_t i = spare_.size(); i-- > 0;) {
        if (spare_[i].first >= bytes && (best == spare_.size() || spare_[i].first < spare_[best].first)) {
            best = i;
            if (spare_[i].first == bytes)
                break;
        }
    }
    if (best < spare_.size()) {
        auto& [size, at] = spare_[best];
        void* const block = at;
        if (size == bytes) {
            spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(best));
        } else {
            size -= bytes;
            at = static_cast<char*>(at) + bytes;
        }
        return block;
    }
    if (static_cast<std::size_t>(end_ - at_) < bytes) {
        chunks_.reserve(chunks_.size() + 1);  // so that a chunk got is never lost
        // What is left of the chunk carved last stays unused.
        at_ = static_cast<char*>(AllocateTable(kCarved));
        end_ = at_ + kCarved;
        chunks_.emplace_back(at_, kCarved);
    }
    void* const block = at_;
    at_ += bytes;
    return block;
}

void TableArena::giveBack(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    bytes = Rounded(bytes);
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto own = own_.find(block);
    if (own != own_.end()) {
        FreeTable(block, own->second);
        own_.erase(own);
        return;
    }
    try {
        spare_.emplace_back(bytes, block);
    } catch (const std::bad_alloc&) {
        // Not kept for reuse; it still goes with the arena.
    }
}

std::size_t TableArena::held() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    std::size_t n = 0;
    for (const auto& chunk : chunks_)
        n += chunk.second;
    for (const auto& block : own_)
        n += block.second;
    return n;
}

} // namespace tekvar
