// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a log's records from one pass over its bytes, in fixed memory.
//
// The file is read in page-aligned blocks; one vector loop over each block
// finds the record marks, the NULs, the line feeds and the candidates of the
// session-end markers and of the address text together. Each record carries
// only the little state its row needs (the first bytes of line 0 and of its
// last two lines, where its first address text stands and where that line
// ends, whether a NUL or a marker has been seen), so a record of any size,
// a hole of zero bytes or a line of gigabytes costs no more memory than a
// short session. An address longer than kHeldAddress is not held: the row
// names where it stands and the writer reads it back in pieces.
//
// The rows are exactly those of cutting each record into its lines and
// summarizing them (SplitRecordViews, SummarizeSessionViews), byte for byte,
// except that a start or end time that cannot be read gives a row without a
// duration instead of an exception.
//
// A pass covers one part of the file. In mark mode it lists the records whose
// mark stands in [from, to), reading past `to` to finish the last of them (up
// to the next mark, or the end of the file). In index mode the records are
// those of a record index (their spans as the index gives them, whatever
// marks the bytes now hold; cut short where the file now ends).
#pragma once

#include "log/AlignedBuffer.h"
#include "log/FileStream.h"
#include "log/RecordIndex.h"
#include "log/SessionRowText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tekvar {

// Addresses up to this long are held with their row.
constexpr size_t kHeldAddress = size_t(1) << 16;
// The size of a pass's read blocks, and of the parts a parallel pass cuts a
// file into.
constexpr size_t kPassBlock = size_t(1) << 20;
constexpr size_t kMinPassBlock = 128;

// Receives the rows of a pass in file order. `badTime` is the text of the
// start or end time that could not be read, for a row without a duration.
// The row's texts are valid during the call only.
using PassRowSink = std::function<void(const SessionRowText& row, std::string_view badTime)>;

// A run of rows of a pass in file order, each with its bad time as above.
struct PassRows {
    const SessionRowText* rows = nullptr;
    const std::string_view* badTimes = nullptr;
    size_t count = 0;
};
// Receives the rows of a pass in runs of one or more (a call a run costs
// less than a call a row). The texts are valid during the call only.
using PassRowsSink = std::function<void(const PassRows& rows)>;

class RowPass {
public:
    // `file` must outlive the pass; the pass reads it through its own calls
    // (each worker of a parallel pass has a file stream of its own).
    // `blockSize` (at least kMinPassBlock) is for the tests; the default
    // reads kPassBlock bytes at a time. `pages`: where the read buffer's
    // memory comes from (large pages for a pass that reads a whole file).
    explicit RowPass(FileStream& file, size_t blockSize = kPassBlock, BufferPages pages = BufferPages::kHeap);
    ~RowPass();
    RowPass(const RowPass&) = delete;
    RowPass& operator=(const RowPass&) = delete;

    // Mark mode over [from, to), to - from at most the block size. `counted(n)` is called once the marks in
    // [from, to) have been counted (n of them), before the first row, and
    // returns the number of the part's first record (the records before it in
    // the file; rows are numbered from that plus one). Without `counted` the
    // marks are not counted, the rows are numbered from 1 and [from, to) may
    // be of any size (one pass over a whole file). Returns false when the
    // end of the file was reached before `to`. Throws EReadError after
    // delivering the rows of the records wholly read before the failure.
    bool runMarks(int64_t from, int64_t to, const std::function<int64_t(int64_t)>& counted, const PassRowsSink& sink);
    // The same, a row at a time.
    bool runMarks(int64_t from, int64_t to, const std::function<int64_t(int64_t)>& counted,
                  const PassRowSink& sink);

    // Index mode: records first .. last - 1 of `offsets` (rows numbered from
    // first + 1). Throws EReadError as above.
    void runIndex(const RecordOffsetList& offsets, size_t first, size_t last, const PassRowSink& sink);

    // Where the writers of rows whose address is read back may hand on their
    // output between pieces (nullptr: nowhere); it must outlive the runs.
    void setHandOn(const OutputHandOn* handOn);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads back pieces of the file (a long address) through a file stream.
class FilePieceReader : public PieceReader {
public:
    explicit FilePieceReader(FileStream& file) : file_(file) {}
    size_t readPiece(int64_t offset, char* into, size_t count) const override
    {
        return file_.readAt(offset, into, count);
    }

private:
    FileStream& file_;
};

// The ways the pass's loop can look at bytes, for the tests: each finds the
// same. kBy16 needs SSE2, kBy32 AVX2 (checked when the program runs); a way
// this processor or build lacks falls back to the best one it has. kBest is
// the fastest this processor has, the way a pass takes unless told.
enum class PassWay { kPlain, kBy16, kBy32, kBest };
void SetPassWay(PassWay way);
// The way the loop takes now (never kBest).
PassWay CurrentPassWay();

} // namespace tekvar
