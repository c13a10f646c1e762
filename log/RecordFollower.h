// SPDX-License-Identifier: GPL-3.0-or-later
// Following a log for a lister: which records have become complete since the
// last look, and their rows, without reading again what was read before.
//
// A record is complete once the next record's mark has arrived, or once it
// holds a session-end marker (before its first NUL) and the log has not grown
// for the settle time (one second). Each complete record is listed once, in
// file order, numbered from 1 in each file.
//
// When the log was replaced (another file at its path, as log rotation leaves
// it) or cut short, its last record is final: its row as last seen is listed
// (the old bytes may be gone), the step tells which of the two happened, and
// the next step goes on with the file now at the path from its start.
//
// Every step opens the log anew and closes it (see IncrementalScan.h). The
// follower holds the index from the last record on (the first step lists
// the records before it in one pass, without an index, and later steps drop
// the records they list), the last record's row as last seen and how far its
// marker search went: its memory does not grow with the log. The marker
// search looks at the last record's bytes once each; the last record's row
// is made anew from its mark at each step the log grew, so that it is the
// row as last seen (a step costs the last record's size, small as long as
// records are sessions).
#pragma once

#include "log/IncrementalScan.h"
#include "log/ParallelPass.h"
#include "log/RowPass.h"

#include <chrono>
#include <string>
#include <vector>

namespace tekvar {

class RecordFollower {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettle{1000};

    enum class Event {
        kNone,      // the rows of records that became complete, if any, were given
        kReplaced,  // another file stands at the path; the old last record was given
        kCutShort,  // the log became shorter (or its checked bytes changed)
    };

    explicit RecordFollower(std::string path, std::chrono::milliseconds settle = kSettle);
    // It reads back its own held text: not copied.
    RecordFollower(const RecordFollower&) = delete;
    RecordFollower& operator=(const RecordFollower&) = delete;

    // One look at the log at time `now`: gives `sink` the rows of the records
    // that have become complete since the last step, in order. The first step
    // reads the whole log; it throws EFOpenError when the log cannot be
    // opened. Later steps take a log that cannot be opened now (renamed away
    // and not made again yet) as unchanged. Throws EReadError after giving
    // the rows of the records read before the failure.
    Event step(Clock::time_point now, const PassRowSink& sink);

    // Where the writers of the rows given may hand on their output between
    // pieces of a long address (see RowPass::setHandOn); it must outlive the
    // steps.
    void setHandOn(const OutputHandOn* handOn) { handOn_ = handOn; }
    // The first step lists the records before the last one through a
    // parallel pass with `handlers` (one worker each) and `output`, instead of
    // giving their rows to the step's sink; the rows of later steps still go
    // to the sink.
    void setFirstListing(std::vector<PartRowsHandler> handlers, ParallelPassOutput output)
    {
        firstHandlers_ = std::move(handlers);
        firstOutput_ = std::move(output);
    }

    const std::string& path() const { return path_; }
    // The records of the file followed now, and how many of them were listed.
    size_t records() const { return base_ + RecordCount(offsets_); }
    size_t listed() const { return listed_; }
    // The entries of the index held now (for the tests: a few, however long
    // the log).
    size_t heldIndex() const { return offsets_.size(); }

private:
    // The last record's row as the pass gave it, with its texts held.
    struct HeldRow {
        bool valid = false;
        int64_t record = 0, offset = 0, durationMs = -1;
        std::string date, start, address, badTime;
    };

    // A held address read back in pieces, as the pass gives a long one, so
    // that a writer need not make its line whole.
    class HeldPieces : public PieceReader {
    public:
        explicit HeldPieces(const std::string& text) : text_(text) {}
        size_t readPiece(int64_t offset, char* into, size_t count) const override;

    private:
        const std::string& text_;
    };

    void startOver();
    // The first step: the records before the last one listed in one pass,
    // then the last one as readEnd reads it.
    void firstLook(const PassRowSink& sink);
    // The records not listed yet, from the index (the last one held).
    void readEnd(const PassRowSink& sink);
    void readEnd(FileStream& file, const PassRowSink& sink);
    bool lastHoldsMarker(FileStream& file);
    void giveHeld(const PassRowSink& sink) const;

    std::string path_;
    std::chrono::milliseconds settle_;
    const OutputHandOn* handOn_ = nullptr;
    std::vector<PartRowsHandler> firstHandlers_;
    ParallelPassOutput firstOutput_;
    bool started_ = false;
    // The index from the last record listed on (the records listed before it
    // are dropped from it as they are listed), and how many records lie
    // before its first mark.
    RecordOffsetList offsets_;
    size_t base_ = 0;
    IndexCheck check_;
    size_t listed_ = 0;
    Clock::time_point grewAt_;
    HeldRow last_;
    HeldPieces lastPieces_{last_.address};
    // The marker search in the last record: the record's mark, where the
    // search goes on, the bytes kept from before it (a marker may run
    // across), and what it found.
    int64_t searchStart_ = -1;
    int64_t searchedTo_ = -1;
    std::string searchTail_;
    bool markerSeen_ = false;
    bool nulSeen_ = false;
};

} // namespace tekvar
