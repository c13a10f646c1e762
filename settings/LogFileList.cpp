#include "LogFileList.h"

namespace tekvar {

const char kLeftValue[] = "left";
const char kTopValue[] = "top";
const char kWidthValue[] = "width";
const char kHeightValue[] = "height";

std::string LogValueName(int k)
{
    return "Log" + std::to_string(k);
}

int ReadLogFileList(TRegistry& reg, const std::function<void(const std::string&)>& append)
{
    int k = 0;
    for (;;) {
        const std::string text = reg.ReadString(LogValueName(k));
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
    int k = n;
    while (reg.DeleteValue(LogValueName(k)))
        ++k;
    return k - n;
}

void WriteLogFileList(TRegistry& reg, const std::vector<std::string>& entries, bool removeStale)
{
    int i = 0;
    for (const std::string& e : entries)
        WriteLogEntry(reg, i++, e);
    if (removeStale)
        RemoveStaleLogValues(reg, i);
}

} // namespace tekvar
