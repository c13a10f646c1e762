// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/RegFile.h"

#include "settings/DwordBytes.h"

#include <cstdio>

namespace tekvar {

namespace {

// Reads and writes settings as REGEDIT4 text and holds them in memory as keys with typed values.
// Parsing cuts the text into lines, joins continued hex data, turns each value into a type with
// raw bytes and sets it in the key opened last; formatting walks the same store and picks a
// notation that the parser turns back into those bytes. Names compare without regard to ASCII
// case, and the lookups, hashes and folded index keys all rest on that one folding, so they must
// change together. Each key's hash index holds places in its value list, so moving values means
// rebuilding it.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// True only for a path strictly below the parent: A\B lies under A, but AB and A itself do not.
// The size test comes first because it makes the index into the path valid.
bool StartsWithKey(std::string_view path, std::string_view parent)
{
    return path.size() > parent.size() && path[parent.size()] == '\\'
        && SameRegName(path.substr(0, parent.size()), parent);
}

// Returns -1 for a character that is no hex digit, which callers use both as an error and as the
// end of a number.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && SameRegName(s.substr(0, prefix.size()), prefix);
}

// A quoted text at the start of `s`, with \\ and \" unescaped; `s` is left
// after the closing quote. False on a missing quote or another escape.
bool TakeQuoted(std::string_view& s, std::string& out, std::string& error)
{
    // The text begins at s[1], after the opening quote. On failure `s` stays as it was, though
    // `out` may hold a part. From "a\"b"=1 it takes a"b and leaves =1.
    if (s.empty() || s.front() != '"') {
        error = "a quoted text was expected";
        return false;
    }
    out.clear();
    size_t i = 1;
    for (;;) {
        if (i >= s.size()) {
            error = "the quoted text has no closing quote";
            return false;
        }
        const char c = s[i];
        if (c == '"')
            break;
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                error = "only \\\\ and \\\" may follow a backslash in a quoted text";
                return false;
            }
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    s.remove_prefix(i + 1);
    return true;
}

bool ParseHexBytes(std::string_view s, std::string& out, std::string& error)
{
    out.clear();
    s = TrimLeft(TrimRight(s));
    // No bytes at all is valid: the value then has empty data.
    if (s.empty())
        return true;
    for (;;) {
        s = TrimLeft(s);
        size_t n = 0;
        int value = 0;
        // Up to three digits are taken so that a byte such as 123 is seen as too long instead of
        // being split. A single digit is accepted, so a,1F gives the bytes 0a and 1f.
        while (n < s.size() && n < 3 && HexDigit(s[n]) >= 0) {
            value = value * 16 + HexDigit(s[n]);
            ++n;
        }
        if (n == 0 || n > 2) {
            error = "hex data must be bytes of two hex digits separated by commas";
            return false;
        }
        out.push_back(static_cast<char>(value));
        s = TrimLeft(s.substr(n));
        if (s.empty())
            return true;
        if (s.front() != ',') {
            error = "hex data must be bytes of two hex digits separated by commas";
            return false;
        }
        // After a comma the loop must find another byte, so a trailing comma is an error.
        s.remove_prefix(1);
    }
}

// Fills only the type and data; the caller has already set the name. The first characters choose
// the notation, and the prefixes match in either case.
bool ParseData(std::string_view s, RegValue& value, std::string& error)
{
    s = TrimLeft(s);
    if (!s.empty() && s.front() == '"') {
        std::string text;
        if (!TakeQuoted(s, text, error))
            return false;
        if (!TrimRight(s).empty()) {
            error = "nothing may follow the quoted text";
            return false;
        }
        value.type = kRegSz;
        value.data = text;
        // The stored data of a text includes its terminating zero, so "ab" becomes three bytes and
        // "" becomes one. FitsQuotes relies on this when writing.
        value.data.push_back('\0');
        return true;
    }
    if (StartsWithNoCase(s, "dword:")) {
        std::string_view digits = TrimRight(s.substr(6));
        // Eight digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are allowed:
        // dword:1f is 31, stored as the bytes 1f 00 00 00.
        if (digits.empty() || digits.size() > 8) {
            error = "dword: must be followed by up to eight hex digits";
            return false;
        }
        uint32_t v = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) {
                error = "dword: must be followed by up to eight hex digits";
                return false;
            }
            v = v * 16 + static_cast<uint32_t>(d);
        }
        value.type = kRegDword;
        value.data = DwordBytes(v);
        return true;
    }
    if (StartsWithNoCase(s, "hex:")) {
        value.type = kRegBinary;
        return ParseHexBytes(s.substr(4), value.data, error);
    }
    if (StartsWithNoCase(s, "hex(")) {
        const size_t close = s.find("):");
        // The type digits start at index 4, so close == 4 means there are none and close == 12
        // means eight, the most that 32 bits hold. In hex(7): the parenthesis is at 5 and one
        // digit is read.
        if (close == std::string_view::npos || close == 4 || close > 12) {
            error = "hex( must be followed by a hex type number and \"):\"";
            return false;
        }
        uint32_t type = 0;
        for (char c : s.substr(4, close - 4)) {
            const int d = HexDigit(c);
            if (d < 0) {
                error = "hex( must be followed by a hex type number and \"):\"";
                return false;
            }
            type = type * 16 + static_cast<uint32_t>(d);
        }
        value.type = type;
        return ParseHexBytes(s.substr(close + 2), value.data, error);
    }
    error = "a value must be a quoted text, dword: or hex data";
    return false;
}

// Escapes just the two characters that TakeQuoted unescapes, so the pair gives back the same text.
void AppendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// A text value goes in quotes when the quotes give back exactly its data.
bool FitsQuotes(const RegValue& v)
{
    // Quoted text gains one zero byte when read, so data without a final zero, empty data
    // included, must be written as hex. A control character inside also forces hex, since a line
    // break would split the line.
    if (v.type != kRegSz || v.data.empty() || v.data.back() != '\0')
        return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        if (v.data[i] == '\0' || IsControl(static_cast<unsigned char>(v.data[i])))
            return false;
    }
    return true;
}

void AppendValue(std::string& out, const RegValue& v)
{
    const size_t lineStart = out.size();
    // The nameless value is written as @, which the parser reads back as an empty name.
    if (v.name.empty())
        out.push_back('@');
    else
        AppendQuoted(out, v.name);
    out.push_back('=');
    if (FitsQuotes(v)) {
        AppendQuoted(out, std::string_view(v.data).substr(0, v.data.size() - 1));
        out.push_back('\n');
        return;
    }
    char buf[32];
    // A dword whose data is not four bytes long falls through to the hex form, which keeps its
    // bytes as they are.
    if (v.type == kRegDword && v.data.size() == kDwordSize) {
        std::snprintf(buf, sizeof buf, "dword:%08x\n", static_cast<unsigned>(DwordValue(v.data)));
        out += buf;
        return;
    }
    if (v.type == kRegBinary)
        out += "hex:";
    else {
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        out += buf;
    }
    // The name and prefix count towards the length of the first line.
    size_t lineLength = out.size() - lineStart;
    for (size_t i = 0; i < v.data.size(); ++i) {
        // The cast keeps bytes from 0x80 up at two digits; a negative char would print as eight.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(v.data[i]));
        out += buf;
        lineLength += 2;
        if (i + 1 < v.data.size()) {
            out.push_back(',');
            ++lineLength;
            // The break comes only after a comma with more bytes to follow, so the last line never
            // ends in a backslash. A continued line starts at 2 and grows by 3 for each byte:
            // after 25 bytes it is at 77 and breaks.
            if (lineLength > 76) {
                out += "\\\n  ";
                lineLength = 2;
            }
        }
    }
    out.push_back('\n');
}

} // namespace

// Only A to Z are folded; other bytes, such as those of UTF-8 letters, must match exactly.
bool SameRegName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Control characters are refused because a line break in a name would split its line in the file.
// The empty name passes, being the one written as @.
bool IsStorableName(std::string_view name)
{
    for (char c : name) {
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string FoldRegName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = LowerAscii(c);
    return folded;
}

namespace {

// Hashes the folded bytes so that names equal under SameRegName, such as Left and LEFT, start
// their search at the same slot.
uint32_t HashOfName(std::string_view name)
{
    uint32_t h = 2166136261u;  // FNV-1a over the folded bytes
    for (char c : name) {
        h ^= static_cast<unsigned char>(LowerAscii(c));
        h *= 16777619u;
    }
    return h;
}

} // namespace

const RegValue* RegKey::find(std::string_view name) const
{
    // Probes from the hash's slot onward, wrapping at the end, until an empty slot proves the name
    // absent. This ends because at least half the slots are kept empty. The upper 32 bits of a
    // slot hold the hash, so most names that differ are passed over without comparing text.
    if (indexed()) {
        const uint32_t h = HashOfName(name);
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask; slots_[i] != 0; i = (i + 1) & mask) {
            if (static_cast<uint32_t>(slots_[i] >> 32) != h)
                continue;
            const RegValue& v = values[static_cast<uint32_t>(slots_[i]) - 1];
            if (SameRegName(v.name, name))
                return &v;
        }
        return nullptr;
    }
    for (const RegValue& v : values) {
        if (SameRegName(v.name, name))
            return &v;
    }
    return nullptr;
}

RegValue* RegKey::find(std::string_view name)
{
    return const_cast<RegValue*>(static_cast<const RegKey*>(this)->find(name));
}

// Does not look for an equal name and does not grow the table: the caller must have ruled out a
// duplicate and made room.
void RegKey::insertSlot(uint32_t hash, size_t place)
{
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    // The place is stored plus one, so that 0 can mean an empty slot even for hash 0 at place 0.
    slots_[i] = (uint64_t(hash) << 32) | uint64_t(place + 1);
}

void RegKey::reindex(size_t capacity)
{
    // The size stays a power of two, which the mask needs, and at least twice the capacity: 8
    // values fit in 16 slots, 9 need 32.
    size_t size = 16;
    while (size < 2 * capacity)
        size *= 2;
    // A valid index keeps its hashes; the names are hashed only when the index
    // is made afresh.
    const bool reuseHashes = indexed();
    std::vector<uint64_t> old;
    if (reuseHashes)
        old.swap(slots_);
    slots_.assign(size, 0);
    if (reuseHashes) {
        for (uint64_t slot : old) {
            if (slot != 0)
                insertSlot(static_cast<uint32_t>(slot >> 32), static_cast<uint32_t>(slot) - 1);
        }
    } else {
        for (size_t i = 0; i < values.size(); ++i)
            insertSlot(HashOfName(values[i].name), i);
    }
    indexed_ = values.size();
}

void RegKey::set(RegValue value)
{
    // Room is made for one more value before the search, so insertSlot always finds a free slot.
    // With 8 values in 16 slots, 2 * 9 > 16 doubles the table.
    if (!indexed() || 2 * (values.size() + 1) > slots_.size())
        reindex(values.size() + 1);
    // A value already there keeps its place and the spelling of its name; only its type and data
    // are replaced.
    if (RegValue* old = find(value.name)) {
        old->type = value.type;
        old->data = std::move(value.data);
        return;
    }
    insertSlot(HashOfName(value.name), values.size());
    values.push_back(std::move(value));
    indexed_ = values.size();
}

bool RegKey::remove(std::string_view name)
{
    return remove(std::vector<std::string>{std::string(name)}) > 0;
}

size_t RegKey::remove(const std::vector<std::string>& names)
{
    // Values are marked first and moved afterwards, so the places found stay valid through the
    // whole list. A name given twice, or in two spellings, counts once.
    std::vector<bool> gone(values.size(), false);
    size_t removed = 0;
    for (const std::string& n : names) {
        if (const RegValue* v = find(n); v && !gone[size_t(v - values.data())]) {
            gone[size_t(v - values.data())] = true;
            ++removed;
        }
    }
    if (removed == 0)
        return 0;
    // Closes the gaps in one pass and keeps the order of the remaining values. The test for kept
    // != i avoids moving a value onto itself.
    size_t kept = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!gone[i]) {
            if (kept != i)
                values[kept] = std::move(values[i]);
            ++kept;
        }
    }
    values.resize(kept);
    slots_.clear();  // the places moved: hash the names afresh
    reindex(values.size());
    return removed;
}

const RegKey* RegStore::find(std::string_view path) const
{
    // The index is used only when it has as many entries as there are keys; otherwise the keys are
    // scanned in order.
    if (index_.size() == keys.size()) {
        const auto it = index_.find(FoldRegName(path));
        return it == index_.end() ? nullptr : &keys[it->second];
    }
    for (const RegKey& k : keys) {
        if (SameRegName(k.path, path))
            return &k;
    }
    return nullptr;
}

RegKey* RegStore::find(std::string_view path)
{
    return const_cast<RegKey*>(static_cast<const RegStore*>(this)->find(path));
}

// A key also exists when only something below it is stored: with just A\B in the store, A exists
// too, although find returns null for it.
bool RegStore::exists(std::string_view path) const
{
    if (find(path))
        return true;
    for (const RegKey& k : keys) {
        if (StartsWithKey(k.path, path))
            return true;
    }
    return false;
}

// Returns the key already there or appends an empty one. Parent keys are not added.
RegKey& RegStore::create(std::string_view path)
{
    if (RegKey* k = find(path))
        return *k;
    if (index_.size() != keys.size()) {
        index_.clear();
        for (size_t i = 0; i < keys.size(); ++i)
            index_.emplace(FoldRegName(keys[i].path), i);
    }
    // The position is taken before the key is appended, so keys.size() is the new key's own place.
    index_.emplace(FoldRegName(path), keys.size());
    keys.emplace_back();
    keys.back().path = std::string(path);
    return keys.back();
}

RegParseResult ParseRegFile(std::string_view text)
{
    RegParseResult result;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    bool sawHeader = false;
    RegKey* current = nullptr;
    int lineNo = 0;
    size_t pos = 0;
    // Empties the store on an error, so a caller never gets half of the settings.
    auto fail = [&](int line, std::string what) {
        result.ok = false;
        result.errorLine = line;
        result.error = std::move(what);
        result.store = RegStore();
        return result;
    };
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size())
            return false;
        // The last line may lack a line break. pos then ends one past the text, which the test
        // above treats as the end.
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end + 1;
        ++lineNo;
        return true;
    };

    std::string_view line;
    while (nextLine(line)) {
        // Errors are reported at the line where a value starts, even when its hex data runs on
        // over later lines.
        const int startLine = lineNo;
        std::string_view s = TrimRight(TrimLeft(line));
        // Blank lines and comments are skipped before the header test, so they may also stand
        // above REGEDIT4.
        if (s.empty() || s.front() == ';')
            continue;
        if (!sawHeader) {
            if (s != "REGEDIT4")
                return fail(startLine, "the file does not begin with REGEDIT4");
            sawHeader = true;
            continue;
        }
        if (s.front() == '[') {
            // The size test rejects [] and so makes path.front() valid below.
            if (s.back() != ']' || s.size() < 3)
                return fail(startLine, "a key line must be [path]");
            std::string_view path = s.substr(1, s.size() - 2);
            if (path.front() == '-')
                return fail(startLine, "a key removal [-...] has no place in a settings file");
            // A key that appears twice is opened again, and for a repeated value name the later
            // line wins.
            current = &result.store.create(path);
            continue;
        }
        if (s.front() != '"' && s.front() != '@')
            return fail(startLine, "a line must be a [key], a \"name\"=value or a comment");
        if (!current)
            return fail(startLine, "a value comes before the first [key]");

        // Hex data goes on over the following lines while a line ends in "\".
        std::string joined;
        std::string_view logical = s;
        if (s.back() == '\\' && s.find('=') != std::string_view::npos) {
            joined.assign(s.substr(0, s.size() - 1));
            std::string_view more;
            for (;;) {
                if (!nextLine(more))
                    return fail(startLine, "the hex data breaks off at the end of the file");
                more = TrimRight(TrimLeft(more));
                if (!more.empty() && more.back() == '\\') {
                    joined.append(more.substr(0, more.size() - 1));
                    continue;
                }
                joined.append(more);
                break;
            }
            // `logical` is only a view, so `joined` is declared outside this block to outlive it.
            logical = joined;
        }

        RegValue value;
        std::string error;
        // For @ the name simply stays empty.
        if (logical.front() == '@') {
            logical.remove_prefix(1);
        } else if (!TakeQuoted(logical, value.name, error)) {
            return fail(startLine, error);
        }
        logical = TrimLeft(logical);
        if (logical.empty() || logical.front() != '=')
            return fail(startLine, "the value's name must be followed by =");
        logical.remove_prefix(1);
        if (TrimLeft(logical).substr(0, 1) == "-")
            return fail(startLine, "a value removal (=-) has no place in a settings file");
        if (!ParseData(logical, value, error))
            return fail(startLine, error);
        current->set(std::move(value));
    }
    if (!sawHeader)
        return fail(lineNo == 0 ? 1 : lineNo, "the file does not begin with REGEDIT4");
    result.ok = true;
    return result;
}

// Keys and values are written in the order they are stored, with a blank line after each key.
std::string FormatRegFile(const RegStore& store)
{
    std::string out = "REGEDIT4\n\n";
    for (const RegKey& k : store.keys) {
        out += '[';
        out += k.path;
        out += "]\n";
        for (const RegValue& v : k.values)
            AppendValue(out, v);
        out += '\n';
    }
    return out;
}

} // namespace tekvar
