// Totals of sessions per address or per date text: how many sessions, how
// long they lasted together and the longest of them. Each thread adds the
// rows it sees to its own totals; the totals of all threads are merged at
// the end and sorted. Memory grows with the number of keys only.
//
// Durations are added as the whole seconds a row shows (H:MM:SS), so that the
// sum of the rows' durations in a spreadsheet agrees with a total; a row
// without a duration counts as a session of 0:00:00.
#pragma once

#include "SessionRowText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tekvar {

enum class TotalsKey {
    Address,  // the address cell's text ("Unknown. Possibly aborted" included)
    Day,      // the date cell's text
};

struct SessionTotal {
    std::string key;
    int64_t sessions = 0;
    int64_t totalSeconds = 0;
    int64_t longestSeconds = 0;
};

class SessionTotals {
public:
    explicit SessionTotals(TotalsKey key) : key_(key) {}

    TotalsKey keyKind() const { return key_; }
    // Adds one row under its address or its date text.
    void add(const SessionRowText& row);
    // Adds one session of `durationMs` (-1: none) under `key`.
    void add(std::string_view key, int64_t durationMs);
    // Adds everything `other` holds (of the same key kind) and empties it.
    void merge(SessionTotals& other);
    size_t size() const { return totals_.size(); }

    // The totals in the order they are shown. By address: the largest total
    // first, equal totals by key, bytewise. By day: in calendar order of the
    // dates as ReadSessionDate reads them (texts of the same day by text),
    // then the texts that name no day, bytewise.
    std::vector<SessionTotal> sorted() const;

private:
    struct Sums {
        int64_t sessions = 0, totalSeconds = 0, longestSeconds = 0;
    };
    void add(std::string_view key, const Sums& sums);

    TotalsKey key_;
    std::unordered_map<std::string, Sums> totals_;
    std::string scratch_;
    std::vector<char> buffer_;
};

// Writes a number of seconds as H:MM:SS, the hours as many digits as they
// need (1234:05:07).
void AppendLongClock(int64_t seconds, std::string& out);

} // namespace tekvar
