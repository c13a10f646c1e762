// Building the record index in one sequential pass.
//
// The result is that of reading the file in blocks and noting every mark:
// the offsets of all marks in order, then the number of bytes read. A read
// that delivers less than it was asked for ends the scan, whether the file
// ended there or the read failed. The blocks are large and page-aligned, and
// marks are found with memchr.
#include "RecordIndex.h"

#include "AlignedBuffer.h"
#include "FileStream.h"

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
    try {
        do {
            n = file.read(buffer.data(), blockSize);
            AppendMarkOffsets(buffer.data(), n, total, offsets);
            total += static_cast<int64_t>(n);
        } while (n == blockSize);
    } catch (const EReadError&) {
        // The records wholly read are kept: the last mark found ends them,
        // since its own record may run on into what could not be read.
        if (offsets.size() - before < 2)
            offsets.resize(before);
        // (with two or more marks, the last one stays as the end offset)
        throw;
    }
    offsets.push_back(total);
}

} // namespace tekvar
