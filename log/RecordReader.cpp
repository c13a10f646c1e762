// Reading records by the index.
#include "RecordReader.h"

#include "RecordWindow.h"

#include <algorithm>
#include <cstring>

namespace tekvar {

struct RecordReader::Impl {
    Impl(FileStream& file, const RecordOffsetList& offsets, size_t capacity)
        : offsets(offsets), window(file, capacity)
    {
    }
    const RecordOffsetList& offsets;
    RecordWindow window;
};

RecordReader::RecordReader(FileStream& file, const RecordOffsetList& offsets)
    : RecordReader(file, offsets, RecordWindow::kDefaultCapacity)
{
}

RecordReader::RecordReader(FileStream& file, const RecordOffsetList& offsets, size_t bufferSize)
    : impl_(new Impl(file, offsets, bufferSize))
{
}

RecordReader::~RecordReader()
{
    delete impl_;
}

std::string_view RecordReader::record(size_t k)
{
    RecordWindow& w = impl_->window;
    w.restore();
    const RecordOffsetList& offsets = impl_->offsets;
    if (k + 1 >= offsets.size() || offsets[k] < 0 || offsets[k + 1] <= offsets[k])
        return EmptyRecordView();
    const int64_t from = offsets[k];
    int64_t to = offsets[k + 1];
    if (!w.contains(from, to))
        w.fill(from, static_cast<size_t>(to - from));
    if (from >= w.end())
        return EmptyRecordView();
    return w.view(from, std::min(to, w.end()));
}

std::string ReadRecordText(FileStream& file, const RecordOffsetList& offsets, size_t k)
{
    if (k + 1 >= offsets.size() || offsets[k] < 0 || offsets[k + 1] <= offsets[k])
        return std::string();
    std::string text(static_cast<size_t>(offsets[k + 1] - offsets[k]), '\0');
    text.resize(file.readAt(offsets[k], &text[0], text.size()));
    text.resize(strnlen(text.data(), text.size()));
    return text;
}

} // namespace tekvar
