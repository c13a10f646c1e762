// tekvar-sessions FILE: lists the sessions of a log file, one line each.
#include "SessionListing.h"

#include "FileStream.h"
#include "MessageText.h"
#include "ParallelPass.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

int Fail(const std::string& message)
{
    const std::string line = "tekvar-sessions: " + tekvar::MessageText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
}

// Each line of `messages` with the program's name in front.
void WriteMessages(std::string& messages)
{
    size_t from = 0;
    std::string lines;
    for (size_t lf; (lf = messages.find('\n', from)) != std::string::npos; from = lf + 1) {
        lines += "tekvar-sessions: ";
        lines.append(messages, from, lf + 1 - from);
    }
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    messages.clear();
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

    int status = 0;
    try {
        std::vector<tekvar::TsvRowWriter> writers(tekvar::UsableProcessors());
        std::vector<tekvar::RowWriter*> pointers;
        for (auto& w : writers)
            pointers.push_back(&w);
        const tekvar::ListingReport report =
            tekvar::ListSessionRows(path, pointers, tekvar::ListingOutput{WriteOut, WriteMessages});
        if (report.timeErrors > 0)
            status = 1;
    } catch (const tekvar::EFOpenError& e) {
        status = Fail(e.what());
    } catch (const tekvar::EReadError& e) {
        std::fflush(stdout);
        status = Fail(e.what());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        status = Fail("out of memory");
    }
    if (std::fflush(stdout) != 0 || g_writeFailed)
        status = Fail("cannot write the output");
    return status;
}
