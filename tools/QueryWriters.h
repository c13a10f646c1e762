// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's queries as row writers: one writer a worker, each with its own
// filter state, formatter and totals; nothing is shared between writers.
// After the listing the totals of all writers are merged and written, and
// the sessions left out for their date are counted together.
#pragma once

#include "tools/SessionListing.h"
#include "query/SessionQuery.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tekvar {

class QueryRowWriter : public RowWriter {
public:
    explicit QueryRowWriter(const SessionQuery& query);
    // Appends the row in the query's format when the filter keeps it; with
    // totals, adds it to this writer's totals and appends nothing.
    void write(const SessionRowText& row, std::string& out) override;

    // Sessions left out because their date cannot be read.
    int64_t dateUnreadable() const { return dateUnreadable_; }
    SessionTotals& totals() { return totals_; }

private:
    const SessionQuery query_;
    SessionMatcher matcher_;
    RowFormatter formatter_;
    TsvRowWriter tsv_;
    SessionTotals totals_;
    int64_t dateUnreadable_ = 0;
};

// The writers of one listing: `count` of them (at least one) for `query`.
class QueryWriters {
public:
    QueryWriters(const SessionQuery& query, size_t count);

    // The writers as ListSessionRows takes them.
    const std::vector<RowWriter*>& writers() const { return pointers_; }
    // What goes before the first row: the CSV header of rows (nothing for
    // totals, whose header goes with them).
    std::string header() const;
    // After the listing: the totals of all writers merged, with their header,
    // appended to `out` (nothing for a query of rows).
    void appendTotals(std::string& out);
    // Sessions left out because their date cannot be read, all writers.
    int64_t dateUnreadable() const;

private:
    SessionQuery query_;
    std::vector<std::unique_ptr<QueryRowWriter>> own_;
    std::vector<std::unique_ptr<TsvRowWriter>> plain_;
    std::vector<RowWriter*> pointers_;
};

} // namespace tekvar
