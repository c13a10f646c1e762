// SPDX-License-Identifier: GPL-3.0-or-later
// A realistic session log of about a given size.
//
// The same seed and size always give the same bytes. Lines end in CR LF and are
// laid out as the server writes them: the record mark (or a blank on the lines
// after a record's first), a blank, the date "dd Mon yyyy", a blank, the time
// HH:MM:SS, a blank and the message. A record holds a session's request and
// accounting lines, its "   Address :" line, and mostly one of the two end
// markers followed by a few trailer lines; some sessions stay open. Sessions
// run past midnight now and then, and the date moves on with the clock.
//
// The short shape is what a busy server logs for brief sessions: a start line,
// a NAS-Port line, the address line (missing in 3 % of them), up to three
// counter lines and the end line; 12 % are aborted and give their reason on a
// line after the marker.
#include "bench/generator/LogGenerator.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// A small fast generator with a fixed sequence for a given seed.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state_;
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const char* const kRequestLines[] = {
    "Access-Request from NAS 10.200.1.%d port %d",
    "User-Name = \"user%d\" (id %d)",
    "NAS-Port-Type = Virtual, Service-Type = Framed-User (%d/%d)",
    "Authentication: PAP accepted for profile %d, class %d",
    "Framed-Protocol = PPP, Framed-MTU = 1%03d, idle %d",
    "Accounting-Request Start, Acct-Session-Id = %08X%d",
    "Interim-Update: in %d octets, out %d octets",
    "Called-Station-Id = \"00-1%d-%d\"",
};
const char* const kCounterLines[] = {
    "Octets in %d/%d",
    "Packets out %d/%d",
    "Session-Time %d, slot %d",
};
const char* const kAbortReasons[] = {
    "Reason: idle timeout",
    "Reason: NAS reboot",
    "Reason: lost carrier",
    "Reason: admin reset",
};
const char* const kTrailerLines[] = {
    "Accounting-Request Stop, Acct-Terminate-Cause = %d (%d)",
    "Session-Time = %d, Input-Packets = %d",
    "Released address pool slot %d of %d",
};

class LogWriter {
public:
    LogWriter(FILE* out, uint64_t seed) : out_(out), random_(seed) { buffer_.reserve(1 << 20); }

    uint64_t written() const { return written_ + buffer_.size(); }

    void session(bool open)
    {
        Random& r = random_;
        line('^', "Session started, client %d.%d", r.below(100000), r.below(10));
        const int requests = 3 + r.below(6);
        const int addressAt = r.below(requests);
        for (int i = 0; i < requests; ++i) {
            tick(r.below(3));
            if (i == addressAt)
                addressLine();
            line(' ', kRequestLines[r.below(8)], r.below(250), r.below(65536));
        }
        // Most sessions take minutes, a few take hours: some run past midnight.
        tick(r.below(50) == 0 ? 3600 + r.below(4 * 3600) : 30 + r.below(1800));
        if (open)
            return;
        const bool aborted = r.below(8) == 0;
        line(' ', aborted ? "Session aborted" : "Session completed successfully");
        for (int i = r.below(3); i > 0; --i)
            line(' ', kTrailerLines[r.below(3)], r.below(10000), r.below(100000));
        tick(r.below(120));
    }

    // About 270 bytes: start, NAS-Port, address, 0-3 counters, end.
    void shortSession(bool open)
    {
        Random& r = random_;
        line('^', "Session started %d", r.below(100000));
        tick(r.below(2));
        line(' ', "NAS-Port = %d", r.below(65536));
        if (r.below(100) >= 3)
            addressLine();
        for (int i = r.below(4); i > 0; --i) {
            tick(r.below(60));
            line(' ', kCounterLines[r.below(3)], r.below(1000000), r.below(10000));
        }
        tick(r.below(200) == 0 ? 3600 + r.below(4 * 3600) : 5 + r.below(900));
        if (open)
            return;
        if (r.below(100) < 12) {
            line(' ', "Session aborted");
            line(' ', kAbortReasons[r.below(4)]);
        } else {
            line(' ', "Session completed successfully");
        }
        tick(r.below(30));
    }

    void finish()
    {
        flush();
        std::fflush(out_);
    }

private:
    void addressLine()
    {
        Random& r = random_;
        if (r.below(3) == 0)
            line(' ', "   Address : 10.%d.%d.%d", r.below(256), r.below(256), 1 + r.below(254));
        else
            line(' ', "   Address : 192.168.%d.%d", r.below(256), 1 + r.below(254));
    }

    void tick(int seconds)
    {
        seconds_ += seconds;
        while (seconds_ >= 86400) {
            seconds_ -= 86400;
            if (++day_ > kMonthDays[month_]) {
                day_ = 1;
                if (++month_ == 12) {
                    month_ = 0;
                    ++year_;
                }
            }
        }
    }

    template <class... Args>
    void line(char first, const char* format, Args... args)
    {
        char head[32];
        std::snprintf(head, sizeof head, "%c %02d %s %04d %02d:%02d:%02d ", first, day_, kMonths[month_],
                      year_, seconds_ / 3600, seconds_ / 60 % 60, seconds_ % 60);
        buffer_ += head;
        char message[160];
        std::snprintf(message, sizeof message, format, args...);
        buffer_ += message;
        buffer_ += "\r\n";
        if (buffer_.size() >= (1u << 20))
            flush();
    }

    void flush()
    {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
            failed_ = true;
        written_ += buffer_.size();
        buffer_.clear();
    }

public:
    bool failed() const { return failed_; }

private:

    FILE* out_;
    Random random_;
    std::string buffer_;
    uint64_t written_ = 0;
    bool failed_ = false;
    int seconds_ = 8 * 3600, day_ = 1, month_ = 0, year_ = 2026;
};

} // namespace

bool GenerateLog(FILE* out, uint64_t seed, uint64_t size, bool openEnd, LogShape shape)
{
    LogWriter log(out, seed);
    if (shape == LogShape::kShort) {
        while (log.written() < size)
            log.shortSession(false);
        if (openEnd)
            log.shortSession(true);
        log.finish();
        return !log.failed() && !std::ferror(out);
    }
    Random pick(seed ^ 0xABCDEF);
    while (log.written() < size)
        log.session(pick.below(40) == 0);
    if (openEnd)
        log.session(true);
    log.finish();
    return !log.failed() && !std::ferror(out);
}
