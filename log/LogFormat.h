// SPDX-License-Identifier: GPL-3.0-or-later
// The session log's format in one place: the record mark, the two
// session-end markers, the address text and where the fields of a line stand.
//
// A record runs from its mark up to the next mark (the last one to the end of
// the file). Its lines end after each line feed; its text ends at its first
// session-end marker (searched up to its first NUL byte), the byte before the
// marker dropped. Line 0 holds the date at 2 (11 bytes) and the start time at
// 14 (8 bytes); the last line holds the end time at 14; the address follows
// kAddressSkip bytes after the start of the first address text, up to the end
// of its line less the line end.
//
// The scans find their candidates by a few bytes of these texts (the vector
// filters below); the static_asserts tie the filters to the texts, so that a
// change of a text that the filters no longer fit fails to compile.
#pragma once

#include <cstddef>

namespace tekvar {
namespace logformat {

constexpr char kRecordMark = '^';
constexpr char kCompletedText[] = "Session completed successfully";
constexpr char kAbortedText[] = "Session aborted";
constexpr char kAddressText[] = "   Address :";
constexpr size_t kCompletedLength = sizeof kCompletedText - 1;
constexpr size_t kAbortedLength = sizeof kAbortedText - 1;
constexpr size_t kAddressLength = sizeof kAddressText - 1;
// The address starts this many bytes after the address text's start: the
// text and the one character after it.
constexpr size_t kAddressSkip = kAddressLength + 1;
constexpr char kAddressUnknownText[] = "Unknown. Possibly aborted";

constexpr size_t kDatePos = 2, kDateWidth = 11;
constexpr size_t kTimePos = 14, kTimeWidth = 8;
// The bytes of a line that its date and time fields can reach.
constexpr size_t kFieldReach = kTimePos + kTimeWidth;

// The filters: a marker candidate is an 'S' whose byte kMarkerProbe on,
// or-ed with kMarkerProbeBit, is kMarkerProbeByte; an address candidate is
// the address text's letter kAddressLetterAt with kAddressProbeByte
// kMarkerProbe bytes on.
constexpr size_t kMarkerProbe = 8;
constexpr char kMarkerFirst = 'S';
constexpr char kMarkerProbeBit = 2;
constexpr char kMarkerProbeByte = 'c';
constexpr size_t kAddressLetterAt = 3;
constexpr char kAddressLetter = 'A';
constexpr char kAddressProbeByte = ':';
// The longest text a candidate is checked against.
constexpr size_t kLongestText = kCompletedLength;

static_assert(kCompletedText[0] == kMarkerFirst && kAbortedText[0] == kMarkerFirst, "markers begin with the filter's byte");
static_assert((kCompletedText[kMarkerProbe] | kMarkerProbeBit) == kMarkerProbeByte
                  && (kAbortedText[kMarkerProbe] | kMarkerProbeBit) == kMarkerProbeByte,
              "both markers pass the probe");
static_assert(kAddressText[kAddressLetterAt] == kAddressLetter
                  && kAddressText[kAddressLetterAt + kMarkerProbe] == kAddressProbeByte,
              "the address text passes its probe");
static_assert(kAddressLength >= 8 && kAbortedLength >= 8, "texts are compared by words of eight");
static_assert(kLongestText >= kAbortedLength && kLongestText >= kAddressLength, "the longest text");
// No text holds a byte that ends a record or a line, or a NUL: a text that
// matches never runs across a record, a line or a NUL.
constexpr bool HoldsNoBreak(const char* t)
{
    for (; *t; ++t) {
        if (*t == kRecordMark || *t == '\n')
            return false;
    }
    return true;
}
static_assert(HoldsNoBreak(kCompletedText) && HoldsNoBreak(kAbortedText) && HoldsNoBreak(kAddressText),
              "no text holds a mark or a line feed");

} // namespace logformat
} // namespace tekvar
