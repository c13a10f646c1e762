// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a log in file order from one sequential pass, the marks
// found as the file is read, with no index kept.
//
// For a file that does not change meanwhile the records are exactly those that
// the index and RecordReader give: from each mark up to the next, the last one
// up to the end of the bytes read.
#pragma once

#include "log/FileStream.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace tekvar {

class RecordWindow;

class RecordStream {
public:
    // `file` must outlive the stream. `bufferSize` 0 takes the usual size.
    explicit RecordStream(FileStream& file, size_t bufferSize = 0);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // The next record, followed by a NUL byte and valid until the next call;
    // false after the last one.
    bool next(std::string_view& record);
    // The offset of the record next() gave last.
    int64_t offset() const { return recordStart_; }

private:
    // Finds the next mark at or after `from`, keeping the bytes from `keep`
    // on in the window; false at the end of the file.
    bool findMark(int64_t from, int64_t keep, int64_t& mark);

    std::unique_ptr<RecordWindow> window_;
    int64_t recordStart_ = -1;
    int64_t nextMark_ = -1;  // the mark that starts the next record, -1: none
    bool started_ = false;
};

} // namespace tekvar
