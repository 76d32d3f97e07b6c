// tests/fuzz/fuzz_support.cpp
// The shared set-up of the fuzz targets.

#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "compiler/class_list.h"
#include "compiler/compiled_file/compiled_file.h"
#include "compiler/compile_messages.h"
#include "compiler/front_end/define_table.h"
#include "compiler/front_end/preprocessor.h"
#include "compiler/procedure_table.h"
#include "host/builtin_registry.h"
#include "platform/message_box.h"
#include "runtime/memory/pool.h"
#include "runtime/vm/instruction.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/switches.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob::fuzz {

// The flag is set before the work, so every later call returns at once and registration and the
// quiet stream happen once per process.
void PrepareProcess() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // Boxes answer their default without printing; no run-time log is kept.
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    // Both box outputs share one stream, opened once and never closed, so it lives as long as the
    // process.
    platform::SetMessageBoxOutput(quiet, quiet);
    RuntimeLogSwitch = 0;
    // The switches are reset to their defaults first, so quiet is the only one that differs from a
    // fresh set.
    Switches = RuntimeSwitches{};
    Switches.quiet = true;
    RegisterBuiltins();
}

ProgramContext* NewContext() {
    ProgramContext* context = CreateProgramContext();
    // Failing to create a context aborts the run, so callers never receive null.
    if (!context) std::abort();
    context->kind = kContextIndependent;
    context->quietEnd = 1;
    context->ownsClassRecords = 1;
    context->pool = CreatePool(0x80000);
    CreateBottomStackEntry(context);
    context->globalHead = AllocateVariableRecord(context, false);
    // The process-wide pointers are aimed at the new context and its pool, so the loader builds
    // into this context and not into one left from an earlier input.
    CurrentContext = context;
    LocalVariableList = context->globalHead;
    CurrentCompilerPool = context->pool;
    CurrentNamespaceHash = 0;
    CurrentInstruction = nullptr;
    StopFlag = false;
    return context;
}

void LoadCompiledBytes(std::span<const uint8_t> fileBytes) {
    ProgramContext* context = NewContext();
    bool isWinMain = false;
    // The loaded instructions are kept on the context, so EndContext releases them along with it;
    // the isWinMain answer is ignored.
    context->instructions = LoadCompiledImage(fileBytes, "fuzz.qoc", context, context->procedures,
                                              context->procedureCount, isWinMain);
    EndContext(context);
}

void EndContext(ProgramContext* context) {
    CurrentContext = context;
    CurrentInstruction = nullptr;
    MemberList = nullptr;
    LocalVariableList = nullptr;
    EndProgramContext(context);
    CurrentContext = nullptr;
    CurrentCompilerPool = nullptr;
    // Constants live outside the context; they are freed and the head is cleared, so the next
    // input starts with none.
    if (ConstantList) {
        FreeVariableChain(nullptr, ConstantList, true);
        FreeVariableList(nullptr, ConstantList);
        ConstantList = nullptr;
    }
    StopFlag = false;
    EndingContext = nullptr;
    FreeUnitProcedures();
    FreeUnitClasses();
    ResetCompileMessages();
    // Defines of both the program and the global owner are removed and the global mark is cleared,
    // so no name defined by one input is seen by the next.
    RemoveDefinesByOwner(kDefineOwnerProgram);
    RemoveDefinesByOwner(kDefineOwnerGlobal);
    SetDefineGlobalMark(false);
    ClearIncludedFiles();
}

}  // namespace qob::fuzz
