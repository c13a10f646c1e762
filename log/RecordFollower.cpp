// SPDX-License-Identifier: GPL-3.0-or-later
// The follow loop's bookkeeping: the index kept up to date step by step, the
// records listed so far, and the last record's row and marker search.
#include "log/RecordFollower.h"

#include "log/LogFormat.h"
#include "log/RecordSplit.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace tekvar {

namespace {

constexpr size_t kSearchBlock = size_t(1) << 16;

// The last record mark before `end`, read back from there; -1 when there is
// none.
int64_t LastMarkBefore(FileStream& file, int64_t end)
{
    std::vector<char> block(size_t(1) << 20);
    while (end > 0) {
        const int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(block.size()));
        const size_t got = file.readAt(from, block.data(), static_cast<size_t>(end - from));
        const size_t at = std::string_view(block.data(), got).rfind(logformat::kRecordMark);
        if (at != std::string_view::npos)
            return from + static_cast<int64_t>(at);
        end = from;
    }
    return -1;
}

} // namespace

RecordFollower::RecordFollower(std::string path, std::chrono::milliseconds settle)
    : path_(std::move(path)), settle_(settle)
{
}

void RecordFollower::startOver()
{
    started_ = false;
    offsets_.clear();
    base_ = 0;
    check_ = IndexCheck();
    listed_ = 0;
    last_ = HeldRow();
    searchStart_ = searchedTo_ = -1;
}

RecordFollower::Event RecordFollower::step(Clock::time_point now, const PassRowSink& sink)
{
    if (!started_) {
        started_ = true;
        grewAt_ = now;
        firstLook(sink);
    } else {
        IndexStep s;
        try {
            s = ScanAppended(path_, offsets_, check_);
        } catch (const EFOpenError&) {
            return Event::kNone;  // renamed away, not made again yet
        }
        if (s.change == IndexChange::kReload) {
            bool replaced = true;
            try {
                replaced = FileStream(path_).identity() != check_.identity;
            } catch (const EFOpenError&) {
            }
            if (last_.valid && listed_ < records())
                giveHeld(sink);
            startOver();
            return replaced ? Event::kReplaced : Event::kCutShort;
        }
        if (s.change == IndexChange::kGrown) {
            grewAt_ = now;
            readEnd(sink);
        }
    }
    // The last record, once it holds its marker and the log has settled.
    if (records() > 0 && listed_ + 1 == records() && markerSeen_ && last_.valid && now - grewAt_ >= settle_) {
        giveHeld(sink);
        ++listed_;
    }
    return Event::kNone;
}

void RecordFollower::firstLook(const PassRowSink& sink)
{
    offsets_.clear();
    base_ = listed_ = 0;
    FileStream file(path_);
    const int64_t end = file.size();
    const int64_t lastStart = LastMarkBefore(file, end);
    if (lastStart > 0 && !firstHandlers_.empty()) {
        // Every record before the last one, on the workers, without an index.
        listed_ = static_cast<size_t>(RunParallelPass(path_, firstHandlers_, firstOutput_, 0, lastStart));
    } else if (lastStart > 0) {
        // The same in one pass here.
        RowPass pass(file);
        pass.setHandOn(handOn_);
        pass.runMarks(0, lastStart, nullptr, [&](const SessionRowText& row, std::string_view badTime) {
            sink(row, badTime);
            ++listed_;
        });
    }
    base_ = listed_;
    if (lastStart >= 0)
        offsets_.push_back(lastStart);
    if (end > 0)
        offsets_.push_back(end);
    check_ = NoteIndexCheck(file, lastStart, end);
    readEnd(file, sink);
}

void RecordFollower::readEnd(const PassRowSink& sink)
{
    if (RecordCount(offsets_) == 0)
        return;
    FileStream file(path_);
    readEnd(file, sink);
}

void RecordFollower::readEnd(FileStream& file, const PassRowSink& sink)
{
    const size_t n = RecordCount(offsets_);
    if (n == 0)
        return;
    const size_t last = n - 1;
    if (listed_ < records()) {
        RowPass pass(file);
        pass.setHandOn(handOn_);
        // The index holds the records from base_ on; rows are numbered in
        // the whole file.
        pass.runIndex(offsets_, listed_ - base_, n, [&](const SessionRowText& tailRow, std::string_view badTime) {
            SessionRowText row = tailRow;
            row.record += static_cast<int64_t>(base_);
            if (static_cast<size_t>(tailRow.record - 1) < last) {
                sink(row, badTime);
                ++listed_;
                return;
            }
            last_.valid = true;
            last_.record = row.record;
            last_.offset = row.offset;
            last_.durationMs = row.durationMs;
            last_.date.assign(row.date);
            last_.start.assign(row.start);
            last_.badTime.assign(badTime);
            last_.address.clear();
            char buffer[4096];
            row.forEachAddressPiece([&](std::string_view p) { last_.address.append(p); }, buffer, sizeof buffer);
        });
    }
    lastHoldsMarker(file);
    // The records listed leave the index: it keeps the last record's mark
    // and the end offset, so that it stays small whatever the log holds.
    if (last > 0 && listed_ == base_ + last) {
        offsets_.erase(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(last));
        base_ += last;
    }
}

bool RecordFollower::lastHoldsMarker(FileStream& file)
{
    const int64_t start = offsets_[RecordCount(offsets_) - 1], end = offsets_.back();
    if (start != searchStart_) {
        // A new last record: its search starts at its mark.
        searchStart_ = searchedTo_ = start;
        searchTail_.clear();
        markerSeen_ = nulSeen_ = false;
    }
    std::string window;
    while (!markerSeen_ && !nulSeen_ && searchedTo_ < end) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kSearchBlock, end - searchedTo_));
        window = searchTail_;
        window.resize(searchTail_.size() + want);
        const size_t got = file.readAt(searchedTo_, &window[searchTail_.size()], want);
        window.resize(searchTail_.size() + got);
        if (got == 0)
            break;
        searchedTo_ += static_cast<int64_t>(got);
        // Only the text before the record's first NUL is searched.
        const size_t nul = window.find('\0', searchTail_.size());
        const size_t limit = nul == std::string::npos ? window.size() : nul;
        nulSeen_ = nul != std::string::npos;
        window.resize(limit);
        markerSeen_ = SessionCutPosition(window.c_str(), limit) < limit;
        const size_t keep = std::min(limit, logformat::kLongestText - 1);
        searchTail_.assign(window, limit - keep, keep);
    }
    return markerSeen_;
}

void RecordFollower::giveHeld(const PassRowSink& sink) const
{
    SessionRowText row;
    row.record = last_.record;
    row.offset = last_.offset;
    row.date = last_.date;
    row.start = last_.start;
    row.address = last_.address;
    row.addressSize = static_cast<int64_t>(last_.address.size());
    if (last_.address.size() > kHeldAddress) {
        // Given as the pass gives a long address: read back in pieces.
        row.address = std::string_view();
        row.addressOffset = 0;
        row.reader = &lastPieces_;
        row.handOn = handOn_;
    }
    row.durationMs = last_.durationMs;
    sink(row, last_.badTime);
}

size_t RecordFollower::HeldPieces::readPiece(int64_t offset, char* into, size_t count) const
{
    if (offset < 0 || static_cast<size_t>(offset) >= text_.size())
        return 0;
    const size_t n = std::min(count, text_.size() - static_cast<size_t>(offset));
    std::memcpy(into, text_.data() + offset, n);
    return n;
}

} // namespace tekvar
