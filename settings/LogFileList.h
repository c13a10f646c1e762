// SPDX-License-Identifier: GPL-3.0-or-later
// The log file list in the settings store, and the names of the viewer's
// geometry values. Each function works on the key the accessor has open.
#pragma once

#include "settings/Registry.h"

#include <functional>
#include <string>
#include <vector>

namespace tekvar {

// The viewer window's geometry: signed 32-bit integer values.
extern const char kLeftValue[];    // "left"
extern const char kTopValue[];     // "top"
extern const char kWidthValue[];   // "width"
extern const char kHeightValue[];  // "height"

// "Log%d": Log0, Log1, ..., Log9, Log10, ...
std::string LogValueName(int k);

// The reading rule: Log0, Log1, ... as text, from one reading of the key,
// each handed to `append` in order, up to the first one that is missing or
// empty. A value that is not
// text ends the reading with "Invalid data type for '%s'"; the entries before
// it have been handed over by then. Returns the number of entries read.
int ReadLogFileList(TRegistry& reg, const std::function<void(const std::string&)>& append);
std::vector<std::string> ReadLogFileList(TRegistry& reg);

// Writes one entry as list value i.
void WriteLogEntry(TRegistry& reg, int i, const std::string& entry);

// Removes the stale list values from list value n upward, up to the first
// removal that fails (normally at the first missing value). Returns how many
// were removed.
int RemoveStaleLogValues(TRegistry& reg, int n);

// The writing rule as one batch (see TRegistry::Apply): every entry as list
// value i in order; with `removeStale`, then the stale values from Log<n>
// upward. A failure raises "Failed to set data for 'Log0'" (on the file store
// nothing is then written, so a list is always stored whole; on the registry
// the failing value is named, the values before it stay and nothing is
// removed).
void WriteLogFileList(TRegistry& reg, const std::vector<std::string>& entries, bool removeStale);

// The viewer window's geometry as one batch: left, top, height, width. A
// failure raises "Failed to set data for 'left'" (on the registry, for the
// value that failed).
void WriteViewerGeometry(TRegistry& reg, int32_t left, int32_t top, int32_t width, int32_t height);

} // namespace tekvar
