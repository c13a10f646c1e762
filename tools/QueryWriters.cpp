// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/QueryWriters.h"

#include <mutex>

namespace tekvar {

QueryRowWriter::QueryRowWriter(const SessionQuery& query, SharedSessionTotals* totals)
    : query_(query), matcher_(query.filter), formatter_(query.format)
{
    if (query.totals && totals)
        feed_ = std::make_unique<TotalsFeed>(*totals);
}

void QueryRowWriter::write(const SessionRowText& row, std::string& out)
{
    switch (matcher_.judge(row)) {
    case FilterVerdict::Kept: break;
    case FilterVerdict::LeftOut: return;
    case FilterVerdict::DateUnreadable: ++dateUnreadable_; return;
    }
    if (feed_)
        feed_->add(row);
    else if (query_.format == OutputFormat::Tsv)
        tsv_.write(row, out);
    else
        formatter_.append(row, out);
}

QueryWriters::QueryWriters(const SessionQuery& query, size_t count) : query_(query)
{
    if (count == 0)
        count = 1;
    if (query.totals)
        totals_ = std::make_unique<SharedSessionTotals>(query.totalsKey);
    for (size_t i = 0; i < count; ++i) {
        // The plain listing goes straight through the rows' own writer.
        if (query.plain()) {
            plain_.push_back(std::make_unique<TsvRowWriter>());
            pointers_.push_back(plain_.back().get());
        } else {
            own_.push_back(std::make_unique<QueryRowWriter>(query, totals_.get()));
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
    writeTotals([&](std::string& piece) {
        out += piece;
        piece.clear();
    });
}

void QueryWriters::writeTotals(const FlushOutput& flush)
{
    if (!totals_)
        return;
    // Counted, sorted and written on as many threads as the listing had; a
    // few pieces a thread, so that no thread waits long for the others.
    const unsigned threads = static_cast<unsigned>(own_.size());
    std::vector<TotalsFeed*> feeds;
    for (const auto& w : own_)
        feeds.push_back(w->feed());
    totals_->settle(feeds, threads);
    std::string header = TotalsHeader(query_.format, query_.totalsKey);
    flush(header);
    // Each piece's lines in a cache line of its own, so that threads writing
    // neighbouring pieces do not take the line from one another at every
    // line they add.
    struct alignas(64) Piece {
        std::string lines;
        bool done = false;
    };
    std::vector<Piece> pieces(4 * threads);
    // A piece is handed on as soon as it and all before it are done, and
    // the room its lines took is kept for a later piece: the lines of only
    // the pieces being written, or waiting for an earlier one, are held, and
    // fresh memory is seldom touched. Room for a piece's lines is made once,
    // at its first line: more than its share of the keys need as a rule (the
    // pages left untouched cost nothing), so that they are seldom copied as
    // they grow.
    const size_t room = 256 * (totals_->totals().size() / pieces.size() + 16);
    std::mutex handing;
    std::vector<std::string> spare;
    size_t next = 0;
    totals_->totals().visitSorted(
        static_cast<unsigned>(pieces.size()), threads,
        [&](unsigned piece, const SessionTotal& total) {
            std::string& out = pieces[piece].lines;
            if (out.capacity() < room) {
                const std::lock_guard<std::mutex> hold(handing);
                if (!spare.empty()) {
                    out.swap(spare.back());
                    spare.pop_back();
                }
            }
            if (out.capacity() < room)
                out.reserve(room);
            AppendTotalLine(query_.format, query_.totalsKey, total, out);
        },
        [&](unsigned piece) {
            const std::lock_guard<std::mutex> hold(handing);
            pieces[piece].done = true;
            for (; next < pieces.size() && pieces[next].done; ++next) {
                std::string& lines = pieces[next].lines;
                if (!lines.empty())
                    flush(lines);
                lines.clear();
                if (lines.capacity() >= room) {
                    spare.emplace_back();
                    spare.back().swap(lines);
                }
            }
        });
}

int64_t QueryWriters::dateUnreadable() const
{
    int64_t n = 0;
    for (const auto& w : own_)
        n += w->dateUnreadable();
    return n;
}

} // namespace tekvar
