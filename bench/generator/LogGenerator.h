// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded generator of realistic session logs, for the benchmarks and tests.
//
// Lines end in CR LF and are laid out as the server writes them: the record
// mark (or a blank on a record's later lines), a blank, the date "dd Mon yyyy",
// a blank, the time HH:MM:SS, a blank and the message. A record holds a
// session's request and accounting lines, its "   Address :" line, and mostly
// one of the two end markers with a few trailer lines after it; some sessions
// stay open. Sessions run past midnight now and then.
#pragma once

#include <cstdint>
#include <cstdio>

// The shapes of sessions: kLong about 630 bytes a session (a dozen lines,
// trailers after the end marker, some sessions left open), kShort about 270
// bytes (a start line, a NAS-Port line, an address line in 97 % of them, up to
// three counter lines and the end line; 12 % aborted with a reason line after
// the marker).
enum class LogShape { kLong, kShort };

// Writes sessions of `shape` to `out` until at least `size` bytes are written;
// with `openEnd` one more session follows that stays open. The same seed, size
// and shape always give the same bytes. False when a write failed.
bool GenerateLog(FILE* out, uint64_t seed, uint64_t size, bool openEnd, LogShape shape = LogShape::kLong);
