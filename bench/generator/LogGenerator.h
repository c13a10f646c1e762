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

// Writes sessions to `out` until at least `size` bytes are written; with
// `openEnd` one more session follows that stays open. The same seed and size
// always give the same bytes. False when a write failed.
bool GenerateLog(FILE* out, uint64_t seed, uint64_t size, bool openEnd);
