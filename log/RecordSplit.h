// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting one record into its lines at its session-end marker.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tekvar {

// The text lines cut from one record, each but the last with its line end.
using RecordLines = std::vector<std::string>;

// Splits the record text `text` (its bytes as read; text[size] must be a NUL
// byte) into `lines`, which it empties first. Always leaves at least one line.
void SplitRecord(const char* text, size_t size, RecordLines& lines);

// The same lines as views into `text`, for a caller that keeps the text while
// it reads them; saves copying each line.
using RecordLineViews = std::vector<std::string_view>;
void SplitRecordViews(const char* text, size_t size, RecordLineViews& lines);

// The cut position: where the first session-end marker begins (searched up to
// the first NUL byte), or `size` when there is none. `holdsNul`, when given,
// tells whether text[0, size) holds a NUL byte.
size_t SessionCutPosition(const char* text, size_t size, bool* holdsNul = nullptr);

} // namespace tekvar
