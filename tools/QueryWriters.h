// SPDX-License-Identifier: GPL-3.0-or-later
// The lister's queries as row writers: one writer a worker, each with its own
// filter state and formatter. With totals, every writer adds to the same
// totals through a feed of its own; after the listing what the feeds still
// hold is counted and the totals written. The sessions left out for their
// date are counted together at the end.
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
    // `totals` (for a query of totals) is where the kept rows are added.
    QueryRowWriter(const SessionQuery& query, SharedSessionTotals* totals);
    // Appends the row in the query's format when the filter keeps it; with
    // totals, adds it to the totals and appends nothing.
    void write(const SessionRowText& row, std::string& out) override;

    // Sessions left out because their date cannot be read.
    int64_t dateUnreadable() const { return dateUnreadable_; }
    // This writer's way into the totals (null for a query of rows).
    TotalsFeed* feed() { return feed_.get(); }

private:
    const SessionQuery query_;
    SessionMatcher matcher_;
    RowFormatter formatter_;
    TsvRowWriter tsv_;
    std::unique_ptr<TotalsFeed> feed_;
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
    // After the listing: the totals of all writers, with their header,
    // appended to `out` (nothing for a query of rows).
    void appendTotals(std::string& out);
    // The same handed to `flush` piece by piece, in order: each piece is
    // made on one of as many threads as the listing had, and handed on by
    // that thread once every piece before it has been (one call at a time).
    void writeTotals(const FlushOutput& flush);
    // Sessions left out because their date cannot be read, all writers.
    int64_t dateUnreadable() const;

private:
    SessionQuery query_;
    std::unique_ptr<SharedSessionTotals> totals_;
    std::vector<std::unique_ptr<QueryRowWriter>> own_;
    std::vector<std::unique_ptr<TsvRowWriter>> plain_;
    std::vector<RowWriter*> pointers_;
};

} // namespace tekvar
