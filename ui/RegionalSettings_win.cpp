// SPDX-License-Identifier: GPL-3.0-or-later
// The user's regional settings on Windows: the time format, its separator,
// the leading zero and the clock, the designators and the decimal separator
// of the user's default locale.
//
// When the user changes them, Windows sends WM_SETTINGCHANGE with "intl" to
// every top-level window. Qt's widgets then get no QEvent::LocaleChange on
// their own, so a filter over the native messages hands one to each
// top-level widget; the windows re-read the settings there, as on the other
// platforms.
#include "ui/RegionalSettings.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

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

// Both the messages of the windows' own procedure and those taken from the
// thread's queue (a posted one, or a platform without native windows).
class LocaleChangeFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_SETTINGCHANGE || msg->lParam == 0
            || lstrcmpiW(reinterpret_cast<const wchar_t*>(msg->lParam), L"intl") != 0)
            return false;
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;  // no widgets to tell
        // Each top-level window gets the announcement; reading the settings
        // again once for each costs next to nothing.
        for (QWidget* w : QApplication::topLevelWidgets())
            QCoreApplication::postEvent(w, new QEvent(QEvent::LocaleChange));
        return false;
    }
};

void InstallLocaleChangeFilter()
{
    static LocaleChangeFilter filter;
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

} // namespace

// Every application object of a program with the windows gets the filter.
Q_COREAPP_STARTUP_FUNCTION(InstallLocaleChangeFilter)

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
