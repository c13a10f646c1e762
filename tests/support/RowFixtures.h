// SPDX-License-Identifier: GPL-3.0-or-later
// Rows for the query and lister tests, with an address held whole or read back in
// pieces from a text that stands in for the file.
#pragma once

#include "log/SessionRowText.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tekvar::test {

// Reads pieces of a text as the lister reads them from the file, at most
// `limit` bytes a read (fewer than asked, as a short read gives them).
class TextPieces : public PieceReader {
public:
    explicit TextPieces(std::string text, size_t limit = 7) : text_(std::move(text)), limit_(limit) {}
    size_t readPiece(int64_t offset, char* into, size_t count) const override
    {
        if (offset < 0 || static_cast<size_t>(offset) >= text_.size())
            return 0;
        const size_t n = std::min({count, limit_, text_.size() - static_cast<size_t>(offset)});
        std::memcpy(into, text_.data() + offset, n);
        return n;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    size_t limit_;
};

// A row whose texts are views of the given strings (which must outlive it).
inline SessionRowText Row(const std::string& date, const std::string& start, const std::string& address,
                          int64_t durationMs, int64_t record = 1, int64_t offset = 0)
{
    SessionRowText row;
    row.record = record;
    row.offset = offset;
    row.date = date;
    row.start = start;
    row.address = address;
    row.addressSize = static_cast<int64_t>(address.size());
    row.durationMs = durationMs;
    return row;
}

// The same row with its address not held but read back through `pieces`,
// which hold it after `lead` other bytes.
inline SessionRowText PiecedRow(const std::string& date, const std::string& start, const TextPieces& pieces,
                                size_t lead, int64_t durationMs, int64_t record = 1, int64_t offset = 0)
{
    SessionRowText row = Row(date, start, std::string(), durationMs, record, offset);
    row.address = std::string_view();
    row.addressOffset = static_cast<int64_t>(lead);
    row.addressSize = static_cast<int64_t>(pieces.text().size() - lead);
    row.reader = &pieces;
    return row;
}

} // namespace tekvar::test
