// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionStart.h"

#include "log/SessionCells.h"

namespace tekvar {

bool ReadSessionStart(std::string_view text, int64_t& msOfDay)
{
    int64_t ms = 0;
    if (!TryReadLogTimeMs(text, ms) || ms < 0)
        return false;
    // A time of the log reads as less than a day; one that rounds up to the
    // next midnight is that midnight.
    msOfDay = ms % kDayMilliseconds;
    return true;
}

} // namespace tekvar
