// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the dates of many rows in file order: the rows of a day follow one
// another, so most rows repeat the date text of the row before, and its day
// is read once.
#pragma once

#include "query/SessionDate.h"

#include <string>
#include <string_view>

namespace tekvar {

class DateCache {
public:
    // ReadSessionDate(text, day), from the last text's day when it repeats.
    bool read(std::string_view text, CivilDay& day)
    {
        if (!has_ || text != last_) {
            last_.assign(text.data(), text.size());
            has_ = true;
            ok_ = ReadSessionDate(text, day_);
        }
        day = day_;
        return ok_;
    }

private:
    std::string last_;
    bool has_ = false, ok_ = false;
    CivilDay day_;
};

} // namespace tekvar
