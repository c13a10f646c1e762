// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ParallelPass.h"

#include "log/AlignedBuffer.h"
#include "log/FileStream.h"
#include "log/RowPass.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace tekvar {

unsigned UsableProcessors()
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        unsigned n = 0;
        for (; process; process &= process - 1)
            ++n;
        return n;
    }
#elif defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

unsigned DefaultPassWorkers()
{
    return std::min(UsableProcessors(), kMostPassWorkers);
}

namespace {

struct Part {
    std::string out, messages;
    bool done = false;
    bool direct = false;  // hands its output on as it goes
    std::exception_ptr failure;
};

// The parts are cut as they are taken: kPassBlock bytes (or the tests'
// size), less where the parts before gave much output for their bytes (a
// stretch of marks gives a row for each byte), so that a part's output
// mostly fits its buffer and the parts are worked on side by side instead of
// one after the other. The first parts are small, until the output of some
// is known.
constexpr int64_t kFirstParts = int64_t(1) << 16;
// The parts taken but not handed on yet: two a worker, so that a worker the
// system holds back does not stop the others at once, but never more than
// would hold 32 MiB of output.
constexpr int64_t kMostPartsAhead = static_cast<int64_t>((size_t(32) << 20) / kPartOutput);

class Coordinator {
public:
    Coordinator(int64_t size, int64_t block, size_t workers, const ParallelPassOutput& output)
        : size_(size), block_(block), minPart_(std::min<int64_t>(block, static_cast<int64_t>(kPageSize))),
          ahead_(std::min<int64_t>(2 * static_cast<int64_t>(workers) + 2, kMostPartsAhead)), partSize_(std::min<int64_t>(block, kFirstParts)), output_(output)
    {
    }

    // The next part to work on and its bytes [from, to); false when there is
    // none left.
    bool take(int64_t& i, int64_t& from, int64_t& to)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Not too far ahead of what has been handed on.
        changed_.wait(lock, [&] { return next_ < front_ + ahead_ || stopped_ || nextFrom_ >= size_; });
        if (stopped_ || nextFrom_ >= size_)
            return false;
        i = next_++;
        from = nextFrom_;
        to = std::min(size_, from + partSize_);
        nextFrom_ = to;
        counts_.push_back(-1);
        slots_[i] = Part();
        return true;
    }

    // Part i holds n marks; returns the records before it.
    int64_t counted(int64_t i, int64_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        counts_[static_cast<size_t>(i)] = n;
        while (known_ < static_cast<int64_t>(counts_.size()) && counts_[static_cast<size_t>(known_)] >= 0) {
            prefix_.push_back(before_);
            before_ += counts_[static_cast<size_t>(known_)];
            ++known_;
        }
        changed_.notify_all();
        changed_.wait(lock, [&] { return known_ > i || stopped_; });
        return known_ > i ? prefix_[static_cast<size_t>(i)] : 0;
    }

    // Output of part i has grown to `produced` bytes for its first `read`
    // bytes: once it is too much, the parts taken next are cut smaller, and
    // this one waits to be first and hands its output on.
    // `handed` counts the bytes of the part handed on so far.
    void grown(int64_t i, int64_t read, std::string& out, std::string& messages, int64_t& handed)
    {
        if (out.size() + messages.size() < kPartOutput)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        fit(read, handed + static_cast<int64_t>(out.size() + messages.size()));
        changed_.wait(lock, [&] { return front_ == i || stopped_; });
        if (front_ == i) {
            handed += static_cast<int64_t>(out.size() + messages.size());
            output_.deliver(out, messages);
            out.clear();
            messages.clear();
        }
    }

    // A part of `read` bytes gave `produced` bytes of output: the next parts'
    // size, so that their output would fill about half a part's buffer.
    void finishedPart(int64_t read, int64_t produced)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fit(read, produced);
    }

    void finished(int64_t i, std::string&& out, std::string&& messages, std::exception_ptr failure)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        Part& p = slots_[i];
        p.out = std::move(out);
        p.messages = std::move(messages);
        p.failure = failure;
        p.done = true;
        handOn();
        changed_.notify_all();
    }

    void stopAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    std::exception_ptr failure() const { return firstFailure_; }

private:
    void handOn()
    {
        for (;;) {
            auto it = slots_.find(front_);
            if (it == slots_.end() || !it->second.done)
                return;
            Part& p = it->second;
            output_.deliver(p.out, p.messages);
            if (p.failure) {
                firstFailure_ = p.failure;
                stopped_ = true;
                slots_.erase(it);
                return;
            }
            slots_.erase(it);
            ++front_;
        }
    }

    void fit(int64_t read, int64_t produced)
    {
        const int64_t half = static_cast<int64_t>(kPartOutput / 2);
        int64_t size = block_;
        if (produced > 0 && read < block_ * produced / half)
            size = std::max<int64_t>(1, read) * half / produced;
        if (size >= static_cast<int64_t>(kPageSize))
            size -= size % static_cast<int64_t>(kPageSize);
        partSize_ = std::max(minPart_, std::min(block_, size));
    }

    const int64_t size_, block_, minPart_;
    const int64_t ahead_;
    int64_t partSize_;
    int64_t nextFrom_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t next_ = 0, front_ = 0, known_ = 0, before_ = 0;
    bool stopped_ = false;
    std::vector<int64_t> counts_;  // of the parts taken; -1 until counted
    std::vector<int64_t> prefix_;
    std::map<int64_t, Part> slots_;
    std::exception_ptr firstFailure_;
    const ParallelPassOutput& output_;
};

// One worker on the calling thread: one pass over the whole file, its rows
// numbered as they come (no part has to wait for the marks before it), the
// output handed on whenever it has grown past kPartOutput.
// Its read buffer is in large pages (where the system lends them): the
// kernel's first copy into it faults once, not once every 4 KiB, and the
// loop's reads need fewer address translations; 7 % faster than on the heap
// on 1 GiB logs of either shape (15 interleaved rounds). The workers of a
// parallel pass keep theirs on the heap: there large pages gained 3-7 % for
// 1 MiB more memory a worker, which grows with the processors.
// The one-thread blocks are smaller than a part: a block the size of a core's
// second-level cache is still mostly there when the loop looks at it after
// the read. In large pages 512 KiB was 2-12 % faster than 256 KiB (which
// had been the best on the heap, where a larger block also needs more
// address translations); a whole part of 1 MiB was no better.
constexpr size_t kOnePassBlock = size_t(1) << 19;

int64_t RunOnePass(const std::string& path, int64_t size, const PartRowsHandler& handler,
                   const ParallelPassOutput& output, size_t block)
{
    FileStream file(path);
    RowPass pass(file, std::min(block, kOnePassBlock), BufferPages::kLarge);
    std::string out, messages;
    out.reserve(kPartOutput + (size_t(1) << 12));
    int64_t records = 0;
    const auto deliver = [&] {
        output.deliver(out, messages);
        out.clear();
        messages.clear();
    };
    // The line of a huge address is handed on as it is written.
    const HandOnOver handOn(out, kPartOutput, deliver);
    pass.setHandOn(&handOn);
    try {
        pass.runMarks(0, size, nullptr, PassRowsSink([&](const PassRows& rows) {
                          records += static_cast<int64_t>(rows.count);
                          handler(rows, out, messages);
                          if (out.size() + messages.size() >= kPartOutput)
                              deliver();
                      }));
    } catch (...) {
        deliver();
        throw;
    }
    deliver();
    return records;
}

} // namespace

int64_t RunParallelPass(const std::string& path, const std::vector<PartRowsHandler>& handlers,
                        const ParallelPassOutput& output, size_t partSize, int64_t limit)
{
    const int64_t block = static_cast<int64_t>(partSize ? std::max(partSize, kMinPassBlock) : kPassBlock);
    int64_t size;
    {
        FileStream file(path);
        size = file.size();
    }
    if (limit >= 0)
        size = std::min(size, limit);
    if (size <= 0 || handlers.empty())
        return 0;
    const int64_t parts = (size + block - 1) / block;
    const size_t workers = static_cast<size_t>(std::min<int64_t>(parts, static_cast<int64_t>(handlers.size())));
    if (workers == 1)
        return RunOnePass(path, size, handlers[0], output, static_cast<size_t>(block));
    Coordinator co(size, block, workers, output);
    std::mutex recordsMutex;
    int64_t records = 0;

    const auto work = [&](size_t w) {
        std::exception_ptr opened;
        std::unique_ptr<FileStream> file;
        try {
            file.reset(new FileStream(path));
        } catch (...) {
            opened = std::current_exception();
        }
        std::unique_ptr<RowPass> pass;
        if (file)
            pass.reset(new RowPass(*file, static_cast<size_t>(block)));
        int64_t mine = 0;
        // The worker's own copy: the handlers of all workers side by side
        // would share cache lines, and each writes its state at every row.
        PartRowsHandler handler = handlers[w];
        // The line of a huge address is handed on as it is written, once
        // the part it is in is the first one not handed on.
        struct HandOn : OutputHandOn {
            Coordinator* co = nullptr;
            int64_t part = 0, read = 0;
            std::string *out = nullptr, *messages = nullptr;
            int64_t* handed = nullptr;
            void handOn(std::string& o) const override
            {
                if (&o == out)
                    co->grown(part, read, *out, *messages, *handed);
            }
        } handOn;
        handOn.co = &co;
        if (pass)
            pass->setHandOn(&handOn);
        for (int64_t i, from, to; co.take(i, from, to);) {
            std::string out, messages;
            out.reserve(kPartOutput + (size_t(1) << 12));
            int64_t handed = 0;
            handOn.part = i;
            handOn.read = 0;
            handOn.out = &out;
            handOn.messages = &messages;
            handOn.handed = &handed;
            std::exception_ptr failure = opened;
            if (!failure) {
                try {
                    pass->runMarks(
                        from, to, [&](int64_t n) { return co.counted(i, n); }, PassRowsSink([&](const PassRows& rows) {
                            mine += static_cast<int64_t>(rows.count);
                            handOn.read = rows.rows[rows.count - 1].offset + 1 - from;
                            handler(rows, out, messages);
                            co.grown(i, handOn.read, out, messages, handed);
                        }));
                    co.finishedPart(to - from, handed + static_cast<int64_t>(out.size() + messages.size()));
                } catch (...) {
                    failure = std::current_exception();
                    // The marks of a part that failed before counting them
                    // are none, so that the parts after it are not held up.
                    co.counted(i, 0);
                }
            }
            handOn.out = handOn.messages = nullptr;
            co.finished(i, std::move(out), std::move(messages), failure);
        }
        std::lock_guard<std::mutex> lock(recordsMutex);
        records += mine;
    };

    std::vector<std::thread> threads;
    std::exception_ptr startFailure;
    try {
        for (size_t w = 1; w < workers; ++w)
            threads.emplace_back(work, w);
    } catch (...) {
        startFailure = std::current_exception();
        co.stopAll();
    }
    if (!startFailure)
        work(0);
    for (std::thread& t : threads)
        t.join();
    if (startFailure)
        std::rethrow_exception(startFailure);
    if (co.failure())
        std::rethrow_exception(co.failure());
    return records;
}

} // namespace tekvar
