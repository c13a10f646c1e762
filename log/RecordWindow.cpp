// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/RecordWindow.h"

namespace tekvar {

RecordWindow::RecordWindow(FileStream& file, size_t capacity)
    : file_(file), usualCapacity_(PageCeil(capacity ? capacity : kDefaultCapacity)), buffer_(usualCapacity_)
{
}

void RecordWindow::fill(int64_t from, size_t need)
{
    // Done before the buffer is replaced or refilled, since a later restore would put the old byte
    // over newly read data.
    restore();
    const int64_t base = PageFloor(from);
    const size_t wanted = static_cast<size_t>(from - base) + need;
    if (wanted > buffer_.capacity()) {
        // From 256 KiB, a wanted 300 KiB gives 512 KiB, while 600 KiB exceeds the doubling and is
        // taken page-rounded.
        const size_t doubled = buffer_.capacity() * 2;
        buffer_.reset(wanted > doubled ? PageCeil(wanted) : doubled);
    } else if (buffer_.capacity() > usualCapacity_ && wanted <= usualCapacity_) {
        buffer_.reset(usualCapacity_);
    }
    start_ = base;
    length_ = file_.readAt(base, buffer_.data(), buffer_.capacity());
    atEnd_ = length_ < buffer_.capacity();
}

std::string_view RecordWindow::view(int64_t from, int64_t to)
{
    restore();
    char* first = buffer_.data() + (from - start_);
    saved_ = buffer_.data() + (to - start_);
    // For RecordStream this can be the next record's mark, which must survive.
    savedByte_ = *saved_;
    *saved_ = '\0';
    return std::string_view(first, static_cast<size_t>(to - from));
}

void RecordWindow::restore()
{
    if (saved_)
        *saved_ = savedByte_;
    // Makes a repeated call harmless, as when next() restores and fill() does again.
    saved_ = nullptr;
}

} // namespace tekvar
