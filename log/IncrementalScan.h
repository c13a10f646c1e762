// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping a record index up to date with a log that its writer appends to,
// without reading again what was read before.
//
// A scan notes, besides the index, which file it read (its identity) and a
// few of its bytes: up to kCheckBytes at the last record's start and up to
// kCheckBytes before the end offset. A later step opens the file anew and
// takes it to have only grown when it is the same file, it is not shorter
// than the end offset, and those bytes are unchanged; it then reads only the
// bytes past the end offset for new marks and extends the index. The last
// record may have been half-written, so its row is to be written again from
// its mark, and the rows of the new records appended. In every other case
// (another file at the path, a shorter file, changed checked bytes) the step
// asks for a full scan. A rewrite of other old bytes goes unseen.
//
// Every step opens the file for reading only and closes it before it
// returns; nothing of the file is held between steps but the index and the
// checked bytes.
#pragma once

#include "log/FileStream.h"
#include "log/RecordIndex.h"

#include <cstddef>
#include <string>

namespace tekvar {

constexpr size_t kCheckBytes = 64;

// What a scan saw of the file its index describes.
struct IndexCheck {
    bool valid = false;  // false: no scan to go on from; the next step reloads
    FileIdentity identity;
    std::string atLastRecord;  // the first bytes of the last record
    std::string beforeEnd;     // the bytes before the end offset
};

// A full scan (as ScanRecordOffsets) that also notes `check`. Throws
// EFOpenError; EReadError with the records wholly read in `offsets` and
// `check` not valid.
void ScanRecordOffsetsChecked(const std::string& path, RecordOffsetList& offsets, IndexCheck& check,
                              size_t blockSize = 0);
// The same built by `threads` workers (ScanRecordOffsetsParallel), refusing
// more than `maxRecords` records with ETooManyRecords.
void ScanRecordOffsetsChecked(const std::string& path, RecordOffsetList& offsets, IndexCheck& check,
                              unsigned threads, size_t maxRecords);

// What a scan notes for an index whose last record starts at `lastStart`
// (-1: none) and whose end offset is `end`, from the file as it is now.
IndexCheck NoteIndexCheck(FileStream& file, int64_t lastStart, int64_t end);

enum class IndexChange {
    kUnchanged,  // no byte past the end offset: the index stays
    kGrown,      // the index was extended
    kReload,     // the file is not the one scanned grown: scan it anew
};

struct IndexStep {
    IndexChange change = IndexChange::kUnchanged;
    // With kGrown: the records from `rewrite` on have rows to write. Records
    // rewrite .. oldRecords - 1 (the old last record, when there was one)
    // had rows that are to be written again; oldRecords .. records - 1 are
    // new.
    size_t rewrite = 0;
    size_t oldRecords = 0;
    size_t records = 0;
};

// One step: compares the file at `path` with `check`, and when it has only
// grown, extends `offsets` (drops the end offset, appends the marks past it
// and the new end offset) and notes the new `check`. With kUnchanged and
// kReload nothing is changed. Throws EFOpenError; EReadError with `offsets`
// and `check` as they were.
IndexStep ScanAppended(const std::string& path, RecordOffsetList& offsets, IndexCheck& check,
                       size_t blockSize = 0);

} // namespace tekvar
