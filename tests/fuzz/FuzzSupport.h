// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the fuzz targets: a check that stops the run with a
// readable report, the display settings a target picks from one input byte,
// and a plain model of the record splitting and the session summary that the
// targets compare the real code against.
#pragma once

#include "log/RecordSplit.h"
#include "log/SessionSummary.h"
#include "log/TimeText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                        \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                         #cond);                                                \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

namespace tekvar::fuzz {

// Counts the inputs a target ran and their bytes, and tells both at exit
// ("fuzzed: N inputs, B bytes"), for the figures of run.sh.
inline void CountInput(size_t size)
{
    struct Counter {
        unsigned long long inputs = 0, bytes = 0;
        ~Counter() { std::fprintf(stderr, "fuzzed: %llu inputs, %llu bytes\n", inputs, bytes); }
    };
    static Counter counter;
    ++counter.inputs;
    counter.bytes += size;
}

// One of a few regional settings a user may have, chosen by `pick`.
inline TimeSettings PickSettings(uint8_t pick)
{
    TimeSettings s;
    switch (pick % 6) {
    case 0: break;
    case 1: s = TimeSettings::logFormat(); break;
    case 2: s.twelveHourClock = true; break;
    case 3: s.twelveHourClock = true; s.designatorFirst = true;
            s.amDesignator = "vorm."; s.pmDesignator = "nachm."; break;
    case 4: s.timeSeparator = "."; s.decimalSeparator = ","; s.leadingZeroHours = true; break;
    case 5: s.timeSeparator = "h"; s.leadingZeroHours = true; s.amDesignator = "";
            s.pmDesignator = ""; break;
    }
    return s;
}

// The bytes of `text` up to its first NUL.
inline std::string UpToNul(std::string_view text)
{
    size_t z = text.find('\0');
    return std::string(z == std::string_view::npos ? text : text.substr(0, z));
}

// The lines of a record: cut at the first session-end marker before the first
// NUL (or at the end), every byte after the mark examined for a line feed, the
// byte before the cut left out, each line's text ending at its first NUL.
inline RecordLines ModelSplit(std::string_view text)
{
    std::string_view searched = text.substr(0, std::min(text.find('\0'), text.size()));
    size_t cut = text.size();
    for (const char* marker : {"Session completed successfully", "Session aborted"}) {
        size_t at = searched.find(marker);
        if (at != std::string_view::npos && at < cut)
            cut = at;
    }
    RecordLines lines;
    size_t start = 0;
    for (size_t p = 1; p + 1 < cut; ++p) {
        if (text[p] == '\n') {
            lines.push_back(UpToNul(text.substr(start, p + 1 - start)));
            start = p + 1;
        }
    }
    if (cut >= 1 && start < cut - 1)
        lines.push_back(UpToNul(text.substr(start, cut - 1 - start)));
    else
        lines.emplace_back();
    return lines;
}

// At most `count` characters of `line` from `pos`; empty from the end on.
inline std::string Field(const std::string& line, size_t pos, size_t count)
{
    return pos >= line.size() ? std::string() : line.substr(pos, count);
}

// The row the summary must give for `lines`, or the error text it must throw
// (with the cells written before it).
struct ModelRow {
    SessionRow row;
    std::string error;
};

inline ModelRow ModelSummary(const RecordLines& lines, const TimeSettings& display)
{
    ModelRow m;
    const TimeSettings log = TimeSettings::logFormat();
    const std::string& first = lines.front();
    const std::string& last = lines.back();
    try {
        m.row.set(ColDate, Field(first, 2, 11));
        std::string startText = Field(first, 14, 8);
        m.row.set(ColStart, startText);
        TDateTime start = StrToTime(startText, log);
        bool found = false;
        size_t searched = lines.size() == 1 ? 1 : lines.size() - 1;
        for (size_t i = 0; i < searched && !found; ++i) {
            size_t p = lines[i].find("   Address :");
            if (p == std::string::npos)
                continue;
            std::string address = Field(lines[i], p + 13, std::string::npos);
            if (address.size() >= 2 && address.compare(address.size() - 2, 2, "\r\n") == 0)
                address.resize(address.size() - 2);
            else if (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
                address.pop_back();
            m.row.set(ColAddress, address);
            found = true;
        }
        TDateTime end = StrToTime(Field(last, 14, 8), log);
        TDateTime duration = end >= start
            ? end - start
            : (StrToTime("23:59:59", log) + end) + StrToTime("00:00:01", log) - start;
        m.row.set(ColDuration, TimeToStr(duration, display.durationFormat()));
        if (!found)
            m.row.set(ColAddress, kAddressUnknown);
    } catch (const EConvertError& e) {
        m.error = e.what();
    }
    return m;
}

// Runs the real summary and checks it against the model.
inline void CheckSummary(const RecordLines& lines, const TimeSettings& display)
{
    ModelRow want = ModelSummary(lines, display);
    SessionRow got;
    std::string error;
    try {
        SummarizeSession(lines, display, got);
    } catch (const EConvertError& e) {
        error = e.what();
    }
    FUZZ_CHECK(error == want.error);
    FUZZ_CHECK(got.written == want.row.written);
    for (int c = 0; c < 4; ++c)
        FUZZ_CHECK(got.cells[c] == want.row.cells[c]);
}

inline void CheckSplit(std::string_view text, const RecordLines& lines)
{
    RecordLines want = ModelSplit(text);
    FUZZ_CHECK(!lines.empty());
    FUZZ_CHECK(lines == want);
}

} // namespace tekvar::fuzz
