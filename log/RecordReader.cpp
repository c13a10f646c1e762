// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one record by the index, for the viewer.
#include "log/RecordReader.h"

#include <algorithm>
#include <cstring>

namespace tekvar {

std::string ReadRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k)
{
    // The index's last entry is only the end offset, so with offsets {0, 40, 100} k may be 0 or 1,
    // and 2 gives an empty text.
    if (k + 1 >= offsets.size() || offsets[k] < 0 || offsets[k + 1] <= offsets[k])
        return std::string();
    std::string text(static_cast<size_t>(offsets[k + 1] - offsets[k]), '\0');
    text.resize(file.readAt(offsets[k], &text[0], text.size()));
    // The length is bounded because a record need not hold a NUL.
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

ShownRecordText ReadShownRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k)
{
    ShownRecordText shown;
    if (k + 1 >= offsets.size() || offsets[k] < 0 || offsets[k + 1] <= offsets[k])
        return shown;
    const int64_t size = offsets[k + 1] - offsets[k];
    constexpr size_t kPiece = size_t(1) << 16;
    std::string piece(kPiece, '\0');
    int64_t done = 0;
    // The line state lives outside the loop, so a line running across two pieces is still measured
    // whole.
    size_t line = 0;  // bytes of the current line so far
    bool cutLine = false, leftOut = false, ended = false;
    while (done < size && !ended) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(kPiece)));
        const size_t got = file.readAt(offsets[k] + done, &piece[0], want);
        if (got == 0)
            break;
        for (size_t i = 0; i < got; ++i) {
            const char c = piece[i];
            if (c == '\0') {
                ended = true;
                break;
            }
            // Tested after the NUL, so a text of exactly kShownBytes followed by a NUL does not
            // count as cut.
            if (shown.bytes.size() >= kShownBytes) {
                leftOut = true;
                ended = true;
                break;
            }
            // Comes before the cutLine test: the line feed that ends a cut line is kept and starts
            // a fresh count.
            if (c == '\n') {
                line = 0;
                cutLine = false;
                shown.bytes += c;
                continue;
            }
            if (cutLine) {
                leftOut = true;
                continue;
            }
            // Reached only by a byte beyond kShownLine, so a line of exactly that length gets no
            // cut.
            if (line == kShownLine) {
                shown.cuts.push_back(shown.bytes.size());
                cutLine = true;
                leftOut = true;
                continue;
            }
            ++line;
            shown.bytes += c;
        }
        done += static_cast<int64_t>(got);
        if (got < want)
            break;
    }
    // A 70000-byte record without line feeds or NULs shows 65536 bytes and gives 4464 here;
    // stopping at a NUL alone leaves 0.
    if (leftOut)
        shown.notShown = size - static_cast<int64_t>(shown.bytes.size());
    return shown;
}

} // namespace tekvar
