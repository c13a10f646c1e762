// SPDX-License-Identifier: GPL-3.0-or-later
// Times of day as texts: reading (StrToTime) and writing (TimeToStr) over an
// explicit set of regional settings, so that every choice can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TEKVAR_TIME_SSE2 1
#endif

namespace tekvar {

// A time of day: a day fraction, 0.0 for midnight, 1/86400 for one second.
using TDateTime = double;

struct TimeSettings {
    std::string timeSeparator = ":";
    std::string decimalSeparator = ".";
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    bool leadingZeroHours = false;  // "01:05:09" rather than "1:05:09"
    bool twelveHourClock = false;   // hours 12, 1..11 with a designator
    bool designatorFirst = false;   // "AM 1:05:09" rather than "1:05:09 AM"

    // The settings the log's own times are written in, whatever the reader's
    // locale: ":" and ".", AM/PM, two-digit hours, 24-hour clock.
    static TimeSettings logFormat();
    // The same settings on a 24-hour clock: how a duration is written.
    TimeSettings durationFormat() const;
};

// "'%s' is not a valid time", with the whole rejected text in place of %s.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a time of day; throws EConvertError for anything the grammar refuses.
TDateTime StrToTime(const std::string& text, const TimeSettings& settings);
// The same without an exception: false for a text the grammar refuses.
bool TryStrToTime(const std::string& text, const TimeSettings& settings, TDateTime& time);
// Writes a time of day in the long time format of `settings`, rounded to the
// nearest millisecond (whole days dropped).
std::string TimeToStr(TDateTime time, const TimeSettings& settings);

constexpr int64_t kDayMilliseconds = 86400000;

// A time of the log, as StrToTime reads it under TimeSettings::logFormat(),
// in whole milliseconds: StrToTime gives a number of milliseconds over
// kDayMilliseconds, and that number is what is returned.
int64_t ReadLogTimeMs(std::string_view text);

// "HH:MM:SS" exactly, as the log writes its times: true with the value the
// general reading gives, without its steps; false for any other text.
inline bool ReadClockTimeMs(std::string_view text, int64_t& ms)
{
    if (text.size() != 8)
        return false;
    // All eight bytes at once (in whatever byte order the machine has, the
    // same for the text and the patterns): against "00:00:00" each digit
    // leaves its value and each colon 0. A byte of 10 or more in a digit's
    // place, or not 0 in a colon's, sets its top bit once the bias is added
    // (or has it set already).
    static constexpr unsigned char zeros[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
    static constexpr unsigned char bias[8] = {0x76, 0x76, 0x7F, 0x76, 0x76, 0x7F, 0x76, 0x76};
    uint64_t word, zero, add;
    std::memcpy(&word, text.data(), 8);
    std::memcpy(&zero, zeros, 8);
    std::memcpy(&add, bias, 8);
    const uint64_t d = word ^ zero;
    if (((d + add) | d) & 0x8080808080808080u)
        return false;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    const auto at = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0'); };
    const unsigned hour = at(0) * 10 + at(1), minutes = at(3) * 10 + at(4), seconds = at(6) * 10 + at(7);
#else
    // Each byte of d is now a digit's value (0 for the colons); ten times a
    // byte plus the one after it is a two-digit number in the first byte of
    // each pair, and no byte carries into the next (at most 99).
    const uint64_t pairs = d * 10 + (d >> 8);
    const unsigned hour = static_cast<unsigned>(pairs & 0xFF), minutes = static_cast<unsigned>(pairs >> 24 & 0xFF),
                   seconds = static_cast<unsigned>(pairs >> 48 & 0xFF);
#endif
    if (hour >= 24 || minutes >= 60 || seconds >= 60)
        return false;
    ms = static_cast<int64_t>((hour * 3600u + minutes * 60u + seconds) * 1000u);
    return true;
}

// ReadClockTimeMs for two texts of eight bytes at once, at `a` and `b`: true
// with both values when both are "HH:MM:SS" times, false (and nothing set)
// when either is not.
inline bool ReadTwoClockTimesMs(const char* a, const char* b, int64_t& msA, int64_t& msB)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    int64_t x, y;
    if (!ReadClockTimeMs(std::string_view(a, 8), x) || !ReadClockTimeMs(std::string_view(b, 8), y))
        return false;
    msA = x;
    msB = y;
    return true;
#else
    // As ReadClockTimeMs does, with one test for both texts at each step.
    // The bias here also sets the top bit of a tens digit of the hour above
    // 2 or of the minutes or seconds above 5, so that only an hour of 24 to
    // 29 is left to be refused by its value.
    constexpr uint64_t kZeros = 0x30303A30303A3030u;  // "00:00:00" read as a little-endian word
    constexpr uint64_t kBias = 0x767A7F767A7F767Du;
    uint64_t wa, wb;
    std::memcpy(&wa, a, 8);
    std::memcpy(&wb, b, 8);
#ifdef TEKVAR_TIME_SSE2
    // Both texts in one vector, each step once for both. The bias test is
    // the same byte by byte (no byte that passes it carries into the next).
    // The digits then become 16-bit numbers, and two multiply-adds give each
    // text's [hours, tens of minutes times 10, minutes' ones, seconds], then
    // [hours * 3600 + tens of minutes * 600, minutes' ones * 60 + seconds].
    const __m128i d = _mm_xor_si128(_mm_set_epi64x(static_cast<long long>(wb), static_cast<long long>(wa)),
                                    _mm_set1_epi64x(static_cast<long long>(kZeros)));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_add_epi8(d, _mm_set1_epi64x(static_cast<long long>(kBias))), d)))
        return false;
    const __m128i zero = _mm_setzero_si128(), pairs = _mm_set_epi16(1, 10, 0, 1, 10, 0, 1, 10);
    const __m128i fields = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), pairs),
                                           _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), pairs));
    const __m128i hours = _mm_set_epi16(0x7FFF, 0x7FFF, 0x7FFF, 23, 0x7FFF, 0x7FFF, 0x7FFF, 23);
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(fields, hours)))
        return false;
    const __m128i parts = _mm_madd_epi16(fields, _mm_set_epi16(1, 60, 60, 3600, 1, 60, 60, 3600));
    const __m128i secs = _mm_add_epi32(parts, _mm_shuffle_epi32(parts, _MM_SHUFFLE(2, 3, 0, 1)));
    msA = static_cast<int64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(secs)) * 1000u);
    msB = static_cast<int64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(secs, secs))) * 1000u);
    return true;
#else
    const uint64_t da = wa ^ kZeros, db = wb ^ kZeros;
    if (((da + kBias) | da | (db + kBias) | db) & 0x8080808080808080u)
        return false;
    const uint64_t pa = da * 10 + (da >> 8), pb = db * 10 + (db >> 8);
    const unsigned ha = static_cast<unsigned>(pa & 0xFF), ma = static_cast<unsigned>(pa >> 24 & 0xFF),
                   sa = static_cast<unsigned>(pa >> 48 & 0xFF);
    const unsigned hb = static_cast<unsigned>(pb & 0xFF), mb = static_cast<unsigned>(pb >> 24 & 0xFF),
                   sb = static_cast<unsigned>(pb >> 48 & 0xFF);
    if ((ha >= 24) | (hb >= 24))
        return false;
    msA = static_cast<int64_t>((ha * 3600u + ma * 60u + sa) * 1000u);
    msB = static_cast<int64_t>((hb * 3600u + mb * 60u + sb) * 1000u);
    return true;
#endif
#endif
}

// TryReadLogTimeMs for a text that is not "HH:MM:SS" exactly.
bool TryReadOtherLogTimeMs(std::string_view text, int64_t& ms);

// ReadLogTimeMs without an exception: false for a text that cannot be read.
inline bool TryReadLogTimeMs(std::string_view text, int64_t& ms)
{
    return ReadClockTimeMs(text, ms) || TryReadOtherLogTimeMs(text, ms);
}

// The duration from start to end (milliseconds of a day); one that ends before
// it starts ran past midnight. The same, rounded to milliseconds, as the day
// fractions end - start, or 23:59:59 + end + 0:00:01 - start.
inline int64_t DurationMs(int64_t start, int64_t end)
{
    return end >= start ? end - start : kDayMilliseconds + end - start;
}

// The longest text WriteClockTime writes.
constexpr size_t kClockTimeRoom = 8;
// "00" to "99", two bytes a number.
inline constexpr char kDigitPairs[] =
    "000102030405060708091011121314151617181920212223242526272829303132333435363738394041424344454647484950515253545556"
    "57585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
// Writes what TimeToStr(ms / kDayMilliseconds, TimeSettings()) gives
// ("H:MM:SS") for 0 <= ms < kDayMilliseconds at `out`; returns its end.
inline char* WriteClockTime(int64_t ms, char* out)
{
    // Whole seconds of a day fit 32 bits, whose divisions are cheaper.
    const uint32_t secs = static_cast<uint32_t>(ms) / 1000u;
    const uint32_t hour = secs / 3600, inHour = secs - hour * 3600;
    const uint32_t minutes = inHour / 60, seconds = inHour - minutes * 60;
    if (hour >= 10) {
        std::memcpy(out, kDigitPairs + 2 * hour, 2);
        out += 2;
    } else {
        *out++ = static_cast<char>('0' + hour);
    }
    out[0] = ':';
    std::memcpy(out + 1, kDigitPairs + 2 * minutes, 2);
    out[3] = ':';
    std::memcpy(out + 4, kDigitPairs + 2 * seconds, 2);
    return out + 6;
}

// Appends what TimeToStr(ms / kDayMilliseconds, settings.durationFormat())
// gives for 0 <= ms < kDayMilliseconds: the 24-hour form of the long time
// format, the hour with or without its leading zero, never a designator.
void AppendDurationText(int64_t ms, const TimeSettings& settings, std::string& out);

} // namespace tekvar
