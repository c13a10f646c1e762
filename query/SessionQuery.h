// SPDX-License-Identifier: GPL-3.0-or-later
// One query over a log's sessions: which sessions it keeps, and whether it
// gives their rows or their totals, in which output form.
#pragma once

#include "query/SessionFilter.h"
#include "query/SessionFormat.h"
#include "query/SessionTotals.h"

namespace tekvar {

struct SessionQuery {
    SessionFilter filter;
    OutputFormat format = OutputFormat::Tsv;
    // Totals in place of rows: one line per key, after every row was seen.
    bool totals = false;
    TotalsKey totalsKey = TotalsKey::Address;

    // The plain listing: every row, tab-separated.
    bool plain() const { return filter.keepsAll() && format == OutputFormat::Tsv && !totals; }
};

} // namespace tekvar
