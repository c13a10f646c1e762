// SPDX-License-Identifier: GPL-3.0-or-later
// A window onto a stretch of the log file, held in one page-aligned buffer.
//
// Records are handed out as views into the window, each followed by a NUL
// byte: the byte after the view is saved, overwritten with NUL, and put back
// before the window is used again.
#pragma once

#include "log/AlignedBuffer.h"
#include "log/FileStream.h"

#include <string_view>

namespace tekvar {

class RecordWindow {
public:
    static constexpr size_t kDefaultCapacity = size_t(1) << 18;

    RecordWindow(FileStream& file, size_t capacity);

    // Reads the file from the page holding `from` into the window, a whole
    // window's worth, so that [from, from + need) is in it as far as the file
    // goes. The window grows for a stretch larger than it, and shrinks back to
    // its usual size once a stretch fits that again.
    void fill(int64_t from, size_t need);

    int64_t start() const { return start_; }
    int64_t end() const { return start_ + static_cast<int64_t>(length_); }
    bool contains(int64_t from, int64_t to) const { return from >= start_ && to <= end(); }
    // The last fill delivered less than a window: the file ends at end().
    bool atEnd() const { return atEnd_; }
    const char* at(int64_t offset) const { return buffer_.data() + (offset - start_); }

    // The bytes [from, to), inside the window, followed by a NUL byte.
    std::string_view view(int64_t from, int64_t to);
    // Puts back the byte that the last view's NUL covered.
    void restore();

private:
    FileStream& file_;
    size_t usualCapacity_;
    AlignedBuffer buffer_;
    int64_t start_ = 0;
    size_t length_ = 0;
    bool atEnd_ = false;
    char* saved_ = nullptr;
    char savedByte_ = 0;
};

// An empty record view (a NUL follows it, like every other).
inline std::string_view EmptyRecordView()
{
    return std::string_view("", 0);
}

} // namespace tekvar
