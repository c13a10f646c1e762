// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordStream.h"

#include "log/RecordIndex.h"
#include "log/RecordWindow.h"

#include <cstring>

namespace tekvar {

RecordStream::RecordStream(FileStream& file, size_t bufferSize)
    : window_(new RecordWindow(file, bufferSize))
{
}

RecordStream::~RecordStream() = default;

bool RecordStream::findMark(int64_t from, int64_t keep, int64_t& mark)
{
    RecordWindow& w = *window_;
    for (;;) {
        if (from < w.end()) {
            const char* p = w.at(from);
            if (const void* m = std::memchr(p, kRecordMark, static_cast<size_t>(w.end() - from))) {
                mark = from + (static_cast<const char*>(m) - p);
                return true;
            }
        }
        if (w.atEnd() || from > w.end())
            return false;
        // The window has run out: refill it from `keep` on, growing it when
        // the stretch kept has become too large for it.
        from = w.end();
        w.fill(keep, static_cast<size_t>(from - keep) + RecordWindow::kDefaultCapacity / 2);
        if (w.end() <= from)
            return false;
    }
}

bool RecordStream::next(std::string_view& record)
{
    RecordWindow& w = *window_;
    w.restore();
    if (!started_) {
        started_ = true;
        w.fill(0, RecordWindow::kDefaultCapacity / 2);
        if (!findMark(0, 0, nextMark_))
            nextMark_ = -1;
    }
    if (nextMark_ < 0)
        return false;
    const int64_t from = nextMark_;
    recordStart_ = from;
    if (!findMark(from + 1, from, nextMark_))
        nextMark_ = -1;
    // The record ends at the next mark, else at the end of the bytes read.
    const int64_t to = nextMark_ >= 0 ? nextMark_ : w.end();
    record = to > from ? w.view(from, to) : EmptyRecordView();
    return true;
}

} // namespace tekvar
