// SPDX-License-Identifier: GPL-3.0-or-later
// One record's text, cut into lines and summarised into a row: the lines and
// the row must be those of the plain model in FuzzSupport.h, under any of the
// display settings the first input byte picks.
#include "tests/fuzz/FuzzSupport.h"

using namespace tekvar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CountInput(size);
    if (size == 0)
        return 0;
    TimeSettings display = fuzz::PickSettings(data[0]);
    // A std::string keeps the NUL byte after its last byte that the split needs.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    RecordLines lines{"left over from the record before"};
    SplitRecord(text.c_str(), text.size(), lines);
    fuzz::CheckSplit(text, lines);
    fuzz::CheckSummary(lines, display);
    // The lines as views, which the lister uses, are the same lines.
    RecordLineViews views;
    SplitRecordViews(text.c_str(), text.size(), views);
    FUZZ_CHECK(RecordLines(views.begin(), views.end()) == lines);
    SessionRow fromViews, fromLines;
    std::string viewsError, linesError;
    try { SummarizeSessionViews(views, display, fromViews); } catch (const EConvertError& e) { viewsError = e.what(); }
    try { SummarizeSession(lines, display, fromLines); } catch (const EConvertError& e) { linesError = e.what(); }
    FUZZ_CHECK(viewsError == linesError);
    FUZZ_CHECK(fromViews.written == fromLines.written);
    for (int c = 0; c < 4; ++c)
        FUZZ_CHECK(fromViews.cells[c] == fromLines.cells[c]);
    return 0;
}
