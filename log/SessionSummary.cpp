// The summary of one session: date, start time, address, duration.
//
// Field layout of a log line: position 2, 11 characters, the date; position
// 14, 8 characters, the line's time; on the address line the text
// "   Address :", one more character and then the address up to the line end.
// A field is cut at the end of its line and is empty when it starts at or past
// that end; nothing is read beyond a line.
#include "SessionSummary.h"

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

template <class Lines>
void Summarize(const Lines& lines, const TimeSettings& display, SessionRow& row)
{
    const std::string_view first = lines.empty() ? std::string_view() : std::string_view(lines.front());
    row.set(ColDate, Field(first, kDatePos, kDateWidth));
    row.set(ColStart, Field(first, kTimePos, kTimeWidth));
    const TDateTime start = StrToTime(row.cells[ColStart], LogTimes());

    // Every line but the last is searched; a record of one line searches it.
    const size_t count = lines.size();
    const size_t searched = count > 1 ? count - 1 : count;
    bool found = false;
    for (size_t i = 0; i < searched && !found; ++i) {
        const std::string_view line(lines[i]);
        const size_t p = line.find(kAddressText);
        if (p == std::string_view::npos)
            continue;
        row.set(ColAddress, Field(WithoutLineEnd(line), p + kAddressSkip, std::string_view::npos));
        found = true;
    }

    const std::string_view last = count ? std::string_view(lines[count - 1]) : std::string_view();
    const TDateTime end = StrToTime(Field(last, kTimePos, kTimeWidth), LogTimes());
    TDateTime duration;
    if (end >= start) {
        duration = end - start;
    } else {
        // Past midnight: end plus one whole day, less the start.
        static const TDateTime lastSecond = StrToTime("23:59:59", LogTimes());
        static const TDateTime oneSecond = StrToTime("00:00:01", LogTimes());
        duration = (lastSecond + end) + oneSecond - start;
    }
    row.set(ColDuration, TimeToStr(duration, display.durationFormat()));
    if (!found)
        row.set(ColAddress, kAddressUnknown);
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
