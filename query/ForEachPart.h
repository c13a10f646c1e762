// SPDX-License-Identifier: GPL-3.0-or-later
// Work shared out among a few threads: job(part) for every part from 0 to
// parts - 1, each thread taking the next part no thread has taken yet, so
// that a thread held up (by the machine's other work, or by a larger part)
// leaves its parts to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace tekvar {

// Runs job(part, worker) for every part on up to `threads` threads (on the
// calling thread alone for one); `worker` (from 0 to threads - 1) names the
// thread that runs the part, so a job may keep state a thread, never a part
// assigned ahead: any thread may take any part. An exception of any part is
// thrown again once all threads are done.
template <class Job>
void ForEachPartOnWorkers(unsigned parts, unsigned threads, const Job& job)
{
    threads = std::max(1u, std::min(threads, parts));
    if (threads == 1) {
        for (unsigned p = 0; p < parts; ++p)
            job(p, 0u);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    std::atomic<unsigned> next{0};
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                for (unsigned p; (p = next.fetch_add(1)) < parts;)
                    job(p, t);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& f : failures)
        if (f)
            std::rethrow_exception(f);
}

// Runs job(part) for every part, as above.
template <class Job>
void ForEachPart(unsigned parts, unsigned threads, const Job& job)
{
    ForEachPartOnWorkers(parts, threads, [&job](unsigned part, unsigned) { job(part); });
}

} // namespace tekvar
