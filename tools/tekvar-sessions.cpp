// SPDX-License-Identifier: GPL-3.0-or-later
// tekvar-sessions [OPTIONS] FILE: lists the sessions of a log file, one line
// each, or their totals; `--help` says how.
#include "tools/CommandLine.h"
#include "tools/ListerOptions.h"
#include "tools/QueryWriters.h"
#include "tools/SessionListing.h"

#include "log/FileStream.h"
#include "log/MessageText.h"
#include "log/ParallelPass.h"
#include "log/RecordFollower.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <thread>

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
    writers.writeTotals(WriteOut);
    const int64_t unread = writers.dateUnreadable();
    if (unread == 1)
        Say("1 session left out: its date cannot be read");
    else if (unread > 1)
        Say(std::to_string(unread) + " sessions left out: their date cannot be read");
}

std::atomic<bool> g_stop{false};

extern "C" void Stop(int)
{
    g_stop = true;
}

// --follow: the rows of the records that are complete, batch by batch, each
// batch flushed; the rows of complete records only, until SIGINT or SIGTERM.
int Follow(const tekvar::ListerOptions& options)
{
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    const int threads = tekvar::ListingThreads(options);
    tekvar::QueryWriters writers(options.query, static_cast<size_t>(threads));
    QueryOutput output(writers.header());
    tekvar::RowWriter& writer = *writers.writers()[0];
    tekvar::RecordFollower follower(options.path);
    std::atomic<bool> reported{false};
    std::string out, messages;
    // Rows (after the header, before the first of them) and messages, handed
    // on as they stand.
    const auto writeBoth = [&](std::string& rows, std::string& lines) {
        output.rows(rows);
        WriteMessages(lines);
    };
    const auto reportBadTime = [&](const tekvar::SessionRowText& row, std::string_view badTime, std::string& to) {
        reported = true;
        to += "record " + std::to_string(row.record) + " at byte " + std::to_string(row.offset) + ": '";
        tekvar::AppendMessageText(badTime, to);
        to += "' is not a valid time\n";
    };
    // The rows and messages of a step are handed on as they are made, a
    // megabyte at a time (the first step lists the whole log), and so is the
    // line of a huge address.
    constexpr size_t kHandOnBytes = size_t(1) << 20;
    const auto handOut = [&] { writeBoth(out, messages); };
    const tekvar::HandOnOver handOn(out, kHandOnBytes, handOut);
    follower.setHandOn(&handOn);
    const auto sink = [&](const tekvar::SessionRowText& row, std::string_view badTime) {
        if (row.durationMs < 0)
            reportBadTime(row, badTime, messages);
        writer.write(row, out);
        if (out.size() + messages.size() >= kHandOnBytes)
            handOut();
    };
    // The log as it is when following starts is listed on all the workers,
    // its output handed on in file order.
    std::vector<tekvar::PartRowsHandler> handlers;
    for (tekvar::RowWriter* w : writers.writers()) {
        handlers.push_back([w, &reportBadTime](const tekvar::PassRows& rows, std::string& partOut,
                                               std::string& partMessages) {
            for (size_t k = 0; k < rows.count; ++k) {
                if (rows.rows[k].durationMs < 0)
                    reportBadTime(rows.rows[k], rows.badTimes[k], partMessages);
            }
            w->writeRows(rows.rows, rows.count, partOut);
        });
    }
    follower.setFirstListing(std::move(handlers), tekvar::ParallelPassOutput{writeBoth});
    const std::string shownPath = tekvar::MessageText(options.path);
    while (!g_stop) {
        tekvar::RecordFollower::Event event;
        try {
            event = follower.step(tekvar::RecordFollower::Clock::now(), sink);
        } catch (const tekvar::EReadError& e) {
            handOut();
            std::fflush(stdout);
            return Fail(e.what());
        }
        handOut();
        if (event == tekvar::RecordFollower::Event::kReplaced)
            Say(shownPath + " was replaced; following the new file");
        else if (event == tekvar::RecordFollower::Event::kCutShort)
            Say(shownPath + " was cut short");
        if (std::fflush(stdout) != 0 || g_writeFailed)
            return Fail("cannot write the output");
        for (int i = 0; i < 10 && !g_stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return reported ? 1 : 0;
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

    if (options.follow) {
        int status;
        try {
            status = Follow(options);
        } catch (const tekvar::EFOpenError& e) {
            status = Fail(e.what());
        } catch (const std::bad_alloc&) {
            status = Fail("out of memory");
        }
        if (std::fflush(stdout) != 0 || g_writeFailed)
            status = Fail("cannot write the output");
        return status;
    }

    const int threads = tekvar::ListingThreads(options);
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
