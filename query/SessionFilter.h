// SPDX-License-Identifier: GPL-3.0-or-later
// Which sessions a query keeps. A filter holds the conditions as the user
// gives them; a SessionMatcher (one per thread) applies them to rows.
//
// The address is the cell's text wherever a filter or a total speaks of it:
// a session without an address line is matched by its cell's text
// "Unknown. Possibly aborted" like any other.
#pragma once

#include "query/SessionDate.h"
#include "log/SessionRowText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

struct SessionFilter {
    // Kept: sessions whose address cell holds this text, ASCII letters
    // compared without regard to case; empty keeps every address.
    std::string address;
    // Kept: sessions whose date reads as a day from `since` to `until`, both
    // included; a session whose date cannot be read is left out when either
    // bound is set. A `since` after `until` keeps nothing.
    bool hasSince = false, hasUntil = false;
    CivilDay since, until;
    // Kept: sessions lasting at least this (milliseconds); a session without
    // a duration is left out. -1 sets no bound.
    int64_t minDurationMs = -1;

    bool usesDate() const { return hasSince || hasUntil; }
    bool keepsAll() const { return address.empty() && !usesDate() && minDurationMs < 0; }
};

enum class FilterVerdict {
    Kept,
    LeftOut,
    // Left out because of its date alone: every other condition holds, but
    // the date cannot be read.
    DateUnreadable,
};

// Applies a filter to rows; holds the scratch room to read a long address
// back in pieces, so each thread has its own.
class SessionMatcher {
public:
    explicit SessionMatcher(const SessionFilter& filter);
    FilterVerdict judge(const SessionRowText& row);

private:
    bool addressMatches(const SessionRowText& row);

    SessionFilter filter_;
    std::string needle_;  // the address text, ASCII letters in lower case
    std::vector<char> buffer_;
    std::string carry_;
};

// Whether `text` holds `lowerNeedle` (whose ASCII letters are in lower case),
// ASCII letters of `text` compared without regard to case.
bool ContainsCaseBlind(std::string_view text, std::string_view lowerNeedle);
// `text` with its ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

// Reads a duration written H:MM:SS (hours of one or more digits, minutes and
// seconds of two, each below 60) in milliseconds; false for anything else.
bool ReadClockDuration(std::string_view text, int64_t& ms);

} // namespace tekvar
