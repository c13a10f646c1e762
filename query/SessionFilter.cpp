// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionFilter.h"

#include <cstring>

namespace tekvar {

namespace {

// Decides whether a row passes a filter, and provides the case-blind search and the clock reader
// that go with it. A SessionMatcher lowers the address text once; judge then tests duration,
// address and date in that order and stops at the first that fails. An address held in the row is
// searched directly, another one piece by piece through scratch members that are reused from row
// to row, so calls on one matcher must not overlap.
struct LowerTable {
    unsigned char to[256];
    LowerTable()
    {
        for (int c = 0; c < 256; ++c)
            to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
};
const LowerTable kLower;

inline unsigned char LowerByte(char c)
{
    return kLower.to[static_cast<unsigned char>(c)];
}

constexpr size_t kPieceSize = size_t(1) << 16;

} // namespace

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(LowerByte(c));
    return out;
}

bool ContainsCaseBlind(std::string_view text, std::string_view lowerNeedle)
{
    // Only `text` is lowered here, so a needle with a capital ASCII letter would never match;
    // AsciiLower prepares it.
    const size_t m = lowerNeedle.size();
    if (m == 0)
        return true;
    if (text.size() < m)
        return false;
    const unsigned char first = static_cast<unsigned char>(lowerNeedle[0]);
    // The last place where the needle still fits; the size test above keeps this from wrapping.
    const size_t last = text.size() - m;
    for (size_t i = 0; i <= last; ++i) {
        if (LowerByte(text[i]) != first)
            continue;
        size_t j = 1;
        while (j < m && LowerByte(text[i + j]) == static_cast<unsigned char>(lowerNeedle[j]))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool ReadClockDuration(std::string_view text, int64_t& ms)
{
    // The first colon fixes the whole layout: 1:02:03 has it at 1 and so must be 7 long. With the
    // size settled first, the indexes below stay inside the text.
    const size_t colon = text.find(':');
    // Hours: one digit or more (at most 9, which no duration reaches anyway).
    if (colon == 0 || colon == std::string_view::npos || colon > 9 || text.size() != colon + 6
        || text[colon + 3] != ':')
        return false;
    int64_t hours = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        hours = hours * 10 + (text[i] - '0');
    }
    int parts[2];
    for (int p = 0; p < 2; ++p) {
        const char tens = text[colon + 1 + 3 * p], ones = text[colon + 2 + 3 * p];
        if (tens < '0' || tens > '5' || ones < '0' || ones > '9')
            return false;
        parts[p] = (tens - '0') * 10 + (ones - '0');
    }
    // 1:02:03 gives (62 * 60 + 3) * 1000 = 3723000. Nine digits of hours still fit easily in 64
    // bits.
    ms = ((hours * 60 + parts[0]) * 60 + parts[1]) * 1000;
    return true;
}

SessionMatcher::SessionMatcher(const SessionFilter& filter)
    : filter_(filter), needle_(AsciiLower(filter.address))
{
}

bool SessionMatcher::addressMatches(const SessionRowText& row)
{
    if (row.addressHeld())
        return ContainsCaseBlind(row.address, needle_);
    // Read back in pieces; the last needle-length-less-one bytes of each piece
    // go before the next, so that a match across two pieces is found.
    if (buffer_.empty())
        buffer_.resize(kPieceSize);
    // Bytes left from the row before could otherwise join with this address into a false match.
    carry_.clear();
    bool found = false;
    // Needs a needle of at least one byte, or this wraps; judge calls here only when it has one.
    const size_t keep = needle_.size() - 1;
    row.forEachAddressPiece(
        [&](std::string_view piece) {
            if (found)
                return;
            carry_.append(piece.data(), piece.size());
            found = ContainsCaseBlind(carry_, needle_);
            // For the needle "abc" two bytes stay: after "xxab" the carry is "ab", and a next
            // piece "cd" makes "abcd", which matches. The kept tail is shorter than the needle.
            if (carry_.size() > keep)
                carry_.erase(0, carry_.size() - keep);
        },
        buffer_.data(), buffer_.size());
    return found;
}

FilterVerdict SessionMatcher::judge(const SessionRowText& row)
{
    if (filter_.minDurationMs >= 0 && (row.durationMs < 0 || row.durationMs < filter_.minDurationMs))
        return FilterVerdict::LeftOut;
    if (!needle_.empty() && !addressMatches(row))
        return FilterVerdict::LeftOut;
    // The date comes last because DateUnreadable promises that the other conditions hold; tested
    // earlier, it would also be given for rows that fail on duration or address.
    if (filter_.usesDate()) {
        CivilDay day;
        if (!ReadSessionDate(row.date, day))
            return FilterVerdict::DateUnreadable;
        if ((filter_.hasSince && day < filter_.since) || (filter_.hasUntil && filter_.until < day))
            return FilterVerdict::LeftOut;
    }
    return FilterVerdict::Kept;
}

} // namespace tekvar
