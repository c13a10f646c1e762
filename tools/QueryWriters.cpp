// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/QueryWriters.h"

namespace tekvar {

QueryRowWriter::QueryRowWriter(const SessionQuery& query)
    : query_(query), matcher_(query.filter), formatter_(query.format), totals_(query.totalsKey)
{
}

void QueryRowWriter::write(const SessionRowText& row, std::string& out)
{
    switch (matcher_.judge(row)) {
    case FilterVerdict::Kept: break;
    case FilterVerdict::LeftOut: return;
    case FilterVerdict::DateUnreadable: ++dateUnreadable_; return;
    }
    if (query_.totals)
        totals_.add(row);
    else if (query_.format == OutputFormat::Tsv)
        tsv_.write(row, out);
    else
        formatter_.append(row, out);
}

QueryWriters::QueryWriters(const SessionQuery& query, size_t count) : query_(query)
{
    if (count == 0)
        count = 1;
    for (size_t i = 0; i < count; ++i) {
        // The plain listing goes straight through the rows' own writer.
        if (query.plain()) {
            plain_.push_back(std::make_unique<TsvRowWriter>());
            pointers_.push_back(plain_.back().get());
        } else {
            own_.push_back(std::make_unique<QueryRowWriter>(query));
            pointers_.push_back(own_.back().get());
        }
    }
}

std::string QueryWriters::header() const
{
    return query_.totals ? std::string() : RowsHeader(query_.format);
}

void QueryWriters::appendTotals(std::string& out)
{
    if (!query_.totals)
        return;
    // Merged and sorted on as many threads as the listing had.
    SessionTotals all(query_.totalsKey);
    std::vector<SessionTotals*> parts;
    for (const auto& w : own_)
        parts.push_back(&w->totals());
    const unsigned threads = static_cast<unsigned>(own_.size());
    all.merge(parts, threads);
    out += TotalsHeader(query_.format, query_.totalsKey);
    AppendTotalLines(query_.format, query_.totalsKey, all.sorted(threads), out, threads);
}

int64_t QueryWriters::dateUnreadable() const
{
    int64_t n = 0;
    for (const auto& w : own_)
        n += w->dateUnreadable();
    return n;
}

} // namespace tekvar
