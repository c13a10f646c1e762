// The summary of one session: date, start time, address, duration.
//
// Field layout of a log line: position 2, 11 characters, the date; position
// 14, 8 characters, the line's time; on the address line the text
// "   Address :", one more character and then the address up to the line end.
// A field is cut at the end of its line and is empty when it starts at or past
// that end; nothing is read beyond a line.
#include "SessionSummary.h"

#include <cstring>
#include <string_view>

namespace tekvar {

const char kAddressUnknown[] = "Unknown. Possibly aborted";

namespace {

const std::string_view kAddressText = "   Address :";
constexpr size_t kAddressSkip = 13;  // the text and the one character after it
constexpr size_t kDatePos = 2, kDateWidth = 11, kTimePos = 14, kTimeWidth = 8;

std::string Field(std::string_view line, size_t pos, size_t width)
{
    if (pos >= line.size())
        return std::string();
    return std::string(line.substr(pos, width));
}

// The line without its line end: CR LF, LF, or a final CR.
std::string_view WithoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The times of the log are always written the same way, whatever the reader's
// locale.
const TimeSettings& LogTimes()
{
    static const TimeSettings settings = TimeSettings::logFormat();
    return settings;
}

// The first "   Address :" in text[0, size), or npos.
size_t FindAddressText(const char* text, size_t size)
{
    const size_t n = kAddressText.size();
    if (size < n)
        return std::string_view::npos;
    // Look for its 'A', the first byte that is not a blank.
    const char* end = text + size - (n - 4);
    for (const char* a = text + 3; a < end;) {
        a = static_cast<const char*>(std::memchr(a, 'A', static_cast<size_t>(end - a)));
        if (!a)
            break;
        if (std::memcmp(a - 3, kAddressText.data(), n) == 0)
            return static_cast<size_t>(a - 3 - text);
        ++a;
    }
    return std::string_view::npos;
}

// What the row is made of: line 0, the address line with the position of the
// address text in it (npos: none found), and the last line.
struct SessionFields {
    std::string_view first;
    std::string_view addressLine;
    size_t addressAt = std::string_view::npos;
    std::string_view last;
};

// The cells are written in this order, so that a time that cannot be read
// leaves exactly the cells before it: date, start, address (when found),
// duration, address (when not found).
void WriteRow(const SessionFields& f, const TimeSettings& display, SessionRow& row)
{
    row.set(ColDate, Field(f.first, kDatePos, kDateWidth));
    row.set(ColStart, Field(f.first, kTimePos, kTimeWidth));
    const TDateTime start = StrToTime(row.cells[ColStart], LogTimes());
    const bool found = f.addressAt != std::string_view::npos;
    if (found)
        row.set(ColAddress, Field(WithoutLineEnd(f.addressLine), f.addressAt + kAddressSkip, std::string_view::npos));
    const TDateTime end = StrToTime(Field(f.last, kTimePos, kTimeWidth), LogTimes());
    TDateTime duration;
    if (end >= start) {
        duration = end - start;
    } else {
        // Past midnight: end plus one whole day, less the start.
        static const TDateTime lastSecond = StrToTime("23:59:59", LogTimes());
        static const TDateTime oneSecond = StrToTime("00:00:01", LogTimes());
        duration = (lastSecond + end) + oneSecond - start;
    }
    row.set(ColDuration, display.twelveHourClock ? TimeToStr(duration, display.durationFormat())
                                                 : TimeToStr(duration, display));
    if (!found)
        row.set(ColAddress, kAddressUnknown);
}

template <class Lines>
void Summarize(const Lines& lines, const TimeSettings& display, SessionRow& row)
{
    SessionFields f;
    const size_t count = lines.size();
    if (count) {
        f.first = lines.front();
        f.last = lines.back();
    }
    // Every line but the last is searched; a record of one line searches it.
    const size_t searched = count > 1 ? count - 1 : count;
    for (size_t i = 0; i < searched; ++i) {
        const std::string_view line(lines[i]);
        f.addressAt = FindAddressText(line.data(), line.size());
        if (f.addressAt != std::string_view::npos) {
            f.addressLine = line;
            break;
        }
    }
    WriteRow(f, display, row);
}

} // namespace

void SummarizeSession(const RecordLines& lines, const TimeSettings& display, SessionRow& row)
{
    Summarize(lines, display, row);
}

void SummarizeSessionViews(const RecordLineViews& lines, const TimeSettings& display, SessionRow& row)
{
    Summarize(lines, display, row);
}

} // namespace tekvar

namespace tekvar {

// The fields straight from the record text, without cutting it into lines:
// line 0 runs to the first line feed after the mark, the last line starts
// after the last one before c - 1, and the address text is looked for once over
// every line but the last. A record holding a NUL byte, whose lines are cut at
// it, takes the way through the lines.
void SummarizeRecord(const char* text, size_t size, const TimeSettings& display, SessionRow& row)
{
    bool holdsNul = false;
    const size_t stop = SessionCutPosition(text, size, &holdsNul) - (size ? 1 : 0);
    if (stop < 2 || holdsNul) {
        RecordLineViews lines;
        SplitRecordViews(text, size, lines);
        Summarize(lines, display, row);
        return;
    }
    SessionFields f;
    const char* lf = static_cast<const char*>(std::memchr(text + 1, '\n', stop - 1));
    size_t searched;  // the address is looked for in text[0, searched)
    if (!lf) {
        f.first = f.last = std::string_view(text, stop);
        searched = stop;
    } else {
        f.first = std::string_view(text, static_cast<size_t>(lf - text) + 1);
        size_t lastStart = stop;
        while (text[lastStart - 1] != '\n')
            --lastStart;
        f.last = std::string_view(text + lastStart, stop - lastStart);
        searched = lastStart;
    }
    const size_t at = FindAddressText(text, searched);
    if (at != std::string_view::npos) {
        size_t from = at;
        while (from > 0 && text[from - 1] != '\n')
            --from;
        if (from == 1 && text[0] == '\n')
            from = 0;  // the record's first byte never ends a line
        const void* nl = std::memchr(text + at, '\n', searched - at);
        const size_t to = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) + 1 : searched;
        f.addressLine = std::string_view(text + from, to - from);
        f.addressAt = at - from;
    }
    WriteRow(f, display, row);
}

} // namespace tekvar
