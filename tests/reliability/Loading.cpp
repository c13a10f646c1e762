// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/reliability/Loading.h"

#include "log/FileStream.h"
#include "log/SessionCells.h"
#include "tools/SessionListing.h"

#include <algorithm>

namespace tekvar::reliability {

namespace {

// Cuts and summarises one record into `result`. A time that cannot be read
// gives the row without a duration (its address as for any record) and, for
// the first such record, the error.
bool AddRow(std::string_view record, LoadResult& result, const TimeSettings& display = TimeSettings())
{
    // The record's bytes with the NUL that the split needs after them.
    std::string text(record);
    RecordLines lines;
    SplitRecord(text.c_str(), text.size(), lines);
    result.rows.emplace_back();
    try {
        SummarizeSession(lines, display, result.rows.back());
    } catch (const EConvertError& e) {
        if (result.error.empty())
            result.error = e.what();
        RecordLineViews scratch;
        SessionCells cells;
        std::string_view bad;
        RecordCellsOrBadTime(text.c_str(), text.size(), cells, bad, scratch);
        SessionRow& row = result.rows.back();
        row.set(ColDate, std::string(cells.date));
        row.set(ColStart, std::string(cells.start));
        row.set(ColAddress, std::string(cells.address));
        row.set(ColDuration, std::string());
        ++result.badTimes;
    }
    return true;
}

} // namespace

bool LoadResult::operator==(const LoadResult& o) const
{
    if (error != o.error || badTimes != o.badTimes || rows.size() != o.rows.size())
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].written != o.rows[i].written)
            return false;
        for (int c = 0; c < 4; ++c)
            if (rows[i].cells[c] != o.rows[i].cells[c])
                return false;
    }
    return true;
}

LoadResult LoadRows(const std::string& path, const RecordOffsetList& offsets,
                    std::vector<std::string>* records)
{
    LoadResult result;
    FileStream file(path);
    for (size_t k = 0; k < RecordCount(offsets); ++k) {
        // The record's bytes as they stand now (fewer where the file ends).
        std::string record(size_t(std::max<int64_t>(0, offsets[k + 1] - offsets[k])), '\0');
        record.resize(file.readAt(offsets[k], &record[0], record.size()));
        if (records)
            records->emplace_back(record);
        AddRow(record, result);
    }
    return result;
}

std::string_view SpanOf(std::string_view bytes, const RecordOffsetList& offsets, size_t k)
{
    const size_t from = std::min<size_t>(size_t(offsets[k]), bytes.size());
    const size_t to = std::min<size_t>(size_t(offsets[k + 1]), bytes.size());
    return bytes.substr(from, to - from);
}

LoadResult RowsOfBytes(std::string_view bytes, const RecordOffsetList& offsets, const TimeSettings& display)
{
    LoadResult result;
    for (size_t k = 0; k < RecordCount(offsets); ++k)
        if (!AddRow(SpanOf(bytes, offsets, k), result, display))
            break;
    return result;
}

std::string ListingOf(const LoadResult& result)
{
    std::string out;
    for (size_t i = 0; i < result.rows.size(); ++i)
        AppendSessionLine(result.rows[i], out);
    return out;
}

std::string Describe(const SessionRow& row)
{
    std::string s = "written " + std::to_string(row.written) + ":";
    for (const auto& c : row.cells)
        s += " [" + c + "]";
    return s;
}

} // namespace tekvar::reliability
