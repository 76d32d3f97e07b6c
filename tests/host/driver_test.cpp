// tests/host/driver_test.cpp
// CompileAndRun and the run built-ins' routines on real programs: compiling
// and loading, the reports of failed compiles, the parent modes, WINMAIN,
// the application names and the loader program.

#include "host/driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "compiler/compile_messages.h"
#include "compiler/compiled_file/compiled_file.h"
#include "host/builtin_registry.h"
#include "host/command_line.h"
#include "host/debugger_link.h"
#include "host/run_builtins.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/temp_directory.h"
#include "runtime/data/file_routines.h"
#include "runtime/data/number_text.h"
#include "runtime/memory/pool.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob {
namespace {

using testing::ScopedEnvironment;
using testing::TempDirectory;

// The cases show the rule: only the last extension of the final path part is swapped for qoc
// ("x.tar.qob" gives "x.tar.qoc"), the stem keeps its case ("PROG.QOB" gives "PROG.qoc"), and a
// final part with no dot gets ".qoc" appended. A dot in a directory name, with either slash, or a
// leading dot as in ".hidden" does not count as an extension.
TEST(CompiledFileNameTest, TheExtensionOfTheFileNamePartIsReplacedOrOneAppended) {
    struct Case {
        const char* source;
        const char* compiled;
    };
    constexpr Case kCases[] = {
        {"prog.qob", "prog.qoc"},         {"PROG.QOB", "PROG.qoc"},           {"prog", "prog.qoc"},
        {"ab", "ab.qoc"},                 {"a", "a.qoc"},                     {"notes.txt", "notes.qoc"},
        {"/dir.v2/prog", "/dir.v2/prog.qoc"}, {"\\dir.v2\\prog", "\\dir.v2\\prog.qoc"}, {"x.tar.qob", "x.tar.qoc"},
        {"/a/.hidden", "/a/.hidden.qoc"},
    };
    // Each failing expectation is tagged with its source name, so a broken case is named in the
    // test output.
    for (const Case& c : kCases) EXPECT_EQ(CompiledFileNameFor(c.source), c.compiled) << c.source;
}

// Each test gets a fresh temporary directory as the application root, environment variables
// pointing the root and the registry into it, and message boxes written to temporary files so that
// what a program shows can be read back.
class DriverTest : public ::testing::Test {
protected:
    // The function table is emptied before the built-ins are registered, so each test starts from
    // the same table whatever the previous test left.
    void SetUp() override {
        FreeFunctionTable();
        RegisterBuiltins();
        // The trailing slash is what APPPATH$ reports later: the naming test expects the
        // lowercased root followed by "/".
        SetApplicationDirectory(root.Path() + "/");
        boxes = std::tmpfile();
        errors = std::tmpfile();
        // Shown messages go to boxes and error boxes to errors; Output() and Errors() read these
        // two files back.
        platform::SetMessageBoxOutput(boxes, errors);
        // Declared before any compile: the error program in a later test reads LASTERROR% to
        // receive a failed compile's report.
        DeclareVariable("ERROR%", nullptr, 0.0, nullptr, 0);
        DeclareVariable("LASTERROR%", nullptr, 0.0, nullptr, 0);
    }

    void TearDown() override {
        // The box output is detached before the files close, so nothing after this point writes to
        // a closed stream.
        platform::SetMessageBoxOutput(nullptr, nullptr);
        std::fclose(boxes);
        std::fclose(errors);
        // The current context and local list are cleared before any context is ended, so the loop
        // below does not work through a dangling current context.
        CurrentContext = nullptr;
        LocalVariableList = nullptr;
        // Children first: they live on their parents' heaps. A detached
        // child is never torn down by the runtime; it owns what an
        // independent context owns, so it goes as one.
        while (ProgramContext* context = LastContext) {
            if (context->kind == kContextDetached) context->kind = kContextIndependent;
            EndProgramContext(context);
        }
        // Cleared again after the loop, so the next test starts with no current context whatever
        // ending the contexts left behind.
        CurrentContext = nullptr;
        // Constants outlive the contexts; the chain is freed before the list head that holds it.
        if (ConstantList) {
            FreeVariableChain(nullptr, ConstantList, true);
            FreeVariableList(nullptr, ConstantList);
            ConstantList = nullptr;
        }
        CloseCompileLog();
        ResetCompileMessages();
        FreeFunctionTable();
        // Switches and LoaderFlag are globals that tests set (noErrorDisplay, recompile,
        // LoaderFlag); resetting them here keeps one test's settings from reaching the next.
        Switches = RuntimeSwitches{};
        LoaderFlag = false;
    }

    std::string Write(const std::string& name, const std::string& source) { return root.Write(name, source); }

    // Flushes and rewinds before reading, so the whole file is returned from its start every time.
    // Output() is therefore cumulative: after two runs of kHello it is "hi\nhi\n", not just the
    // last run's "hi\n".
    static std::string Read(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        int c;
        while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
        return text;
    }
    std::string Output() { return Read(boxes); }
    std::string Errors() { return Read(errors); }
    // The compile log in the root; an absent log reads as an empty string, so find() checks simply
    // fail instead of crashing.
    std::string Log() { return platform::ReadFileBytes(root.Join("errorlog.txt")).value_or(""); }
    bool Exists(const std::string& name) { return std::filesystem::exists(root.Join(name)); }
    // The expected reports below carry paths and names in lower case, so expectations are built by
    // lowering the test's own paths.
    static std::string Lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A context that stands for a running program calling into the driver.
    ProgramContext* MakeParent() {
        // An independent context with its own 64 KiB pool, a bottom stack entry so that stackTop
        // is valid from the start, and an empty global list. Making it current is what lets
        // CompileAndRun with a parent mode treat it as the caller.
        ProgramContext* parent = CreateProgramContext();
        parent->kind = kContextIndependent;
        parent->quietEnd = 1;
        parent->ownsClassRecords = 1;
        parent->pool = CreatePool(64 * 1024);
        CreateBottomStackEntry(parent);
        parent->globalHead = AllocateVariableRecord(parent, false);
        CurrentContext = parent;
        LocalVariableList = parent->globalHead;
        return parent;
    }

    // An absent variable reads as -1, so an expectation of a non-negative value fails instead of
    // dereferencing null.
    static double NumberIn(VariableRecord* list, const char* name) {
        VariableRecord* variable = FindNamedItem(list, name);
        return variable ? variable->value : -1.0;
    }

    // Members are initialized in declaration order: root must come before the two environment
    // members, which take their values from root's path.
    TempDirectory root;
    ScopedEnvironment rootVariable{"QOB_ROOT", (root.Path() + "/").c_str()};
    ScopedEnvironment registry{"QOB_REGISTRY", root.Join("registry").c_str()};
    std::FILE* boxes = nullptr;
    std::FILE* errors = nullptr;
};

constexpr const char* kHello = "PROC MAIN\n  showmessage(\"hi\");\nEND;\n";

// The first run compiles and saves prog.qoc; the second finds the compiled file and loads it, so
// the log shows no compile and Output() has accumulated two "hi" lines.
TEST_F(DriverTest, ASourceRunsAndItsCompiledFileIsLoadedTheNextTime) {
    const std::string path = Write("prog.qob", kHello);
    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr) << "a MAIN program ends at once";
    EXPECT_EQ(Output(), "hi\n");
    EXPECT_TRUE(Exists("prog.qoc"));
    EXPECT_NE(Log().find("Compiling... ("), std::string::npos) << Log();
    EXPECT_NE(Log().find("Saving qoc file... ("), std::string::npos) << Log();

    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr);
    EXPECT_EQ(Output(), "hi\nhi\n");
    EXPECT_NE(Log().find("Loading qoc file... ("), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Compiling"), std::string::npos) << Log();
}

TEST_F(DriverTest, ACompiledFileThatIsRefusedGivesWayToItsSource) {
    const std::string path = Write("prog.qob", kHello);
    const std::string compiled = Write("prog.qoc", "damaged beyond repair");
    // The damaged compiled file is dated an hour ahead of its source, so the driver prefers it,
    // refuses it with a box, and compiles the source instead, writing a decodable image over it.
    std::filesystem::last_write_time(compiled, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    CompileAndRun(path.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output(), "hi\n");
    EXPECT_NE(Errors().find("The compiled file prog.qoc cannot be used"), std::string::npos) << Errors();
    const std::string bytes = *platform::ReadFileBytes(compiled);
    EXPECT_TRUE(DecodeCompiledImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}).has_value())
        << "the source's compiled file replaces the damaged one";
}

// "scrqoc" is what overwriting the last three characters of "script" with qoc would give; the test
// checks that this file keeps its bytes while "script.qoc" is written beside it.
TEST_F(DriverTest, AProgramWithoutAnExtensionNeverTouchesAnotherFile) {
    const std::string path = Write("script", kHello);
    Write("scrqoc", "someone else's file");
    CompileAndRun(path.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output(), "hi\n");
    EXPECT_EQ(platform::ReadFileBytes(root.Join("scrqoc")), "someone else's file");
    EXPECT_TRUE(Exists("script.qoc"));
}

TEST_F(DriverTest, SwitchesThatCompileAgainDespiteACurrentCompiledFile) {
    const std::string path = Write("prog.qob", kHello);
    CompileAndRun(path.c_str(), nullptr, false, 0);
    ASSERT_TRUE(Exists("prog.qoc"));
    // Each pass sets exactly one of the three switches. Every one of them forces a fresh compile
    // even though prog.qoc is current, and the program still runs, so four "hi" lines are
    // expected: one from the first run and one per switch.
    for (bool RuntimeSwitches::* flag : {&RuntimeSwitches::recompile, &RuntimeSwitches::profiling,
                                          &RuntimeSwitches::memoryTracking}) {
        Switches = RuntimeSwitches{};
        Switches.*flag = true;
        CompileAndRun(path.c_str(), nullptr, false, 0);
        EXPECT_NE(Log().find("Compiling..."), std::string::npos) << Log();
        EXPECT_TRUE(Exists("prog.qoc"));
    }
    EXPECT_EQ(Output(), "hi\nhi\nhi\nhi\n");
}

TEST_F(DriverTest, DebugModeNeitherLoadsNorWritesCompiledFiles) {
    const std::string path = Write("prog.qob", kHello);
    // Marking the debugger as running lets the program reach showmessage in debug mode.
    WriteDebuggerValue("RUNNING", "1");  // without a debugger the program would end at its first line
    Switches.debugMode = true;
    CompileAndRun(path.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output(), "hi\n");
    EXPECT_FALSE(Exists("prog.qoc"));
}

TEST_F(DriverTest, CompileOnlyCompilesAndRunsNothing) {
    const std::string path = Write("prog.qob", kHello);
    // The third argument asks for a compile only: nothing is shown, the compiled file is still
    // written, and no context is left alive.
    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, true, 0), nullptr);
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(Exists("prog.qoc"));
    EXPECT_EQ(FirstContext, nullptr) << "the context is ended";
}

// A source of 256 KiB or more is compiled as a large one (its memory taken
// in huge pages from the start); what it makes is what the same program
// makes from a small source: here the program twice under one name (a
// compiled file holds its source's name), once padded with comments past
// that size.
TEST_F(DriverTest, ALargeSourceCompilesToTheSameFileAsASmallOne) {
    // The same 2000 functions are kept in both sources. MAIN adds f(i) = i*i + 1 for i = 0, 7,
    // ..., 1995, which is 286 terms: 49 * (285*286*571/6) = 380094715 from the squares, plus 286,
    // gives the 380095001 expected at the end.
    std::string program;
    for (int i = 0; i < 2000; ++i)
        program += "FUNC f" + std::to_string(i) + "(n$)\n  RETURN(n$ * " + std::to_string(i) + " + 1);\nEND;\n";
    program += "PROC MAIN\n  total$ = 0;\n";
    for (int i = 0; i < 2000; i += 7)
        program += "  total$ = total$ + f" + std::to_string(i) + "(" + std::to_string(i) + ");\n";
    program += "  showmessage(total$);\nEND;\n";
    std::string padded = program;
    while (padded.size() < (300 << 10)) padded += "// a comment line that only makes the source longer\n";
    ASSERT_LT(program.size(), 256u << 10);
    std::optional<std::string> compiled[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = Write("prog.qob", i == 0 ? program : padded);
        EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, true, 0), nullptr) << i;
        EXPECT_EQ(GetCompileMessageState().errorCount, 0) << i;
        compiled[i] = platform::ReadFileBytes(root.Join("prog.qoc"));
        ASSERT_TRUE(compiled[i]) << i;
    }
    EXPECT_TRUE(*compiled[0] == *compiled[1])
        << "compiled files of " << compiled[0]->size() << " and " << compiled[1]->size() << " bytes differ";
    // prog.qob now holds the padded text and prog.qoc is current, so this run loads the compiled
    // file and must still print the same total.
    EXPECT_EQ(CompileAndRun(root.Join("prog.qob").c_str(), nullptr, false, 0), nullptr);
    EXPECT_EQ(Output(), "380095001\n");
}

// Start-up prepares the load of the program it will run when that run
// would load the program's compiled file, under the name the run gives it;
// the run takes what was prepared, and the program runs as compiled.
TEST_F(DriverTest, StartUpPreparesTheLoadOnlyWhereTheRunWouldLoad) {
    // 16000 lines add i % 7. That is 2285 full cycles of 21, or 47985, plus a remainder 0+1+2+3+4
    // = 10, giving the 47995 the final run must print.
    std::string program = "PROC MAIN\n  total$ = 0;\n";
    for (int i = 0; i < 16000; ++i) program += "  total$ = total$ + " + std::to_string(i % 7) + ";\n";
    program += "  showmessage(total$);\nEND;\n";
    const std::string path = Write("prog.qob", program);
    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, true, 0), nullptr);
    ASSERT_EQ(GetCompileMessageState().errorCount, 0);
    ASSERT_TRUE(Exists("prog.qoc"));
    const std::string upperCase = root.Join("PROG.QOB");
    const std::string compiled = root.Join("prog.qoc");
    // A load is prepared only where the run would load a compiled file: the source under any case,
    // or the compiled file itself even while recompiling. A switch that forces a compile,
    // debugging, or compiling only prevents it.
    const struct {
        const char* what;
        std::string name;
        bool RuntimeSwitches::* flag;  // null: none
        bool prepared;
    } kCases[] = {
        {"the source", path, nullptr, true},
        {"the source named in capitals", upperCase, nullptr, true},
        {"the compiled file itself", compiled, nullptr, true},
        {"the compiled file itself while recompiling", compiled, &RuntimeSwitches::recompile, true},
        {"recompiling", path, &RuntimeSwitches::recompile, false},
        {"profiling", path, &RuntimeSwitches::profiling, false},
        {"tracking memory", path, &RuntimeSwitches::memoryTracking, false},
        {"debugging", path, &RuntimeSwitches::debugMode, false},
        {"compiling only", path, &RuntimeSwitches::compileOnly, false},
        {"compiling only the compiled file", compiled, &RuntimeSwitches::compileOnly, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Switches = RuntimeSwitches{};
        if (c.flag) Switches.*c.flag = true;
        PrepareToLoad(c.name);
        EXPECT_EQ(HoldsPreparedLoad(), c.prepared);
        // Each case drops what it prepared, so the next case starts with nothing held.
        DropPreparedLoad();
    }
    Switches = RuntimeSwitches{};
    PrepareToLoad(path);
    ASSERT_TRUE(HoldsPreparedLoad());
    // The run consumes the prepared load; afterwards nothing is held, and the log shows a load
    // rather than a compile.
    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr);
    EXPECT_FALSE(HoldsPreparedLoad()) << "the run took it";
    EXPECT_NE(Log().find("Loading qoc file... ("), std::string::npos) << Log();
    EXPECT_EQ(Output(), "47995\n");
}

TEST_F(DriverTest, AFailedCompileIsLoggedShownAndCounted) {
    const std::string path = Write("bad.qob", "PROC MAIN\n  showmessage(\"x\")\nEND;\n");
    const int failedBefore = FailedCompileCount();
    // With the run-time log switch on and then off, the failed compile is still logged and shown
    // each time, and the switch keeps the value it had before the run.
    for (int32_t logSwitch : {1, 0}) {
        RuntimeLogSwitch = logSwitch;
        EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr);
        EXPECT_EQ(RuntimeLogSwitch, logSwitch) << "the run-time log switch is put back";
    }
    EXPECT_EQ(Output(), "");
    const std::string box = "ERROR: error: (" + Lower(path) + ") [Syntax error at 'END' (3,1)]\n\n";
    // One box per failed run, and the failure counter rises by two for the two runs.
    EXPECT_EQ(Errors(), box + box);
    EXPECT_NE(Log().find("** error ** (" + Lower(path) + ") Syntax error at 'END' (3,1)\n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("\n** 1 error(s), 0 warning(s)\n"), std::string::npos) << Log();
    EXPECT_FALSE(Exists("bad.qoc"));
    EXPECT_EQ(FailedCompileCount(), failedBefore + 2);
}

TEST_F(DriverTest, AProgramWithoutMainIsAnError) {
    const std::string path = Write("nomain.qob", "PROC other\nEND;\n");
    EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr);
    EXPECT_NE(Errors().find("No main entry point defined"), std::string::npos) << Errors();
}

TEST_F(DriverTest, TheErrorProgramReceivesTheErrorsInsteadOfTheBox) {
    // ShowError.qob in the application directory receives the failed compile's report through
    // LASTERROR% and shows it itself, so no error box appears. The compile messages are then
    // restored to the failed program's errors, not those of ShowError's own compile.
    Write("ShowError.qob", "PROC MAIN\n  showmessage(\"shown by ShowError: \", LASTERROR%);\nEND;\n");
    const std::string path = Write("bad.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    CompileAndRun(path.c_str(), nullptr, false, 0);
    const std::string errors = "error: (" + Lower(path) + ") [Expression expected at ';' (2,8)]\n";
    EXPECT_EQ(Output(), "shown by ShowError: " + errors + "\n");
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(GetCompileMessageState().compileErrors, errors) << "the failed program's errors are put back";
}

TEST_F(DriverTest, AnErrorProgramThatFailsItselfEndsInTheBox) {
    const std::string showError = Write("ShowError.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    // When the error program itself fails to compile, its error appears once in the box and
    // nothing is shown through Output().
    CompileAndRun(showError.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Errors(), "ERROR: error: (" + Lower(showError) + ") [Expression expected at ';' (2,8)]\n\n");
}

TEST_F(DriverTest, NoErrorDisplayShowsNoFailedCompile) {
    // With no error display, neither box appears, but the compile log still records the error.
    Switches.noErrorDisplay = true;
    const std::string path = Write("bad.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    CompileAndRun(path.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output() + Errors(), "");
    EXPECT_NE(Log().find("Expression expected"), std::string::npos);
}

TEST_F(DriverTest, WinMainKeepsItsContextOnlyWhenItReturnsNonZero) {
    // WINMAIN returning 0 ends the program and leaves no context. Returning 1 keeps the context
    // alive and hands it back, while the caller's current context (none here) is restored.
    const std::string ends = Write("ends.qob", "FUNC WINMAIN\n  RETURN(0);\nEND;\n");
    EXPECT_EQ(CompileAndRun(ends.c_str(), nullptr, false, 0), nullptr);
    EXPECT_EQ(FirstContext, nullptr);
    const std::string stays = Write("stays.qob", "FUNC WINMAIN\n  RETURN(1);\nEND;\n");
    ProgramContext* context = CompileAndRun(stays.c_str(), nullptr, false, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(IsLiveContext(context));
    EXPECT_EQ(CurrentContext, nullptr) << "the caller's (no) context is current again";
}

TEST_F(DriverTest, AnIndependentRunNamesItsApplication) {
    const std::string path = Write("Named.qob",
                                   "FUNC WINMAIN\n  showmessage(APPNAME$);\n  showmessage(APPPATH$);\n"
                                   "  showmessage(APPHANDLE$);\n  RETURN(1);\nEND;\n");
    ProgramContext* context = CompileAndRun(path.c_str(), nullptr, false, 0);
    ASSERT_NE(context, nullptr);
    char handle[kNumberTextSize];
    // APPHANDLE$ is the context's address printed as a number, while APPNAME$ is the lowercased
    // file name; the context keeps the name in capitals.
    FormatNumber(static_cast<double>(reinterpret_cast<uintptr_t>(context)), handle);
    EXPECT_EQ(Output(), "named.qob\n" + Lower(root.Path()) + "/\n" + handle + "\n");
    EXPECT_STREQ(context->appName, "NAMED.QOB");
}

TEST_F(DriverTest, ChildrenShareWhatTheirModeSays) {
    ProgramContext* parent = MakeParent();
    StackEntry* bottom = parent->stackTop;

    // With shared globals, a$ lands in the parent's global list, and the child's values stay on
    // the caller's stack above the bottom entry: 5 from the assignment, then 7 on top, three
    // entries in all.
    ProgramContext* globals = CompileAndRun(nullptr, "a$ = 5; 7", false, kContextSharedGlobals);
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(CurrentContext, parent);
    EXPECT_EQ(NumberIn(parent->globalHead, "A$"), 5);
    ASSERT_EQ(CountStackEntries(parent->stackTop), 3) << "the child's values are on the caller's stack";
    EXPECT_EQ(parent->stackTop->value, 7);
    EXPECT_EQ(parent->stackTop->below->value, 5);
    // The stack is cut back to the bottom entry after each child, so the next mode's checks start
    // from a bare stack.
    parent->stackTop = bottom;

    // With its own list, the child keeps b$ in its local list and the parent's globals gain
    // nothing.
    ProgramContext* ownList = CompileAndRun(nullptr, "b$ = 1", false, kContextSharedOwnList);
    ASSERT_NE(ownList, nullptr);
    EXPECT_EQ(FindNamedItem(parent->globalHead, "B$"), nullptr);
    EXPECT_EQ(NumberIn(ownList->localHead, "B$"), 1);
    parent->stackTop = bottom;

    VariableRecord* list = AllocateVariableRecord(parent, false);
    // A mode may also be a variable list's address given as a number; the child then writes its
    // variables into that list.
    const auto listMode = static_cast<int64_t>(reinterpret_cast<uintptr_t>(list));
    ASSERT_NE(CompileAndRun(nullptr, "d$ = 4", false, listMode), nullptr);
    EXPECT_EQ(NumberIn(list, "D$"), 4);
    parent->stackTop = bottom;

    // A detached child uses its own stack and globals: the parent's stack, globals and current
    // local list stay untouched.
    ProgramContext* detached = CompileAndRun(nullptr, "c$ = 3; 9", false, kContextDetached);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(parent->stackTop, bottom) << "a detached child has its own stack";
    EXPECT_EQ(FindNamedItem(parent->globalHead, "C$"), nullptr);
    EXPECT_EQ(LocalVariableList, parent->globalHead);
}

// A child sharing its caller's classes keeps the classes it brings as its
// own list: the caller's list stays as it was and ends with the caller.
TEST_F(DriverTest, AChildsOwnClassesStayOffItsCallersList) {
    const std::string path = Write("shapes.qob", "#CLASS Shape\n#ENDCLASS\nPROC MAIN\nEND;\n");
    // shapes.qoc is compiled first, so the child below is loaded from a compiled file.
    CompileFile(path.c_str(), false);
    ASSERT_TRUE(Exists("shapes.qoc"));
    ProgramContext* parent = MakeParent();
    // A zeroed record stands as the caller's own class list; after the child runs, it must still
    // be the only record there, with no next link.
    auto* own = static_cast<ClassRecord*>(platform::AllocateZeroedBlock(sizeof(ClassRecord)));
    parent->classRecords = own;
    ProgramContext* child = CompileAndRun(root.Join("shapes.qoc").c_str(), nullptr, false, kContextSharedGlobals);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->classRecords, own);
    EXPECT_EQ(own->next, nullptr);
    ASSERT_NE(child->classRecords, nullptr);
    EXPECT_STREQ(child->classRecords->name, "SHAPE");
    EXPECT_EQ(child->classRecords->next, nullptr) << "the caller's records are not the child's";
    EXPECT_TRUE(child->ownsClassRecords);
}

// The RUNFILE opcode names its program in its text and leaves the stack alone.
TEST_F(DriverTest, TheRunFileOpcodeRunsTheFileItNames) {
    Write("child.qob", kHello);
    ProgramContext* parent = MakeParent();
    // Pointing the compiler pool at the parent's pool makes EmitInstruction allocate the node
    // there; the pool is cleared again right after.
    CurrentCompilerPool = parent->pool;
    // The instruction's text names the program without an extension; "child" resolves to
    // child.qob, whose run shows "hi".
    Instruction* node = EmitInstruction(nullptr, Builtin_runfile, root.Join("child").c_str(), 0, nullptr,
                                        static_cast<uint32_t>(Opcode::RUNFILE), nullptr, 0, 0);
    parent->instructions = node;
    CurrentCompilerPool = nullptr;
    StackEntry* top = parent->stackTop;
    CurrentInstruction = node;
    Builtin_runfile();
    CurrentInstruction = nullptr;
    EXPECT_EQ(Output(), "hi\n");
    EXPECT_EQ(parent->stackTop, top);
}

TEST_F(DriverTest, AParentModeThatNamesNoVariableListIsRefused) {
    MakeParent();
    // None of these values is the address of a variable list; each is refused with a compile error
    // and returns no context.
    for (int64_t mode : {int64_t{-5}, int64_t{12345}, int64_t{-1000000}}) {
        EXPECT_EQ(CompileAndRun(nullptr, "a$ = 1", false, mode), nullptr) << mode;
        EXPECT_NE(GetCompileMessageState().compileErrors.find("Invalid parent mode"), std::string::npos) << mode;
    }
}

TEST_F(DriverTest, AChildTextWithErrorsShowsNothing) {
    MakeParent();
    // A child's compile errors show no box and no message; they are only kept in the compile
    // messages state.
    EXPECT_EQ(CompileAndRun(nullptr, "a$ = ;", false, kContextSharedGlobals), nullptr);
    EXPECT_EQ(Output() + Errors(), "");
    EXPECT_NE(GetCompileMessageState().compileErrors, "");
}

// The loader program hears the compile through UPDATE and cannot start
// another compile from there.
TEST_F(DriverTest, TheLoaderProgramHearsTheCompileButCannotStartAnother) {
    Write("LOAD.QOB",
          "FUNC WINMAIN\n  RETURN(1);\nEND;\n"
          "PROC UPDATE(kind$, text$, current$, total$)\n"
          "  IF (kind$ == 1)\n"
          "    showmessage(\"loading \", text$, \", a run gives \", run(\"PROC MAIN showmessage(1); END;\"));\n"
          "  END;\n"
          "  IF (kind$ == 2)\n    showmessage(\"loaded\");\n  END;\n"
          "END;\n");
    const std::string path = Write("prog.qob", kHello);
    // With the loader flag set, LOAD.QOB runs beside the compile. Its UPDATE receives kind 1 with
    // the path, where run() returns 0, then kind 2. The loader's context ends with the compile,
    // after which the program itself shows "hi".
    LoaderFlag = true;
    CompileAndRun(path.c_str(), nullptr, false, 0);
    EXPECT_EQ(Output(), "loading " + Lower(path) + ", a run gives 0\nloaded\nhi\n");
    EXPECT_EQ(FirstContext, nullptr) << "the loader program ends with the progress window";
}

TEST_F(DriverTest, CompilingDeletesOnlyTheCompiledFileOfASource) {
    Write("data.txt", kHello);
    Write("data.txc", "not a compiled file");
    // Compiling data.txt would produce data.qoc, so data.txc must be left alone.
    CompileFile(root.Join("data.txt").c_str(), false);
    EXPECT_TRUE(Exists("data.txc"));
    EXPECT_EQ(Output(), "") << "compiling runs nothing";

    const std::string path = Write("prog.qob", kHello);
    CompileFile(path.c_str(), false);
    ASSERT_TRUE(Exists("prog.qoc"));
    // A second compile of the same name with a syntax error removes the prog.qoc the first compile
    // made, and, since this is a compile-only run, shows no box.
    Write("prog.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    CompileFile(path.c_str(), false);
    EXPECT_FALSE(Exists("prog.qoc")) << "a compile with errors leaves no compiled file";
    EXPECT_EQ(Errors(), "") << "a compile-only run shows no box";
}

TEST_F(DriverTest, AFailedMakeCompileDeletesItsExecutable) {
    const std::string path = Write("prog.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    Write("prog.exe", "built before");
    Write("other.exe", "another program");
    // A failed make compile removes only the executable named after its source, and leaves make
    // mode switched off afterwards.
    CompileFile(path.c_str(), true);
    EXPECT_FALSE(Exists("prog.exe"));
    EXPECT_TRUE(Exists("other.exe"));
    EXPECT_FALSE(Switches.makeMode);
}

TEST_F(DriverTest, RunningAMissingFileWithFileOnlyShowsTheRunError) {
    // A missing file run with the file-only flag returns no context, shows the run error naming
    // the full path, and leaves the loader flag off.
    EXPECT_EQ(RunFileOrSource(root.Join("none.qob").c_str(), true), nullptr);
    EXPECT_EQ(Output(), "Syntax error of file not found!\n\"" + root.Join("none.qob") + "\"\n");
    EXPECT_FALSE(LoaderFlag);
}

// A run-time error outside TRY, raised at the bottom of a recursion (in the
// recursive function itself, or in a procedure or method its deepest level
// calls), is shown once with the procedure that raised it, the file, the
// place and the message, at depths below and past a hundred and more
// levels; the callers go on, and an error after the recursion names MAIN.
TEST_F(DriverTest, AnErrorDeepInARecursionNamesTheProcedureThatRaisedIt) {
    const std::string source =
        "FUNC down(n$)\n"                                         // 1
        "  IF (n$ == 0)\n"                                        // 2
        "    z$ = 0;\n"                                           // 3
        "    z.nomethod();\n"                                     // 4
        "    RETURN(0);\n"                                        // 5
        "  END;\n"                                                // 6
        "  RETURN(down(n$ - 1) + 1);\n"                           // 7
        "END;\n"                                                  // 8
        "PROC bottom\n"                                           // 9
        "  y$ = 0;\n"                                             // 10
        "    y.nomethod();\n"                                     // 11
        "END;\n"                                                  // 12
        "FUNC calls(n$)\n"                                        // 13
        "  IF (n$ == 0)\n"                                        // 14
        "    bottom();\n"                                         // 15
        "    RETURN(0);\n"                                        // 16
        "  END;\n"                                                // 17
        "  RETURN(calls(n$ - 1) + 1);\n"                          // 18
        "END;\n"                                                  // 19
        "#CLASS Counter\n"                                        // 20
        "PUBLIC(left$);\n"                                        // 21
        "PUBLIC FUNC run\n"                                       // 22
        "  IF (left$ == 0)\n"                                     // 23
        "    x$ = 0;\n"                                           // 24
        "    x.nomethod();\n"                                     // 25
        "    RETURN(0);\n"                                        // 26
        "  END;\n"                                                // 27
        "  left$ = left$ - 1;\n"                                  // 28
        "  RETURN(run() + 1);\n"                                  // 29
        "END;\n"                                                  // 30
        "#ENDCLASS\n"                                             // 31
        "PROC MAIN\n"                                             // 32
        "  #OBJECT Counter c$();\n"                               // 33
        "  showmessage(\"down \", down(DEPTH));\n"                // 34
        "  showmessage(\"calls \", calls(DEPTH));\n"              // 35
        "  c.left$ = DEPTH;\n"                                    // 36
        "  showmessage(\"run \", c.run());\n"                     // 37
        "  w$ = 0;\n"                                             // 38
        "    w.nomethod();\n"                                     // 39
        "END;\n";                                                 // 40
    struct Expected {
        const char* proc;
        int line;
        const char* variable;
    };
    // Reports in the order they are raised: the recursive function, the procedure its deepest
    // level calls, the class method, and finally MAIN after the calls return.
    constexpr Expected kReports[] = {
        {"DOWN(1,1)", 4, "Z$"},
        {"BOTTOM(0,0)", 11, "Y$"},
        {"__CLASSCODE_COUNTER.RUN(0,1)", 25, "X$"},
        {"MAIN", 39, "W$"},
    };
    // Each depth gets its own source and file name. Every occurrence of DEPTH is replaced by its
    // digits, searching again from the start after each replacement.
    for (const int depth : {0, 3, 127, 128, 129, 300}) {
        SCOPED_TRACE(depth);
        std::string text = source;
        for (size_t at = text.find("DEPTH"); at != std::string::npos; at = text.find("DEPTH"))
            text.replace(at, 5, std::to_string(depth));
        const std::string name = "deep" + std::to_string(depth) + ".qob";
        const std::string path = Write(name, text);
        std::fflush(errors);
        // The errors file accumulates across depths; its current end marks where this depth's
        // boxes begin, and Output() is sliced the same way.
        const long start = std::ftell(errors);
        const std::string before = Output();
        EXPECT_EQ(CompileAndRun(path.c_str(), nullptr, false, 0), nullptr);
        const std::string shown = Errors().substr(static_cast<size_t>(start));
        EXPECT_EQ(Output().substr(before.size()), "down " + std::to_string(depth) + "\ncalls " +
                                                      std::to_string(depth) + "\nrun " + std::to_string(depth) + "\n")
            << "each caller goes on after the error ended the deepest run";
        // Boxes are searched in order from the end of the previous match. Each report runs until
        // the next box header, or to the end of the text for the last one.
        size_t from = 0;
        for (const Expected& report : kReports) {
            const size_t box = shown.find("QOB Runtime Error: App: ", from);
            ASSERT_NE(box, std::string::npos) << shown;
            const size_t end = shown.find("QOB Runtime Error: ", box + 1);
            const std::string one = shown.substr(box, end == std::string::npos ? std::string::npos : end - box);
            EXPECT_NE(one.find("\nFile:" + Lower(name) + "\nProc: " + report.proc + "\n"), std::string::npos) << one;
            EXPECT_NE(one.find("\nChar/Line/Offset: 5, " + std::to_string(report.line) + ", 0x"), std::string::npos)
                << one;
            EXPECT_NE(one.find(std::string("\n\nVariable (") + report.variable + ") an invalid object\n"),
                      std::string::npos)
                << one;
            from = box + 1;
        }
        // After the four expected boxes there must be no further box, so each error is shown
        // exactly once.
        EXPECT_EQ(shown.find("QOB Runtime Error: ", from), std::string::npos) << "one box per error: " << shown;
    }
}

}  // namespace
}  // namespace qob
