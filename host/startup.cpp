// host/startup.cpp
// WinMain: the switches, registration, the predefined symbols, the programs
// in their order and shut-down; the embedded program; the exit status.

#include "host/startup.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builtins/regex/regex_builtins.h"
#include "compiler/compile_messages.h"
#include "compiler/compiled_file/compiled_file.h"
#include "compiler/front_end/define_table.h"
#include "compiler/progress_window.h"
#include "engine/collision/collision_side.h"
#include "host/builtin_registry.h"
#include "host/command_line.h"
#include "host/compiler_hooks.h"
#include "host/debugger_link.h"
#include "host/driver.h"
#include "host/embedded_program.h"
#include "host/profiler.h"
#include "host/run_builtins.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/sdl/sdl_screen.h"
#include "runtime/data/file_routines.h"
#include "runtime/data/text_routines.h"
#include "runtime/memory/memory_blocks.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/interpreter_lock.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/version.h"
#include "sound/sound_handles.h"
#include "sound/sound_mixer.h"
#include "windows/forms.h"
#include "windows/message_loop.h"
#include "windows/window_system.h"

namespace qob {

namespace {

// Fixed stand-ins for what the device's loader handed the program.
constexpr double kInstanceHandle = 0x10000;
constexpr double kShowCommand = 1;

// The running executable is read through this path; RunEmbeddedProgram resolves its link to name
// the executable for the run, and passes the path itself when the link cannot be read.
constexpr const char* kOwnExecutable = "/proc/self/exe";

// Lets ShutdownRuntime do its releases once: every later call returns at once.
bool gShutDown = false;
// The bytes after the marker in the running executable, read at the start of WinMain; while set,
// no head start is prepared for the named program's compiled file.
std::optional<std::vector<uint8_t>> gExecutableProgram;

// A constant whose value is a list of texts.
void DeclareTextList(const char* name, const std::vector<std::string>& texts) {
    // When the declaration fails there is no variable to hang the list on, so nothing is built.
    VariableRecord* list = DeclareVariable(name, nullptr, 0.0, nullptr, 0);
    if (!list) return;
    list->flags |= kVarList;
    ListNode* first = nullptr;
    ListNode* last = nullptr;
    for (const std::string& text : texts) {
        // Each node goes after the last one; if appending fails, the list stops short and keeps
        // the texts made so far.
        ListNode* node = ListAppend(last);
        if (!node) break;
        if (!first) first = node;
        last = node;
        node->data = CopyValueText(text.c_str());
        // The node owns its text only when the copy was made.
        if (node->data) node->flags |= kVarOwnsData;
        StampListNode(node);
    }
    // The first text becomes the current element and is loaded as the variable's value; an empty
    // list such as LIBPATH% has no current node and loads nothing.
    list->currentNode = first;
    if (first) LoadListElement(list);
}

void DeclareNumber(const char* name, double value) { DeclareVariable(name, nullptr, value, nullptr, 0); }
void DeclareText(const char* name, const std::string& text) {
    DeclareVariable(name, text.c_str(), 0.0, nullptr, 0);
}


// The platform symbol, kept by every removal of a program's defines.
void DefinePlatformSymbol() {
    // The value is the symbol in braces: on a desktop platform "_WIN32" is defined as "{_WIN32}".
    const std::string symbol = Switches.desktopPlatform ? "_WIN32" : "_WIN32_WCE";
    const int index = SetDefine(symbol, "{" + symbol + "}");
    if (DefineEntry* entry = GetDefine(index)) entry->owner = kDefineOwnerPredefined;
}

// The programs start-up may run from the application directory, found in one
// look at it. An answer holds until a program runs.
struct ProgramsBeside {
    bool defaultProgram = false;  // DEFAULT.QOB
    bool loader = false;          // LOAD.QOB
    bool main = false;            // MAIN.QOB
};

// One directory look answers all three names; EntriesExist gives its answers in the order of
// kNames, so found[1] is LOAD.QOB.
ProgramsBeside FindProgramsBeside(const std::string& root) {
    constexpr std::string_view kNames[] = {"DEFAULT.QOB", "LOAD.QOB", "MAIN.QOB"};
    const std::vector<bool> found = platform::EntriesExist(root, kNames);
    return {found[0], found[1], found[2]};
}

// Step 13: the program named on the command line.
bool RunNamedProgram(const std::string& program) {
    // A missing path and a folder both end here, and the false return makes the exit status 1.
    if (const platform::PathKind kind = platform::GetPathKind(program); kind != platform::PathKind::File) {
        std::string message = "Syntax error of file not found!\n\"" + program + "\"";
        if (kind == platform::PathKind::Directory) message += " is a folder, not a program file";
        ShowMessageBox(message.c_str(), "Run error", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // With compile-only the program is compiled in make mode and nothing runs; true is returned
    // even when errors were written.
    if (Switches.compileOnly) {
        CompileFile(program.c_str(), Switches.makeMode);
        // Nothing runs to show the errors, so they go to standard error as a
        // failed run's error box puts them: whoever compiled sees why.
        const std::string& errors = GetCompileMessageState().compileErrors;
        if (!errors.empty() && !Switches.noErrorDisplay) {
            const std::string report = "ERROR: " + errors + "\n";
            std::fwrite(report.data(), 1, report.size(), stderr);
            std::fflush(stderr);
        }
        return true;
    }
    // Only this run looks for LOAD.QOB first; the context it returns is not kept here.
    LoaderFlag = true;
    (void)CompileAndRun(program.c_str(), nullptr, false, 0);
    LoaderFlag = false;
    return true;
}

}  // namespace

void DeclarePredefinedSymbols(std::string_view commandLine, const std::vector<std::string>& tokens) {
    // PLATFORM% is 0 on the desktop platform and 1 otherwise.
    DeclareNumber("PLATFORM%", Switches.desktopPlatform ? 0 : 1);
    DeclareNumber("HINSTANCE%", kInstanceHandle);
    DeclareNumber("NCMDSHOW%", kShowCommand);
    DeclareText("CMDLINE%", std::string(commandLine));
    // ARGV% holds every token of the command line, the program name first.
    DeclareTextList("ARGV%", tokens);
    DeclareText("ROOT%", ApplicationDirectory());
    DeclareText("VERSION%", kVersionText);
    DeclareNumber("THREAD%", 65);
    DeclareNumber("PROCESS%", 66);
    // THREADID% and PROCESSID% are the host's real thread and process ids.
    DeclareNumber("THREADID%", static_cast<double>(syscall(SYS_gettid)));
    DeclareNumber("PROCESSID%", static_cast<double>(getpid()));
    DeclareTextList("LIBPATH%", {});
    for (const char* name : {"ERROR%", "LASTERROR%", "CS_DBLCLKS%", "BUFFER%", "DELTA%",
                             "DELTALIMIT%", "LIMITPPS%", "COMERROR%", "COMERRORDESC%", "REXERROR%"})
        DeclareNumber(name, 0);
    DeclareCollisionVariables();
    DeclareNumber("BITSPERPIXEL%", 16);
    DeclareNumber("FREQUENCY%", 60);
}

bool RunEmbeddedProgram() {
    // False when the executable carried nothing; WinMain uses this to choose between running
    // MAIN.QOB and showing the usage.
    if (!gExecutableProgram) return false;
    // The image is moved out and the global emptied, so a second call runs nothing.
    const std::vector<uint8_t> image = std::move(*gExecutableProgram);
    gExecutableProgram.reset();
    std::error_code error;
    // On failure the unresolved path is passed instead.
    const std::string executable = std::filesystem::read_symlink(kOwnExecutable, error).string();
    (void)RunCompiledImage(image, error ? kOwnExecutable : executable.c_str());
    return true;
}

void ShutdownRuntime() {
    if (gShutDown) return;
    gShutDown = true;
    // The constants' chain is freed before their list, and the pointer is cleared.
    if (ConstantList) {
        FreeVariableChain(nullptr, ConstantList, true);
        FreeVariableList(nullptr, ConstantList);
        ConstantList = nullptr;
    }
    // The sound device thread must stop before the static objects it mixes
    // from are destroyed at exit.
    SoundClose(Mixer);
    ReleaseSoundHandles();
    DeleteControlColourBrushes();
    platform::StopSdlScreen();
    WriteProfileReports();
    DeleteDebuggerValues();
    RegexFree();
    RemoveDefinesByOwner(kDefineOwnerGlobal);
}

int WinMain(std::string_view commandLine) {
    // The first token names the program or asks for usage; switches are read from the second token
    // on.
    const std::vector<std::string> tokens = SplitCommandLine(commandLine);
    if (!tokens.empty() && AsksForUsage(tokens[0])) {
        std::fputs(UsageText().c_str(), stderr);
        return 0;
    }
    AcquireInterpreterLock();
    // Read before the switches are applied, so the head start below can be skipped when a program
    // is carried.
    gExecutableProgram = ReadOwnEmbeddedProgram(kOwnExecutable);
    for (size_t i = 1; i < tokens.size(); ++i) (void)ApplySwitch(tokens[i], Switches);
    SetApplicationDirectory(GetAppDirectory());
    const std::string root = ApplicationDirectory();
    // Debugging always turns range checking on.
    if (Switches.debugMode) Switches.rangeCheck = true;
    if (Switches.completionList) {
        // A completion list only compiles, and any CC.TXT left in the application directory is
        // deleted first.
        Switches.compileOnly = true;
        (void)platform::DeleteFile(root + "CC.TXT");
    }
    Profiling = Switches.profiling;
    MemoryTracking = Switches.memoryTracking;
    // The named program's compiled file is known now: a large one's node
    // room is faulted in while the rest of start-up runs.
    const std::string program = tokens.empty() ? std::string() : FindCompiledFile(tokens[0]);
    // A carried program runs before the named one, so no room is prepared for it in that case.
    if (!program.empty() && !gExecutableProgram) PrepareToLoad(program);
    SetStatusWindowQuiet(Switches.quiet);
    RegisterBuiltins();
    DefinePlatformSymbol();
    DeclarePredefinedSymbols(commandLine, tokens);
    InstallCompilerHooks();
    StartWindowSystem();
    SetShutdownRoutine(ShutdownRuntime);
    if (Switches.debugMode) ReadInitialBreakpoints();

    bool programFound = true;
    // Nothing named, carried or waiting beside the executable: the user is
    // told how to start qob instead of a silent end.
    bool usageShown = false;
    // The single look stays valid only until a program runs: once DEFAULT.QOB or a carried program
    // has run, besideHolds is false, so MAIN.QOB is checked again with FileExists and the loader
    // is not taken as missing.
    const ProgramsBeside beside = FindProgramsBeside(root);
    bool besideHolds = true;
    if (!Switches.noDefaultProgram && beside.defaultProgram) {
        (void)CompileAndRun((root + "DEFAULT.QOB").c_str(), nullptr, false, 0);
        besideHolds = false;
    }
    const bool carried = RunEmbeddedProgram();
    if (carried) besideHolds = false;
    // Set before the named program or MAIN.QOB runs, and cleared again after shut-down.
    ExitFollowsLastContext = true;
    if (!tokens.empty()) {
        LoaderProgramKnownMissing = besideHolds && !beside.loader;
        programFound = RunNamedProgram(program);
        LoaderProgramKnownMissing = false;
        // Gives back whatever prepared room the run did not take.
        DropPreparedLoad();
    } else if (besideHolds) {
        if (beside.main) (void)CompileAndRun((root + "MAIN.QOB").c_str(), nullptr, false, 0);
        else usageShown = true;
    } else if (platform::FileExists(root + "MAIN.QOB")) {
        (void)CompileAndRun((root + "MAIN.QOB").c_str(), nullptr, false, 0);
    } else {
        // Usage is shown only when no program was carried either.
        usageShown = !carried;
    }
    if (usageShown) std::fputs(UsageText().c_str(), stderr);
    MessageLoop();

    ShutdownRuntimeOnce();
    ExitFollowsLastContext = false;
    // An example: with no arguments, nothing carried and an empty application directory, the usage
    // is printed and 2 is returned; a missing program, a failed compile or a reported runtime
    // error returns 1 instead.
    const bool failed = !programFound || FailedCompileCount() > 0 || ReportedRuntimeErrorCount() > 0;
    ReleaseInterpreterLock();
    if (failed) return 1;
    return usageShown ? 2 : 0;
}

}  // namespace qob
