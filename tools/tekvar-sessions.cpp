// tekvar-sessions FILE: lists the sessions of a log file, one line each.
#include "SessionListing.h"

#include "FileStream.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kUsage[] = "usage: tekvar-sessions FILE\n";
const char kHelp[] =
    "Lists the sessions of a session log file, one line each in file order:\n"
    "date TAB start TAB address TAB duration (H:MM:SS). Backslash, TAB, LF and CR\n"
    "in a field are written as \\\\, \\t, \\n and \\r.\n";

bool g_writeFailed = false;

void WriteOut(std::string& out)
{
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        g_writeFailed = true;
    out.clear();
}

int Fail(const char* message)
{
    std::fprintf(stderr, "tekvar-sessions: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && (argv[1][0] != '-' || argv[1][1] == '\0'))
        path = argv[1];
    else if (argc == 3 && std::strcmp(argv[1], "--") == 0)
        path = argv[2];
    if (!path) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::string out;
    int status = 0;
    try {
        tekvar::ListSessions(path, out, WriteOut);
    } catch (const tekvar::EFOpenError& e) {
        status = Fail(e.what());
    } catch (const tekvar::EConvertError& e) {
        WriteOut(out);
        std::fflush(stdout);
        status = Fail(e.what());
    } catch (const std::bad_alloc&) {
        WriteOut(out);
        std::fflush(stdout);
        status = Fail("out of memory");
    }
    WriteOut(out);
    if (std::fflush(stdout) != 0 || g_writeFailed)
        status = Fail("cannot write the output");
    return status;
}
