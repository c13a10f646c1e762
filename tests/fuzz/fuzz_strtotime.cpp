// SPDX-License-Identifier: GPL-3.0-or-later
// Time texts: StrToTime either refuses a text with its message or gives a time
// of day on whole milliseconds, and TimeToStr writes a text that StrToTime
// reads back to the same time, under each of the settings PickSettings offers.
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>

using namespace tekvar;

namespace {

bool OnWholeMilliseconds(TDateTime t)
{
    double ms = t * 86400000.0;
    return std::fabs(ms - std::nearbyint(ms)) < 1e-3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CountInput(size);
    if (size == 0)
        return 0;
    TimeSettings settings = fuzz::PickSettings(data[0]);
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    TDateTime t;
    try {
        t = StrToTime(text, settings);
    } catch (const EConvertError& e) {
        // what() is a C string: a text with a NUL shows up to it.
        FUZZ_CHECK(e.what() == fuzz::UpToNul("'" + text + "' is not a valid time"));
        return 0;
    }
    FUZZ_CHECK(t >= 0.0 && t < 1.0);
    FUZZ_CHECK(OnWholeMilliseconds(t));
    // The long time format has no milliseconds: it reads back to the second.
    long long ms = std::llround(t * 86400000.0);
    double seconds = static_cast<double>((ms / 1000) % 86400);
    std::string written = TimeToStr(t, settings);
    TDateTime back = StrToTime(written, settings);
    FUZZ_CHECK(std::fabs(back * 86400.0 - seconds) < 1e-6);
    // A duration is written on the 24-hour clock, without a designator.
    std::string duration = TimeToStr(t, settings.durationFormat());
    for (const std::string& designator : {settings.amDesignator, settings.pmDesignator})
        FUZZ_CHECK(designator.empty() || duration.find(designator) == std::string::npos);
    return 0;
}
