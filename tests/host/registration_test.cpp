// tests/host/registration_test.cpp
// The function table and opcode tables after RegisterBuiltins: record order,
// argument rules, shared handlers, and the placeholders of what is not built.
#include "host/builtin_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "builtins/builtin_registrations.h"
#include "engine/engine_registrations.h"
#include "engine/engine_state.h"
#include "engine/fonts/gdi_font.h"
#include "host/debugger_link.h"
#include "native/native_registrations.h"
#include "runtime/data/hash.h"
#include "runtime/registry/placeholder_handlers.h"
#include "sound/sound_registrations.h"
#include "windows/windows_registrations.h"

namespace qob {
namespace {

// Each test begins with a table built by one RegisterBuiltins call on an emptied table, and leaves
// the table empty, so the counts and indices below come from this registration alone.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeFunctionTable();
        RegisterBuiltins();
    }
    void TearDown() override { FreeFunctionTable(); }

    // Looks the name up in any case and returns the record found. If there is none, it records a
    // failed expectation and returns a shared default record, so the caller's field checks still
    // run instead of dereferencing null; the default is static so the reference stays valid after
    // the call.
    static const FunctionRecord& Record(std::string_view name) {
        const FunctionRecord* record = FunctionRecordAt(FindFunctionByName(name));
        EXPECT_NE(record, nullptr) << name;
        static const FunctionRecord kMissing;
        return record ? *record : kMissing;
    }
};

// The exact count and the per-index names show that no name was dropped, added twice or moved.
// Records hold the upper-cased form of each entry of kRegistrationOrder.
TEST_F(RegistrationTest, RecordsFollowTheRegistrationOrder) {
    ASSERT_EQ(FunctionCount(), kRegisteredNameCount);
    for (int i = 0; i < kRegisteredNameCount; ++i)
        EXPECT_EQ(FunctionRecordAt(i)->name, UpperCaseName(kRegistrationOrder[i])) << i;
}

TEST_F(RegistrationTest, OrderAtTheSubsystemSeams) {
    // Where one subsystem's names give way to another's, and the ends: the
    // places an order assembled per subsystem would get wrong.
    struct Case {
        int index;
        const char* name;
    };
    // Each pair is an index and the upper-cased name expected there. Neighbours such as 13/14,
    // 66/67 and 272/273 stand on both sides of a seam, so shifting a block by one breaks at least
    // one pair.
    constexpr Case kCases[] = {
        {0, "IF"},          {13, "CONTINUE"},       {14, "__DEBUG"},         {26, "__ENDDECL"},
        {34, "ADDEVENT"},   {37, "QUIETMODE"},      {62, "ASM"},             {66, "="},
        {67, "M="},         {76, "@"},              {96, "PTR"},             {156, "HANDLEMESSAGE"},
        {158, "+"},         {162, "++2"},           {163, "--2"},            {272, "FUNCTIONS"},
        {273, "VARIABLES"}, {364, "CREATETHREAD"},  {435, "G_INIT"},         {442, "G_SETMAINLOOP"},
        {758, "S_INIT"},    {777, "CREATECOMOBJECT"}, {806, "SAFEARRAY"},    {830, "PACKAGEFILESIZE"},
    };
    for (const Case& c : kCases) EXPECT_EQ(FunctionRecordAt(c.index)->name, c.name) << c.index;
}

// A set drops equal hashes, so any collision leaves fewer entries than kRegisteredNameCount. This
// relies on FunctionCount equalling that constant, which the first test asserts.
TEST_F(RegistrationTest, NoTwoRegisteredNamesShareAHash) {
    std::set<uint32_t> hashes;
    for (int i = 0; i < FunctionCount(); ++i) hashes.insert(FunctionRecordAt(i)->nameHash);
    EXPECT_EQ(hashes.size(), static_cast<size_t>(kRegisteredNameCount));
}

// Each row carries the hash its record is filed under: the name's hash,
// upper-cased, whatever the case it is written in.
TEST_F(RegistrationTest, EachRowCarriesItsRecordsHash) {
    // Row i and record i describe the same name, so they must agree on the hash. Looking up the
    // row's name as written, in its original case, must also lead back to i.
    std::vector<const BuiltinRegistration*> rows = RowsInRegistrationOrder();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRegisteredNameCount));
    for (int i = 0; i < kRegisteredNameCount; ++i) {
        const std::string upper = UpperCaseName(rows[i]->name);
        // The hash is taken over the upper-cased bytes: for "ReadWrite" it is the hash of
        // "READWRITE", so every spelling of a name maps to one record.
        EXPECT_EQ(rows[i]->nameHash, HashName(upper.data(), upper.size())) << rows[i]->name;
        EXPECT_EQ(FunctionRecordAt(i)->nameHash, rows[i]->nameHash) << rows[i]->name;
        EXPECT_EQ(FindFunctionByName(rows[i]->name), i) << rows[i]->name;
    }
}

TEST_F(RegistrationTest, EachLayerTableHoldsItsNames) {
    struct Case {
        const char* table;
        std::span<const BuiltinRegistration> rows;
        size_t count;
    };
    const Case cases[] = {
        {"keywords", KeywordRegistrations(), 19},   {"runtime", RuntimeRegistrations(), 27},
        {"host", HostRegistrations(), 21},          {"language", LanguageBuiltinRegistrations(), 335},
        {"windows", WindowsRegistrations(), 88},    {"native", NativeRegistrations(), 4},
        {"engine", EngineRegistrations(), 318},     {"sound", SoundRegistrations(), 19},
    };
    // The eight sizes add up to 19+27+21+335+88+4+318+19 = 831, which must equal
    // kRegisteredNameCount. Index 830, PACKAGEFILESIZE in the seam test, is therefore the last
    // record.
    size_t total = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.rows.size(), c.count) << c.table;
        total += c.rows.size();
    }
    EXPECT_EQ(total, static_cast<size_t>(kRegisteredNameCount));
    std::vector<const BuiltinRegistration*> rows = RowsInRegistrationOrder();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRegisteredNameCount));
    // Names are compared as written, not upper-cased, so the order list must use the same spelling
    // as the layer tables.
    for (int i = 0; i < kRegisteredNameCount; ++i) EXPECT_EQ(rows[i]->name, kRegistrationOrder[i]);
}

TEST_F(RegistrationTest, ArgumentRulesOfASampleOfEachGroup) {
    struct Case {
        const char* name;
        uint8_t argumentCount, returnsValue, anyArity, argumentFrame;
        bool hasHandler;
    };
    // In this sample, each row with argumentFrame 1 also has anyArity 1, and a nonzero
    // argumentCount appears only with anyArity 0. The compiler keywords are the only sampled rows
    // with no handler.
    constexpr Case kCases[] = {
        // keywords the compiler resolves
        {"ELSE", 0, 0, 0, 0, false},
        {"END", 0, 0, 0, 0, false},
        {"IF", 0, 0, 1, 0, false},
        {"FOREACHREV", 0, 0, 1, 0, false},
        {"RETURN", 0, 0, 1, 1, false},
        // runtime core
        {"__profile", 2, 0, 0, 0, true},
        {"functions", 2, 1, 0, 0, true},
        {"ReadWrite", 3, 0, 0, 0, true},
        {"createthread", 5, 1, 0, 0, true},
        {"@", 0, 0, 0, 0, true},
        {"ptr", 1, 1, 0, 0, true},
        {"LOCAL", 0, 0, 1, 1, true},
        {"__MAKEMATRIX", 0, 1, 1, 1, true},
        // language built-ins
        {"+", 0, 0, 0, 0, true},
        {"++2", 0, 0, 0, 0, true},
        {"abs", 1, 1, 0, 0, true},
        {"find", 8, 1, 0, 0, true},
        {"delall", 6, 1, 0, 0, true},
        {"sprintf", 0, 0, 1, 1, true},
        {"printf", 0, 1, 1, 1, true},
        // windows and COM
        {"newcontrol", 10, 1, 0, 0, true},
        {"g_mainloop", 1, 0, 0, 0, true},
        {"SafeArray", 0, 1, 1, 1, true},
        {"FreeCOMObject", 0, 0, 1, 1, true},
        // native code
        {"asm", 2, 1, 0, 0, true},
        {"doasm", 0, 0, 1, 1, true},
        // game engine
        {"drawsurfaceex", 24, 0, 0, 0, true},
        {"newparticle", 13, 1, 0, 0, true},
        {"g_freefont", 0, 0, 1, 1, true},
        // sound
        {"s_init", 5, 0, 0, 0, true},
        {"loadsound", 2, 1, 0, 0, true},
    };
    for (const Case& c : kCases) {
        const FunctionRecord& record = Record(c.name);
        EXPECT_EQ(record.argumentCount, c.argumentCount) << c.name;
        EXPECT_EQ(record.returnsValue, c.returnsValue) << c.name;
        EXPECT_EQ(record.anyArity, c.anyArity) << c.name;
        EXPECT_EQ(record.argumentFrame, c.argumentFrame) << c.name;
        EXPECT_EQ(record.handler != nullptr, c.hasHandler) << c.name;
        // No sampled built-in may carry declaredNative.
        EXPECT_FALSE(record.declaredNative) << c.name;
    }
}

// Each name must be found in its mixed case, be stored upper-cased, and be found again under the
// upper-cased form at the same index.
TEST_F(RegistrationTest, MixedCaseNamesAreStoredUpperCasedAndFoundInAnyCase) {
    for (const char* name : {"ReadWrite", "CreateCOMObject", "RGB", "public", "g_RGB"}) {
        int index = FindFunctionByName(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(FunctionRecordAt(index)->name, UpperCaseName(name));
        EXPECT_EQ(FindFunctionByName(UpperCaseName(name)), index);
    }
    // RGB and g_RGB stay two records.
    EXPECT_NE(FindFunctionByName("rgb"), FindFunctionByName("g_rgb"));
}

TEST_F(RegistrationTest, NamesThatShareAHandlerGetItTogether) {
    const std::pair<const char*, const char*> pairs[] = {
        {"<<", "shl"}, {">>", "shr"}, {"^", "xor"}, {"@", "ptr"},
        {"strtoarray", "strtoarrayex"}, {"strtoarrayint", "strtoarrayintex"},
    };
    for (auto [first, second] : pairs) {
        BuiltinHandler a = Record(first).handler;
        BuiltinHandler b = Record(second).handler;
        // Each not-built row gets a placeholder of its own, so two not-built names never share a
        // handler. The pair must therefore be either built on both sides or on neither, and only
        // built pairs are compared.
        ASSERT_EQ(IsPlaceholderHandler(a), IsPlaceholderHandler(b)) << first << " " << second;
        if (!IsPlaceholderHandler(a)) {
            EXPECT_EQ(a, b) << first << " " << second;
        }
    }
    // ++2 and --2 are built-ins with handlers of their own, not those of opcodes 35 and 36.
    EXPECT_NE(Record("++2").handler, OpcodeHandlerTable[static_cast<int>(Opcode::INC2)]);
    EXPECT_NE(Record("--2").handler, OpcodeHandlerTable[static_cast<int>(Opcode::DEC2)]);
}

// The null-handler count equals the number of keyword rows, and every keyword row has a null
// handler. Together these leave no other record without a handler.
TEST_F(RegistrationTest, OnlyTheKeywordsTheCompilerResolvesHaveNoHandler) {
    int withoutHandler = 0;
    for (int i = 0; i < FunctionCount(); ++i)
        if (!FunctionRecordAt(i)->handler) ++withoutHandler;
    EXPECT_EQ(withoutHandler, static_cast<int>(KeywordRegistrations().size()));
    for (const BuiltinRegistration& row : KeywordRegistrations()) EXPECT_EQ(row.handler, nullptr) << row.name;
}

TEST_F(RegistrationTest, OpcodeNamesFillTheirSlots) {
    int named = 0;
    for (const char* name : OpcodeNameTable)
        if (name) ++named;
    EXPECT_EQ(named, 178);
    // Among the unused numbers checked are 0 and 199. The table therefore has slots at both ends
    // that carry no name.
    for (int unused : {0, 11, 32, 42, 45, 55, 62, 63, 183, 187, 199}) EXPECT_EQ(OpcodeNameTable[unused], nullptr) << unused;
    struct Case {
        int opcode;
        const char* name;
    };
    // Endpoints of runs: SCALLP0 at 109 and SCALLP16 at 125 span 17 slots, 109+16 = 125, with
    // SCALLF0 in the very next slot.
    constexpr Case kCases[] = {{1, "STARTPROC"}, {33, "=2"},      {35, "++2"},      {85, "ELSE"},
                               {109, "SCALLP0"}, {125, "SCALLP16"}, {126, "SCALLF0"}, {143, "CALLP0"},
                               {176, "CALLF16"}, {180, "C_DECLAREAPI"}, {184, "FORWARDPROC"}, {186, "ENDLOOP"}};
    for (const Case& c : kCases) EXPECT_STREQ(OpcodeNameTable[c.opcode], c.name) << c.opcode;
}

TEST_F(RegistrationTest, EveryNamedOpcodeHasExactlyOneHandlerRow) {
    // For each opcode, this counts the rows that cover it. Ranges count first through last
    // inclusive, and each shared built-in adds one for its opcode. The result must be 1 exactly
    // where a name exists and 0 elsewhere, so ranges may not overlap each other, the shared
    // opcodes or unnamed slots.
    std::vector<int> rows(kOpcodeTableSize, 0);
    for (const OpcodeRegistration& row : OpcodeRegistrations())
        for (int opcode = static_cast<int>(row.first); opcode <= static_cast<int>(row.last); ++opcode) ++rows[opcode];
    for (const OpcodeBuiltin& shared : OpcodeBuiltins()) ++rows[static_cast<int>(shared.opcode)];
    for (int opcode = 0; opcode < kOpcodeTableSize; ++opcode)
        EXPECT_EQ(rows[opcode], OpcodeNameTable[opcode] ? 1 : 0) << opcode;
}

TEST_F(RegistrationTest, OpcodeHandlersOfTheTableAndTheSharedBuiltins) {
    // No handler: unused numbers, INTERNALCALL, ELSE, 89-96 and the declaration records.
    for (int opcode : {0, 11, 34, 85, 89, 96, 177, 180, 183, 187}) EXPECT_EQ(OpcodeHandlerTable[opcode], nullptr) << opcode;
    // These fourteen named opcodes are allowed a null handler: 34, 85, 89 through 96, and 177
    // through 180. Every other named opcode from 1 upward must have one. The loop starts at 1
    // because slot 0 is unused.
    const std::set<int> withoutHandler = {34, 85, 89, 90, 91, 92, 93, 94, 95, 96, 177, 178, 179, 180};
    for (int opcode = 1; opcode < kOpcodeTableSize; ++opcode) {
        if (OpcodeNameTable[opcode] && !withoutHandler.count(opcode)) {
            EXPECT_NE(OpcodeHandlerTable[opcode], nullptr) << OpcodeNameTable[opcode];
        }
    }

    // Each shared opcode points at the same function as its built-in's record, not a copy. Opcode
    // 31 must match runfile's handler.
    for (const OpcodeBuiltin& shared : OpcodeBuiltins())
        EXPECT_EQ(OpcodeHandlerTable[static_cast<int>(shared.opcode)], Record(shared.builtin).handler) << shared.builtin;
    EXPECT_EQ(OpcodeHandlerTable[31], Record("runfile").handler);
}

// For every row marked kNotBuilt, the record must hold a placeholder that no other row uses; the
// set's insert fails on a repeat. A built row must keep exactly the handler its row gives. Opcode
// ranges follow the same rule.
TEST_F(RegistrationTest, EveryRowNotBuiltGetsAPlaceholderOfItsOwn) {
    std::vector<const BuiltinRegistration*> rows = RowsInRegistrationOrder();
    std::set<BuiltinHandler> placeholders;
    for (int i = 0; i < kRegisteredNameCount; ++i) {
        BuiltinHandler handler = FunctionRecordAt(i)->handler;
        bool notBuilt = rows[i]->handler == kNotBuilt;
        EXPECT_EQ(IsPlaceholderHandler(handler), notBuilt) << rows[i]->name;
        if (notBuilt) {
            EXPECT_TRUE(placeholders.insert(handler).second) << rows[i]->name;  // also @ and ptr
        } else {
            EXPECT_EQ(handler, rows[i]->handler) << rows[i]->name;
        }
    }
    for (const OpcodeRegistration& row : OpcodeRegistrations())
        for (int opcode = static_cast<int>(row.first); opcode <= static_cast<int>(row.last); ++opcode)
            EXPECT_EQ(IsPlaceholderHandler(OpcodeHandlerTable[opcode]), row.handler == kNotBuilt) << opcode;
}

// Every name the compiler knows is built: a name registered without its
// handler (or an opcode row without one) would stop a program with "<name>:
// not available yet".
TEST_F(RegistrationTest, NoRegisteredNameIsLeftWithAPlaceholder) {
    // Every placeholder is gathered before the check, so one failure lists all unbuilt names and
    // opcodes together instead of stopping at the first.
    std::vector<std::string> placeholders;
    for (int i = 0; i < kRegisteredNameCount; ++i)
        if (IsPlaceholderHandler(FunctionRecordAt(i)->handler)) placeholders.emplace_back(kRegistrationOrder[i]);
    for (const OpcodeRegistration& row : OpcodeRegistrations())
        for (int opcode = static_cast<int>(row.first); opcode <= static_cast<int>(row.last); ++opcode)
            if (IsPlaceholderHandler(OpcodeHandlerTable[opcode])) placeholders.push_back("opcode " + std::to_string(opcode));
    std::string names;
    for (const std::string& name : placeholders) names += " " + name;
    EXPECT_TRUE(placeholders.empty()) << placeholders.size() << " placeholder(s):" << names;
}

// Registration also settles the process-wide settings that later code reads:
// the glyph count of window-system fonts and an empty breakpoint table.
TEST_F(RegistrationTest, ProcessSettingsAreSetForLaterCode) {
    // The glyph count is cleared and a breakpoint is set first, so the checks after the second
    // RegisterBuiltins see what it set rather than leftovers. The ASSERT makes sure there was a
    // breakpoint to clear.
    GdiFontGlyphCount = 0;
    ASSERT_TRUE(SetBreakpoint("prog.qob", 7, 0));
    RegisterBuiltins();
    EXPECT_EQ(GdiFontGlyphCount, 255);
    EXPECT_EQ(BreakpointCount(), 0);
}

}  // namespace
}  // namespace qob
