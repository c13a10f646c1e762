// SPDX-License-Identifier: GPL-3.0-or-later
// A read seam for the tests: makes the reads of one file fail from a given
// byte on (as a failing disk would), and counts the bytes read.
#pragma once

#include "log/FileStream.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tekvar::test {

class ReadFaults : public ReadSeam {
public:
    // Reads of `path` that reach byte `failAt` fail with `reason`; failAt < 0
    // fails nothing (the seam only counts).
    ReadFaults(std::string path, int64_t failAt, std::string reason = "Input/output error")
        : path_(std::move(path)), failAt_(failAt), reason_(std::move(reason))
    {
        SetReadSeam(this);
    }
    ~ReadFaults() override { SetReadSeam(nullptr); }
    ReadFaults(const ReadFaults&) = delete;
    ReadFaults& operator=(const ReadFaults&) = delete;

    void afterRead(const std::string& path, int64_t offset, char*, size_t& count, std::string& failure) override
    {
        if (path != path_)
            return;
        const int64_t number = reads_.fetch_add(1) + 1;
        if (failAt_ >= 0 && number >= failFrom_ && offset + static_cast<int64_t>(count) > failAt_) {
            count = offset < failAt_ ? static_cast<size_t>(failAt_ - offset) : 0;
            failure = reason_;
            failures_.fetch_add(1);
        }
        bytes_.fetch_add(static_cast<int64_t>(count));
    }

    void setFailAt(int64_t failAt) { failAt_ = failAt; }
    // Only the reads from the n-th on (counted from 1) fail.
    void setFailFromRead(int64_t n) { failFrom_ = n; }
    int64_t bytesRead() const { return bytes_.load(); }
    int64_t failures() const { return failures_.load(); }

private:
    const std::string path_;
    std::atomic<int64_t> failAt_;
    const std::string reason_;
    std::atomic<int64_t> failFrom_{1};
    std::atomic<int64_t> reads_{0};
    std::atomic<int64_t> bytes_{0};
    std::atomic<int64_t> failures_{0};
};

} // namespace tekvar::test
