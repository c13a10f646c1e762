// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory this process may use: the smallest of the machine's
// physical memory, the process's address-space limit and its control group's
// limit. The window refuses to show a log whose index and rows would need
// more than half of it, rather than be killed part-way.
#pragma once

#include <cstdint>

namespace tekvar {

uint64_t UsableMemory();

// For the tests: a figure that UsableMemory() gives instead (0: none).
void SetUsableMemoryForTests(uint64_t bytes);

} // namespace tekvar
