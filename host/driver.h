// host/driver.h
// CompileAndRun: the one road from a program file, a source text or a
// compiled image to a running application, and the flags that steer it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qob {

struct ProgramContext;

// Parent modes: 0 an independent application; -4 a child with its own stack
// and variables; -1, -2 and -3 children sharing the caller's value stack and
// global variables (the caller's current list, its global list, or a new
// list of their own); any other value is the address of the head of a
// variable list the child uses, on the caller's stack.

// While set, a top-level run first runs the loader program "LOAD.QOB" of the
// application directory. Start-up and the run built-ins set it around a call.
extern bool LoaderFlag;
// Set by start-up around the run of the program named on the command line
// when it has just found no loader program in the same look at the
// application directory as for its other programs, and nothing has run
// since: that run takes the answer instead of looking again.
extern bool LoaderProgramKnownMissing;

// Compiles the file (or, without one, the source text) or loads its current
// compiled file, then runs MAIN or WINMAIN (a child without either runs from
// its first node). Returns the context while it lives on (a WINMAIN program
// that keeps windows, or a child), else null.
ProgramContext* CompileAndRun(const char* fileName, const char* sourceText, bool compileOnly, int64_t parentMode);

// Loads and runs a compiled file's bytes carried inside the executable at
// executablePath, as an independent application.
ProgramContext* RunCompiledImage(std::span<const uint8_t> image, const char* executablePath);

// True while a compile or load is under way: script code that its progress
// reports run (the loader's UPDATE) must not start another.
[[nodiscard]] bool IsCompileInProgress();

// The compiled file of a program file: the extension of its file-name part
// replaced by ".qoc", or ".qoc" appended when it has none.
[[nodiscard]] std::string CompiledFileNameFor(std::string_view fileName);

// Whether the switches let a program's current compiled file be loaded
// instead of compiling its source (debugging, recompiling, profiling and
// memory tracking compile it).
[[nodiscard]] bool SwitchesLetCompiledFilesLoad();

// Start-up's head start on the run of the program file it will run: when
// that run would look for the file's compiled file, the room its nodes take
// and the buffer the file is read into are made and faulted in meanwhile
// (see PrepareLoadOf). The run takes them, or gives them back, as it reads
// or passes over the compiled file; DropPreparedLoad gives back whatever no
// run took.
void PrepareToLoad(std::string_view fileName);

// Independent runs whose program did not compile (or load), counted for the
// process's exit status.
[[nodiscard]] int FailedCompileCount();

}  // namespace qob
