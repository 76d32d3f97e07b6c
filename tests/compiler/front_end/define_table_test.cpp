// tests/compiler/front_end/define_table_test.cpp
// Define slots, owners, capacity and the type-library import.
#include "compiler/front_end/define_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compile_messages.h"
#include "runtime/data/hash.h"

namespace qob {
namespace {

// Hashes a name as the table stores it: callers pass the upper-case form, because the table keys
// each define by its upper-case name.
uint32_t Hash(std::string_view upperName) { return HashName(upperName.data(), upperName.size()); }

// Clears the defines of all three owners, so each test starts from an empty table whatever an
// earlier test left behind.
void RemoveAllDefines() {
    for (uint8_t owner : {kDefineOwnerProgram, kDefineOwnerGlobal, kDefineOwnerPredefined})
        RemoveDefinesByOwner(owner);
}

class DefineTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveAllDefines();
        SetDefineGlobalMark(false);
        ResetCompileMessages();
    }
    // The reader is cleared here as well because the import tests install one, and a later test
    // must see import without any reader.
    void TearDown() override {
        RemoveAllDefines();
        SetDefineGlobalMark(false);
        SetTypeLibraryReader(nullptr);
        ResetCompileMessages();
    }
};

// The name matches in any case; the same value returns the same slot untouched, while a new value
// overwrites that slot rather than taking another.
TEST_F(DefineTableTest, SameValueKeepsTheEntryAndAnotherReplacesItInPlace) {
    const int first = SetDefine("max", "10");
    EXPECT_EQ(SetDefine("MAX", "10"), first);
    EXPECT_EQ(SetDefine("Max", "20"), first);
    EXPECT_EQ(FindDefineByHash(Hash("MAX")), first);
    EXPECT_EQ(GetDefine(first)->value, "20");
    EXPECT_EQ(FindDefineByHash(Hash("max")), -1);  // stored by the upper-case name
}

// On an empty table A, B and C fill slots in order. FindFreeDefineSlot reports only a slot emptied
// by a removal, so once D refills B's slot it gives -1.
TEST_F(DefineTableTest, RemovedSlotIsTakenByTheNextNewName) {
    const int a = SetDefine("A", "1");
    const int b = SetDefine("B", "2");
    SetDefine("C", "3");
    RemoveDefine(b);
    EXPECT_EQ(GetDefine(b), nullptr);
    EXPECT_EQ(FindDefineByHash(Hash("B")), -1);
    EXPECT_EQ(FindFreeDefineSlot(), b);
    EXPECT_EQ(SetDefine("D", "4"), b);
    EXPECT_EQ(FindDefineByHash(Hash("A")), a);
    EXPECT_EQ(FindFreeDefineSlot(), -1);
}

// The quick test a run of tokens makes before a look-up may only rule out a
// hash that no define has: every define made, in any slot and after a
// removal, passes it, also after its slot was emptied and taken again.
TEST_F(DefineTableTest, EveryDefinedHashPassesTheQuickTest) {
    // Three hundred names give many distinct hashes, so the quick test is checked well beyond a
    // handful of entries.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("NAME" + std::to_string(i));
    for (const std::string& name : names) ASSERT_GE(SetDefine(name, "1"), 0);
    // NAME7's slot is emptied, then LATER may take it and NAME7 is defined again, covering a hash
    // whose slot was emptied and reused.
    RemoveDefine(FindDefineByHash(Hash("NAME7")));
    ASSERT_GE(SetDefine("LATER", "2"), 0);
    ASSERT_GE(SetDefine("NAME7", "3"), 0);
    for (const std::string& name : names) {
        EXPECT_TRUE(MayBeDefineHash(Hash(name))) << name;
        EXPECT_GE(FindDefineByHash(Hash(name)), 0) << name;
    }
    EXPECT_TRUE(MayBeDefineHash(Hash("LATER")));
}

// The owner is taken from the global mark at the moment SetDefine stores a value.
TEST_F(DefineTableTest, OwnerFollowsTheGlobalMark) {
    const int local = SetDefine("LOCALONE", "1");
    SetDefineGlobalMark(true);
    const int global = SetDefine("GLOBALONE", "2");
    SetDefineGlobalMark(false);
    EXPECT_EQ(GetDefine(local)->owner, kDefineOwnerProgram);
    EXPECT_EQ(GetDefine(global)->owner, kDefineOwnerGlobal);

    // The same value again keeps the owner; another value takes the owner of now.
    SetDefine("GLOBALONE", "2");
    EXPECT_EQ(GetDefine(global)->owner, kDefineOwnerGlobal);

    // Removing by owner drops only that owner's entries and leaves the global define in its slot.
    RemoveDefinesByOwner(kDefineOwnerProgram);
    EXPECT_EQ(FindDefineByHash(Hash("LOCALONE")), -1);
    EXPECT_EQ(FindDefineByHash(Hash("GLOBALONE")), global);

    // A program that re-defines a global define makes it its own.
    SetDefine("GLOBALONE", "3");
    EXPECT_EQ(GetDefine(global)->owner, kDefineOwnerProgram);
    RemoveDefinesByOwner(kDefineOwnerProgram);
    EXPECT_EQ(FindDefineByHash(Hash("GLOBALONE")), -1);
}

// With kMaxDefines names the slots run 0 through kMaxDefines-1. A new name is then refused with
// -1, yet an existing one can still change its value.
TEST_F(DefineTableTest, FullTableRefusesNewNamesButChangesOldOnes) {
    for (int i = 0; i < kMaxDefines; ++i) ASSERT_EQ(SetDefine(std::string("N").append(std::to_string(i)), "v"), i);
    EXPECT_EQ(SetDefine("ONEMORE", "v"), -1);
    EXPECT_EQ(FindDefineByHash(Hash("ONEMORE")), -1);
    EXPECT_EQ(SetDefine("N5", "changed"), 5);
    // An index past the end, or a negative one, gives nullptr rather than an entry.
    EXPECT_EQ(GetDefine(kMaxDefines), nullptr);
    EXPECT_EQ(GetDefine(-1), nullptr);
}

// With no reader installed, the import logs one error naming the program file and the library, and
// adds no define.
TEST_F(DefineTableTest, ImportWithoutTypeLibrariesReportsAndDefinesNothing) {
    ImportTypeLibrary("prog.qob", "shapes.tlb");
    EXPECT_EQ(GetCompileMessageState().compileErrors,
              "error: (prog.qob) [Error importing \"shapes.tlb\" at character position 0]\n");
    EXPECT_EQ(FindFreeDefineSlot(), -1);
    EXPECT_EQ(GetDefine(0), nullptr);
}

// Reader used by the import test: only the path "shapes.tlb" yields contents, and any other path
// yields nullopt.
std::optional<TypeLibraryContents> ReadShapesLibrary(std::string_view path) {
    if (path != "shapes.tlb") return std::nullopt;
    TypeLibraryContents library;
    library.name = "Shapes";
    library.guid = "{11111111-2222-3333-4444-555555555555}";
    library.constants = {{"Red", "1"}, {"Blue", "-2"}};
    library.interfaces = {{"IShape", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"}};
    return library;
}

// The library name is stored upper-cased with its GUID wrapped in one more pair of braces. Each
// constant is stored under its upper-case name, and each interface under IID_ plus its upper-case
// name.
TEST_F(DefineTableTest, ImportDefinesTheLibraryItsConstantsAndInterfaces) {
    SetTypeLibraryReader(ReadShapesLibrary);
    ImportTypeLibrary("prog.qob", "shapes.tlb");
    EXPECT_TRUE(GetCompileMessageState().compileErrors.empty());
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"SHAPES", "{{11111111-2222-3333-4444-555555555555}}"},
        {"RED", "1"},
        {"BLUE", "-2"},
        {"IID_ISHAPE", "{{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}}"},
    };
    for (const Case& c : cases) {
        const DefineEntry* entry = GetDefine(FindDefineByHash(Hash(c.name)));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->value, c.value) << c.name;
    }
    // The reader gives nothing for this path, so the import adds exactly one error.
    ImportTypeLibrary("prog.qob", "other.tlb");
    EXPECT_EQ(GetCompileMessageState().errorCount, 1);
}

}  // namespace
}  // namespace qob
