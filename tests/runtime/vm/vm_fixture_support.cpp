// tests/runtime/vm/vm_fixture_support.cpp
// The machine tests' context, list-building helpers and test operators.

#include "vm_fixture.h"

#include <cstring>

#include "platform/memory.h"
#include "runtime/memory/pool.h"
#include "runtime/values/assignment.h"
#include "runtime/vm/push_instructions.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"

namespace qob::testing {

// Cleared in each SetUp; RecordTop appends to it.
std::vector<double> Recorded;

namespace {

// The right operand is popped first because it was pushed last; the result is pushed as a plain
// number with no text.
void BinaryOperator(double (*op)(double, double)) {
    const double right = PopNumber();
    const double left = PopNumber();
    PushValue(nullptr, op(left, right), nullptr);
}

}  // namespace

void TestAdd() { BinaryOperator([](double a, double b) { return a + b; }); }
void TestSubtract() { BinaryOperator([](double a, double b) { return a - b; }); }
void TestMultiply() { BinaryOperator([](double a, double b) { return a * b; }); }
void TestLess() { BinaryOperator([](double a, double b) { return a < b ? 1.0 : 0.0; }); }
void TestEquals() { BinaryOperator([](double a, double b) { return a == b ? 1.0 : 0.0; }); }
void RecordTop() { Recorded.push_back(PopNumber()); }
void RaiseTestError() { RaiseRuntimeError("test error", 0); }

// Walks the procedure's free list from extra->freeFrames through nextFree. A record with no
// procedure, or whose procedure has no extra, is never counted as free.
bool IsFreeFrame(const FrameCacheRecord* record) {
    const InstructionExtra* extra = record->procedure ? record->procedure->extra : nullptr;
    for (const FrameCacheRecord* r = extra ? extra->freeFrames : nullptr; r; r = r->nextFree)
        if (r == record) return true;
    return false;
}

// The address comes through a volatile, so the optimiser cannot see (and warn
// about) the store to a fixed bad address.
volatile uintptr_t gFaultAddress = 16;

// no_sanitize keeps the sanitizers out of this store, so the write arrives as a plain access
// violation; noipa stops the function from being inlined or analysed across calls.
__attribute__((no_sanitize("address", "undefined"), noipa)) void CauseAccessViolation() {
    *reinterpret_cast<volatile int*>(gFaultAddress) = 1;
}

// The order matters: constants left behind are freed before the context exists, the bottom stack
// cell is made before anything can push, and the globals an earlier test changed are reset. The
// first node is a NOP that heads the context's instruction list, and every Emit appends after it.
void VmTest::SetUp() {
    Recorded.clear();
    // Constants a test of another fixture left (ERROR% among them) go first.
    if (ConstantList) {
        // The chain's values are freed first, then the list of records itself.
        FreeVariableChain(nullptr, ConstantList, true);
        FreeVariableList(nullptr, ConstantList);
        ConstantList = nullptr;
    }
    context = CreateProgramContext();
    ASSERT_NE(context, nullptr);
    context->kind = kContextIndependent;
    context->quietEnd = 1;
    context->pool = CreatePool(64 * 1024);
    CreateBottomStackEntry(context);
    context->globalHead = AllocateVariableRecord(context, false);
    CurrentContext = context;
    LocalVariableList = context->globalHead;
    MemberList = nullptr;
    CurrentInstruction = nullptr;
    CurrentProcName = nullptr;  // an earlier test's may name freed text
    StopFlag = false;
    EndingContext = nullptr;
    TryStack.depth = 0;
    CurrentCompilerPool = context->pool;
    CurrentNamespaceHash = 0;
    RuntimeLogSwitch = 0;
    cursor = EmitInstruction(nullptr, NopHandler, "test.qob", 0, nullptr, 0, nullptr, 0, 0);
    context->instructions = cursor;
}

void VmTest::TearDown() {
    // Only live applications are ended, since a test may already have ended one.
    for (ProgramContext* application : applications)
        if (IsLiveContext(application)) EndProgramContext(application);
    applications.clear();
    // Set back before ending the context, because a test may have switched CurrentContext to an
    // application.
    CurrentContext = context;
    CurrentInstruction = nullptr;
    MemberList = nullptr;
    TryStack.depth = 0;
    LocalVariableList = nullptr;
    EndProgramContext(context);
    CurrentContext = nullptr;
    CurrentCompilerPool = nullptr;
    // Constants such as ERROR% outlive the context, so they are freed after it.
    if (ConstantList) {
        FreeVariableChain(nullptr, ConstantList, true);
        FreeVariableList(nullptr, ConstantList);
        ConstantList = nullptr;
    }
    StopFlag = false;
    EndingContext = nullptr;
}

ProgramContext* VmTest::Application(const char* name) {
    ProgramContext* application = CreateProgramContext();
    application->kind = kContextIndependent;
    application->quietEnd = 1;
    // A smaller 4 KiB pool and its own bottom cell; the name is copied into a platform block
    // before the unique id is made, and the context is recorded so that TearDown can end it.
    application->pool = CreatePool(4096);
    CreateBottomStackEntry(application);
    application->appName = static_cast<char*>(platform::AllocateBlock(std::strlen(name) + 1));
    std::strcpy(application->appName, name);
    MakeUniqueContextId(application);
    applications.push_back(application);
    return application;
}

Instruction* VmTest::Emit(Opcode opcode, Handler handler, const char* text, double operand, Instruction* target) {
    // Returns the new node, so callers can set its jump target or extra word.
    cursor = EmitInstruction(cursor, handler, text, operand, target, static_cast<uint32_t>(opcode), nullptr, 0, 0);
    return cursor;
}

Instruction* VmTest::Call(Handler handler) { return Emit(Opcode::INTERNALCALL, handler); }
Instruction* VmTest::PushInt(double value) { return Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, value); }
Instruction* VmTest::PushVar(const char* name) { return Emit(Opcode::PUSHVAR, Handle_PUSHVAR, name); }
Instruction* VmTest::Assign(const char* name) { return Emit(Opcode::ASSIGN2, AssignOpcode, name); }
Instruction* VmTest::Branch(Instruction* target) { return Emit(Opcode::BRANCH, Handle_BRANCH, nullptr, 0.0, target); }

void VmTest::ExceptRecording(Instruction* tryNode, double value) {
    // Links made: the TRY node targets the BRANCH, and the BRANCH targets the RecordTop call, the
    // last node before the EXCEPT.
    Instruction* skip = Branch(nullptr);
    Target(tryNode, skip);
    PushInt(value);
    Instruction* recorded = Call(RecordTop);
    Target(skip, recorded);
    Emit(Opcode::EXCEPT, PopTryHandler);
}

Instruction* VmTest::StartProc(const char* name, bool function) {
    const std::string header = std::string("\xE9 ! ") + name;
    // Operand 1 marks a function, 0 a procedure.
    Instruction* start = Emit(Opcode::STARTPROC, NopHandler, header.c_str(), function ? 1.0 : 0.0);
    // The start node gets an extra record, made if it has none, and is marked as a jump target.
    RequireInstructionExtra(context->pool, start)->isJumpTarget = 1;
    return start;
}

Instruction* VmTest::EndProc() { return Emit(Opcode::ENDPROC, Handle_ENDPROC); }

double VmTest::CallFunction(Instruction* procedure, std::initializer_list<double> arguments) {
    // A frame is opened even with no arguments; DropFunctionStack(1) then closes it, keeping one
    // cell (the result, or an empty value), which the pop returns.
    OpenArgumentFrame(context);
    for (double argument : arguments) PushValue(nullptr, argument, nullptr);
    RunProcedureIn(context, procedure);
    DropFunctionStack(1);
    return PopNumber();
}

void VmTest::RunMain(Instruction* procedure) { RunProcedureIn(context, procedure); }

VariableRecord* VmTest::Global(const char* name) { return CreateVariable(context->globalHead, name, true); }

double VmTest::NumberOf(const char* name) {
    VariableRecord* variable = FindVariable(name, 0);
    // Returned for a missing variable, far from any value a test expects.
    if (!variable) return -1e300;
    char* text = nullptr;
    double value = 0.0;
    // Only the number is returned; the text is ignored.
    GetVariableValue(variable, &text, &value, nullptr);
    return value;
}

std::string VmTest::ErrorText() const {
    // ERROR% lives in ConstantList; the result is empty when it is absent or has no text.
    VariableRecord* error = ConstantList ? FindNamedItem(ConstantList, "ERROR%") : nullptr;
    return error && error->data ? std::string(error->data) : std::string();
}

}  // namespace qob::testing
