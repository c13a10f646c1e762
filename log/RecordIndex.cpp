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

// Reads `file` from `at` on in blocks of `blockSize` until a read delivers
// less, appending the offsets of its marks; returns where the reads ended
// (`failure` says why when a read failed).
static int64_t AppendMarksToEnd(FileStream& file, int64_t at, size_t blockSize, RecordOffsetList& offsets,
                                std::string& failure)
{
    AlignedBuffer buffer(blockSize);
    size_t n;
    do {
        n = file.readSome(at, buffer.data(), blockSize, failure);
        AppendMarkOffsets(buffer.data(), n, at, offsets);
        at += static_cast<int64_t>(n);
    } while (n == blockSize && failure.empty());
    return at;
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
    const size_t before = offsets.size();
    std::string failure;
    const int64_t total = AppendMarksToEnd(file, 0, blockSize, offsets, failure);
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

constexpr int64_t kDefaultScanPart = int64_t(1) << 20;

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
    // Each part's offsets go to a list of its own as the part is read once;
    // the lists are then put together in file order. A read that fails, or
    // a part that comes short of the file's size (a log cut or rewritten
    // meanwhile), falls back to the sequential scan, which says what became
    // of it.
    std::vector<RecordOffsetList> found(static_cast<size_t>(parts));
    std::atomic<int64_t> next{0};
    std::atomic<size_t> total{0};
    std::atomic<bool> trouble{false}, tooMany{false};
    OnWorkers(threads, [&](unsigned) {
        FileStream file(path);
        AlignedBuffer buffer(static_cast<size_t>(kScanPart));
        std::string failure;
        for (int64_t i; (i = next++) < parts && !trouble;) {
            const size_t n = file.readSome(i * kScanPart, buffer.data(), static_cast<size_t>(kScanPart), failure);
            const size_t in = std::min<size_t>(n, static_cast<size_t>(size - i * kScanPart));
            if (!failure.empty() || (n < static_cast<size_t>(kScanPart) && i + 1 < parts)) {
                trouble = true;
                break;
            }
            RecordOffsetList& mine = found[static_cast<size_t>(i)];
            const size_t count = CountMarkBytes(buffer.data(), in);
            if ((total += count) > maxRecords) {
                tooMany = true;
                trouble = true;
                break;
            }
            mine.reserve(count);
            AppendMarkOffsets(buffer.data(), in, i * kScanPart, mine);
        }
    });
    if (tooMany)
        throw ETooManyRecords(total);
    if (!trouble) {
        const size_t before = offsets.size();
        // Room for the end offset too: the list is not moved again.
        offsets.reserve(before + total + 1);
        for (RecordOffsetList& part : found) {
            offsets.insert(offsets.end(), part.begin(), part.end());
            RecordOffsetList().swap(part);
        }
        // What the file has grown by since: read on to its end.
        FileStream file(path);
        std::string failure;
        const int64_t at = AppendMarksToEnd(file, size, kScanBlockSize, offsets, failure);
        const size_t records = offsets.size() - before;
        if (failure.empty() && records <= maxRecords) {
            offsets.push_back(at);
            return;
        }
        offsets.resize(before);
        if (failure.empty())
            throw ETooManyRecords(records);
    }
    found.clear();
    const size_t before = offsets.size();
    ScanRecordOffsets(path, offsets);
    if (RecordCount(offsets) > maxRecords) {
        const size_t found = offsets.size() - before - 1;
        offsets.resize(before);
        throw ETooManyRecords(found);
    }
}

} // namespace tekvar
