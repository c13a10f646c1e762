// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionLines.h"

#include "log/SessionCells.h"

#include <cstdint>
#include <cstring>

namespace tekvar {

namespace {

// Backslash, TAB, LF and CR are the bytes written escaped.
struct EscapeTable {
    char code[256] = {};
    EscapeTable()
    {
        code[static_cast<unsigned char>('\\')] = '\\';
        code[static_cast<unsigned char>('\t')] = 't';
        code[static_cast<unsigned char>('\n')] = 'n';
        code[static_cast<unsigned char>('\r')] = 'r';
    }
};
const EscapeTable kEscapes;

// Whether any of the bytes in `word` may have to be escaped: one of them is
// at most CR or is a backslash (a quick test; the bytes it lets through are
// looked at one by one).
template <class Word>
inline bool MayNeedEscape(Word word)
{
    constexpr Word ones = static_cast<Word>(0x0101010101010101u), highs = static_cast<Word>(0x8080808080808080u);
    const Word slash = word ^ static_cast<Word>(ones * '\\');
    return (((word - static_cast<Word>(ones * 0x0E)) & ~word) | ((slash - ones) & ~slash)) & highs;
}

// Writes `field` escaped at `out` and returns the end of what it wrote (at
// most twice the field's length). A field of eight bytes or more goes by
// words while none of them needs a look, its last word read where the field
// ends (over bytes already passed).
char* WriteEscaped(std::string_view field, char* out)
{
    const char* const p = field.data();
    const size_t n = field.size();
    size_t i = 0;
    if (n >= 4 && n < 8) {
        // Two words of four, the second where the field ends.
        uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        if (!MayNeedEscape(first) && !MayNeedEscape(last)) {
            std::memcpy(out, p, 4);
            std::memcpy(out + n - 4, p + n - 4, 4);
            return out + n;
        }
    } else if (n >= 8) {
        uint64_t word;
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (MayNeedEscape(word))
                break;
            std::memcpy(out + i, p + i, 8);
        }
        if (i == n)
            return out + n;
        if (i + 8 > n) {
            std::memcpy(&word, p + n - 8, 8);
            if (!MayNeedEscape(word)) {
                std::memcpy(out + n - 8, p + n - 8, 8);
                return out + n;
            }
        }
    }
    out += i;
    for (; i < n; ++i) {
        const char c = p[i];
        const char code = kEscapes.code[static_cast<unsigned char>(c)];
        if (!code) {
            *out++ = c;
            continue;
        }
        *out++ = '\\';
        *out++ = code;
    }
    return out;
}

// Writes the line of the four cell texts at `out`; returns its end.
char* WriteFields(const std::string_view (&cells)[4], char* out)
{
    for (int c = 0; c < 4; ++c) {
        out = WriteEscaped(cells[c], out);
        *out++ = c < 3 ? '\t' : '\n';
    }
    return out;
}

// Appends the line of the four cell texts to `out`.
void AppendFields(const std::string_view (&cells)[4], std::string& out)
{
    size_t room = 4;  // three TABs and the LF
    for (const std::string_view cell : cells)
        room += 2 * cell.size();
    char line[512];
    if (room <= sizeof line) {
        out.append(line, static_cast<size_t>(WriteFields(cells, line) - line));
        return;
    }
    const size_t old = out.size();
    out.resize(old + room);
    out.resize(static_cast<size_t>(WriteFields(cells, &out[old]) - out.data()));
}

// Appends the line of a row's texts and its duration (none for a row without
// one), written as it is: a clock text needs no escaping.
void AppendCells(const SessionCells& cells, std::string& out)
{
    const size_t room = 2 * (cells.date.size() + cells.start.size() + cells.address.size()) + 4 + kClockTimeRoom;
    char line[512];
    char* p = room <= sizeof line ? line : nullptr;
    std::string big;
    if (!p) {
        big.resize(room);
        p = &big[0];
    }
    char* const start = p;
    for (const std::string_view text : {cells.date, cells.start, cells.address}) {
        p = WriteEscaped(text, p);
        *p++ = '\t';
    }
    if (cells.durationMs >= 0)
        p = WriteClockTime(cells.durationMs, p);
    *p++ = '\n';
    out.append(start, static_cast<size_t>(p - start));
}

} // namespace

void AppendEscapedField(std::string_view text, std::string& out)
{
    constexpr size_t kPiece = 4096;
    char buffer[2 * kPiece];
    for (size_t i = 0; i < text.size(); i += kPiece) {
        const std::string_view piece = text.substr(i, kPiece);
        out.append(buffer, static_cast<size_t>(WriteEscaped(piece, buffer) - buffer));
    }
}

void TsvRowWriter::write(const SessionRowText& row, std::string& out)
{
    if (row.addressHeld()) {
        SessionCells cells;
        cells.date = row.date;
        cells.start = row.start;
        cells.address = row.address;
        cells.durationMs = row.durationMs;
        AppendCells(cells, out);
        return;
    }
    AppendEscapedField(row.date, out);
    out += '\t';
    AppendEscapedField(row.start, out);
    out += '\t';
    char buffer[1 << 16];
    row.forEachAddressPiece([&](std::string_view piece) { AppendEscapedField(piece, out); }, buffer, sizeof buffer);
    out += '\t';
    if (row.durationMs >= 0) {
        char clock[kClockTimeRoom];
        out.append(clock, static_cast<size_t>(WriteClockTime(row.durationMs, clock) - clock));
    }
    out += '\n';
}

void AppendSessionLine(const SessionRow& row, std::string& out)
{
    const std::string_view cells[4] = {row.cells[0], row.cells[1], row.cells[2], row.cells[3]};
    AppendFields(cells, out);
}

} // namespace tekvar
