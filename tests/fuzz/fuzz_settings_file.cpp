// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as the store reads it, through TRegistry over a store in
// a folder of its own. Whatever the file holds: a file that cannot be read is
// renamed aside whole and told about once, never changed; a readable one is
// left as it was by reads; and writing one more value leaves every value that
// could be read before reading back the same; then saving a list as one
// batch leaves exactly that list, the integers as they were.
#include "tests/fuzz/FuzzSupport.h"
#include "settings/LogFileList.h"
#include "settings/Registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

using namespace tekvar;
namespace fs = std::filesystem;

namespace {

fs::path g_folder;  // $XDG_CONFIG_HOME/Quorvane
int g_told = 0;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the program can read of the key: the log file list up to its first
// gap or error, and the four integers, each a value or the error's text.
struct Seen {
    std::vector<std::string> list;
    std::string listError;
    std::vector<std::string> integers;
    bool operator==(const Seen& o) const
    {
        return list == o.list && listError == o.listError && integers == o.integers;
    }
};

Seen ReadKey(TRegistry& reg)
{
    Seen seen;
    try {
        for (int k = 0; k < 100000; ++k) {
            std::string text = reg.ReadString("Log" + std::to_string(k));
            if (text.empty())
                break;
            seen.list.push_back(text);
        }
    } catch (const ERegistryException& e) {
        seen.listError = e.what();
        FUZZ_CHECK(seen.listError.rfind("Invalid data type for 'Log", 0) == 0);
    }
    for (const char* name : {"left", "top", "width", "height"}) {
        try {
            seen.integers.push_back(std::to_string(reg.ReadInteger(name)));
        } catch (const ERegistryException& e) {
            seen.integers.push_back(e.what());
        }
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tekvar-fuzz-store-XXXXXX";
    FUZZ_CHECK(mkdtemp(tmpl.data()) != nullptr);
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    g_folder = fs::path(tmpl) / "Quorvane";
    SetStoreNotifier([](const std::string&) { ++g_told; });
    static std::string top = tmpl;
    std::atexit([] { std::error_code ec; fs::remove_all(top, ec); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CountInput(size);
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    fs::create_directories(g_folder);
    const fs::path store = g_folder / "Tekvar.reg";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    { std::ofstream(store, std::ios::binary) << bytes; }
    g_told = 0;

    std::optional<Seen> before;
    {
        TRegistry reg;
        if (reg.OpenKey(kSettingsKey, false))
            before = ReadKey(reg);
    }
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(g_folder))
        if (entry.path().filename().string().find(".damaged-") != std::string::npos)
            aside.push_back(entry.path());
    if (g_told > 0) {
        // Damaged: kept aside byte for byte, told once, no key to open.
        FUZZ_CHECK(g_told == 1);
        FUZZ_CHECK(aside.size() == 1);
        FUZZ_CHECK(ReadAll(aside.front()) == bytes);
        FUZZ_CHECK(!before);
        return 0;
    }
    FUZZ_CHECK(aside.empty());
    FUZZ_CHECK(ReadAll(store) == bytes);
    if (!before)
        return 0;

    const std::string odd = "C:\\logs\\\"odd\" name\xd0\xb6.log";
    {
        TRegistry reg;
        FUZZ_CHECK(reg.OpenKey(kSettingsKey, false));
        reg.WriteString("fuzzProbe", odd);
    }
    TRegistry reg;
    FUZZ_CHECK(reg.OpenKey(kSettingsKey, false));
    FUZZ_CHECK(reg.ReadString("fuzzProbe") == odd);
    FUZZ_CHECK(ReadKey(reg) == *before);

    const std::vector<std::string> saved = {"/var/log/a.log", odd};
    WriteLogFileList(reg, saved, true);
    const Seen after = ReadKey(reg);
    FUZZ_CHECK(after.list == saved);
    FUZZ_CHECK(after.listError.empty());
    FUZZ_CHECK(after.integers == before->integers);
    FUZZ_CHECK(g_told == 0);
    return 0;
}
