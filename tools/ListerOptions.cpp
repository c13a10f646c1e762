// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/ListerOptions.h"

#include "log/MessageText.h"
#include "log/ParallelPass.h"

namespace tekvar {

// Turns the argument list into a filled ListerOptions, or into a command that tells the caller to
// show help or fail. ParseListerArguments walks the arguments once, finds each option's row in
// kOptions through FindOption and passes its value to Apply, which writes straight into the
// options. The first error or a help request ends the walk, so the options describe a whole
// request only when the returned action is Run. Nothing is printed here: messages travel back
// inside ListerCommand.
const char kListerUsage[] = "usage: tekvar-sessions [OPTIONS] FILE\n";
// The option names, the accepted values and the default thread limit are spelled out by hand here,
// so a change to kOptions or Apply needs the matching change in this text.
const char kListerHelp[] =
    "Lists the sessions of a session log file in file order, one line each, or\n"
    "their totals.\n"
    "\n"
    "Rows (--format tsv, the default): date TAB start TAB address TAB duration\n"
    "(H:MM:SS, empty for a session whose time cannot be read). Backslash, TAB, LF\n"
    "and CR in a field are written as \\\\, \\t, \\n and \\r.\n"
    "\n"
    "Options:\n"
    "  --format tsv|csv|json  csv: RFC 4180, the header date,start,address,duration,\n"
    "                         CR LF line ends, a field quoted when it holds a comma,\n"
    "                         a double quote, CR or LF; bytes otherwise as they are.\n"
    "                         json: JSON Lines, one object a session:\n"
    "                         {\"record\": K, \"offset\": B, \"date\": ..., \"start\": ...,\n"
    "                         \"address\": ..., \"duration\": \"H:MM:SS\", \"seconds\": N}\n"
    "                         (K from 1, B the record's byte offset; duration and\n"
    "                         seconds null without a duration; texts read as UTF-8\n"
    "                         when valid, else as Windows-1251).\n"
    "  --address TEXT         sessions whose address holds TEXT (ASCII letters in\n"
    "                         any case).\n"
    "  --since DAY            sessions on DAY or later (DAY as YYYY-MM-DD).\n"
    "  --until DAY            sessions on DAY or earlier.\n"
    "  --min-duration H:MM:SS sessions lasting at least that; a session without a\n"
    "                         duration is left out.\n"
    "  --totals address|day   instead of rows, one line per address (or per date\n"
    "                         text): the key, the sessions, their total duration and\n"
    "                         the longest, as H:MM:SS with as many hour digits as\n"
    "                         needed. By address: largest total first, then by\n"
    "                         address; by day: in date order, dates that cannot be\n"
    "                         read last. CSV header address,sessions,total,longest\n"
    "                         (or date,...); JSON {\"address\": ..., \"sessions\": N,\n"
    "                         \"total\": \"H:MM:SS\", \"total_seconds\": N, \"longest\":\n"
    "                         \"H:MM:SS\", \"longest_seconds\": N}. The seconds the rows\n"
    "                         show are added; a session without a duration counts\n"
    "                         as 0:00:00.\n"
    "  --threads N            read with N threads (default: one a processor, at\n"
    "                         most 16); the output is the same for every N.\n"
    "  --follow               list the file, then wait and write each new\n"
    "                         session's row as soon as its record is complete (the\n"
    "                         next record's mark has come, or it holds an end\n"
    "                         marker and nothing was added for one second). When\n"
    "                         the file is replaced or cut short, its last record is\n"
    "                         written and the new file is followed from its start.\n"
    "                         Ends on SIGINT or SIGTERM. Not with --totals.\n"
    "  --help                 this text.\n"
    "\n"
    "The address is the address cell's text everywhere, \"Unknown. Possibly\n"
    "aborted\" included. A session's date is read as DD-Mon-YYYY, DD Mon YYYY,\n"
    "DD.MM.YYYY, DD/MM/YYYY or YYYY-MM-DD (English month names in any case);\n"
    "with --since or --until a session whose date cannot be read is left out, and\n"
    "a last message says how many were. Filters combine (all must hold) and apply\n"
    "before totals. Options may stand before or after FILE, as --name VALUE or\n"
    "--name=VALUE; `--' ends them; the last of a repeated option wins.\n"
    "\n"
    "Exit status: 0; 1 when the file cannot be read, when a record's time cannot\n"
    "be read (each such record is reported, whatever the filters), or when the\n"
    "output cannot be written; 2 for a command line in error.\n";

namespace {

enum class Option { Format, Address, Since, Until, MinDuration, Totals, Threads, Follow, Help };

// A name is stored without its dashes; takesValue decides whether the parser may consume the
// following argument.
struct OptionName {
    const char* name;
    Option option;
    bool takesValue;
};

// FindOption looks through all rows, so their order does not change the outcome. A new row needs a
// case in Apply, and may make a shortened name ambiguous that was accepted before.
const OptionName kOptions[] = {
    {"address", Option::Address, true},
    {"follow", Option::Follow, false},
    {"format", Option::Format, true},
    {"help", Option::Help, false},
    {"min-duration", Option::MinDuration, true},
    {"since", Option::Since, true},
    {"threads", Option::Threads, true},
    {"totals", Option::Totals, true},
    {"until", Option::Until, true},
};

// The text of the refusal in Apply repeats this number, and the length check in ReadThreads relies
// on it having four digits.
constexpr int kMostThreads = 1024;

// showUsage is true where the command line's shape is wrong and false where a known option got a
// bad value.
ListerCommand Failure(std::string message, bool showUsage)
{
    ListerCommand c;
    c.action = ListerCommand::Fail;
    c.message = std::move(message);
    c.showUsage = showUsage;
    return c;
}

std::string Quoted(const std::string& text)
{
    return "'" + MessageText(text) + "'";
}

// "--name: 'VALUE' is not WHAT"
ListerCommand BadValue(const char* name, const std::string& value, const char* what)
{
    return Failure(std::string("--") + name + ": " + Quoted(value) + " is not " + what, false);
}

bool ReadThreads(const std::string& text, int& threads)
{
    // Four digits at most keep n within 9999, so the sum below cannot overflow. Leading zeros
    // count as digits: "0016" gives 16, but "00016" is refused.
    if (text.empty() || text.size() > 4)
        return false;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    // Zero is refused because options.threads uses 0 to mean that no number was given.
    if (n < 1 || n > kMostThreads)
        return false;
    // Written only on success, so a refused text leaves the earlier number in place.
    threads = n;
    return true;
}

// Sets what one option with its value says; a failure for a value it refuses.
ListerCommand Apply(const OptionName& o, const std::string& value, ListerOptions& options)
{
    SessionQuery& q = options.query;
    switch (o.option) {
    case Option::Format:
        if (!ReadOutputFormat(value, q.format))
            return BadValue(o.name, value, "a format (tsv, csv or json)");
        break;
    // Any text is taken, the empty one included.
    case Option::Address: q.filter.address = value; break;
    case Option::Since:
        if (!ReadIsoDay(value, q.filter.since))
            return BadValue(o.name, value, "a day (YYYY-MM-DD)");
        // Set only once the day has been read, so the flag never stands beside a refused value.
        q.filter.hasSince = true;
        break;
    case Option::Until:
        if (!ReadIsoDay(value, q.filter.until))
            return BadValue(o.name, value, "a day (YYYY-MM-DD)");
        q.filter.hasUntil = true;
        break;
    case Option::MinDuration:
        if (!ReadClockDuration(value, q.filter.minDurationMs))
            return BadValue(o.name, value, "a duration (H:MM:SS)");
        break;
    case Option::Totals:
        if (value == "address")
            q.totalsKey = TotalsKey::Address;
        else if (value == "day")
            q.totalsKey = TotalsKey::Day;
        else
            return BadValue(o.name, value, "a kind of totals (address or day)");
        // No option clears this again; a repeated --totals only changes the key.
        q.totals = true;
        break;
    case Option::Threads:
        if (!ReadThreads(value, options.threads))
            return BadValue(o.name, value, "a number of threads (1 to 1024)");
        break;
    case Option::Follow: options.follow = true; break;
    // Returned at once, so the arguments after it are not looked at, while an error before it has
    // already ended the parsing.
    case Option::Help: {
        ListerCommand help;
        help.action = ListerCommand::Help;
        return help;
    }
    }
    // A default ListerCommand has the action Run, which the parser takes as leave to go on.
    return ListerCommand();
}

// The option `name` names: itself, or the one option it is the start of.
const OptionName* FindOption(const std::string& name, bool& ambiguous)
{
    const OptionName* found = nullptr;
    ambiguous = false;
    for (const OptionName& o : kOptions) {
        // A full name wins at once, even if an earlier row had matched as a longer name.
        // `ambiguous` has a meaning for the caller only when null is returned.
        if (name == o.name)
            return &o;
        // An argument such as "--=x" has an empty name, which would otherwise be the start of
        // every row. "for" matches only "format", while "fo" matches "follow" too and is
        // ambiguous.
        if (!name.empty() && std::string(o.name).compare(0, name.size(), name) == 0) {
            if (found)
                ambiguous = true;
            found = &o;
        }
    }
    return ambiguous ? nullptr : found;
}

} // namespace

ListerCommand ParseListerArguments(const std::vector<std::string>& args, ListerOptions& options)
{
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are shorter than two characters and so count as file
        // names.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
            continue;
        }
        // Only the first "--" is dropped; a later one is taken as a file name.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // There are no one-letter options, so "-h" fails here.
        if (arg[1] != '-')
            return Failure("unknown option " + Quoted(arg), true);
        // The first '=' splits the argument, so the value may hold more of them. In "--format=csv"
        // it is at index 8, and 8 - 2 gives the six letters of "format". Both leading characters
        // are dashes by now, so the subtraction cannot wrap.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        bool ambiguous;
        const OptionName* o = FindOption(name, ambiguous);
        // The message quotes only the part before '=', or the whole argument when there is none.
        if (!o)
            return Failure((ambiguous ? "ambiguous option " : "unknown option ") + Quoted(arg.substr(0, equals)),
                           true);
        std::string value;
        if (!o->takesValue) {
            if (equals != std::string::npos)
                return Failure(std::string("option '--") + o->name + "' takes no value", true);
        } else if (equals != std::string::npos) {
            // "--address=" gives an empty value here instead of taking the next argument.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, even "--" or another option's
            // name; advancing i keeps it from being parsed again.
            value = args[++i];
        } else {
            return Failure(std::string("option '--") + o->name + "' needs a value", true);
        }
        const ListerCommand c = Apply(*o, value, options);
        if (c.action != ListerCommand::Run)
            return c;
    }
    // Checked after the loop, so the two options conflict in either order.
    if (options.follow && options.query.totals)
        return Failure("--totals cannot be used with --follow", true);
    // The empty message makes main print the usage alone.
    if (files.empty())
        return Failure("", true);
    // Files are gathered first and counted here, so a bad option is reported before a surplus
    // file, wherever they stand.
    if (files.size() > 1)
        return Failure("one FILE only, " + Quoted(files[1]) + " is a second one", true);
    options.path = files[0];
    return ListerCommand();
}

int DefaultThreadCount()
{
    // Stops the build if the default's upper limit ever rises above what ReadThreads accepts.
    static_assert(kMostPassWorkers <= static_cast<unsigned>(kMostThreads), "the default is a count --threads takes");
    return static_cast<int>(DefaultPassWorkers());
}

int ListingThreads(const ListerOptions& options)
{
    // ReadThreads lets only positive numbers through, so 0 here means --threads was not given.
    return options.threads > 0 ? options.threads : DefaultThreadCount();
}

} // namespace tekvar
