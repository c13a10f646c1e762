// SPDX-License-Identifier: GPL-3.0-or-later
// Totals of sessions under keys of any bytes and any length, with any
// durations: the totals counted one by one, through feeds of shared totals,
// merged from two halves and copied must all be the sums a plain map of the
// same sessions gives, in the order totals promise, on one thread and on
// several, whole or visited in pieces.
#include "tests/fuzz/FuzzSupport.h"
#include "query/SessionDate.h"
#include "query/SessionTotals.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace tekvar;

namespace {

struct Sums {
    int64_t sessions = 0, total = 0, longest = 0;
};

struct Session {
    std::string key;
    int64_t durationMs;
};

// The input, after its first byte: sessions one after another, each a key
// length (one byte; 255: two more bytes give it), the key's bytes and four
// bytes of duration (all ones: none; else the low 24 bits are seconds, with
// up to a thousand milliseconds added from them, shifted left by the top byte
// mod 24, so that sums run past 32 bits).
std::vector<Session> ReadSessions(const uint8_t* data, size_t size)
{
    std::vector<Session> sessions;
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length == 255) {
            if (at + 2 > size)
                break;
            length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
        }
        if (at + length + 4 > size)
            break;
        std::string key(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const uint32_t d = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        at += 4;
        int64_t ms = -1;
        if (d != 0xFFFFFFFFu) {
            const int64_t seconds = int64_t(d & 0xFFFFFF) << ((d >> 24) % 24);
            ms = seconds * 1000 + int64_t(d % 1000);
        }
        sessions.push_back({std::move(key), ms});
    }
    return sessions;
}

// The order totals promise, worked out plainly.
bool Before(TotalsKey kind, const SessionTotal& a, const SessionTotal& b)
{
    if (kind == TotalsKey::Address)
        return a.totalSeconds != b.totalSeconds ? a.totalSeconds > b.totalSeconds : a.key < b.key;
    CivilDay da, db;
    const bool ra = ReadSessionDate(a.key, da), rb = ReadSessionDate(b.key, db);
    if (ra != rb)
        return ra;
    if (ra && !(da == db))
        return da < db;
    return a.key < b.key;
}

void CheckSame(const std::vector<SessionTotal>& got, const std::vector<SessionTotal>& want)
{
    FUZZ_CHECK(got.size() == want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK(got[i].key == want[i].key);
        FUZZ_CHECK(got[i].sessions == want[i].sessions);
        FUZZ_CHECK(got[i].totalSeconds == want[i].totalSeconds);
        FUZZ_CHECK(got[i].longestSeconds == want[i].longestSeconds);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CountInput(size);
    if (size < 1)
        return 0;
    // One byte of choices: the key's kind, and the threads and pieces of the
    // order on several threads.
    const TotalsKey kind = data[0] & 1 ? TotalsKey::Day : TotalsKey::Address;
    const unsigned threads = 2 + (data[0] >> 1) % 3, pieces = 1 + (data[0] >> 3) % 8;
    const std::vector<Session> sessions = ReadSessions(data + 1, size - 1);

    std::map<std::string, Sums> plain;
    for (const Session& s : sessions) {
        const int64_t seconds = s.durationMs > 0 ? s.durationMs / 1000 : 0;
        Sums& sums = plain[s.key];
        ++sums.sessions;
        sums.total += seconds;
        sums.longest = std::max(sums.longest, seconds);
    }
    std::vector<SessionTotal> want;
    for (const auto& entry : plain)
        want.push_back({entry.first, entry.second.sessions, entry.second.total, entry.second.longest});
    std::sort(want.begin(), want.end(), [&](const SessionTotal& a, const SessionTotal& b) { return Before(kind, a, b); });

    SessionTotals one(kind), half(kind), rest(kind);
    SharedSessionTotals shared(kind);
    TotalsFeed first(shared), second(shared);
    for (size_t i = 0; i < sessions.size(); ++i) {
        one.add(sessions[i].key, sessions[i].durationMs);
        (i % 2 ? half : rest).add(sessions[i].key, sessions[i].durationMs);
        (i % 3 ? first : second).add(sessions[i].key, sessions[i].durationMs);
    }
    CheckSame(one.sorted(1), want);
    CheckSame(one.sorted(threads), want);
    const SessionTotals copy(one);
    CheckSame(SessionTotals(copy).sorted(1), want);
    half.merge(rest);
    CheckSame(half.sorted(threads), want);
    shared.settle({&first, &second}, threads);
    CheckSame(shared.totals().sorted(1), want);

    std::vector<std::vector<SessionTotal>> got(pieces);
    one.visitSorted(pieces, threads, [&](unsigned piece, const SessionTotal& total) {
        FUZZ_CHECK(piece < pieces);
        got[piece].push_back(total);
    });
    std::vector<SessionTotal> joined;
    for (const auto& piece : got)
        joined.insert(joined.end(), piece.begin(), piece.end());
    CheckSame(joined, want);
    return 0;
}
