// SPDX-License-Identifier: GPL-3.0-or-later
// One listed session as the lister's writers see it: the record's number and
// offset, its four cell texts and its duration as a number.
//
// The address is the cell's text ("Unknown. Possibly aborted" included). It is
// held whole when it is short, which is nearly always; a longer one (the rest
// of a huge line) is not held but read back from the file in pieces, so that
// no row ever needs memory in proportion to its record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tekvar {

// Reads back bytes of the file a row came from (the address of a row whose
// address is too long to hold).
class PieceReader {
public:
    virtual ~PieceReader() = default;
    // Reads text[offset, offset + count) into `into` and returns how many
    // bytes came (fewer only when the file has become shorter meanwhile).
    virtual size_t readPiece(int64_t offset, char* into, size_t count) const = 0;
};

// Where a writer may hand on the output it has made so far, between two
// pieces of a long address: the line of a huge address then reaches its
// destination a part at a time instead of being held whole.
class OutputHandOn {
public:
    virtual ~OutputHandOn() = default;
    // May pass `out` on (in file order, after everything written before it)
    // and empty it; does nothing when `out` is not the output it hands on,
    // or while it is still small.
    virtual void handOn(std::string& out) const = 0;
};

// Hands on by calling `give()` once the output it is for holds `bytes` or
// more.
template <class Give>
class HandOnOver : public OutputHandOn {
public:
    HandOnOver(const std::string& out, size_t bytes, Give give) : out_(out), bytes_(bytes), give_(give) {}
    void handOn(std::string& out) const override
    {
        if (&out == &out_ && out.size() >= bytes_)
            give_();
    }

private:
    const std::string& out_;
    size_t bytes_;
    Give give_;
};

struct SessionRowText {
    int64_t record = 0;  // the row number from 1, as the grid counts rows
    int64_t offset = 0;  // the byte offset of the record's mark
    std::string_view date;
    std::string_view start;
    // The address cell: held whole when addressSize == address.size(); else
    // `address` is empty and the text is addressSize bytes of the file from
    // addressOffset, read back through `reader`.
    std::string_view address;
    int64_t addressSize = 0;
    int64_t addressOffset = -1;
    const PieceReader* reader = nullptr;
    // Set with `reader` where the output of the rows can be handed on.
    const OutputHandOn* handOn = nullptr;
    // The duration in whole milliseconds (less than a day); -1 for a row
    // without one (a time that cannot be read).
    int64_t durationMs = -1;

    bool addressHeld() const { return addressSize == static_cast<int64_t>(address.size()); }
    // Hands on `out` between two pieces of the address, where that can be done.
    void mayHandOn(std::string& out) const
    {
        if (handOn)
            handOn->handOn(out);
    }

    // Calls piece(std::string_view) for the address in order, in one piece
    // when it is held, else in pieces of at most `bufferSize` bytes read into
    // `buffer`; may be called more than once. Returns the bytes visited.
    template <class Piece>
    int64_t forEachAddressPiece(Piece&& piece, char* buffer, size_t bufferSize) const
    {
        if (addressHeld()) {
            piece(address);
            return addressSize;
        }
        int64_t done = 0;
        while (done < addressSize && reader) {
            const int64_t left = addressSize - done;
            const size_t want = left < static_cast<int64_t>(bufferSize) ? static_cast<size_t>(left) : bufferSize;
            const size_t got = reader->readPiece(addressOffset + done, buffer, want);
            if (got == 0)
                break;
            piece(std::string_view(buffer, got));
            done += static_cast<int64_t>(got);
        }
        return done;
    }
};

} // namespace tekvar
