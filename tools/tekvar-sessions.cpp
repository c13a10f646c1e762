// tekvar-sessions [OPTIONS] FILE: lists the sessions of a log file, one line
// each, or their totals; `--help` says how.
#include "CommandLine.h"
#include "ListerOptions.h"
#include "QueryWriters.h"
#include "SessionListing.h"

#include "FileStream.h"
#include "MessageText.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

bool g_writeFailed = false;

void WriteOut(std::string& out)
{
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        g_writeFailed = true;
    out.clear();
}

void WriteErr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// One message line, its text as it is (already escaped where it quotes).
void Say(const std::string& message)
{
    WriteErr("tekvar-sessions: " + message + "\n");
}

int Fail(const std::string& message)
{
    Say(tekvar::MessageText(message));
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
    WriteErr(lines);
    messages.clear();
}

// The output of a listing: the header goes before the first bytes of rows,
// or at the end when no row came.
class QueryOutput {
public:
    explicit QueryOutput(std::string header) : header_(std::move(header)) {}
    void rows(std::string& out)
    {
        if (!out.empty())
            writeHeader();
        WriteOut(out);
    }
    void writeHeader()
    {
        WriteOut(header_);
    }

private:
    std::string header_;
};

// After the listing (whole, or cut short by a failed read): the totals, and
// the closing line on sessions whose date could not be read.
void Finish(tekvar::QueryWriters& writers, QueryOutput& output)
{
    output.writeHeader();
    std::string totals;
    writers.appendTotals(totals);
    WriteOut(totals);
    const int64_t unread = writers.dateUnreadable();
    if (unread == 1)
        Say("1 session left out: its date cannot be read");
    else if (unread > 1)
        Say(std::to_string(unread) + " sessions left out: their date cannot be read");
}

} // namespace

int main(int argc, char** argv)
{
    tekvar::ListerOptions options;
    const tekvar::ListerCommand command =
        tekvar::ParseListerArguments(tekvar::CommandLineArguments(argc, argv), options);
    if (command.action == tekvar::ListerCommand::Help) {
        std::fputs(tekvar::kListerUsage, stdout);
        std::fputs(tekvar::kListerHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command.action == tekvar::ListerCommand::Fail) {
        if (!command.message.empty())
            Say(command.message);
        if (command.showUsage)
            WriteErr(tekvar::kListerUsage);
        return 2;
    }

    const int threads = options.threads > 0 ? options.threads : tekvar::DefaultThreadCount();
    int status = 0;
    try {
        tekvar::QueryWriters writers(options.query, static_cast<size_t>(threads));
        QueryOutput output(writers.header());
        try {
            const tekvar::ListingReport report = tekvar::ListSessionRows(
                options.path, writers.writers(),
                tekvar::ListingOutput{[&](std::string& out) { output.rows(out); }, WriteMessages});
            Finish(writers, output);
            if (report.timeErrors > 0)
                status = 1;
        } catch (const tekvar::EReadError& e) {
            Finish(writers, output);
            std::fflush(stdout);
            status = Fail(e.what());
        }
    } catch (const tekvar::EFOpenError& e) {
        status = Fail(e.what());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        status = Fail("out of memory");
    }
    if (std::fflush(stdout) != 0 || g_writeFailed)
        status = Fail("cannot write the output");
    return status;
}
