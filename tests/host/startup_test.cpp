// tests/host/startup_test.cpp
// The predefined symbols and shut-down. Whole start-ups run the real
// executable (tests/app).

#include "host/startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "host/builtin_registry.h"
#include "host/command_line.h"
#include "platform/memory.h"
#include "platform/temp_directory.h"
#include "runtime/data/file_routines.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/version.h"
#include "sound/sound_mixer.h"

namespace qob {
namespace {

// Each test declares the symbols itself. Teardown restores the default switches and frees the
// constant list, so the next test starts with no constants and the default platform.
class StartupTest : public ::testing::Test {
protected:
    void TearDown() override {
        Switches = RuntimeSwitches{};
        if (ConstantList) {
            // The constants chained under the list are freed before the list record itself. The
            // pointer is then nulled so the check above and later declarations see an empty list.
            FreeVariableChain(nullptr, ConstantList, true);
            FreeVariableList(nullptr, ConstantList);
            ConstantList = nullptr;
        }
    }

    // The helpers read constants by name without crashing on absence: TextOf gives "" for a
    // missing constant or missing data. NumberOf gives -1 for a missing constant, a value no
    // checked constant has, so it stays distinct from constants that are 0.
    static VariableRecord* Constant(const char* name) { return FindNamedItem(ConstantList, name); }
    static std::string TextOf(const char* name) {
        VariableRecord* constant = Constant(name);
        return constant && constant->data ? constant->data : "";
    }
    static double NumberOf(const char* name) {
        VariableRecord* constant = Constant(name);
        return constant ? constant->value : -1;
    }
    static std::vector<std::string> ListOf(const char* name) {
        std::vector<std::string> texts;
        VariableRecord* list = Constant(name);
        // A missing or non-list constant yields the single entry "not a list", so the comparison
        // fails with a readable value. Otherwise the walk starts from the list's first node,
        // whatever node is current.
        if (!list || !(list->flags & kVarList)) return {"not a list"};
        for (ListNode* node = ListFirst(list->currentNode); node; node = node->next)
            texts.emplace_back(node->data ? node->data : "");
        return texts;
    }
};

TEST_F(StartupTest, EveryProgramSeesThePredefinedSymbols) {
    // The joined command line is kept whole in CMDLINE%, while ARGV% holds the given arguments in
    // order.
    DeclarePredefinedSymbols("prog.qob|D|x", {"prog.qob", "D", "x"});
    EXPECT_EQ(NumberOf("PLATFORM%"), 1);
    EXPECT_EQ(TextOf("CMDLINE%"), "prog.qob|D|x");
    EXPECT_EQ(ListOf("ARGV%"), (std::vector<std::string>{"prog.qob", "D", "x"}));
    EXPECT_EQ(TextOf("ARGV%"), "prog.qob") << "the list stands on its first element";
    EXPECT_EQ(ListOf("LIBPATH%"), std::vector<std::string>{});
    EXPECT_EQ(TextOf("ROOT%"), ApplicationDirectory());
    EXPECT_EQ(TextOf("VERSION%"), kVersionText);
    EXPECT_EQ(NumberOf("PROCESSID%"), getpid());
    EXPECT_GT(NumberOf("THREADID%"), 0);
    struct Fixed {
        const char* name;
        double value;
    };
    constexpr Fixed kFixed[] = {{"THREAD%", 65},   {"PROCESS%", 66},     {"ERROR%", 0},     {"LASTERROR%", 0},
                                {"T_COLLIDE%", 0}, {"BITSPERPIXEL%", 16}, {"FREQUENCY%", 60}, {"REXERROR%", 0}};
    for (const Fixed& c : kFixed) EXPECT_EQ(NumberOf(c.name), c.value) << c.name;
    // The engine writes four 32-bit words of a collision into each.
    for (const char* name : {"T_COLLIDE%", "S_COLLIDE%"}) {
        // These two are looked up with FindVariable rather than in the constant list. Each must
        // own a zeroed block of at least 16 bytes, four 32-bit words.
        const VariableRecord* variable = FindVariable(name, 0);
        ASSERT_NE(variable, nullptr) << name;
        ASSERT_NE(variable->data, nullptr) << name;
        EXPECT_GE(platform::GetBlockSize(variable->data), 16u) << name;
        EXPECT_EQ(std::vector<char>(variable->data, variable->data + 16), std::vector<char>(16, 0)) << name;
    }
}

TEST_F(StartupTest, TheDesktopPlatformHasPlatformZero) {
    // The desktop switch turns PLATFORM% from 1 to 0. Empty arguments give an empty ARGV% list
    // rather than a missing one.
    Switches.desktopPlatform = true;
    DeclarePredefinedSymbols("", {});
    EXPECT_EQ(NumberOf("PLATFORM%"), 0);
    EXPECT_EQ(ListOf("ARGV%"), std::vector<std::string>{});
}

TEST_F(StartupTest, ShutDownFreesTheConstantsAndClosesTheSoundOnceAndIsSafeToRepeat) {
    testing::TempDirectory registry;
    // Points QOB_REGISTRY at a fresh temporary directory and sets QOB_AUDIO to none; both are
    // undone when the guards leave scope.
    testing::ScopedEnvironment registryVariable("QOB_REGISTRY", registry.Path().c_str());
    testing::ScopedEnvironment audio("QOB_AUDIO", "none");
    WaveOutOptions.settleMilliseconds = 0;
    DeclarePredefinedSymbols("prog.qob", {"prog.qob"});
    ASSERT_NE(ConstantList, nullptr);
    // SoundOpen returns 0 when the device opens, which the later check on Mixer.open relies on.
    ASSERT_EQ(SoundOpen(Mixer, 22050, 16, true, 1, 8), 0);
    ShutdownRuntime();
    EXPECT_EQ(ConstantList, nullptr);
    EXPECT_FALSE(Mixer.open) << "the device thread stopped";
    WaveOutOptions = WaveOutSettings{};
    // After the first shut-down, a second declaration and shut-down leave the constants in place,
    // since a repeated shut-down does nothing. Teardown frees them.
    DeclarePredefinedSymbols("again", {"again"});
    ShutdownRuntime();
    EXPECT_NE(ConstantList, nullptr) << "a second shut-down does nothing";
}

// A script thread may still compile or call while the main thread shuts the
// runtime down and ends the process: the built-ins must still be found then.
TEST_F(StartupTest, ShutDownLeavesTheFunctionTableStanding) {
    // Only the constants and sound are torn down: the count, the index found by name, the stored
    // name and the handler must all be unchanged. The table is freed here because this fixture's
    // teardown does not free it.
    testing::TempDirectory registry;
    testing::ScopedEnvironment registryVariable("QOB_REGISTRY", registry.Path().c_str());
    FreeFunctionTable();
    RegisterBuiltins();
    const int registered = FunctionCount();
    const int index = FindFunctionByName("showmessage");
    ASSERT_GE(index, 0);
    ShutdownRuntime();
    EXPECT_EQ(FunctionCount(), registered);
    EXPECT_EQ(FindFunctionByName("showmessage"), index);
    ASSERT_NE(FunctionRecordAt(index), nullptr);
    EXPECT_EQ(FunctionRecordAt(index)->name, "SHOWMESSAGE");
    EXPECT_NE(FunctionRecordAt(index)->handler, nullptr);
    FreeFunctionTable();
}

}  // namespace
}  // namespace qob
