// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RegionalSettings.h"

namespace tekvar {

namespace {

// Reads time settings out of a strftime-style format. Walk goes through the format and notes what
// it meets in a FormatWalk, calling itself with the same FormatWalk for conversions that stand for
// a whole time, so state such as inSeparator carries over. TimeSettingsFromFormat then corrects
// the clock when no designator was met and copies in the texts that are not empty.
struct FormatWalk {
    TimeSettings settings;
    bool sawHour = false;
    bool sawDesignator = false;
    bool inSeparator = false;  // between the hour and the minutes
    std::string separator;
};

void Walk(const std::string& format, const std::string& ampmFormat, FormatWalk& w, int depth)
{
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            if (w.inSeparator)
                w.separator += c;
            continue;
        }
        if (++i >= format.size())
            break;
        char pad = 0;  // GNU flags: '-' no padding, '_' blanks, '0' zeros
        while (i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0'
                                     || format[i] == '^' || format[i] == '#')) {
            // The last flag of a run wins, so "%0-I" counts as no padding.
            pad = format[i];
            ++i;
        }
        while (i < format.size() && (format[i] == 'E' || format[i] == 'O'))
            ++i;
        if (i >= format.size())
            break;
        const char conv = format[i];
        switch (conv) {
        case 'H':
        case 'k':
        case 'I':
        case 'l':
            if (!w.sawHour) {
                w.sawHour = true;
                w.settings.twelveHourClock = conv == 'I' || conv == 'l';
                const bool zeros = conv == 'H' || conv == 'I';
                // "%H" and "%I" have leading zeros unless "-" or "_" takes them away; "%k" and
                // "%l" have them only with "0". So "%-I" gives false and "%0l" gives true.
                w.settings.leadingZeroHours = pad == '0' || (zeros && pad != '-' && pad != '_');
                w.settings.designatorFirst = w.sawDesignator;
                w.inSeparator = true;
            }
            break;
        case 'M':
            if (w.inSeparator) {
                w.inSeparator = false;
                if (!w.separator.empty())
                    w.settings.timeSeparator = w.separator;
            }
            break;
        case 'p':
        case 'P':
            w.sawDesignator = true;
            break;
        case 'r':
            // The depth test ends the recursion when ampmFormat itself contains "%r". "%T", "%X"
            // and "%R" need no such test, as their expansions hold plain conversions.
            if (depth < 2)
                Walk(ampmFormat.empty() ? "%I:%M:%S %p" : ampmFormat, ampmFormat, w, depth + 1);
            break;
        case 'T':
        case 'X':
            Walk("%H:%M:%S", ampmFormat, w, depth + 1);
            break;
        case 'R':
            Walk("%H:%M", ampmFormat, w, depth + 1);
            break;
        case '%':
            if (w.inSeparator)
                w.separator += '%';
            break;
        default:
            break;
        }
    }
}

} // namespace

TimeSettings TimeSettingsFromFormat(const std::string& format, const std::string& ampmFormat,
                                    const std::string& am, const std::string& pm,
                                    const std::string& decimalSeparator)
{
    FormatWalk w;
    Walk(format, ampmFormat, w, 0);
    // A 12-hour format without AM or PM, such as "%I:%M", would leave the half of the day unknown,
    // so it is taken as 24-hour.
    if (!w.sawDesignator)
        w.settings.twelveHourClock = false;
    if (!am.empty())
        w.settings.amDesignator = am;
    if (!pm.empty())
        w.settings.pmDesignator = pm;
    if (!decimalSeparator.empty())
        w.settings.decimalSeparator = decimalSeparator;
    return w.settings;
}

} // namespace tekvar
