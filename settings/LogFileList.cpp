// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/LogFileList.h"

namespace tekvar {

// Keeps a list of log file names as numbered text values, and writes the viewer's geometry beside
// it, through the registry accessor it is given. Reading counts up from zero until the first empty
// text, so the numbers must have no gaps. Writing collects the whole list, and the removal of old
// leftovers, into one batch that is applied once.
const char kLeftValue[] = "left";
const char kTopValue[] = "top";
const char kWidthValue[] = "width";
const char kHeightValue[] = "height";

namespace {
const char kLogPrefix[] = "Log";
}

std::string LogValueName(int k)
{
    return kLogPrefix + std::to_string(k);
}

int ReadLogFileList(TRegistry& reg, const std::function<void(const std::string&)>& append)
{
    const TRegistryReading reading = reg.ReadKey();
    int k = 0;
    for (;;) {
        const std::string text = reading.ReadString(LogValueName(k));
        if (text.empty())
            return k;
        append(text);
        ++k;
    }
}

std::vector<std::string> ReadLogFileList(TRegistry& reg)
{
    std::vector<std::string> list;
    ReadLogFileList(reg, [&](const std::string& s) { list.push_back(s); });
    return list;
}

void WriteLogEntry(TRegistry& reg, int i, const std::string& entry)
{
    reg.WriteString(LogValueName(i), entry);
}

int RemoveStaleLogValues(TRegistry& reg, int n)
{
    // With n = 3 and Log3 and Log4 stored, the loop deletes both, fails at Log5 and returns 5 - 3
    // = 2.
    int k = n;
    while (reg.DeleteValue(LogValueName(k)))
        ++k;
    return k - n;
}

void WriteLogFileList(TRegistry& reg, const std::vector<std::string>& entries, bool removeStale)
{
    TRegistryBatch batch;
    // After the loop i equals the number of entries, which is also the first stale number.
    int i = 0;
    for (const std::string& e : entries)
        batch.WriteString(LogValueName(i++), e);
    if (removeStale)
        batch.DeleteRun(kLogPrefix, i);
    reg.Apply(batch);
}

void WriteViewerGeometry(TRegistry& reg, int32_t left, int32_t top, int32_t width, int32_t height)
{
    TRegistryBatch batch;
    batch.WriteInteger(kLeftValue, left);
    batch.WriteInteger(kTopValue, top);
    batch.WriteInteger(kHeightValue, height);
    batch.WriteInteger(kWidthValue, width);
    reg.Apply(batch);
}

} // namespace tekvar
