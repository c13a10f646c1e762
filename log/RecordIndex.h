// SPDX-License-Identifier: GPL-3.0-or-later
// The record index: where every record mark '^' stands in a log file.
//
// A record runs from its mark up to the next mark; the last one runs to the
// end of the file. The index holds the offset of every mark in file order and
// then the end offset, the number of bytes the scan read. A 0-byte file gets
// no index at all (nothing is appended).
#pragma once

#include "log/LogFormat.h"

#include <cstddef>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tekvar {

using RecordOffsetList = std::vector<int64_t>;

using logformat::kRecordMark;

// Scans the file at `path` once, from its first byte to its last, and appends
// its index to `offsets` (which the caller empties first). Throws EFOpenError;
// EReadError when a read fails, with the index of the records wholly read
// before it in `offsets` (the last mark found as its end offset).
void ScanRecordOffsets(const std::string& path, RecordOffsetList& offsets);
// The same with reads of `blockSize` bytes (any size from 1 gives the same
// index; the default reads large page-aligned blocks).
void ScanRecordOffsets(const std::string& path, RecordOffsetList& offsets, size_t blockSize);

class FileStream;

// The same over a file already open, read from its first byte (0: the
// default block size). The stream's position is left where the scan ended.
void ScanRecordOffsets(FileStream& file, RecordOffsetList& offsets, size_t blockSize);

// Appends base + i for every record mark at data[i], i < size, in order.
void AppendMarkOffsets(const char* data, size_t size, int64_t base, RecordOffsetList& offsets);

// The number of records an index describes (entries less one, 0 when empty).
inline size_t RecordCount(const RecordOffsetList& offsets)
{
    return offsets.empty() ? 0 : offsets.size() - 1;
}

} // namespace tekvar

namespace tekvar {

// More records than the caller can hold: "Too many records to show: N", N
// the records found so far.
class ETooManyRecords : public std::runtime_error {
public:
    explicit ETooManyRecords(size_t found)
        : std::runtime_error("Too many records to show: " + std::to_string(found)), found_(found)
    {
    }
    size_t found() const { return found_; }

private:
    size_t found_;
};

// The same index as ScanRecordOffsets, built by `threads` workers from parts
// of the file (each part read once, its offsets noted in a list of its own;
// the lists put together in file order), then the bytes the file has grown by
// since the scan began, read on to its end. Throws ETooManyRecords, leaving
// `offsets` as it was, when the file holds more than `maxRecords` records;
// EFOpenError; EReadError with the index of the records wholly read.
// `partSize` (a multiple of the page size) is for the tests.
void ScanRecordOffsetsParallel(const std::string& path, RecordOffsetList& offsets, unsigned threads,
                               size_t maxRecords, size_t partSize = 0);

} // namespace tekvar
