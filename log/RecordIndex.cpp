// SPDX-License-Identifier: GPL-3.0-or-later
// Building the record index in one sequential pass.
//
// The result is that of reading the file in blocks and noting every mark:
// the offsets of all marks in order, then the number of bytes read. A read
// that delivers less than it was asked for ends the scan, whether the file
// ended there or the read failed. The blocks are large and page-aligned, and
// marks are found with memchr.
#include "log/RecordIndex.h"

#include "log/AlignedBuffer.h"
#include "log/FileStream.h"

#include <cstring>

namespace tekvar {

constexpr size_t kScanBlockSize = size_t(1) << 20;

void AppendMarkOffsets(const char* data, size_t size, int64_t base, RecordOffsetList& offsets)
{
    const char* end = data + size;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, kRecordMark, end - p)));)
        offsets.push_back(base + (p++ - data));
}

void ScanRecordOffsets(const std::string& path, RecordOffsetList& offsets)
{
    ScanRecordOffsets(path, offsets, kScanBlockSize);
}

void ScanRecordOffsets(const std::string& path, RecordOffsetList& offsets, size_t blockSize)
{
    FileStream file(path);
    ScanRecordOffsets(file, offsets, blockSize);
}

void ScanRecordOffsets(FileStream& file, RecordOffsetList& offsets, size_t blockSize)
{
    file.seek(0);
    if (file.size() == 0)
        return;
    if (blockSize == 0)
        blockSize = kScanBlockSize;
    AlignedBuffer buffer(blockSize);
    int64_t total = 0;
    size_t n;
    const size_t before = offsets.size();
    std::string failure;
    do {
        n = file.readSome(total, buffer.data(), blockSize, failure);
        AppendMarkOffsets(buffer.data(), n, total, offsets);
        total += static_cast<int64_t>(n);
    } while (n == blockSize && failure.empty());
    if (!failure.empty()) {
        // The records wholly read are kept: the last mark found ends them,
        // since its own record may run on into what could not be read.
        if (offsets.size() - before < 2)
            offsets.resize(before);
        throw EReadError(file.path(), failure);
    }
    offsets.push_back(total);
}

} // namespace tekvar

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace tekvar {

namespace {

constexpr int64_t kDefaultScanPart = int64_t(1) << 22;

size_t CountMarkBytes(const char* p, size_t n)
{
    return static_cast<size_t>(std::count(p, p + n, kRecordMark));
}

// Runs work(w) on `threads` workers, the calling thread one of them; the
// first exception thrown is thrown again once all have ended.
template <class Work>
void OnWorkers(unsigned threads, Work work)
{
    std::exception_ptr failure;
    std::mutex m;
    const auto guarded = [&](unsigned w) {
        try {
            work(w);
        } catch (...) {
            std::lock_guard<std::mutex> lock(m);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    for (unsigned w = 1; w < threads; ++w)
        others.emplace_back(guarded, w);
    guarded(0);
    for (auto& t : others)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void ScanRecordOffsetsParallel(const std::string& path, RecordOffsetList& offsets, unsigned threads,
                               size_t maxRecords, size_t partSize)
{
    const int64_t kScanPart = partSize ? static_cast<int64_t>(PageCeil(partSize)) : kDefaultScanPart;
    int64_t size;
    {
        FileStream file(path);
        size = file.size();
    }
    const int64_t parts = (size + kScanPart - 1) / kScanPart;
    threads = static_cast<unsigned>(std::max<int64_t>(1, std::min<int64_t>(threads, parts)));
    if (threads <= 1 || size == 0) {
        RecordOffsetList scanned;
        try {
            ScanRecordOffsets(path, scanned);
        } catch (const EReadError&) {
            if (RecordCount(scanned) <= maxRecords)
                offsets.insert(offsets.end(), scanned.begin(), scanned.end());
            throw;
        }
        if (RecordCount(scanned) > maxRecords)
            throw ETooManyRecords(RecordCount(scanned));
        offsets.insert(offsets.end(), scanned.begin(), scanned.end());
        return;
    }
    // First the marks of each part are counted, then each part's offsets
    // are written at their place. A read that fails, or a part whose marks
    // changed between the two reads (a log rewritten in place), falls back to
    // the sequential scan, which says what became of it.
    std::vector<size_t> counts(static_cast<size_t>(parts), 0);
    std::atomic<int64_t> next{0};
    std::atomic<size_t> total{0};
    std::atomic<bool> trouble{false}, tooMany{false};
    OnWorkers(threads, [&](unsigned) {
        FileStream file(path);
        AlignedBuffer buffer(static_cast<size_t>(kScanPart));
        std::string failure;
        for (int64_t i; (i = next++) < parts && !trouble;) {
            const size_t n = file.readSome(i * kScanPart, buffer.data(), static_cast<size_t>(kScanPart), failure);
            if (!failure.empty() || (n < static_cast<size_t>(kScanPart) && i + 1 < parts)) {
                trouble = true;
                break;
            }
            counts[static_cast<size_t>(i)] = CountMarkBytes(buffer.data(), std::min<size_t>(n, static_cast<size_t>(size - i * kScanPart)));
            if ((total += counts[static_cast<size_t>(i)]) > maxRecords) {
                tooMany = true;
                trouble = true;
            }
        }
    });
    if (tooMany)
        throw ETooManyRecords(total);
    if (!trouble) {
        const size_t before = offsets.size();
        offsets.resize(before + total);
        std::vector<size_t> at(static_cast<size_t>(parts), before);
        for (size_t i = 1; i < at.size(); ++i)
            at[i] = at[i - 1] + counts[i - 1];
        next = 0;
        OnWorkers(threads, [&](unsigned) {
            FileStream file(path);
            AlignedBuffer buffer(static_cast<size_t>(kScanPart));
            std::string failure;
            for (int64_t i; (i = next++) < parts && !trouble;) {
                const size_t n = file.readSome(i * kScanPart, buffer.data(), static_cast<size_t>(kScanPart), failure);
                const size_t in = std::min<size_t>(n, static_cast<size_t>(size - i * kScanPart));
                size_t k = at[static_cast<size_t>(i)];
                const size_t end = k + counts[static_cast<size_t>(i)];
                const char* p = buffer.data();
                for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, kRecordMark, in - (q - p))));) {
                    if (k == end) {
                        trouble = true;
                        break;
                    }
                    offsets[k++] = i * kScanPart + (q++ - p);
                }
                if (!failure.empty() || k != end)
                    trouble = true;
            }
        });
        if (!trouble) {
            // What the file has grown by since: read on to its end.
            FileStream file(path);
            AlignedBuffer buffer(kScanBlockSize);
            int64_t at = size;
            size_t n;
            std::string failure;
            do {
                n = file.readSome(at, buffer.data(), kScanBlockSize, failure);
                AppendMarkOffsets(buffer.data(), n, at, offsets);
                at += static_cast<int64_t>(n);
            } while (n == kScanBlockSize && failure.empty());
            const size_t found = offsets.size() - before;
            if (failure.empty() && found <= maxRecords) {
                offsets.push_back(at);
                return;
            }
            offsets.resize(before);
            if (failure.empty())
                throw ETooManyRecords(found);
        } else {
            offsets.resize(before);
        }
    }
    const size_t before = offsets.size();
    ScanRecordOffsets(path, offsets);
    if (RecordCount(offsets) > maxRecords) {
        const size_t found = offsets.size() - before - 1;
        offsets.resize(before);
        throw ETooManyRecords(found);
    }
}

} // namespace tekvar
