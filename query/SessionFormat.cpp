// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionFormat.h"

#include "query/ForEachPart.h"
#include "log/SessionCells.h"
#include "log/TextDecode.h"

#include <charconv>
#include <cstring>

namespace tekvar {

namespace {

constexpr size_t kPieceSize = size_t(1) << 16;

bool NeedsCsvQuotes(std::string_view text)
{
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Writes the bytes of a CSV field that is quoted, its quotes doubled.
void AppendCsvQuotedBody(std::string_view text, std::string& out)
{
    size_t from = 0;
    for (size_t q; (q = text.find('"', from)) != std::string_view::npos; from = q + 1)
        out.append(text.data() + from, q + 1 - from).push_back('"');
    out.append(text.data() + from, text.size() - from);
}

// Appends character c of a JSON string, escaped where JSON asks for it (and
// DEL, so that no control character is written as it is).
void AppendJsonChar(char32_t c, std::string& out)
{
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    } else {
        AppendUtf8(c, out);
    }
}

// The body of a JSON string (no quotes) from text already known to be valid
// UTF-8 (its bytes from 0x80 up are copied) or from Windows-1251 text.
void AppendJsonBody(std::string_view text, bool utf8, std::string& out)
{
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && utf8)
            out += ch;
        else
            AppendJsonChar(Windows1251Char(b), out);
    }
}

void AppendNumber(int64_t n, std::string& out)
{
    char text[24];
    out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, n).ptr - text));
}

void AppendClock(int64_t durationMs, std::string& out)
{
    char clock[kClockTimeRoom];
    out.append(clock, static_cast<size_t>(WriteClockTime(durationMs, clock) - clock));
}

void AppendJsonDuration(int64_t durationMs, const char* clockName, const char* secondsName, std::string& out)
{
    out += ", \"";
    out += clockName;
    out += "\": ";
    if (durationMs < 0) {
        out += "null, \"";
        out += secondsName;
        out += "\": null";
        return;
    }
    out += '"';
    AppendClock(durationMs, out);
    out += "\", \"";
    out += secondsName;
    out += "\": ";
    AppendNumber(durationMs / 1000, out);
}

const char* KeyName(TotalsKey key)
{
    return key == TotalsKey::Address ? "address" : "date";
}

} // namespace

bool ReadOutputFormat(std::string_view text, OutputFormat& format)
{
    if (text == "tsv")
        format = OutputFormat::Tsv;
    else if (text == "csv")
        format = OutputFormat::Csv;
    else if (text == "json")
        format = OutputFormat::Json;
    else
        return false;
    return true;
}

std::string RowsHeader(OutputFormat format)
{
    return format == OutputFormat::Csv ? "date,start,address,duration\r\n" : "";
}

std::string TotalsHeader(OutputFormat format, TotalsKey key)
{
    if (format != OutputFormat::Csv)
        return "";
    return std::string(KeyName(key)) + ",sessions,total,longest\r\n";
}

void AppendCsvField(std::string_view text, std::string& out)
{
    if (!NeedsCsvQuotes(text)) {
        out.append(text.data(), text.size());
        return;
    }
    out += '"';
    AppendCsvQuotedBody(text, out);
    out += '"';
}

void AppendJsonString(std::string_view text, std::string& out)
{
    out += '"';
    AppendJsonBody(text, IsValidUtf8(text), out);
    out += '"';
}

void AppendTsvField(std::string_view text, std::string& out)
{
    // Runs of bytes that need nothing are appended whole.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char code = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\0';
        if (!code)
            continue;
        out.append(text.data() + from, i - from);
        out += '\\';
        out += code;
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

char* RowFormatter::buffer()
{
    if (buffer_.empty())
        buffer_.resize(kPieceSize);
    return buffer_.data();
}

void RowFormatter::append(const SessionRowText& row, std::string& out)
{
    if (format_ == OutputFormat::Json)
        appendJson(row, out);
    else
        appendCsv(row, out);
}

void RowFormatter::appendCsv(const SessionRowText& row, std::string& out)
{
    AppendCsvField(row.date, out);
    out += ',';
    AppendCsvField(row.start, out);
    out += ',';
    if (row.addressHeld()) {
        AppendCsvField(row.address, out);
    } else {
        bool quoted = false;
        row.forEachAddressPiece([&](std::string_view piece) { quoted = quoted || NeedsCsvQuotes(piece); },
                                buffer(), kPieceSize);
        if (quoted)
            out += '"';
        row.forEachAddressPiece(
            [&](std::string_view piece) {
                if (quoted)
                    AppendCsvQuotedBody(piece, out);
                else
                    out.append(piece.data(), piece.size());
            },
            buffer(), kPieceSize);
        if (quoted)
            out += '"';
    }
    out += ',';
    if (row.durationMs >= 0)
        AppendClock(row.durationMs, out);
    out += "\r\n";
}

void RowFormatter::appendJson(const SessionRowText& row, std::string& out)
{
    out += "{\"record\": ";
    AppendNumber(row.record, out);
    out += ", \"offset\": ";
    AppendNumber(row.offset, out);
    out += ", \"date\": ";
    AppendJsonString(row.date, out);
    out += ", \"start\": ";
    AppendJsonString(row.start, out);
    out += ", \"address\": ";
    if (row.addressHeld()) {
        AppendJsonString(row.address, out);
    } else {
        Utf8Check check;
        row.forEachAddressPiece([&](std::string_view piece) { check.add(piece); }, buffer(), kPieceSize);
        const bool utf8 = check.valid();
        out += '"';
        row.forEachAddressPiece([&](std::string_view piece) { AppendJsonBody(piece, utf8, out); }, buffer(),
                                kPieceSize);
        out += '"';
    }
    AppendJsonDuration(row.durationMs, "duration", "seconds", out);
    out += "}\n";
}

void AppendTotalLine(OutputFormat format, TotalsKey key, const SessionTotal& total, std::string& out)
{
    if (format == OutputFormat::Json) {
        out += "{\"";
        out += KeyName(key);
        out += "\": ";
        AppendJsonString(total.key, out);
        out += ", \"sessions\": ";
        AppendNumber(total.sessions, out);
        out += ", \"total\": \"";
        AppendLongClock(total.totalSeconds, out);
        out += "\", \"total_seconds\": ";
        AppendNumber(total.totalSeconds, out);
        out += ", \"longest\": \"";
        AppendLongClock(total.longestSeconds, out);
        out += "\", \"longest_seconds\": ";
        AppendNumber(total.longestSeconds, out);
        out += "}\n";
        return;
    }
    const char separator = format == OutputFormat::Csv ? ',' : '\t';
    if (format == OutputFormat::Csv)
        AppendCsvField(total.key, out);
    else
        AppendTsvField(total.key, out);
    out += separator;
    AppendNumber(total.sessions, out);
    out += separator;
    AppendLongClock(total.totalSeconds, out);
    out += separator;
    AppendLongClock(total.longestSeconds, out);
    out += format == OutputFormat::Csv ? "\r\n" : "\n";
}

void AppendTotalLines(OutputFormat format, TotalsKey key, const std::vector<SessionTotal>& totals, std::string& out,
                      unsigned threads)
{
    // Runs of lines written apart, then joined in order.
    constexpr size_t kRun = 16384;
    const unsigned runs = static_cast<unsigned>((totals.size() + kRun - 1) / kRun);
    if (runs <= 1 || threads <= 1) {
        for (const SessionTotal& t : totals)
            AppendTotalLine(format, key, t, out);
        return;
    }
    std::vector<std::string> parts(runs);
    ForEachPart(runs, threads, [&](unsigned run) {
        const size_t end = std::min(totals.size(), (run + 1) * kRun);
        for (size_t i = run * kRun; i < end; ++i)
            AppendTotalLine(format, key, totals[i], parts[run]);
    });
    size_t size = out.size();
    for (const std::string& p : parts)
        size += p.size();
    out.reserve(size);
    for (const std::string& p : parts)
        out += p;
}

} // namespace tekvar
