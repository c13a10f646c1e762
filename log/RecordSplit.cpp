// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a record into lines.
//
// The session's log ends at the first session-end marker; the cut position c
// is where that marker begins, or the record's length when it has none. The
// markers are looked for only up to the record's first NUL byte. The lines are
// the text before c - 1 (the byte in front of the marker is dropped), each
// ending after its line feed; the last one is whatever remains, possibly empty.
// The walk starts at 1 (the record mark is never a line end) and examines every
// byte, so an empty line of LF-only text stays a line of its own. A line's text
// ends at its first NUL byte.
#include "log/RecordSplit.h"

#include "log/LogFormat.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tekvar {


namespace {

// Both markers begin with the same kHeadLength bytes; what follows tells
// them apart.
constexpr size_t kHeadLength = 8;
constexpr const char* kMarkerHead = logformat::kCompletedText;
static_assert(std::char_traits<char>::compare(logformat::kCompletedText, logformat::kAbortedText, kHeadLength) == 0,
              "the markers share their head");

template <size_t N>
bool Follows(const char* p, const char* end, const char (&marker)[N])
{
    const size_t rest = N - 1 - kHeadLength;
    return static_cast<size_t>(end - p) >= rest && std::memcmp(p, marker + kHeadLength, rest) == 0;
}

// The position of the first marker within text[0, limit), or `limit`.
size_t FindMarker(const char* text, size_t limit)
{
    const char* end = text + limit;
    const char* p = text;
    while (static_cast<size_t>(end - p) >= kHeadLength) {
        const char* s = static_cast<const char*>(std::memchr(p, 'S', end - p - kHeadLength + 1));
        if (!s)
            break;
        if (std::memcmp(s + 1, kMarkerHead + 1, kHeadLength - 1) == 0) {
            const char* rest = s + kHeadLength;
            if (Follows(rest, end, logformat::kCompletedText) || Follows(rest, end, logformat::kAbortedText))
                return static_cast<size_t>(s - text);
        }
        p = s + 1;
    }
    return limit;
}

// The line text[from, to) cut at its first NUL; `nulFrom` is the record's
// first NUL, so lines wholly before it need no search.
std::string_view LineView(const char* text, size_t from, size_t to, size_t nulFrom)
{
    if (to > nulFrom) {
        if (const void* z = std::memchr(text + from, 0, to - from))
            to = static_cast<size_t>(static_cast<const char*>(z) - text);
    }
    return std::string_view(text + from, to - from);
}

// The lines of a record: the cut, then the line feeds before it.
void SplitRecordViewsPlain(const char* text, size_t size, RecordLineViews& lines)
{
    lines.clear();
    const size_t nul = strnlen(text, size);
    const size_t marker = FindMarker(text, nul);
    const int64_t cut = static_cast<int64_t>(marker < nul ? marker : size);
    const int64_t stop = cut - 1;  // lines end before this position
    int64_t s = 0;
    for (int64_t p = 1; p < stop;) {
        const void* lf = std::memchr(text + p, '\n', static_cast<size_t>(stop - p));
        if (!lf)
            break;
        const int64_t at = static_cast<const char*>(lf) - text;
        lines.push_back(LineView(text, static_cast<size_t>(s), static_cast<size_t>(at + 1), nul));
        s = at + 1;
        p = at + 1;
    }
    if (s < stop)
        lines.push_back(LineView(text, static_cast<size_t>(s), static_cast<size_t>(stop), nul));
    else
        lines.emplace_back();
}

} // namespace

size_t SessionCutPosition(const char* text, size_t size, bool* holdsNul)
{
    const size_t nul = strnlen(text, size);
    if (holdsNul)
        *holdsNul = nul < size;
    const size_t marker = FindMarker(text, nul);
    return marker < nul ? marker : size;
}

void SplitRecordViews(const char* text, size_t size, RecordLineViews& lines)
{
    SplitRecordViewsPlain(text, size, lines);
}

void SplitRecord(const char* text, size_t size, RecordLines& lines)
{
    // Kept from call to call, since a load splits one record after another:
    // the views, and the line strings that a record of fewer lines gave back
    // (with their room; a few, and none of a very long line).
    constexpr size_t kSpareLines = 64, kSpareRoom = 1024, kKeptViews = 4096;
    thread_local RecordLineViews views;
    thread_local RecordLines spare;
    SplitRecordViews(text, size, views);
    while (lines.size() > views.size()) {
        if (spare.size() < kSpareLines && lines.back().capacity() <= kSpareRoom)
            spare.push_back(std::move(lines.back()));
        lines.pop_back();
    }
    while (lines.size() < views.size()) {
        if (spare.empty()) {
            lines.emplace_back();
        } else {
            lines.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
    for (size_t i = 0; i < views.size(); ++i) {
        lines[i].clear();
        lines[i].append(views[i].data(), views[i].size());
    }
    // The room of a record of very many lines is not kept.
    if (views.capacity() > kKeptViews)
        RecordLineViews().swap(views);
}

} // namespace tekvar
