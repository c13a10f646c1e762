// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's rules, through TRegistry and the list functions only,
// so that they hold the same on every backend. Each test works on a key of
// its own below kTestKeyRoot.
#include "settings/LogFileList.h"
#include "settings/Registry.h"
#include "tests/support/StoreSandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tekvar {
namespace {

using testing::kTestKeyRoot;
using testing::CaseName;
using testing::ErrorOf;
using testing::StoreSandbox;
using List = std::vector<std::string>;

// Checks opening of keys, reading, writing and deleting of values, batches, and the Log0, Log1,
// ... list kept on top of them. The fixture derives a key path from the name of the running test,
// so what one accessor stores is found again by a later accessor of the same test. store(), read()
// and listValues() each open a fresh accessor on that key; the last two open it without creation,
// so a test has to create the key before it calls them. The table-driven suites seed the key, run
// one list function and compare what comes out.
class RegistryRules : public ::testing::Test {
protected:
    // The test's own key, named after the test.
    std::string key() const
    {
        // The pointer is null while no test runs, so key() works only during a test.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // A parameterised suite has a slash in its name, as in Cases/ReadingRule, and so has each
        // of its test names. Turned into underscores, as in Cases_ReadingRule, they leave one
        // single component below kTestKeyRoot.
        for (char& c : name)
            if (c == '/')
                c = '_';
        return std::string(kTestKeyRoot) + "\\" + name;
    }

    // Stores `values` as text values of the test's key.
    void store(const std::vector<std::pair<std::string, std::string>>& values)
    {
        TRegistry reg;
        // A failed ASSERT leaves this helper only, not the test that called it, and it requires
        // the helper to return void.
        ASSERT_TRUE(reg.OpenKey(key(), true));
        for (const auto& [name, text] : values)
            reg.WriteString(name, text);
    }

    // Expects the key to exist already; store() with an empty list is enough for that. EXPECT is
    // used because a fatal assertion cannot stand in a function that returns a value.
    List read()
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(key(), false));
        return ReadLogFileList(reg);
    }

    // Which of Log0 .. Log<upTo - 1> exist, as their texts ("-" for missing).
    List listValues(int upTo)
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(key(), false));
        List out;
        for (int k = 0; k < upTo; ++k) {
            // ReadString answers "" for a missing value as well as for an empty text, so existence
            // is asked first.
            const std::string name = LogValueName(k);
            out.push_back(reg.ValueExists(name) ? reg.ReadString(name) : "-");
        }
        return out;
    }

    // Being a fixture member, it outlives the accessors that the test bodies hold as locals.
    StoreSandbox sandbox_;
};

// The expected names are written out as literals on purpose: under a changed name, settings that
// are already stored would no longer be found.
TEST(LogValueNames, DecimalWithoutLeadingZeros)
{
    EXPECT_EQ(LogValueName(0), "Log0");
    EXPECT_EQ(LogValueName(9), "Log9");
    EXPECT_EQ(LogValueName(10), "Log10");
    EXPECT_EQ(LogValueName(123), "Log123");
    EXPECT_STREQ(kSettingsKey, "\\Software\\Quorvane\\Tekvar");
    EXPECT_STREQ(kLeftValue, "left");
    EXPECT_STREQ(kTopValue, "top");
    EXPECT_STREQ(kWidthValue, "width");
    EXPECT_STREQ(kHeightValue, "height");
}

TEST_F(RegistryRules, OpenWithoutCreationFailsOnAMissingKeyAndCreatesNothing)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(key(), false));
    // The second try shows that the first one did not create the key on its way to failing.
    EXPECT_FALSE(reg.OpenKey(key(), false));
    EXPECT_TRUE(reg.OpenKey(key(), true));
    // A separate accessor proves that the key is in the store and not just in the state of the
    // first accessor.
    TRegistry other;
    EXPECT_TRUE(other.OpenKey(key(), false));
}

TEST_F(RegistryRules, OpenWithCreationMakesTheMissingParentsToo)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key() + "\\Inner\\Deeper", true));
    reg.WriteString("x", "1");
    TRegistry parent;
    EXPECT_TRUE(parent.OpenKey(key() + "\\Inner", false));
    // x was written to Deeper and y goes to Inner. Neither shows up in the other key, so values
    // are not passed between parent and child.
    EXPECT_FALSE(parent.ValueExists("x"));
    parent.WriteString("y", "2");
    TRegistry child;
    ASSERT_TRUE(child.OpenKey(key() + "\\Inner\\Deeper", false));
    EXPECT_EQ(child.ReadString("x"), "1");
    EXPECT_FALSE(child.ValueExists("y"));
}

TEST_F(RegistryRules, PathWithAndWithoutLeadingBackslashNameTheSameKey)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        reg.WriteString("Log0", "a.log");
    }
    TRegistry reg;
    // substr(1) drops the leading backslash. The writer is gone by now, so the text can only come
    // from the store.
    ASSERT_TRUE(reg.OpenKey(key().substr(1), false));
    EXPECT_EQ(reg.ReadString("Log0"), "a.log");
}

// A key that could not be opened, and an accessor that never opened one.
TEST_F(RegistryRules, WithoutAnOpenKeyReadsAreEmptyAndWritesFail)
{
    TRegistry failed;
    ASSERT_FALSE(failed.OpenKey(key(), false));
    TRegistry never;
    TRegistry closed;
    // Uses a different key, because key() itself must stay missing for the last check of this
    // test.
    ASSERT_TRUE(closed.OpenKey(key() + "_other", true));
    closed.CloseKey();
    for (TRegistry* reg : {&failed, &never, &closed}) {
        EXPECT_EQ(reg->ReadString("Log0"), "");
        EXPECT_FALSE(reg->ValueExists("Log0"));
        EXPECT_FALSE(reg->DeleteValue("Log0"));
        EXPECT_EQ(ErrorOf([&] { reg->WriteString("Log0", "a.log"); }),
                  "Failed to set data for 'Log0'");
        EXPECT_EQ(ErrorOf([&] { reg->WriteInteger("left", 1); }), "Failed to set data for 'left'");
        EXPECT_EQ(ErrorOf([&] { reg->ReadInteger("top"); }), "Failed to get data for 'top'");
        EXPECT_TRUE(ReadLogFileList(*reg).empty());
        // With two entries to write, the error names the first of them, Log0.
        EXPECT_EQ(ErrorOf([&] { WriteLogFileList(*reg, {"a.log", "b.log"}, true); }),
                  "Failed to set data for 'Log0'");
    }
    // None of the failed writes above may have created the key as a side effect.
    TRegistry check;
    EXPECT_FALSE(check.OpenKey(key(), false));
}

TEST_F(RegistryRules, TextsComeBackWhole)
{
    // Quotes, brackets, equals signs and doubled or trailing backslashes could be mistaken for
    // syntax by a store that keeps its values in a text file, blanks could be trimmed, and the
    // last text, 100004 characters long, does not fit a small fixed buffer.
    const List texts = {
        "C:\\logs\\radius.log",
        "/var/log/radius/detail \"quoted\" \\\\ end\\",
        "   ",
        "a=b;c[d]",
        std::string(100000, 'x') + ".log",
    };
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        for (size_t i = 0; i < texts.size(); ++i)
            reg.WriteString("t" + std::to_string(i), texts[i]);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(reg.ValueExists("t" + std::to_string(i)));
        EXPECT_EQ(reg.ReadString("t" + std::to_string(i)), texts[i]) << i;
    }
}

TEST_F(RegistryRules, IntegersKeepTheirSign)
{
    // The two limits catch a store that narrows or negates on the way: INT32_MIN has no positive
    // counterpart in 32 bits.
    const std::vector<int32_t> values = {0, 1, -1, -8, 1280, INT32_MAX, INT32_MIN};
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        for (size_t i = 0; i < values.size(); ++i)
            reg.WriteInteger("i" + std::to_string(i), values[i]);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reg.ReadInteger("i" + std::to_string(i)), values[i]) << i;
}

TEST_F(RegistryRules, ValueTypesStayApart)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    reg.WriteInteger("Log1", 5);
    reg.WriteString("left", "C:\\logs\\radius.log");
    reg.WriteString("top", "ab");
    reg.WriteString("empty", "");

    EXPECT_EQ(ErrorOf([&] { reg.ReadString("Log1"); }), "Invalid data type for 'Log1'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("left"); }), "Invalid data type for 'left'");
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("top"); }), "Invalid data type for 'top'");
    // A missing integer raises an error, and not the one for a wrong type, while a missing text
    // just reads as "". Code that reads integers has to be ready for both errors.
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("width"); }), "Failed to get data for 'width'");
    EXPECT_EQ(reg.ReadString("missing"), "");
    EXPECT_FALSE(reg.ValueExists("missing"));
    // For an empty text ValueExists is what tells it from a missing value, since ReadString
    // answers "" for both.
    EXPECT_TRUE(reg.ValueExists("empty"));
    EXPECT_EQ(reg.ReadString("empty"), "");

    // A value written again takes the new type.
    reg.WriteString("Log1", "b.log");
    EXPECT_EQ(reg.ReadString("Log1"), "b.log");
    reg.WriteInteger("left", -8);
    EXPECT_EQ(reg.ReadInteger("left"), -8);
}

TEST_F(RegistryRules, ValueNamesIgnoreLetterCase)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    reg.WriteString("Log0", "a.log");
    EXPECT_EQ(reg.ReadString("LOG0"), "a.log");
    // Must change the existing value. If it added a second one beside it, Log0 would still read
    // a.log below.
    reg.WriteString("log0", "b.log");
    EXPECT_EQ(reg.ReadString("Log0"), "b.log");
    EXPECT_TRUE(reg.DeleteValue("LOG0"));
    EXPECT_FALSE(reg.ValueExists("Log0"));
}

TEST_F(RegistryRules, DeleteAnswersWhetherTheValueWasThere)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), true));
    reg.WriteString("Log0", "a.log");
    reg.WriteInteger("left", 3);
    EXPECT_TRUE(reg.DeleteValue("Log0"));
    EXPECT_FALSE(reg.DeleteValue("Log0"));
    EXPECT_FALSE(reg.ValueExists("Log0"));
    // Deleting does not depend on the type: an integer goes the same way as a text.
    EXPECT_TRUE(reg.DeleteValue("left"));
    EXPECT_EQ(ErrorOf([&] { reg.ReadInteger("left"); }), "Failed to get data for 'left'");
}

// One row of the reading table: `stored` is written to the key and `expected` is what the list
// reader must return. `what` becomes part of the test's name through CaseName, and gtest requires
// those names to be unique within the suite.
struct ReadCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> stored;
    List expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ReadCase.
// Without it a failure would print the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

// WithParamInterface adds GetParam() alone. TestWithParam would bring in a second ::testing::Test
// base beside the fixture's.
class ReadingRule : public RegistryRules, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingRule, ReadsUpToTheFirstMissingOrEmptyValue)
{
    // Needed even for the row without values, because it creates the key that read() opens.
    store(GetParam().stored);
    EXPECT_EQ(read(), GetParam().expected);
}

// Numbered(12) runs from /logs/0.log to /logs/11.log, enough to reach names with two digits, where
// Log10 would come before Log2 in text order.
List Numbered(int n)
{
    List out;
    for (int i = 0; i < n; ++i)
        out.push_back("/logs/" + std::to_string(i) + ".log");
    return out;
}

std::vector<std::pair<std::string, std::string>> AsValues(const List& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < list.size(); ++i)
        out.emplace_back(LogValueName(static_cast<int>(i)), list[i]);
    return out;
}

// Reading counts up from Log0 and stops at the first name that is missing or holds an empty text.
// In "gap after Log0" Log1 is missing, so Log2 is not reached and the result is just a. Log and
// Log01 are not names that LogValueName makes, so they do not count as entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRule,
    ::testing::Values(
        ReadCase{"none", {}, {}},
        ReadCase{"three", {{"Log0", "a"}, {"Log1", "b"}, {"Log2", "c"}}, {"a", "b", "c"}},
        ReadCase{"gap after Log0", {{"Log0", "a"}, {"Log2", "c"}}, {"a"}},
        ReadCase{"no Log0", {{"Log1", "b"}, {"Log2", "c"}}, {}},
        ReadCase{"empty Log0", {{"Log0", ""}, {"Log1", "b"}}, {}},
        ReadCase{"empty Log1", {{"Log0", "a"}, {"Log1", ""}, {"Log2", "c"}}, {"a"}},
        ReadCase{"duplicates", {{"Log0", "a"}, {"Log1", "a"}}, {"a", "a"}},
        ReadCase{"Log10 after Log9", AsValues(Numbered(12)), Numbered(12)},
        ReadCase{"other values", {{"left", "x"}, {"Log0", "a"}, {"Log", "b"}, {"Log01", "c"}},
                 {"a"}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return CaseName(info.param.what); });

TEST_F(RegistryRules, AValueOfAnotherTypeEndsTheReadingAfterTheEntriesBeforeIt)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        reg.WriteString("Log0", "a.log");
        reg.WriteInteger("Log1", 7);
        reg.WriteString("Log2", "c.log");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    // The callback form hands over each entry as it is read, so a.log survives the error. A
    // returned list would be lost with the exception.
    List got;
    EXPECT_EQ(ErrorOf([&] { ReadLogFileList(reg, [&](const std::string& s) { got.push_back(s); }); }),
              "Invalid data type for 'Log1'");
    EXPECT_EQ(got, List{"a.log"});
}

struct WriteCase {
    const char* what;
    List before;          // Log0, Log1, ... as stored before ("-" leaves a gap)
    List written;
    // True also removes the unbroken run of values behind the written ones; false leaves older
    // values where they are.
    bool removeStale;
    List after;           // Log0 .. Log<after.size() - 1>, "-" for missing
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class WritingRule : public RegistryRules, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WritingRule, WritesEveryEntryAndRemovesOnlyTheStaleRun)
{
    const WriteCase& c = GetParam();
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), true));
        // A "-" is skipped but still uses up its index: a, b, c, -, e is stored as Log0, Log1,
        // Log2 and Log4.
        for (size_t i = 0; i < c.before.size(); ++i)
            if (c.before[i] != "-")
                reg.WriteString(LogValueName(static_cast<int>(i)), c.before[i]);
        // Shares the key with the list and must come through both the writing and the removal.
        reg.WriteInteger("left", -8);
    }
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), false));
        WriteLogFileList(reg, c.written, c.removeStale);
    }
    EXPECT_EQ(listValues(static_cast<int>(c.after.size())), c.after);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
}

// In "gap at Log3 saved as one" x goes to Log0, the removal takes Log1 and Log2 and ends at the
// missing Log3, so e stays in Log4. Without removal, as in "first run removes nothing", b and c
// stay behind x. Most `after` lists are longer than the written one, so that leftovers would show.
INSTANTIATE_TEST_SUITE_P(
    Cases, WritingRule,
    ::testing::Values(
        WriteCase{"five saved as two", {"a", "b", "c", "d", "e"}, {"x", "y"}, true,
                  {"x", "y", "-", "-", "-", "-"}},
        WriteCase{"three saved as none", {"a", "b", "c"}, {}, true, {"-", "-", "-", "-"}},
        WriteCase{"gap at Log3 saved as one", {"a", "b", "c", "-", "e"}, {"x"}, true,
                  {"x", "-", "-", "-", "e"}},
        WriteCase{"unchanged", {"a", "b"}, {"a", "b"}, true, {"a", "b", "-"}},
        WriteCase{"grown", {"a"}, {"a", "b", "c"}, true, {"a", "b", "c", "-"}},
        WriteCase{"duplicates", {}, {"a", "a"}, true, {"a", "a", "-"}},
        WriteCase{"first run removes nothing", {"-", "b", "c"}, {"x"}, false, {"x", "b", "c"}},
        WriteCase{"first run over a longer stale list", {"", "b", "c", "d"}, {"x", "y"}, false,
                  {"x", "y", "c", "d"}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return CaseName(info.param.what); });

TEST_F(RegistryRules, RemovalOfStaleValuesCountsWhatItRemoved)
{
    store({{"Log0", "a"}, {"Log1", "b"}, {"Log2", "c"}, {"Log4", "e"}});
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    // Starting at index 1 it removes Log1 and Log2 and stops at the missing Log3, hence 2. The
    // repeat finds no Log1 and answers 0.
    EXPECT_EQ(RemoveStaleLogValues(reg, 1), 2);
    EXPECT_EQ(RemoveStaleLogValues(reg, 1), 0);
    EXPECT_TRUE(reg.ValueExists("Log0"));
    EXPECT_TRUE(reg.ValueExists("Log4"));
}

TEST_F(RegistryRules, ABatchMakesEachOfItsChangesInOrder)
{
    store({{"Log0", "a"}, {"Log1", "b"}, {"Log2", "c"}, {"Log4", "e"}, {"old", "o"}});
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key(), false));
        TRegistryBatch batch;
        batch.WriteString("Log0", "x");
        batch.WriteInteger("left", -8);
        batch.WriteString("note", "first");
        batch.WriteString("NOTE", "second");  // names ignore letter case
        batch.DeleteValue("old");
        // Deleting a value that is not there neither raises an error nor keeps the next step from
        // running.
        batch.DeleteValue("never there");
        // Takes Log1 and Log2 and ends at the missing Log3, so Log4 stays.
        batch.DeleteRun("Log", 1);
        reg.Apply(batch);
    }
    EXPECT_EQ(listValues(5), (List{"x", "-", "-", "-", "e"}));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key(), false));
    EXPECT_EQ(reg.ReadInteger("left"), -8);
    EXPECT_EQ(reg.ReadString("note"), "second");
    EXPECT_FALSE(reg.ValueExists("old"));
    const TRegistryReading once = reg.ReadKey();
    EXPECT_EQ(once.ReadString("Log4"), "e");
    EXPECT_TRUE(once.ValueExists("LEFT"));
    EXPECT_EQ(once.ReadInteger("left"), -8);
}

TEST_F(RegistryRules, ABatchWithoutAnOpenKeyFailsNamingItsFirstValue)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(key(), false));
    EXPECT_EQ(ErrorOf([&] { WriteLogFileList(reg, {"a", "b"}, true); }), "Failed to set data for 'Log0'");
    EXPECT_EQ(ErrorOf([&] { WriteViewerGeometry(reg, 1, 2, 3, 4); }), "Failed to set data for 'left'");
    EXPECT_EQ(ErrorOf([&] { WriteLogFileList(reg, {}, true); }), "");  // removals raise nothing
    // Reading a whole key works without an open key too; the result then behaves like an empty
    // key.
    const TRegistryReading once = reg.ReadKey();
    EXPECT_EQ(once.ReadString("Log0"), "");
    EXPECT_EQ(ErrorOf([&] { once.ReadInteger("left"); }), "Failed to get data for 'left'");
}

TEST_F(RegistryRules, TwoAccessorsSeeEachOthersWrites)
{
    TRegistry a;
    TRegistry b;
    ASSERT_TRUE(a.OpenKey(key(), true));
    // Opens without creation, so it has to come after the accessor that creates the key.
    ASSERT_TRUE(b.OpenKey(key(), false));
    a.WriteString("Log0", "a.log");
    b.WriteString("Log1", "b.log");
    // The value was written after this accessor had opened the key, so reading may not rely on a
    // copy taken at opening.
    EXPECT_EQ(a.ReadString("Log1"), "b.log");
    EXPECT_EQ(b.ReadString("Log0"), "a.log");
    a.WriteInteger("left", 1);
    b.WriteInteger("left", 2);
    EXPECT_EQ(a.ReadInteger("left"), 2);
    EXPECT_EQ(ReadLogFileList(a), (List{"a.log", "b.log"}));
}

} // namespace
} // namespace tekvar
