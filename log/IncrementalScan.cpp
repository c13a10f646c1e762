// SPDX-License-Identifier: GPL-3.0-or-later
// The index's follow steps: the identity and the checked bytes compared, then
// one sequential read of what lies past the old end offset.
#include "log/IncrementalScan.h"

#include "log/AlignedBuffer.h"

#include <algorithm>

namespace tekvar {

namespace {

constexpr size_t kDefaultStepBlock = size_t(1) << 20;

// The bytes [offset, offset + count) as far as the file now holds them.
std::string ReadRange(FileStream& file, int64_t offset, int64_t count)
{
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, count)), '\0');
    bytes.resize(bytes.empty() ? 0 : file.readAt(offset, &bytes[0], bytes.size()));
    return bytes;
}

// The checked ranges of an index whose last record starts at `lastStart`
// (-1 with no record) and whose end offset is `end`.
int64_t HeadLength(int64_t lastStart, int64_t end)
{
    return lastStart < 0 ? 0 : std::min<int64_t>(kCheckBytes, end - lastStart);
}
int64_t TailLength(int64_t end)
{
    return std::min<int64_t>(kCheckBytes, end);
}

int64_t LastStart(const RecordOffsetList& offsets)
{
    const size_t records = RecordCount(offsets);
    return records > 0 ? offsets[records - 1] : -1;
}

int64_t EndOffset(const RecordOffsetList& offsets)
{
    return offsets.empty() ? 0 : offsets.back();
}

} // namespace

IndexCheck NoteIndexCheck(FileStream& file, int64_t lastStart, int64_t end)
{
    IndexCheck check;
    check.identity = file.identity();
    check.atLastRecord = ReadRange(file, lastStart, HeadLength(lastStart, end));
    check.beforeEnd = ReadRange(file, end - TailLength(end), TailLength(end));
    check.valid = true;
    return check;
}

void ScanRecordOffsetsChecked(const std::string& path, RecordOffsetList& offsets, IndexCheck& check,
                              size_t blockSize)
{
    check = IndexCheck();
    FileStream file(path);
    ScanRecordOffsets(file, offsets, blockSize);
    check = NoteIndexCheck(file, LastStart(offsets), EndOffset(offsets));
}

void ScanRecordOffsetsChecked(const std::string& path, RecordOffsetList& offsets, IndexCheck& check,
                              unsigned threads, size_t maxRecords)
{
    check = IndexCheck();
    // Opened first: the identity noted is that of the file the scan read
    // (a file put in its place meanwhile is told at the next step).
    FileStream file(path);
    ScanRecordOffsetsParallel(path, offsets, threads, maxRecords);
    check = NoteIndexCheck(file, LastStart(offsets), EndOffset(offsets));
}

IndexStep ScanAppended(const std::string& path, RecordOffsetList& offsets, IndexCheck& check, size_t blockSize)
{
    FileStream file(path);
    IndexStep step;
    step.oldRecords = step.records = RecordCount(offsets);
    step.rewrite = step.oldRecords;
    const int64_t end = EndOffset(offsets), lastStart = LastStart(offsets);
    if (!check.valid || file.identity() != check.identity || file.size() < end
        || ReadRange(file, lastStart, HeadLength(lastStart, end)) != check.atLastRecord
        || ReadRange(file, end - TailLength(end), TailLength(end)) != check.beforeEnd) {
        step.change = IndexChange::kReload;
        return step;
    }
    // The marks past the old end, read until a read comes back short.
    if (blockSize == 0)
        blockSize = kDefaultStepBlock;
    AlignedBuffer buffer(blockSize);
    RecordOffsetList found;
    int64_t total = 0;
    for (size_t n = blockSize; n == blockSize; total += static_cast<int64_t>(n)) {
        n = file.readAt(end + total, buffer.data(), blockSize);
        AppendMarkOffsets(buffer.data(), n, end + total, found);
    }
    if (total == 0)
        return step;
    const int64_t newEnd = end + total;
    IndexCheck next = NoteIndexCheck(file, found.empty() ? lastStart : found.back(), newEnd);
    if (!offsets.empty())
        offsets.pop_back();
    offsets.insert(offsets.end(), found.begin(), found.end());
    offsets.push_back(newEnd);
    check = std::move(next);
    step.change = IndexChange::kGrown;
    step.records = RecordCount(offsets);
    step.rewrite = step.oldRecords > 0 ? step.oldRecords - 1 : 0;
    return step;
}

} // namespace tekvar
