// SPDX-License-Identifier: GPL-3.0-or-later
// Reading records by the index: in file order from large sequential reads
// for a load, or one record on its own for the viewer.
#pragma once

#include "log/FileStream.h"
#include "log/RecordIndex.h"

#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

class RecordReader {
public:
    // `file` and `offsets` must outlive the reader.
    RecordReader(FileStream& file, const RecordOffsetList& offsets);
    // The same with a read buffer of about `bufferSize` bytes (it still grows
    // for a record larger than that).
    RecordReader(FileStream& file, const RecordOffsetList& offsets, size_t bufferSize);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // The bytes of record k as they stand in the file now: its whole span, or
    // fewer when the file has become shorter since the scan (none when the
    // record's start lies beyond the end). The view is followed by a NUL byte
    // and stays valid until the next call. Fastest when k rises by one.
    std::string_view record(size_t k);

private:
    struct Impl;
    Impl* impl_;
};

// The text a viewer shows for record k: its bytes up to the first NUL. Empty
// when k is not a record of `offsets`.
std::string ReadRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k);

// What the viewer shows of record k, read in pieces so that no more than it
// shows is ever held: the bytes up to the first NUL, at most kShownBytes of
// them, a line longer than kShownLine cut after kShownLine bytes (`cuts`
// holds the positions in `bytes` where an ellipsis belongs), and in
// `notShown` the record's size less the bytes shown when anything was left
// out (else 0). Throws EReadError.
struct ShownRecordText {
    std::string bytes;
    std::vector<size_t> cuts;
    int64_t notShown = 0;
};
constexpr size_t kShownBytes = size_t(1) << 20;
constexpr size_t kShownLine = size_t(1) << 16;
ShownRecordText ReadShownRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k);

} // namespace tekvar
