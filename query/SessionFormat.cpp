// SPDX-License-Identifier: GPL-3.0-or-later
#include "query/SessionFormat.h"

#include "query/ForEachPart.h"
#include "query/SessionLines.h"
#include "log/SessionCells.h"
#include "log/TextDecode.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tekvar {

namespace {

constexpr size_t kPieceSize = size_t(1) << 16;

// What each byte asks for: in CSV, whether it makes its field quoted; in
// JSON, whether it is written as it is (printable ASCII but `"` and `\`).
struct ByteClasses {
    bool csvQuoted[256] = {};
    bool jsonPlain[256] = {};
    ByteClasses()
    {
        for (const char c : {',', '"', '\r', '\n'})
            csvQuoted[static_cast<unsigned char>(c)] = true;
        for (int b = 0x20; b < 0x7F; ++b)
            jsonPlain[b] = b != '"' && b != '\\';
    }
};
const ByteClasses kBytes;

bool NeedsCsvQuotes(std::string_view text)
{
    for (const char c : text)
        if (kBytes.csvQuoted[static_cast<unsigned char>(c)])
            return true;
    return false;
}

// The bytes of `text` before the first one JSON does not take as it is.
size_t JsonPlainRun(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && kBytes.jsonPlain[static_cast<unsigned char>(text[i])])
        ++i;
    return i;
}

// The most bytes one text byte becomes: "\u00XX" in JSON.
constexpr size_t kWidest = 6;
// More than a line needs besides its texts: the names of a JSON line's
// members (under 160 bytes), two numbers of 20 characters at most and two
// clocks of kLongClockRoom.
constexpr size_t kLineRoom = 256;

// Writes a line straight into room made beforehand (at least as much as the
// line can take). A line of no more than kLocalRoom bytes is written on the
// stack and appended to the string when the writer goes, into room the
// string was given at the start (no byte of it written twice); a longer one
// is written into the end of the string, made longer for it, and the string
// is cut to what was written when the writer goes.
class LineWriter {
public:
    LineWriter(std::string& out, size_t room) : out_(out)
    {
        if (room <= kLocalRoom) {
            const size_t need = out.size() + kLocalRoom;
            if (out.capacity() < need)
                out.reserve(std::max(need, 2 * out.capacity()));
            at_ = local_;
            end_ = local_ + kLocalRoom;
            onStack_ = true;
        } else {
            at_ = end_ = &out[0] + out.size();
            make(room);
        }
    }
    // Appending within the capacity made at the start cannot throw.
    ~LineWriter()
    {
        if (inLocal())
            out_.append(local_, static_cast<size_t>(at_ - local_));
        else
            out_.resize(static_cast<size_t>(at_ - out_.data()));
    }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // Room for at least `room` more bytes.
    void make(size_t room)
    {
        if (static_cast<size_t>(end_ - at_) >= room)
            return;
        if (inLocal()) {
            // From here on the line is written into the string.
            out_.append(local_, static_cast<size_t>(at_ - local_));
            at_ = &out_[0] + out_.size();
            onStack_ = false;
        }
        const size_t used = static_cast<size_t>(at_ - out_.data());
        out_.resize(used + room);
        at_ = &out_[0] + used;
        end_ = at_ + room;
    }

    // Lets `row` hand on what the string holds so far (a part of a long
    // address's line): the line written so far is put into the string first,
    // and what follows is written after whatever the string then holds.
    void mayHandOn(const SessionRowText& row)
    {
        if (!row.handOn)
            return;
        if (inLocal())
            out_.append(local_, static_cast<size_t>(at_ - local_));
        else
            out_.resize(static_cast<size_t>(at_ - out_.data()));
        onStack_ = false;
        row.mayHandOn(out_);
        at_ = end_ = &out_[0] + out_.size();
    }

    void put(char c) { *at_++ = c; }
    // The name of a JSON object's member, the object opened before the first.
    void name(std::string_view member, bool first = false)
    {
        put(first ? "{\"" : ", \"");
        put(member);
        put("\": ");
    }
    void put(std::string_view text)
    {
        if (text.empty())  // an empty view may have no data at all
            return;
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    void number(int64_t n) { at_ = std::to_chars(at_, at_ + 20, n).ptr; }
    void clock(int64_t durationMs) { at_ = WriteClockTime(durationMs, at_); }
    void longClock(int64_t seconds) { at_ = WriteLongClock(seconds, at_); }

    // A CSV field: quoted when it must be, its quotes doubled.
    void csvField(std::string_view text)
    {
        if (!NeedsCsvQuotes(text)) {
            put(text);
            return;
        }
        put('"');
        csvQuotedBody(text);
        put('"');
    }
    void csvQuotedBody(std::string_view text)
    {
        for (const char c : text) {
            if (c == '"')
                put('"');
            put(c);
        }
    }
    // The body of a JSON string (no quotes) from text already known to be
    // valid UTF-8 (its bytes from 0x80 up are copied) or from Windows-1251.
    void jsonBody(std::string_view text, bool utf8)
    {
        for (size_t i = 0; i < text.size();) {
            const size_t run = JsonPlainRun(text.substr(i));
            put(text.substr(i, run));
            i += run;
            if (i == text.size())
                break;
            const unsigned char b = static_cast<unsigned char>(text[i++]);
            if (b >= 0x80 && utf8)
                put(static_cast<char>(b));
            else
                jsonChar(Windows1251Char(b));
        }
    }
    // A JSON string, quotes included.
    void jsonString(std::string_view text)
    {
        put('"');
        const size_t run = JsonPlainRun(text);
        if (run == text.size())
            put(text);
        else
            jsonBody(text, IsValidUtf8(text.substr(run)));
        put('"');
    }
    // A field of the rows' TSV: backslash, TAB, LF and CR escaped.
    void tsvField(std::string_view text)
    {
        make(2 * text.size());
        at_ = WriteEscapedField(text, at_);
    }

private:
    // Character c (below U+10000) escaped where JSON asks for it (and DEL, so
    // that no control character is written as it is), else as UTF-8.
    void jsonChar(char16_t c)
    {
        static const char kHex[] = "0123456789abcdef";
        switch (c) {
        case '"': put("\\\""); return;
        case '\\': put("\\\\"); return;
        case '\b': put("\\b"); return;
        case '\f': put("\\f"); return;
        case '\n': put("\\n"); return;
        case '\r': put("\\r"); return;
        case '\t': put("\\t"); return;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            put("\\u00");
            put(kHex[c >> 4]);
            put(kHex[c & 15]);
        } else if (c < 0x80) {
            put(static_cast<char>(c));
        } else if (c < 0x800) {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<char>(0xE0 | (c >> 12)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    bool inLocal() const { return onStack_; }

    static constexpr size_t kLocalRoom = 512;
    std::string& out_;
    char* at_;
    char* end_;
    bool onStack_ = false;
    char local_[kLocalRoom];
};

// A number of seconds as two members: NAME as H:MM:SS (the hours as many
// digits as they need) and SECONDS_NAME as a number, both null for none (-1).
void PutJsonDuration(LineWriter& line, int64_t seconds, std::string_view clockName, std::string_view secondsName)
{
    line.name(clockName);
    if (seconds < 0) {
        line.put("null");
    } else {
        line.put('"');
        line.longClock(seconds);
        line.put('"');
    }
    line.name(secondsName);
    if (seconds < 0)
        line.put("null");
    else
        line.number(seconds);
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
    LineWriter line(out, 2 * text.size() + 2);
    line.csvField(text);
}

void AppendJsonString(std::string_view text, std::string& out)
{
    LineWriter line(out, kWidest * text.size() + 2);
    line.jsonString(text);
}

void AppendTsvField(std::string_view text, std::string& out)
{
    LineWriter line(out, 2 * text.size());
    line.tsvField(text);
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

namespace {

// Room for a row's line but for an address that is not held (numbers,
// names, a clock and the texts at their widest).
size_t RowRoom(const SessionRowText& row)
{
    return kLineRoom + kWidest * (row.date.size() + row.start.size() + row.address.size());
}

// The address field of a row as CSV or JSON. A long one is read in pieces
// twice: first to learn how the whole text is written (quoted or not; UTF-8
// or Windows-1251), then to write it.
void PutAddress(OutputFormat format, const SessionRowText& row, char* buffer, LineWriter& line)
{
    const bool json = format == OutputFormat::Json;
    if (row.addressHeld()) {
        if (json)
            line.jsonString(row.address);
        else
            line.csvField(row.address);
        return;
    }
    bool quoted = json;
    Utf8Check check;
    row.forEachAddressPiece(
        [&](std::string_view piece) {
            if (json)
                check.add(piece);
            else
                quoted = quoted || NeedsCsvQuotes(piece);
        },
        buffer, kPieceSize);
    const bool utf8 = check.valid();
    line.make(1);
    if (quoted)
        line.put('"');
    row.forEachAddressPiece(
        [&](std::string_view piece) {
            line.make(kWidest * piece.size() + 1);
            if (json)
                line.jsonBody(piece, utf8);
            else if (quoted)
                line.csvQuotedBody(piece);
            else
                line.put(piece);
            line.mayHandOn(row);
        },
        buffer, kPieceSize);
    line.make(kLineRoom);
    if (quoted)
        line.put('"');
}

} // namespace

void RowFormatter::appendCsv(const SessionRowText& row, std::string& out)
{
    LineWriter line(out, RowRoom(row));
    line.csvField(row.date);
    line.put(',');
    line.csvField(row.start);
    line.put(',');
    PutAddress(format_, row, row.addressHeld() ? nullptr : buffer(), line);
    line.put(',');
    if (row.durationMs >= 0)
        line.clock(row.durationMs);
    line.put("\r\n");
}

void RowFormatter::appendJson(const SessionRowText& row, std::string& out)
{
    LineWriter line(out, RowRoom(row));
    line.name("record", true);
    line.number(row.record);
    line.name("offset");
    line.number(row.offset);
    line.name("date");
    line.jsonString(row.date);
    line.name("start");
    line.jsonString(row.start);
    line.name("address");
    PutAddress(format_, row, row.addressHeld() ? nullptr : buffer(), line);
    // The seconds the clock text shows, the milliseconds dropped.
    PutJsonDuration(line, row.durationMs < 0 ? -1 : row.durationMs / 1000, "duration", "seconds");
    line.put("}\n");
}

void AppendTotalLine(OutputFormat format, TotalsKey key, const SessionTotal& total, std::string& out)
{
    LineWriter line(out, kLineRoom + kWidest * total.key.size());
    if (format == OutputFormat::Json) {
        line.name(KeyName(key), true);
        line.jsonString(total.key);
        line.name("sessions");
        line.number(total.sessions);
        PutJsonDuration(line, total.totalSeconds, "total", "total_seconds");
        PutJsonDuration(line, total.longestSeconds, "longest", "longest_seconds");
        line.put("}\n");
        return;
    }
    const char separator = format == OutputFormat::Csv ? ',' : '\t';
    if (format == OutputFormat::Csv)
        line.csvField(total.key);
    else
        line.tsvField(total.key);
    line.put(separator);
    line.number(total.sessions);
    line.put(separator);
    line.longClock(total.totalSeconds);
    line.put(separator);
    line.longClock(total.longestSeconds);
    line.put(format == OutputFormat::Csv ? "\r\n" : "\n");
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
