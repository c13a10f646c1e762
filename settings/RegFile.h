// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: the text syntax of a registry export (REGEDIT4), UTF-8.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quorvane\Tekvar]
//   "Log0"="C:\\logs\\radius.log"
//   "left"=dword:fffffff8
//
// Text values are quoted with \\ and \" as the only escapes; integers are
// dword:xxxxxxxx; every other type (and a text the quoted form cannot hold,
// such as one with a line break) is hex(t):xx,xx,... or hex:xx,... for binary
// data, wrapped with a trailing backslash. Each key is its own section; a key
// exists when it has a section or is the parent of one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tekvar {

enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
};

struct RegValue {
    std::string name;  // empty for the key's default value (@)
    uint32_t type = kRegNone;
    std::string data;  // the raw data; a text includes its terminating NUL
};

// Names folded to lower case (ASCII only, as registry names compare), for
// the indexes below.
std::string FoldRegName(std::string_view name);

// Each key finds a value by name in constant time: `values` keeps the file's
// order, and an open-addressing index holds each value's place with the hash
// of its folded name. Change `values` through set and remove only; a key
// changed otherwise falls back to a scan until its next set or remove.
struct RegKey {
    std::string path;  // from the root's name: HKEY_CURRENT_USER\Software\...
    std::vector<RegValue> values;

    RegValue* find(std::string_view name);
    const RegValue* find(std::string_view name) const;
    // Replaces the value of that name (keeping its place) or appends it.
    void set(RegValue value);
    bool remove(std::string_view name);
    // Removes every value named in `names` in one pass; answers how many.
    size_t remove(const std::vector<std::string>& names);

private:
    void reindex(size_t capacity);
    void insertSlot(uint32_t hash, size_t place);
    bool indexed() const { return indexed_ == values.size() && !slots_.empty(); }
    // Each slot: the name's hash in the high half, place + 1 in the low half
    // (0 for an empty slot). Its size is a power of two, at least twice the
    // number of values.
    std::vector<uint64_t> slots_;
    size_t indexed_ = 0;
};

struct RegStore {
    std::vector<RegKey> keys;  // in file order

    RegKey* find(std::string_view path);
    const RegKey* find(std::string_view path) const;
    // Whether the key has a section or is the parent of one.
    bool exists(std::string_view path) const;
    RegKey& create(std::string_view path);

private:
    std::unordered_map<std::string, size_t> index_;  // folded path -> place in keys
};

struct RegParseResult {
    bool ok = false;
    RegStore store;
    int errorLine = 0;      // 1-based, when !ok
    std::string error;      // what was wrong there, when !ok
};

RegParseResult ParseRegFile(std::string_view text);
std::string FormatRegFile(const RegStore& store);

// Whether a key path or value name can be written in the file's syntax: it
// holds no control characters.
bool IsStorableName(std::string_view name);

// Registry names compare without regard to ASCII letter case.
bool SameRegName(std::string_view a, std::string_view b);

} // namespace tekvar
