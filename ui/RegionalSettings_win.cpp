// The user's regional settings on Windows: the time format, its separator,
// the leading zero and the clock, the designators and the decimal separator
// of the user's default locale.
#include "RegionalSettings.h"

#include <windows.h>

namespace tekvar {

namespace {

std::string LocaleText(LCTYPE type)
{
    wchar_t buffer[128];
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, int(sizeof buffer / sizeof buffer[0]));
    if (n <= 1)
        return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, n - 1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, buffer, n - 1, &out[0], bytes, nullptr, nullptr);
    return out;
}

} // namespace

TimeSettings SystemTimeSettings()
{
    TimeSettings s;
    const struct {
        LCTYPE type;
        std::string* field;
    } texts[] = {{LOCALE_STIME, &s.timeSeparator},
                 {LOCALE_SDECIMAL, &s.decimalSeparator},
                 {LOCALE_S1159, &s.amDesignator},
                 {LOCALE_S2359, &s.pmDesignator}};
    for (const auto& t : texts) {
        const std::string value = LocaleText(t.type);
        if (!value.empty())
            *t.field = value;  // an empty setting keeps the default
    }
    s.leadingZeroHours = LocaleText(LOCALE_ITLZERO) == "1";
    s.twelveHourClock = LocaleText(LOCALE_ITIME) == "0";
    s.designatorFirst = LocaleText(LOCALE_ITIMEMARKPOSN) == "1";
    return s;
}

std::string MissingDisplayReason()
{
    return std::string();  // a Windows session always has its desktop
}

} // namespace tekvar
