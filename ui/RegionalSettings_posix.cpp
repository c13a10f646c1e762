// SPDX-License-Identifier: GPL-3.0-or-later
// The user's regional settings on a POSIX system: the LC_TIME and LC_NUMERIC
// parts of the locale that the environment names (LC_ALL, LC_TIME, LANG...),
// read without touching the program's own locale.
#include "ui/RegionalSettings.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace tekvar {

TimeSettings SystemTimeSettings()
{
    locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", locale_t(0));
    if (loc == locale_t(0))
        return TimeSettings();
    const std::string format = nl_langinfo_l(T_FMT, loc);
    const std::string ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    const std::string am = nl_langinfo_l(AM_STR, loc);
    const std::string pm = nl_langinfo_l(PM_STR, loc);
    const std::string decimal = nl_langinfo_l(RADIXCHAR, loc);
    freelocale(loc);
    return TimeSettingsFromFormat(format, ampm, am, pm, decimal);
}

std::string MissingDisplayReason()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return std::string();
    return "neither DISPLAY nor WAYLAND_DISPLAY is set (and no QT_QPA_PLATFORM is chosen)";
}

} // namespace tekvar
