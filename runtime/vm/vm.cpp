// runtime/vm/vm.cpp
// RunProcedure with its frame cache, guard and fault recovery, the runs a
// dispatch loop takes on in place, and the control instructions that start
// and end runs: CALL, ENDPROC, RETURN, TRY and the method calls. (The jumps,
// loops and CASE steps are in loops.cpp.)

#include "runtime/vm/vm.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/faults.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/data/number_text.h"
#include "runtime/memory/allocation_tracking.h"
#include "runtime/memory/memory_links.h"
#include "runtime/registry/registration.h"
#include "runtime/values/assignment.h"
#include "runtime/values/matrix_values.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/objects.h"
#include "runtime/values/plain_numbers.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/loop_state.h"
#include "runtime/vm/number_functions.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/procedure_lookup.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/push_instructions.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"

// The start-up stack end the C library records (the thread library's
// reference point for the main thread's stack).
extern "C" void* __libc_stack_end;

namespace qob {

Instruction* CurrentInstruction = nullptr;
bool StopFlag = false;
ProgramContext* EndingContext = nullptr;
VariableRecord* LocalVariableList = nullptr;
VariableRecord* MemberList = nullptr;
const char* CurrentProcName = nullptr;
ProgramContext* CallInContext = nullptr;
Instruction* CallInProcedure = nullptr;
int32_t EntryMode = 0;
VariableRecord* ObjectToBind = nullptr;
Instruction* PendingJumpNode = nullptr;
constinit thread_local TryStackState TryStack;

// One active run of a procedure on a thread: a RunProcedure on the native
// stack with a dispatch loop of its own, or a run the loop of an enclosing
// one took on in place (see Handle_CALL).
struct RunRecord {
    RunRecord* outer;
    ProgramContext* context;
    Instruction* first;            // node the loop starts (or resumes) at
    int32_t callerDepth;           // the caller's call depth: RETURN hands its copies there
    VariableRecord* frame;         // machine state of the run, put back after a fault
    VariableRecord* members;
    const char* procName;
    int32_t entryFrames;           // open argument frames to leave behind when the run ends
    RunRecord* loop;               // the run whose loop runs it: itself for a run with its own loop
};

namespace {

// The innermost run of this thread; the chain of its outer runs counts RunNesting().
thread_local RunRecord* tCurrentRun = nullptr;
// A fault whose TRY belongs to an enclosing run: the runs in between end, and
// this run resumes at its EXCEPT part. Null when no fault is being unwound.
thread_local RunRecord* tUnwindTarget = nullptr;

// A run taken on in place: what its end puts back, besides what its record
// holds. The record comes first, so a run's record leads to this.
// Some of the caller's state needs no copy here: the procedure name is the
// caller's run's (a run's loop runs with its own name in force), the TRY
// entries the run leaves are known by their run (see DropTryEntriesOf), and
// the list-copy switch is clear whenever a loop calls a node (the copy that
// sets it runs procedures the native way, which clears it for their runs
// and puts it back after them).
struct InPlaceRun {
    RunRecord run;
    Instruction* caller;           // its CALL (or OBJRUN) node: the loop goes on after it
    FrameCacheRecord* cacheRecord;
    InstructionExtra* procedureExtra;
    VariableRecord* savedLocals;
    // A method run (null for a CALL): what its OBJRUN does after the run
    // (objectCall; a SELFCALL does nothing more), and the caller's current
    // object. The binding of SELF$ and OBJECTNAME$ its frame keeps is the
    // one its cache record kept (see KeepsBindingFor): nothing else writes
    // a record in use.
    Instruction* method;
    bool objectCall;
    VariableRecord* savedMembers;
};

// The runs in place of this thread, innermost last. They end in the reverse
// order of their start whichever loop runs them (a loop ends every run it
// took on before it returns), so a stack serves. Deeper calls take the
// native way, whose stack check reports runaway recursion.
constexpr int32_t kMaxInPlaceRuns = 128;
thread_local InPlaceRun* tInPlaceTop = nullptr;  // its next free entry; null until the thread's first run
thread_local InPlaceRun* tInPlaceEnd = nullptr;  // past its last entry; null until the thread's first run

// A thread's runs in place and TRY entries, most of the storage a thread
// would have: made with its first run (or TRY entry) as zero pages that get
// memory as they are used, and given back when the thread ends.
struct ThreadRunStorage {
    InPlaceRun inPlaceRuns[kMaxInPlaceRuns];
    TryEntry tryEntries[kMaxTryEntries];
};
thread_local ThreadRunStorage* tRunStorage = nullptr;

void FreeThreadRunStorage(void* storage) {
    munmap(storage, sizeof(ThreadRunStorage));
    tRunStorage = nullptr;
    tInPlaceTop = tInPlaceEnd = nullptr;
    TryStack.entries.Forget();
}

[[gnu::cold, gnu::noinline]] ThreadRunStorage& MakeThreadRunStorage() {
    if (tRunStorage) return *tRunStorage;
    // Ends the thread's storage with the thread (the process's own thread
    // keeps it until the process ends).
    static const pthread_key_t kStorageKey = [] {
        pthread_key_t key{};
        if (pthread_key_create(&key, FreeThreadRunStorage) != 0) std::abort();
        return key;
    }();
    void* pages = mmap(nullptr, sizeof(ThreadRunStorage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        std::fputs("Out of memory for a thread's runs\n", stderr);
        std::abort();
    }
    pthread_setspecific(kStorageKey, pages);
    tRunStorage = static_cast<ThreadRunStorage*>(pages);
    tInPlaceTop = tRunStorage->inPlaceRuns;
    tInPlaceEnd = tRunStorage->inPlaceRuns + kMaxInPlaceRuns;
    return *tRunStorage;
}

// Lowest address of this thread's stack that a run may reach: deeper
// recursion is reported as an error instead of overflowing the stack.
constexpr size_t kStackReserve = 256 * 1024;
thread_local uintptr_t tStackLimit = 0;

uintptr_t LimitOfStack(uintptr_t low, size_t size) {
    return size > 2 * kStackReserve ? low + kStackReserve : low + size / 2;
}

// The main thread's stack, as the thread library gives it, without reading
// the process's memory map: it ends with the page that holds the start-up
// stack end; what lies above (arguments, environment, up to the program's
// file name, which the kernel puts at the top of the mapping) counts against
// the stack's resource limit. False when that cannot be had that way (no
// limit, or no file name in the auxiliary vector).
bool MainStackOf(uintptr_t& low, size_t& size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const auto fileName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!fileName || pageSize <= 0) return false;
    const auto page = static_cast<uintptr_t>(pageSize);
    const uintptr_t stackEnd = (reinterpret_cast<uintptr_t>(__libc_stack_end) & ~(page - 1)) + page;
    const uintptr_t mappingEnd =
        (reinterpret_cast<uintptr_t>(fileName) + std::strlen(fileName) + 1 + sizeof(void*) + page - 1) & ~(page - 1);
    if (mappingEnd < stackEnd || limit.rlim_cur <= mappingEnd - stackEnd) return false;
    size = (limit.rlim_cur - (mappingEnd - stackEnd)) & ~(page - 1);
    if (size == 0 || size > stackEnd) return false;
    low = stackEnd - size;
    return true;
}

}  // namespace

TryEntry* TryEntries::Make() {
    entries_ = MakeThreadRunStorage().tryEntries;
    return entries_;
}

uintptr_t FindStackLimit() {
    uintptr_t low = 0;
    size_t size = 0;
    if (gettid() == getpid() && MainStackOf(low, size)) return LimitOfStack(low, size);
    pthread_attr_t attributes;
    void* base = nullptr;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 1;
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    return LimitOfStack(reinterpret_cast<uintptr_t>(base), size);
}

namespace {

bool StackIsExhausted() {
    if (tStackLimit == 0) tStackLimit = FindStackLimit();
    char probe;
    return reinterpret_cast<uintptr_t>(&probe) < tStackLimit;
}

// The records of ERROR% and LASTERROR%, looked up again whenever the
// constant list has been rebuilt. Without an ERROR% record, error names an
// empty record of its own, so that the test of its text needs no null test.
VariableRecord gNoErrorRecord{};
struct ErrorConstants {
    VariableRecord* listHead = nullptr;
    VariableRecord* error = &gNoErrorRecord;
    VariableRecord* lastError = nullptr;
};
ErrorConstants gErrorConstants;

void CopyErrorToLastErrorSlowly();

inline void CopyErrorToLastError() {
    // The common entry: the records are known and ERROR% holds no text.
    if (gErrorConstants.listHead == ConstantList && !gErrorConstants.error->data) [[likely]]
        return;
    CopyErrorToLastErrorSlowly();
}

[[gnu::noinline]] void CopyErrorToLastErrorSlowly() {
    if (gErrorConstants.listHead != ConstantList || gErrorConstants.error == &gNoErrorRecord) {
        VariableRecord* error = ConstantList ? FindNamedItem(ConstantList, "ERROR%") : nullptr;
        gErrorConstants.listHead = ConstantList;
        gErrorConstants.error = error ? error : &gNoErrorRecord;
        gErrorConstants.lastError = ConstantList ? FindNamedItem(ConstantList, "LASTERROR%") : nullptr;
    }
    VariableRecord* error = gErrorConstants.error;
    if (!error->data || !gErrorConstants.lastError) return;
    const size_t size = platform::GetBlockSize(error->data);
    SetVariableValue(gErrorConstants.lastError, error->data, 0.0, nullptr,
                     static_cast<int64_t>(size ? size : std::strlen(error->data) + 1));
}

// What OBJRUN does after its method's run (see the method calls below).
void FinishObjectCall(ProgramContext* context, Instruction* node, Instruction* method);
// Whether a STARTPROC node starts a function (one that gives results).
bool IsFunction(const Instruction* start) { return start->operand != 0.0; }

// The dispatch loop of a run, and the end of the runs it took on in place (see below).
void RunLoop(void* start);
Instruction* EndRunsInPlace(RunRecord* base);

Instruction* FirstNode(Instruction* procedure, int32_t mode) {
    if (mode == 0) return procedure->next;
    const int skip = mode == 1 ? 5 : mode == 2 ? 3 : 1;
    Instruction* node = procedure;
    for (int i = 0; i < skip && node; ++i) node = node->next;
    return node;
}

// The bits of the number 1.0, compared as a whole word.
constexpr uint64_t kOneBits = std::bit_cast<uint64_t>(1.0);

const uint32_t kSelfHash = HashVariableName("SELF$");
const uint32_t kObjectNameHash = HashVariableName("OBJECTNAME$");

// SELF$ as BindObject leaves it: an object variable holding the instance's
// address and its own copy of the class name, nothing else.
[[gnu::always_inline]] inline bool IsBoundSelf(const VariableRecord* self) {
    return self->flags == kVarObject && self->data && HoldsNoMore(self);
}

// OBJECTNAME$ as BindObject leaves it: the instance's class name, borrowed.
[[gnu::always_inline]] inline bool IsBoundObjectName(const VariableRecord* name) {
    return name->flags == kVarHandedOver && name->value == 0 && name->classHash == 0 && HoldsNoMore(name);
}

// The SELF$ and OBJECTNAME$ records a method call bound in its frame, and
// the class-name block of the instance SELF$ names, with InstancesFreed then.
struct BoundRecords {
    VariableRecord* self = nullptr;
    VariableRecord* name = nullptr;
    const char* className = nullptr;
    uint64_t freedCount = 0;
};

// Releases a frame's records from the given one on as ReleaseFrameVariables
// below does, setting in kept the bound records it keeps.
[[gnu::always_inline]] inline void ReleaseFrameVariablesFrom(ProgramContext* context, VariableRecord* from,
                                                             const BoundRecords& bound, BoundRecords& kept) {
    for (VariableRecord* r = from; r; r = r->next) {
        if (r == bound.self && IsBoundSelf(r)) {
            r->value = 0;
            kept.self = r;
        } else if (r == bound.name && IsBoundObjectName(r)) {
            r->data = nullptr;
            kept.name = r;
        } else {
            ReleaseVariable(context, r, false, false);
        }
    }
}

// Releases the variables of a frame that ends, as FreeVariableChain does,
// except the SELF$ and OBJECTNAME$ given in bound when they are still as the
// call bound them: they stay bound but empty, SELF$ with its copy of the
// class name (the instance address goes), OBJECTNAME$ with its flag (the
// borrowed name goes). The next call on an object of that class binds them
// again without a look-up, a copy, a free and two full releases; a call
// without an object releases them first (see RunProcedure), and releasing
// the frame at the end of the program frees the copy. Returns what it kept.
[[gnu::always_inline]] inline BoundRecords ReleaseFrameVariables(ProgramContext* context, VariableRecord* frame,
                                                                const BoundRecords& bound) {
    BoundRecords kept;
    kept.className = bound.className;
    kept.freedCount = bound.freedCount;
    ReleaseFrameVariablesFrom(context, frame->next, bound, kept);
    return kept;
}

// Records the SELF$ and OBJECTNAME$ a frame keeps bound (null: not kept).
// The class name the binding was made from stays only while both are kept,
// so that a match on it tells that both are (see KeepsBindingFor).
[[gnu::always_inline]] inline void SetKeptBinding(FrameCacheRecord* record, VariableRecord* self,
                                                  VariableRecord* name) {
    record->keptSelf = self;
    record->keptName = name;
    if (!self || !name) record->keptClassName = nullptr;
}

bool HoldsProcedure(const ProgramContext* context, const Instruction* procedure) {
    for (int i = 0; i < context->procedureCount && i < kMaxProcedures; ++i)
        if (context->procedures[i] && context->procedures[i]->start == procedure) return true;
    return false;
}

// The context whose cache of frames a run takes its frame from; null when it
// takes its caller's frame, as every run in a child that shares its caller's
// stack does, except a call (not handed in) of a procedure of a parent's
// code: that runs in a frame of its parent's, as in its own program, so that
// its parameters and locals neither land in the caller's frame nor are shared
// by its recursive calls (the frames, and the caches of the procedure's
// nodes, are the parent's, and outlive the child).
ProgramContext* FrameOwner(ProgramContext* context, const Instruction* procedure, bool handedIn) {
    const auto ownsFrames = [](const ProgramContext* c) {
        return c->kind == kContextIndependent || c->kind == kContextDetached;
    };
    if (ownsFrames(context)) return context;
    if (handedIn || HoldsProcedure(context, procedure)) return nullptr;
    for (ProgramContext* parent = context->parent; parent; parent = parent->parent)
        if (HoldsProcedure(parent, procedure)) return ownsFrames(parent) ? parent : nullptr;
    return nullptr;
}

// Frame of the run (step 4): the caller's, a cached one or a new one.
VariableRecord* ChooseFrame(ProgramContext* context, Instruction* procedure, FrameCacheRecord** cacheRecord,
                            bool* fresh, bool callersFrame) {
    if (callersFrame) return LocalVariableList;
    InstructionExtra* extra = RequireInstructionExtra(context->pool, procedure);
    if (extra && extra->freeFrames) {
        FrameCacheRecord* record = extra->freeFrames;
        extra->freeFrames = record->nextFree;
        record->nextFree = nullptr;
        *cacheRecord = record;
        return record->frame;
    }
    *fresh = true;
    return AllocateVariableRecord(context, false);
}

// Whether a STARTPROC text holds its 4-character header (the name follows it).
bool HasHeaderText(const char* text) { return text && text[0] && text[1] && text[2] && text[3]; }

// The name a procedure's runs report (CurrentProcName): its node's text after the header.
const char* ProcedureName(const Instruction* procedure) {
    return HasHeaderText(procedure->text) ? procedure->text + 4 : "";
}

// Step 11: release the frame's variables and keep the frame for the next call.
void ReleaseFrame(ProgramContext* context, Instruction* procedure, VariableRecord* frame,
                  FrameCacheRecord* cacheRecord, bool fresh, const BoundRecords& bound, bool callersFrame) {
    if (!frame || callersFrame) return;
    // Only a frame that goes back to the cache keeps bindings: a caller's
    // frame is released in full.
    const BoundRecords kept = frame != context->globalHead
                                  ? ReleaseFrameVariables(context, frame, cacheRecord || fresh ? bound : BoundRecords{})
                                  : BoundRecords{};
    if (!cacheRecord && fresh) {
        cacheRecord = static_cast<FrameCacheRecord*>(AllocContextBlock(context, sizeof(FrameCacheRecord)));
        if (!cacheRecord) return;
        cacheRecord->frame = frame;
        cacheRecord->procedure = procedure;
        cacheRecord->procName = ProcedureName(procedure);
        cacheRecord->startsWithParameter = BindsNamedParameter(procedure->next);
        cacheRecord->next = context->frameCache;
        if (context->frameCache) context->frameCache->previous = cacheRecord;
        context->frameCache = cacheRecord;
    }
    if (!cacheRecord) return;  // a caller's frame is not ours to cache
    InstructionExtra* extra = RequireInstructionExtra(context->pool, procedure);
    if (!extra) return;
    cacheRecord->keptClassName = kept.className;
    cacheRecord->keptFreedCount = kept.freedCount;
    SetKeptBinding(cacheRecord, kept.self, kept.name);
    cacheRecord->nextFree = extra->freeFrames;
    extra->freeFrames = cacheRecord;
}

// Binds SELF$ and OBJECTNAME$ in the frame. kept: for a frame taken from the
// cache, the records its last release kept bound (null for any other frame).
BoundRecords BindObject(VariableRecord* frame, VariableRecord* object, const FrameCacheRecord* kept) {
    static const char kSelfName[] = "SELF$";
    const bool scoped = CurrentContext && CurrentInstruction;
    const uint32_t scope = scoped && CurrentInstruction->extra ? CurrentInstruction->extra->namespaceHash : 0;
    const auto address = static_cast<double>(reinterpret_cast<uintptr_t>(object));
    if (kept && kept->keptSelf && kept->keptName && object->data == kept->keptClassName &&
        kept->keptFreedCount == InstancesFreed && kept->keptSelf->classHash == object->classHash) {
        // The usual call: both records kept, and the class-name block SELF$'s
        // copy was made or checked from is still that block (no instance has
        // been freed since), so the copy is still its text. The kept records
        // hold nothing else (see ReleaseFrameVariables): only the instance,
        // the borrowed name and a changed scope are written.
        VariableRecord* self = kept->keptSelf;
        VariableRecord* name = kept->keptName;
        self->value = address;
        name->data = object->data;
        if (scoped && self->scope != scope && self->owner != CurrentContext->globalHead) self->scope = scope;
        if (scoped && name->scope != scope && name->owner != CurrentContext->globalHead) name->scope = scope;
        return {self, name, object->data, InstancesFreed};
    }
    VariableRecord* self = kept ? kept->keptSelf : FindItemWithHash(frame, kSelfHash);
    if (self && (kept || (self->name && std::strcmp(self->name, kSelfName) == 0 && IsBoundSelf(self))) &&
        self->classHash == object->classHash && object->data && std::strcmp(self->data, object->data) == 0) {
        // The frame's SELF$ kept its copy of this class's name from the last call.
        if (scoped && self->owner != CurrentContext->globalHead) self->scope = scope;
    } else {
        self = CreateVariableWithHash(frame, kSelfName, kSelfHash, true);
        if (self) {
            self->flags |= kVarObject;
            self->data = object->data ? CopyCellText(object->data, false) : nullptr;
            self->classHash = object->classHash;
        }
    }
    if (self) self->value = address;
    VariableRecord* name = kept && kept->keptName ? kept->keptName : FindItemWithHash(frame, kObjectNameHash);
    if (name && !name->data && (name->flags == 0 || (kept && name == kept->keptName))) {
        // A released or kept record, reused as CreateVariableWithHash would reuse it.
        ReleasePlainRecord(name);
        if (scoped && name->owner != CurrentContext->globalHead) name->scope = scope;
    } else {
        name = CreateVariableWithHash(frame, "OBJECTNAME$", kObjectNameHash, true);
    }
    if (name) {
        name->data = object->data;
        name->flags |= kVarHandedOver;
    }
    return {self, name, object->data, InstancesFreed};
}

// Restores the state a TRY entry recorded and drops what was opened after it.
void RewindToTry(ProgramContext* context, int32_t index) {
    const TryEntry& entry = TryStack.entries[index];
    context->argumentFrame.count = entry.frameIndex;
    context->stackTop = entry.stackTop;
    FreeTrackedAllocationsFrom(context, entry.callDepth + 1);
    DropLoopActivations(context, entry.callDepth + 1);
    context->callDepth = entry.callDepth;
    TryStack.depth = index + 1;
}

// Drops the TRY entries a run that ends leaves (a RETURN inside a TRY
// part). Every entry above the depth the run started at is its own: the
// runs it started have dropped theirs, and a fault rewinds to an entry of a
// run still going.
inline void DropTryEntriesOf(const RunRecord& run) {
    int32_t depth = TryStack.depth;
    if (depth == 0) [[likely]]
        return;
    while (depth > 0 && TryStack.entries.Pushed(depth - 1).run == &run) --depth;
    TryStack.depth = depth;
}

// The innermost TRY entry of the context on this thread, or -1.
int32_t InnermostTryOf(const ProgramContext* context) {
    for (int32_t i = TryStack.depth - 1; i >= 0; --i)
        if (TryStack.entries[i].context == context) return i;
    return -1;
}

// After a fault in the run: the node of its EXCEPT part where it resumes,
// or null when it ends (and, when the TRY belongs to an enclosing run, every
// run up to it).
Instruction* RecoverFromFault(RunRecord& run, const platform::FaultReport& report) {
    // A fault skips whatever inner code was running: the run's own state first.
    CurrentContext = run.context;
    LocalVariableList = run.frame;
    MemberList = run.members;
    CurrentProcName = run.procName;
    tCurrentRun = &run;
    const FaultRecord fault{static_cast<uint32_t>(report.kind), report.instructionAddress, report.dataAddress};
    ReportException(run.context, CurrentProcName, fault);
    const int32_t index = InnermostTryOf(run.context);
    if (index < 0) {
        StopFlag = true;
        return nullptr;
    }
    if (TryStack.entries[index].run != &run) {
        tUnwindTarget = TryStack.entries[index].run;
        StopFlag = true;
        return nullptr;
    }
    RewindToTry(run.context, index);
    StopFlag = false;
    return TryStack.entries[index].node->next;
}

// What follows a run's loop that a fault stopped (completed false), or
// that stopped for an inner run's fault whose TRY is this run's: the loop
// goes on at the EXCEPT part, or the run ends.
// A fault in a run the loop took on in place is that run's: it is reported
// there, and the runs in place that end with it end as their stops say.
[[gnu::noinline]] void ResumeAfterFault(RunRecord& run, bool completed, platform::FaultReport& report) {
    for (;;) {
        Instruction* resume = nullptr;
        if (!completed) {
            RunRecord* const faulting = tCurrentRun && tCurrentRun->loop == &run ? tCurrentRun : &run;
            resume = RecoverFromFault(*faulting, report);
            if (!resume && faulting != &run) resume = EndRunsInPlace(&run);
        }
        if (!resume) {
            if (tUnwindTarget != &run) return;
            // An inner run faulted inside a TRY of this run: resume at its EXCEPT.
            tUnwindTarget = nullptr;
            const int32_t index = InnermostTryOf(run.context);
            if (index < 0 || TryStack.entries[index].run != &run) return;
            RewindToTry(run.context, index);
            resume = TryStack.entries[index].node->next;
            StopFlag = false;
        }
        run.first = resume;
        completed = platform::RunGuarded(RunLoop, &run, report);
    }
}

// Runs the loop under the fault guard until it stops for good.
inline void RunGuardedLoop(RunRecord& run) {
    platform::FaultReport report;
    const bool completed = platform::RunGuarded(RunLoop, &run, report);
    if (completed && tUnwindTarget != &run) [[likely]]
        return;
    ResumeAfterFault(run, completed, report);
}


// Whether the stop that ends a run of the context stops its caller too:
// EXIT is ending the context, the context is to end when its last run
// returns, or a fault is being unwound to an outer run. (The usual way
// tests the three words at once.)
[[gnu::always_inline]] inline bool StopOutlivesRun(const ProgramContext* context) {
    if ((reinterpret_cast<uintptr_t>(EndingContext) | reinterpret_cast<uintptr_t>(tUnwindTarget) |
         context->endPending) == 0) [[likely]]
        return false;
    return EndingContext == context || context->endPending || tUnwindTarget;
}

// StopOutlivesRun when no fault is being unwound.
[[gnu::always_inline]] inline bool StopOutlivesRunWithoutUnwinding(const ProgramContext* context) {
    if ((reinterpret_cast<uintptr_t>(EndingContext) | context->endPending) == 0) [[likely]]
        return false;
    return EndingContext == context || context->endPending;
}

void ConsumeCallIn() {
    CallInProcedure = nullptr;
    EntryMode = 0;
    ObjectToBind = nullptr;
}

// Whether the frame kept bound by its last method call binds the object
// again as BindObject's first case does: its SELF$ and OBJECTNAME$ kept, and
// the instance's class-name block the one SELF$'s copy was made or checked
// from, with no instance freed since.
// (The kept class name is set only while both records are kept, see
// SetKeptBinding: a match on it tells that they are.)
bool KeepsBindingFor(const FrameCacheRecord* record, const VariableRecord* object) {
    const char* className = object->data;
    return className && className == record->keptClassName && record->keptFreedCount == InstancesFreed &&
           record->keptSelf->classHash == object->classHash;
}

// Whether the frame's last method call left SELF$ or OBJECTNAME$ bound in
// it (the two or-ed together: one branch).
[[gnu::always_inline]] inline bool KeepsAnyBinding(const FrameCacheRecord* record) {
    return (reinterpret_cast<uintptr_t>(record->keptSelf) | reinterpret_cast<uintptr_t>(record->keptName)) != 0;
}

// A cell read from a plain or matrix variable points at the variable's
// storage. Before a call runs, each such cell that the calling statement has
// pushed so far gets a copy of its own, tracked at the caller's depth: the
// call may change the variable, which frees or rewrites that storage, and
// the statement must go on with the value as it was read (arguments are
// evaluated left to right). The cell keeps its variable.
[[gnu::noinline]] void DetachPendingCell(ProgramContext* context, StackEntry* cell) {
    const VariableRecord* variable = cell->variable;
    if (variable->elementCount || (variable->flags & (kVarStructure | kVarObject))) return;
    if (cell->flags & kEntryMatrix) {
        (void)OwnCellValue(cell);
        return;
    }
    char* copy = CopyCellText(cell->text, (cell->flags & kEntryWide) != 0);
    if (!copy) return;
    TrackAllocation(context, copy, 0, kTrackedBlock);
    cell->text = copy;
}

// The cells of the statement running in the caller's run: those above the
// frame the run was entered with (every cell above the bottom for a run
// entered with none). A run of another context (a child's entry, which the
// built-in starting it runs) has no statement here.
[[gnu::always_inline]] inline void DetachPendingValues(ProgramContext* context, const RunRecord* caller) {
    if (!caller || caller->context != context) return;
    const ArgumentFrame& frames = context->argumentFrame;
    const int32_t entry = caller->entryFrames;
    const StackEntry* const base = entry > 0 && entry <= frames.count ? frames.slots[entry - 1] : nullptr;
    for (StackEntry* cell = context->stackTop; cell != base && cell->below; cell = cell->below)
        if (cell->variable && cell->text && !cell->ownedLinks && !(cell->flags & kEntryByReference)) [[unlikely]]
            DetachPendingCell(context, cell);
}

// What a run of a procedure puts back in its caller when it ends, whatever
// way it ended, saved when the run starts.
struct CallerState {
    Instruction* instruction;
    ProgramContext* context;
    VariableRecord* locals;
    const char* procName;
    int32_t depth;       // the run's context's call depth before the run
    int32_t tryDepth;
    // The list-copy switch belongs to the one copy that set it, not to the
    // procedures that copy runs (constructors, getters).
    uint8_t listSwitch;
};

[[gnu::always_inline]] inline CallerState SaveCallerState(Instruction* instruction, ProgramContext* callerContext,
                                                          const ProgramContext* context) {
    return {instruction,       callerContext,  LocalVariableList, CurrentProcName,
            context->callDepth, TryStack.depth, NoListCopy};
}

void KeepChildEntryResults(ProgramContext* context, ProgramContext* parent);

// Puts the caller's state back and ends what the run opened at its depths.
[[gnu::always_inline]] inline void PutBackCallerState(const CallerState& caller, ProgramContext* context,
                                                      int32_t entryFrames) {
    LocalVariableList = caller.locals;
    CurrentContext = caller.context;
    CurrentProcName = caller.procName;
    CurrentInstruction = caller.instruction;
    if (caller.depth == 0 && context->parent) [[unlikely]]
        KeepChildEntryResults(context, context->parent);
    FreeTrackedAllocationsFrom(context, caller.depth + 1);
    DropLoopActivations(context, caller.depth + 1);
    context->callDepth = caller.depth;
    if (TryStack.depth > caller.tryDepth) TryStack.depth = caller.tryDepth;
    context->argumentFrame.count = entryFrames;
    NoListCopy = caller.listSwitch;
}

// The calls most programs make most: a CALL node of the running program, or
// a method call on an object (a procedure handed in with the object to
// bind), whose procedure has a frame free in its cache -- for a CALL one that
// no method call left bound, for a method one that binds the object again
// without a look-up -- with no frame or entry mode handed in and no fault
// being unwound. They run here in one straight line, doing for them exactly
// what the general way below does, without the general way's choices. Any
// other call returns false before anything has changed.
template <bool kHandedIn>
[[gnu::always_inline]] inline bool RunPlainCall() {
    if (EntryMode != 0) return false;
    Instruction* const caller = CurrentInstruction;
    ProgramContext* const savedContext = CurrentContext;
    VariableRecord* const object = kHandedIn ? ObjectToBind : nullptr;
    Instruction* const procedure = kHandedIn ? CallInProcedure : JumpTarget(caller);
    ProgramContext* const context = kHandedIn && CallInContext ? CallInContext : savedContext;
    if (!kHandedIn && ObjectToBind) return false;
    if (!procedure || !procedure->extra || !procedure->next || !context || tUnwindTarget ||
        (context->kind != kContextIndependent && context->kind != kContextDetached))
        return false;
    InstructionExtra* const extra = procedure->extra;
    FrameCacheRecord* const record = extra->freeFrames;
    // The general way finds the thread's stack limit on its first run, and
    // reports a call that goes below it.
    if (!record || (object ? !KeepsBindingFor(record, object) : (record->keptSelf || record->keptName)) ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < tStackLimit ||
        context->argumentFrame.count > kMaxFramesAtCall)
        return false;

    DetachPendingValues(savedContext, tCurrentRun);
    if constexpr (kHandedIn) ConsumeCallIn();
    else extra->cachedVariable = nullptr;
    CopyErrorToLastError();
    extra->freeFrames = record->nextFree;
    VariableRecord* const frame = record->frame;
    VariableRecord* const savedMembers = MemberList;
    const CallerState saved = SaveCallerState(caller, savedContext, context);
    const int32_t entryDepth = saved.depth;
    NoListCopy = 0;
    LocalVariableList = frame;
    CurrentContext = context;
    context->callDepth = entryDepth + 1;
    BoundRecords bound;
    if (object) {
        // BindObject's first case: only the instance, the borrowed name and
        // a changed scope are written.
        bound = {record->keptSelf, record->keptName, object->data, InstancesFreed};
        bound.self->value = static_cast<double>(reinterpret_cast<uintptr_t>(object));
        bound.name->data = object->data;
        if (caller) {
            const uint32_t scope = caller->extra ? caller->extra->namespaceHash : 0;
            if (bound.self->scope != scope && bound.self->owner != context->globalHead) bound.self->scope = scope;
            if (bound.name->scope != scope && bound.name->owner != context->globalHead) bound.name->scope = scope;
        }
        MemberList = object;
    }
    CurrentProcName = record->procName;
    RunRecord* const outer = tCurrentRun;
    RunRecord run{outer,      context,         procedure->next,              entryDepth,
                  frame,      MemberList,      CurrentProcName, context->argumentFrame.count, nullptr};
    run.loop = &run;
    StopFlag = false;
    tCurrentRun = &run;
    RunGuardedLoop(run);
    tCurrentRun = outer;

    if (!StopOutlivesRun(context)) StopFlag = false;
    if (object) {
        const BoundRecords kept = ReleaseFrameVariables(context, frame, bound);
        record->keptClassName = kept.className;
        record->keptFreedCount = kept.freedCount;
        SetKeptBinding(record, kept.self, kept.name);
        MemberList = savedMembers;
    } else {
        for (VariableRecord* r = frame->next; r; r = r->next) ReleaseVariable(context, r, false, false);
    }
    record->nextFree = extra->freeFrames;
    extra->freeFrames = record;
    PutBackCallerState(saved, context, run.entryFrames);
    return true;
}

// Starts the run of a CALL node's procedure in place: the loop running the
// node goes on at the procedure's first node, and the stop that ends the run
// brings it back after the node (see RunLoop). Taken for the calls the
// straight way above would take, when the loop itself called the node's
// handler (a handler that runs the call as its fused step goes on after it)
// and the thread's stack of runs in place has room; false, with nothing
// changed, for any other call.
//
// A method call of an OBJRUN or SELFCALL node (object given) starts the
// same way when its cached frame keeps the object's binding (see
// RunPlainCall); the end of an OBJRUN's run then does what OBJRUN does after
// a method. (kCaller: the handler of the node. A method call gives the
// running context and node, which a CALL's start reads itself.
// kCallerChecked: the caller has seen that the node's handler is kCaller.)
template <Handler kCaller, bool kErrorCopied = false, bool kCallerChecked = false>
[[gnu::always_inline]] inline bool StartRunInPlace(Instruction* procedure, VariableRecord* object,
                                                   ProgramContext* context = nullptr, Instruction* caller = nullptr);

// The start in place when ERROR% holds a text: LASTERROR% takes it first. Its
// own function, so the usual start calls nothing on its way and keeps its
// state in scratch registers.
template <Handler kCaller>
[[gnu::noinline]] bool StartRunInPlaceCopyingError(Instruction* procedure, VariableRecord* object,
                                                  ProgramContext* context, Instruction* caller) {
    CopyErrorToLastErrorSlowly();
    return StartRunInPlace<kCaller, true>(procedure, object, context, caller);
}

template <Handler kCaller, bool kErrorCopied, bool kCallerChecked>
[[gnu::always_inline]] inline bool StartRunInPlace(Instruction* procedure, VariableRecord* object,
                                                   ProgramContext* context, Instruction* caller) {
    constexpr bool kMethod = kCaller != Handle_CALL;
    // Nothing is handed in here: whoever hands a call its procedure, object
    // or entry mode calls RunProcedure (or RunProcedureIn) at once, and each
    // of its ways takes them before the run's first node, so no node's
    // handler finds them set.
    assert(!CallInProcedure && !ObjectToBind && EntryMode == 0);
    RunRecord* const outer = tCurrentRun;
    if constexpr (!kMethod) caller = CurrentInstruction;
    InPlaceRun* const top = tInPlaceTop;
    // (Before the thread's first run both ends are null.)
    if (!outer || top == tInPlaceEnd || (!kCallerChecked && caller->handler != kCaller))
        return false;
    if constexpr (!kMethod) {
        procedure = JumpTarget(caller);
        context = CurrentContext;
        if (!procedure || !context) return false;
    }
    // (A call that would start with too many frames open goes the general
    // way, which refuses it. A method is a jump target of the node that
    // calls it, so it has a side record, and a cached frame of its own
    // tells that it ran, so it has a next node: the nodes of a list do not
    // change once it runs.)
    if ((!kMethod && (!procedure->extra || !procedure->next)) || tUnwindTarget ||
        (context->kind != kContextIndependent && context->kind != kContextDetached) ||
        context->argumentFrame.count > kMaxFramesAtCall)
        return false;
    InstructionExtra* const extra = procedure->extra;
    FrameCacheRecord* const record = extra->freeFrames;
    if (!record || (kMethod ? !KeepsBindingFor(record, object) : KeepsAnyBinding(record))) return false;

    if constexpr (!kErrorCopied) {
        // (Before the copy into LASTERROR%, which is a change of a variable too.)
        DetachPendingValues(CurrentContext, outer);
        if (gErrorConstants.listHead != ConstantList || gErrorConstants.error->data) [[unlikely]]
            return StartRunInPlaceCopyingError<kCaller>(procedure, object, context, caller);
    }
    if constexpr (!kMethod) extra->cachedVariable = nullptr;
    // (A record in use is on no free list: its next-free link waits for its return.)
    extra->freeFrames = record->nextFree;
    InPlaceRun& in = *top;
    tInPlaceTop = top + 1;
    in.caller = caller;
    in.cacheRecord = record;
    in.procedureExtra = extra;
    in.savedLocals = LocalVariableList;
    in.method = kMethod ? procedure : nullptr;
    if constexpr (kMethod) in.objectCall = kCaller == Handle_OBJRUN;
    VariableRecord* const frame = record->frame;
    LocalVariableList = frame;
    const int32_t entryDepth = context->callDepth;
    context->callDepth = entryDepth + 1;
    if constexpr (kMethod) {
        // BindObject's first case, as the straight way binds it.
        VariableRecord* const self = record->keptSelf;
        VariableRecord* const name = record->keptName;
        in.savedMembers = MemberList;
        // (An address is below 2^63: as a signed number it converts the same.)
        self->value = static_cast<double>(reinterpret_cast<intptr_t>(object));
        name->data = object->data;
        const uint32_t scope = caller->extra ? caller->extra->namespaceHash : 0;
        if (self->scope != scope && self->owner != context->globalHead) self->scope = scope;
        if (name->scope != scope && name->owner != context->globalHead) name->scope = scope;
        MemberList = object;
    }
    CurrentProcName = record->procName;
    // (Its loop never starts at the record's first node: that stays unset.)
    RunRecord& run = in.run;
    run.outer = outer;
    run.context = context;
    run.callerDepth = entryDepth;
    run.frame = frame;
    run.members = MemberList;
    run.procName = CurrentProcName;
    run.entryFrames = context->argumentFrame.count;
    run.loop = outer->loop;
    // (A CALL node's own handler runs only from a loop, and only while the
    // stop is clear: see RunLoop and RunNodeAfterJump.)
    if constexpr (kMethod) StopFlag = false;
    tCurrentRun = &in.run;
    // A procedure that starts by binding one parameter from a plain number
    // has it bound here, and the loop goes on after that node. (The record
    // knows its procedure's first node: the nodes of a list do not change
    // once it runs.)
    Instruction* const first = procedure->next;
    CurrentInstruction =
        record->startsWithParameter && BindPlainParameter(first, frame, context) ? first : procedure;
    return true;
}

// A method run's frame keeps its binding for the next call, as the straight
// way's does, and the caller's current object comes back. (The class name
// and count the record kept are the binding's own: they stay.)
[[gnu::always_inline]] inline void ReleaseMethodFrame(InPlaceRun& in) {
    FrameCacheRecord* const record = in.cacheRecord;
    const BoundRecords kept = ReleaseFrameVariables(
        in.run.context, in.run.frame,
        {record->keptSelf, record->keptName, record->keptClassName, record->keptFreedCount});
    SetKeptBinding(record, kept.self, kept.name);
    MemberList = in.savedMembers;
}

// What ends a run in place once its frame is released: the frame goes back
// to its cache and the caller's state comes back. (kTracked false: the
// caller, the usual end that a RETURN or ENDPROC node the loop called
// makes, has checked that the run leaves no tracked allocation to free; it
// finds the list-copy switch clear too, as a loop always leaves it.
// kLeavesSite: a CALL's run, whose caller puts the machine on the call site
// and sets the argument frames itself, see EndReturnedRunAtOnce.)
template <bool kTracked = true, bool kStraight = false, bool kLeavesSite = false>
[[gnu::always_inline]] inline void FinishRunInPlace(InPlaceRun& in, ProgramContext* context, Instruction* method) {
    RunRecord& run = in.run;
    FrameCacheRecord* const record = in.cacheRecord;
    record->nextFree = in.procedureExtra->freeFrames;
    in.procedureExtra->freeFrames = record;
    LocalVariableList = in.savedLocals;
    CurrentContext = context;
    CurrentProcName = run.outer->procName;
    if constexpr (!kLeavesSite) CurrentInstruction = in.caller;
    const int32_t entryDepth = run.callerDepth;
    if constexpr (kTracked) FreeTrackedAllocationsFrom(context, entryDepth + 1);
    // (kStraight: a method whose body runs straight to its ENDPROC, see
    // DecideBodyBinding, opened no loop and no TRY entry at its depth.)
    if constexpr (!kStraight) DropLoopActivations(context, entryDepth + 1);
    context->callDepth = entryDepth;
    if constexpr (!kStraight) DropTryEntriesOf(run);
    if constexpr (kTracked) NoListCopy = 0;
    tInPlaceTop = &in;
    if constexpr (kLeavesSite) return;
    const int32_t frames = run.entryFrames;
    const bool closesTwoFrames = kStraight ? record->closesTwoFrames != 0
                                           : method && method->extraWord == 0 && !IsFunction(method);
    if (!method || !in.objectCall) {
        context->argumentFrame.count = frames;
    } else if (closesTwoFrames && frames >= 2) [[likely]] {
        // What OBJRUN does after a procedure: the two frames its call form opened close.
        context->argumentFrame.count = frames - 2;
    } else {
        context->argumentFrame.count = frames;
        FinishObjectCall(context, in.caller, method);
    }
}

// Ends the innermost run in place, as the straight way ends its run, and
// leaves the machine on its CALL node.
[[gnu::always_inline]] inline void EndRunInPlace(InPlaceRun& in) {
    RunRecord& run = in.run;
    ProgramContext* const context = run.context;
    tCurrentRun = run.outer;
    if (!StopOutlivesRun(context)) StopFlag = false;
    Instruction* const method = in.method;
    if (method) ReleaseMethodFrame(in);
    else
        for (VariableRecord* r = run.frame->next; r; r = r->next) ReleaseVariable(context, r, false, false);
    FinishRunInPlace(in, context, method);
}

// After a stop in a run the base's loop took on in place: ends the runs in
// place the stop ends, innermost first. Returns the node the loop goes on
// at -- after the CALL node of the last run ended, or in the EXCEPT part of
// a run in place whose TRY an inner run's fault unwinds to -- or null when
// the stop reaches the base run (or a run the loop did not take on).
Instruction* EndRunsInPlace(RunRecord* base) {
    for (;;) {
        RunRecord* const run = tCurrentRun;
        if (!run || run == base || run->loop != base) return nullptr;
        if (tUnwindTarget == run) [[unlikely]] {
            // An inner run faulted inside a TRY of this run: resume at its EXCEPT.
            tUnwindTarget = nullptr;
            const int32_t index = InnermostTryOf(run->context);
            if (index >= 0 && TryStack.entries[index].run == run) {
                RewindToTry(run->context, index);
                StopFlag = false;
                return TryStack.entries[index].node->next;
            }
        }
        EndRunInPlace(*reinterpret_cast<InPlaceRun*>(run));
        if (!StopFlag) return CurrentInstruction->next;
    }
}

// What RETURN and ENDPROC leave for a run in place to do when it ends: it
// ends at once, as it would when the loop stopped for it, and the loop goes
// on after its CALL node without stopping (unless the stop holds on).
// (RETURN, which ends most functions, has the end inline; ENDPROC calls it.)
[[gnu::noinline]] void EndCurrentRunInPlace() { EndRunInPlace(*reinterpret_cast<InPlaceRun*>(tCurrentRun)); }

// The end of a CALL's run in place from the frame's record from on, the
// records before it released already (see EndPlainRunInPlace).
[[gnu::noinline]] void EndRunInPlaceFrom(InPlaceRun& in, VariableRecord* from) {
    ProgramContext* const context = in.run.context;
    for (VariableRecord* r = from; r; r = r->next) ReleaseVariable(context, r, false, false);
    FinishRunInPlace(in, context, nullptr);
}

// InstructionExtra::fusedShape of a CALL node that a run in place started
// from: whether the node after it is a DROPFCTSTACK that keeps one result,
// and whether that node is followed by a number operator and a RETURN (the
// "RETURN(F(A) + F(B))" of a recursive function), looked at when a RETURN
// first ends a run the node started. The shapes that take one result have
// the low bit set. (The nodes of a list, their links and their handlers do
// not change once it runs; a jump target may, so nothing about the
// procedure called is kept here.)
constexpr uint8_t kCallSiteUndecided = 0;
constexpr uint8_t kCallSiteTakesOne = 1;
constexpr uint8_t kCallSiteTakesOther = 2;
constexpr uint8_t kCallSiteTakesOneBeforeEnd = 3;

[[gnu::noinline]] uint8_t DecideCallSite(const Instruction* caller) {
    const Instruction* const take = caller->next;
    uint8_t shape = kCallSiteTakesOther;
    if (take && take->handler == Builtin___dropfctstack && std::bit_cast<uint64_t>(take->operand) == kOneBits) {
        const Instruction* const op = take->next;
        const NumberRuleIndex rule = op ? NumberRuleIndexOf(op->handler) : kNoNumberRule;
        const bool ends =
            rule != kNoNumberRule && !op->secondHandler && op->next && op->next->handler == Handle_RETURN;
        shape = ends ? kCallSiteTakesOneBeforeEnd : kCallSiteTakesOne;
        if (ends) caller->extra->fusedRule = rule;
    }
    caller->extra->fusedShape = shape;
    return shape;
}

// TakeResultAtOnce below at a call site not decided yet. (Its own function,
// which the usual way calls last: deciding calls out, and a call that comes
// back would make the usual way keep its state across it.)
[[gnu::noinline]] void TakeResultAtNewSite(Instruction* caller, ArgumentFrame& frames, int32_t count) {
    if ((DecideCallSite(caller) & 1) == 0) return;
    frames.count = count - 1;
    CurrentInstruction = caller->next;
}

// A function's call site takes its one result with the DROPFCTSTACK node
// after the CALL. When RETURN has left the one result alone above the frame
// it closed (resultFrame; null otherwise), ended the run in place, and the
// frame DROPFCTSTACK closes is that same frame, the node's work on its usual
// way is to close the frame and nothing more: it is done here, and the loop
// goes on after the node without a dispatch. Any other case leaves the node
// to run as it is. (The caller's stop is clear: see EndPlainRunInPlace.)
// (The machine is on the CALL node, whose handler is CALL's, so its side
// record, which holds its target, is its call site's.)
[[gnu::always_inline]] inline void TakeResultAtOnce(ProgramContext* context, const StackEntry* resultFrame) {
    Instruction* const caller = CurrentInstruction;
    ArgumentFrame& frames = context->argumentFrame;
    const int32_t count = frames.count;
    if (!resultFrame || count <= 0 || frames.slots[count - 1] != resultFrame) return;
    const uint8_t shape = caller->extra->fusedShape;
    if (shape == kCallSiteUndecided) [[unlikely]]
        return TakeResultAtNewSite(caller, frames, count);
    if ((shape & 1) == 0) return;
    frames.count = count - 1;
    CurrentInstruction = caller->next;
}

// Whether ReleaseVariable takes its short way for the record: no flags, no
// data (the two or-ed together: one branch).
[[gnu::always_inline]] inline bool IsPlainRecord(const VariableRecord* record) {
    return (static_cast<uintptr_t>(record->flags) | reinterpret_cast<uintptr_t>(record->data)) == 0;
}

// EndRunInPlace for the run RETURN ends, calling nothing on the usual way (a
// CALL's run whose records are plain and that leaves nothing tracked), so it
// keeps its state in scratch registers; anything else goes the full way.
// (kReturn: RETURN ends it, and the call site's result is taken at once
// when resultFrame allows, see TakeResultAtOnce.)
// (No fault is being unwound: see EndRunIfInPlace.)
template <bool kReturn>
[[gnu::always_inline]] inline void EndPlainRunInPlace(InPlaceRun& in, const StackEntry* resultFrame = nullptr) {
    RunRecord& run = in.run;
    ProgramContext* const context = run.context;
    if (in.method || run.callerDepth + 1 < context->trackingDepthsUsed) [[unlikely]]
        return EndCurrentRunInPlace();
    tCurrentRun = run.outer;
    // A stop that holds for the caller (EXIT, a pending end) stays set, and
    // the end goes the full way: the call site's node runs as it is.
    if (StopOutlivesRunWithoutUnwinding(context)) [[unlikely]]
        return EndRunInPlaceFrom(in, run.frame->next);
    StopFlag = false;
    for (VariableRecord* r = run.frame->next; r; r = r->next) {
        // ReleaseVariable's short way, the rest from the first record it does not take.
        if (!IsPlainRecord(r)) [[unlikely]]
            return EndRunInPlaceFrom(in, r);
        ReleasePlainRecord(r);
    }
    FinishRunInPlace<false>(in, context, nullptr);
    if constexpr (kReturn) TakeResultAtOnce(context, resultFrame);
}

// RETURN's usual end, of a CALL's run in place with its one plain result
// above the frame RETURN closes (the top of frames, count of them open): the
// end EndPlainRunInPlace makes with the result taken at once, each piece of
// the machine's state written once. The frame is closed by setting the open
// frames back to the run's entry count, or to one below it when the call
// site's result is taken too, and the stop is never set (the loop runs a
// node only while it is clear, and nothing on this way sets it). False, with
// nothing changed, when the end is not of that kind.
// (A record that is not plain has the rest of the end made the full way,
// with the frame closed as RETURN closes it.)
// A call site whose DROPFCTSTACK node is followed by a number operator and a
// RETURN (see DecideCallSite) has those two run at once as well (see
// RunOperatorThenReturn), as the last thing the end does. (kPlainResult:
// the result is known to be a plain number, see ReturnFromTop.)
template <bool kPlainResult>
void RunOperatorThenReturn(Instruction* caller, ArgumentFrame& frames, int32_t entryFrames);

// The first end at a call site: its shape is decided, and its DROPFCTSTACK
// node, if any, runs as it is this once. (Its own function, so that the
// usual end calls nothing it comes back from.)
[[gnu::noinline]] void LeaveResultAtNewSite(Instruction* caller, ArgumentFrame& frames, int32_t entryFrames) {
    DecideCallSite(caller);
    frames.count = entryFrames;
    CurrentInstruction = caller;
}

template <bool kPlainResult>
[[gnu::always_inline]] inline bool EndReturnedRunAtOnce(ProgramContext* context, int32_t count,
                                                        const StackEntry* result) {
    RunRecord* const run = tCurrentRun;
    if (!run || run->loop == run || tUnwindTarget) return false;
    InPlaceRun& in = *reinterpret_cast<InPlaceRun*>(run);
    ProgramContext* const runContext = run->context;
    // (An EXIT or a pending end anywhere sends the end the usual way, which
    // tells whether the stop holds for the caller.)
    if (in.method || run->callerDepth + 1 < runContext->trackingDepthsUsed ||
        (reinterpret_cast<uintptr_t>(EndingContext) | runContext->endPending) != 0) [[unlikely]]
        return false;
    tCurrentRun = run->outer;
    for (VariableRecord* r = run->frame->next; r; r = r->next) {
        if (!IsPlainRecord(r)) [[unlikely]] {
            context->argumentFrame.count = count - 1;
            EndRunInPlaceFrom(in, r);
            return true;
        }
        ReleasePlainRecord(r);
    }
    FinishRunInPlace<false, false, true>(in, runContext, nullptr);
    Instruction* const caller = in.caller;
    const int32_t entryFrames = run->entryFrames;
    ArgumentFrame& frames = runContext->argumentFrame;
    if (entryFrames > 0 && frames.slots[entryFrames - 1] == result) [[likely]] {
        const uint8_t shape = caller->extra->fusedShape;
        if (shape == kCallSiteTakesOne) [[likely]] {
            frames.count = entryFrames - 1;
            CurrentInstruction = caller->next;
            return true;
        }
        if (shape == kCallSiteTakesOneBeforeEnd) {
            RunOperatorThenReturn<kPlainResult>(caller, frames, entryFrames);
            return true;
        }
        if (shape == kCallSiteUndecided) [[unlikely]] {
            LeaveResultAtNewSite(caller, frames, entryFrames);
            return true;
        }
    }
    frames.count = entryFrames;
    CurrentInstruction = caller;
    return true;
}

// A method run's frame keeps its binding (see ReleaseMethodFrame; the class
// name and count stay), and the caller's current object comes back.
[[gnu::always_inline]] inline void KeepMethodBinding(InPlaceRun& in, const BoundRecords& kept) {
    SetKeptBinding(in.cacheRecord, kept.self, kept.name);
    MemberList = in.savedMembers;
}

// Whether a name could stand for SELF$ or OBJECTNAME$ in a look-up or be
// made over one of them: its hash as given or upper-cased is theirs, or it
// goes through an object ("A.B$").
bool MayNameBinding(const char* name, uint32_t hash) {
    if (!name) return false;
    if (std::strchr(name, '.')) return true;
    const std::string upper = UpperCaseName(name);
    for (const uint32_t h : {hash, HashVariableName(name), HashVariableName(upper.c_str())})
        if (h == kSelfHash || h == kObjectNameHash) return true;
    return false;
}

// Whether the node is one a body that leaves its binding alone may hold
// (see DecideBodyBinding): a parameter binding, a variable or number push, a
// number operator or a plain "=", naming neither SELF$ nor OBJECTNAME$.
bool LeavesBindingAlone(const Instruction* node) {
    const Handler handler = node->handler;
    if (node->secondHandler) return false;
    if (handler == Handle_PUSHINT || NumberRuleIndexOf(handler) != kNoNumberRule) return true;
    if (IsNumberAssignOpcode(node) || handler == Handle_PARMSPUSHVAR || handler == Handle_PUSHVAR ||
        handler == Handle_PUSHVARINT || handler == Handle_PUSHINTVAR)
        return !MayNameBinding(node->text, node->textHash);
    if ((handler == Handle_PARMSPUSHVARVAR || handler == Handle_PUSHVARVAR) && HasSecondText(node->opcode)) {
        const char* second = reinterpret_cast<const char*>(static_cast<uintptr_t>(node->operand));
        return !MayNameBinding(node->text, node->textHash) && !MayNameBinding(second, 0);
    }
    return false;
}

// Whether nothing a method's body runs can reach the SELF$ and OBJECTNAME$
// records its frame binds, so that they are as bound when it ends: the body
// runs straight from its first node to its ENDPROC (no jump, no call) and
// every node is one LeavesBindingAlone accepts. Such nodes reach a variable
// only by its name or through the references of a variable they name, and
// nothing but a look-up of one of those two names in this frame hands out
// either record (none of this body's nodes makes one, and no other code runs
// with the frame in force). Anything else, or a body longer than
// kMaxBodyNodes, may touch them: the end looks at them.
// Such a body opens no loop and no TRY entry either (a getter or setter one
// of its reads or stores runs ends its own), so its end has none to drop.
constexpr int kMaxBodyNodes = 64;

[[gnu::noinline]] uint8_t DecideBodyBinding(const Instruction* procedure) {
    int count = 0;
    for (const Instruction* node = procedure ? procedure->next : nullptr; node && count < kMaxBodyNodes;
         node = node->next, ++count) {
        if (node->handler == Handle_ENDPROC) return kBodyLeavesBinding;
        if (!LeavesBindingAlone(node)) break;
    }
    return kBodyMayTouchBinding;
}

// The records a method run's start bound in its frame (see StartRunInPlace).
[[gnu::always_inline]] inline BoundRecords BoundByMethodRun(const InPlaceRun& in) {
    const FrameCacheRecord* const record = in.cacheRecord;
    return {record->keptSelf, record->keptName, record->keptClassName, record->keptFreedCount};
}

// The end of a method run in place from the frame's record from on, the
// records before it released already or kept as kept says (see EndPlainMethodRunInPlace).
[[gnu::noinline]] void EndMethodRunInPlaceFrom(InPlaceRun& in, VariableRecord* from, BoundRecords kept) {
    ProgramContext* const context = in.run.context;
    ReleaseFrameVariablesFrom(context, from, BoundByMethodRun(in), kept);
    KeepMethodBinding(in, kept);
    FinishRunInPlace(in, context, in.method);
}

[[gnu::noinline]] void EndMethodRunInPlaceDeciding(InPlaceRun& in);

// The end of a method run in place once the run's record is off the chain
// and the stop flag settled, its frame's records looked at one by one:
// SELF$ and OBJECTNAME$ are kept when still as bound, the others released
// when plain; anything else goes the full way.
[[gnu::noinline]] void EndMethodRunInPlaceLooking(InPlaceRun& in) {
    RunRecord& run = in.run;
    ProgramContext* const context = run.context;
    const BoundRecords bound = BoundByMethodRun(in);
    BoundRecords kept{nullptr, nullptr, bound.className, bound.freedCount};
    VariableRecord* r = run.frame->next;
    // Most frames start with SELF$ and OBJECTNAME$ (the method's first call
    // bound them before its parameters): when both are still as bound, the
    // record keeps them as it is, and the rest is released without looking
    // for them.
    if (r == bound.self && r->next == bound.name && IsBoundSelf(r) && IsBoundObjectName(bound.name)) {
        r->value = 0;
        bound.name->data = nullptr;
        kept.self = r;
        kept.name = bound.name;
        for (r = bound.name->next; r; r = r->next) {
            if (r->flags != 0 || r->data) [[unlikely]]
                return EndMethodRunInPlaceFrom(in, r, kept);
            ReleasePlainRecord(r);
        }
        MemberList = in.savedMembers;
        return FinishRunInPlace<false>(in, context, in.method);
    }
    for (; r; r = r->next) {
        if (r == bound.self && IsBoundSelf(r)) {
            r->value = 0;
            kept.self = r;
        } else if (r == bound.name && IsBoundObjectName(r)) {
            r->data = nullptr;
            kept.name = r;
        } else if (r->flags == 0 && !r->data) {
            ReleasePlainRecord(r);
        } else [[unlikely]] {
            return EndMethodRunInPlaceFrom(in, r, kept);
        }
    }
    KeepMethodBinding(in, kept);
    FinishRunInPlace<false>(in, context, in.method);
}

// The end of a method run in place, the stop set, but for the usual case
// (see EndPlainMethodRunInPlace): the first end of a frame's run, which
// decides what its body can touch; one that leaves something tracked to free;
// or one whose body may touch its binding, whose records are looked at.
[[gnu::noinline]] void EndMethodRunInPlaceAside(InPlaceRun& in) {
    RunRecord& run = in.run;
    ProgramContext* const context = run.context;
    const uint8_t binding = in.cacheRecord->bodyBinding;
    if (binding == kBodyBindingUndecided) return EndMethodRunInPlaceDeciding(in);
    if (run.callerDepth + 1 < context->trackingDepthsUsed) return EndCurrentRunInPlace();
    tCurrentRun = run.outer;
    if (!StopOutlivesRunWithoutUnwinding(context)) StopFlag = false;
    EndMethodRunInPlaceLooking(in);
}

// EndPlainRunInPlace for a method run: its bound records kept, the others
// plain, nothing tracked to free; anything else goes the full way. The
// usual end, of a body that runs straight to its ENDPROC (see
// DecideBodyBinding) from a frame that starts with the two records it
// binds, calls nothing it comes back from, so it keeps its state in scratch
// registers; every other end is left to functions of their own (the first
// end of a frame's run, which decides what its body can touch, among them).
// ENDPROC comes here without setting the stop (no fault is being unwound):
// the usual end writes it once, as it leaves it, and each other way gets it
// set first, as it expects.
[[gnu::always_inline]] inline void EndPlainMethodRunInPlace(InPlaceRun& in) {
    RunRecord& run = in.run;
    ProgramContext* const context = run.context;
    FrameCacheRecord* const record = in.cacheRecord;
    if (record->bodyBinding != kBodyLeavesBinding || run.callerDepth + 1 < context->trackingDepthsUsed)
        [[unlikely]] {
        StopFlag = true;
        return EndMethodRunInPlaceAside(in);
    }
    VariableRecord* r = run.frame->next;
    VariableRecord* const self = record->keptSelf;
    VariableRecord* const name = record->keptName;
    // A body that cannot touch SELF$ and OBJECTNAME$ leaves them as bound:
    // the record keeps them as it is, and the rest is released without
    // looking for them.
    if (r != self || r->next != name) [[unlikely]] {
        StopFlag = true;
        return EndMethodRunInPlaceAside(in);
    }
    tCurrentRun = run.outer;
    StopFlag = false;
    if (StopOutlivesRunWithoutUnwinding(context)) [[unlikely]]
        StopFlag = true;
    self->value = 0;
    name->data = nullptr;
    for (r = name->next; r; r = r->next) {
        if (r->flags != 0 || r->data) [[unlikely]]
            return EndMethodRunInPlaceFrom(in, r, {self, name, record->keptClassName, record->keptFreedCount});
        ReleasePlainRecord(r);
    }
    MemberList = in.savedMembers;
    FinishRunInPlace<false, true>(in, context, in.method);
}

// The first end of a frame's method run: what the body can touch, and what
// an object call does after the procedure, are decided once for the frame.
[[gnu::noinline]] void EndMethodRunInPlaceDeciding(InPlaceRun& in) {
    FrameCacheRecord* const record = in.cacheRecord;
    const Instruction* const method = in.method;
    record->closesTwoFrames = method->extraWord == 0 && !IsFunction(method);
    record->bodyBinding = DecideBodyBinding(method);
    EndPlainMethodRunInPlace(in);
}

// What RETURN and ENDPROC do for a run in place, the stop set, but for a
// method run ENDPROC ends itself (see Handle_ENDPROC). (kReturn: RETURN,
// which also takes the call site's result at once.)
// While a fault is unwound (the run is the one it unwinds to, or one it
// ends) the end goes the full way.
template <bool kReturn>
[[gnu::always_inline]] inline void EndRunIfInPlace(const StackEntry* resultFrame = nullptr) {
    RunRecord* const run = tCurrentRun;
    if (!run || run->loop == run) return;
    if (RunRecord* const unwinding = tUnwindTarget) [[unlikely]] {
        if (unwinding != run) EndCurrentRunInPlace();
        return;
    }
    EndPlainRunInPlace<kReturn>(*reinterpret_cast<InPlaceRun*>(run), resultFrame);
}

// The dispatch loop: one indirect call per node, the stop flag tested once.
// A stop in a run taken on in place ends that run, and the loop goes on
// after its CALL node unless the stop holds for the caller as well.
//
// The node after the running one is read before its handler runs (no
// handler relinks the list it runs in): when the handler left the global
// where it was (it did not jump), the loop goes on there, and the chain
// from node to node is one load each, not a store, a reload of the global
// and a load. A handler that jumped stored its target, read back here.
void RunLoop(void* start) {
    Instruction* node = static_cast<RunRecord*>(start)->first;
    for (;;) {
        do {
            CurrentInstruction = node;
            Instruction* const following = node->next;
            node->handler();
            Instruction* const landed = CurrentInstruction;
            node = landed == node ? following : landed->next;
        } while (!StopFlag);
        // The innermost run is this loop's own, or one it took on in place.
        const RunRecord* const run = tCurrentRun;
        if (!run || run->loop == run) return;
        node = EndRunsInPlace(run->loop);
        if (!node) return;
    }
}

}  // namespace

bool IsInsideTry(const ProgramContext* context) {
    if (TryStack.depth == 0) [[likely]]
        return false;
    // (Only a child that shares its caller's stack has a parent, which may
    // have ended when the child lives on.)
    for (; context; context = IsLiveContext(context->parent) ? context->parent : nullptr)
        if (InnermostTryOf(context) >= 0) return true;
    return false;
}

void KeepCallerFrameClosed(const ProgramContext* context) {
    RunRecord* run = tCurrentRun;
    if (run && run->context == context && context->argumentFrame.count < run->entryFrames)
        run->entryFrames = context->argumentFrame.count;
}

// Counted when asked (only the debugger's stepping asks), so that no call
// has to keep a count.
int32_t RunNesting() {
    int32_t nesting = 0;
    for (const RunRecord* run = tCurrentRun; run; run = run->outer) ++nesting;
    return nesting;
}

namespace {
[[gnu::noinline]] void RunAnyCall();
[[gnu::noinline]] bool RunHandedInCall() { return RunPlainCall<true>(); }
}  // namespace

void RunProcedure() {
    if (CallInProcedure ? RunHandedInCall() : RunPlainCall<false>()) return;
    RunAnyCall();
}

namespace {

// A call nested too deeply (the native stack or the argument frames would
// run out) does not start. Inside TRY its caller carries on as after any
// error, so the arguments pushed for it go as its parameters would have
// taken them: the caller's frames and cells stay as a call that returned at
// once would leave them, and a function's call site finds no result in its
// frame (its DROPFCTSTACK gives an empty one).
[[gnu::cold, gnu::noinline]] void RefuseCall(ProgramContext* context, Instruction* procedure, int32_t mode) {
    DropParameterCells(context, FirstNode(procedure, mode));
    RaiseRuntimeError("Procedure calls nested too deeply", 0);
}

// Every call the plain ways above do not take.
void RunAnyCall() {
    // Step 1: what to run, and where.
    Instruction* procedure = CallInProcedure;
    ProgramContext* context = CallInContext;
    const int32_t mode = EntryMode;
    VariableRecord* object = ObjectToBind;
    ConsumeCallIn();
    const bool handedIn = procedure != nullptr;
    if (!procedure) {
        procedure = JumpTarget(CurrentInstruction);
        context = CurrentContext;
        if (procedure && procedure->extra) procedure->extra->cachedVariable = nullptr;
    }
    if (!context) context = CurrentContext;
    if (!procedure || !context || tUnwindTarget) return;
    if (StackIsExhausted() || context->argumentFrame.count > kMaxFramesAtCall) {
        RefuseCall(context, procedure, mode);
        return;
    }

    DetachPendingValues(CurrentContext, tCurrentRun);
    CopyErrorToLastError();  // step 2

    // Steps 3 to 8.
    VariableRecord* savedMembers = MemberList;
    const CallerState saved = SaveCallerState(CurrentInstruction, CurrentContext, context);
    const int32_t entryDepth = saved.depth;
    NoListCopy = 0;

    FrameCacheRecord* cacheRecord = nullptr;
    BoundRecords bound;
    bool fresh = false;
    ProgramContext* const frameOwner = FrameOwner(context, procedure, handedIn);
    VariableRecord* frame =
        ChooseFrame(frameOwner ? frameOwner : context, procedure, &cacheRecord, &fresh, frameOwner == nullptr);
    if (cacheRecord && (cacheRecord->keptSelf || cacheRecord->keptName) && !object) {
        // A method's frame run without an object: no binding of its last call stays.
        FreeVariableChain(context, frame, false);
        SetKeptBinding(cacheRecord, nullptr, nullptr);
    }
    LocalVariableList = frame;
    CurrentContext = context;
    context->callDepth = entryDepth + 1;
    if (object && frame) {
        bound = BindObject(frame, object, cacheRecord);
        MemberList = object;
    }
    CurrentProcName = ProcedureName(procedure);
    RunRecord* const outer = tCurrentRun;
    RunRecord run{outer,       context,         FirstNode(procedure, mode),   entryDepth,
                  frame,       MemberList,      CurrentProcName,              context->argumentFrame.count, nullptr};
    run.loop = &run;
    StopFlag = false;

    // Step 9.
    if (run.first) {
        tCurrentRun = &run;
        RunGuardedLoop(run);
        tCurrentRun = run.outer;
    }

    // Steps 10 to 14, with the depths put back whatever way the run ended.
    if (!StopOutlivesRun(context)) StopFlag = false;
    ReleaseFrame(frameOwner ? frameOwner : context, procedure, frame, cacheRecord, fresh, bound, frameOwner == nullptr);
    if (object) MemberList = savedMembers;
    PutBackCallerState(saved, context, run.entryFrames);
}

}  // namespace

namespace {
// RunProcedure kept out of the CALL handler: inlined there, its run record
// and saved caller state would give every call a stack frame and six saved
// registers, which the start in place needs none of.
[[gnu::noinline]] void RunCallTheGeneralWay() { RunProcedure(); }
}  // namespace

namespace {

// A call of a function that has a number form (see number_functions.h; the
// first call of each function looks, so that one without a form costs every
// later call one test), run as a whole when nothing the nodes' run would do
// differs from the form's: no object is bound and nothing is handed in, no
// fault is being unwound and no end is pending, the frame is the
// procedure's own (an independent context, not a child's first depth), no
// member of the running method's object stands for one of its names (a
// look-up finds members first), the call would start (frames and
// stack), no one-shot switch waits for the callee's first node, no
// allocation waits at a deeper depth, no variable's read or store can run a
// getter or setter (a local's declaration reads a global of its name, and
// each call stores into LASTERROR%), and the arguments are the call's
// frame's cells, each a number alone. ERROR% holding a text is copied into
// LASTERROR% once: every call of the nodes' run would copy that same text,
// since nothing the form runs can change it. The result is left as RETURN
// leaves it, the frame still open for the node after the call. False, with
// nothing changed (or the copy made, which the nodes' run makes again), for
// any other call and when the form gives up.
// What a call run by a form needs of the machine's state (see RunNumberCall).
[[gnu::always_inline]] inline bool NumberCallMayRun(const ProgramContext* context, const NumberFunction* form) {
    if (EntryMode != 0 || ObjectToBind || CallInProcedure || tUnwindTarget || EndingContext || context->endPending ||
        (context->kind != kContextIndependent && context->kind != kContextDetached) ||
        (context->callDepth == 0 && context->parent) || context->callDepth + 1 < context->trackingDepthsUsed ||
        SetPushPending || NoFollowPending || NoExplicitCheck || AccessorEverSet)
        return false;
    const ArgumentFrame& frames = context->argumentFrame;
    return frames.count > 0 && frames.count <= kMaxFramesAtCall && MayRunNumberForm(form, frames.count) &&
           !StackIsExhausted();
}

// The form's arguments into its cells (see RunNumberForm): the cells of the
// innermost argument frame, each a number alone. The cell below them, or
// null when they are not.
[[gnu::always_inline]] inline StackEntry* TakeNumberArguments(const ProgramContext* context,
                                                              const NumberFunction* form, double* cells) {
    StackEntry* cell = context->stackTop;
    for (int32_t i = NumberFormParameters(form) - 1; i >= 0; --i) {
        if (!cell || !BindsNumberOnly(cell)) return nullptr;
        cells[i] = cell->value;
        cell = cell->below;
    }
    const ArgumentFrame& frames = context->argumentFrame;
    return cell == frames.slots[frames.count - 1] ? cell : nullptr;
}

[[gnu::noinline]] bool RunNumberCall(Instruction* procedure, NumberFunction* form) {
    ProgramContext* const context = CurrentContext;
    if (!context || (!form && !(form = NumberFormOf(context, procedure))) || IsNumberMethodForm(form) ||
        (MemberList && !NamesNoMemberOf(form, MemberList)) || !NumberCallMayRun(context, form))
        return false;
    double cells[kNumberFormCells];
    StackEntry* const cell = TakeNumberArguments(context, form, cells);
    if (!cell) return false;
    CopyErrorToLastError();
    double result = 0.0;
    if (!RunNumberForm(form, cells, context->argumentFrame.count, tStackLimit, &result)) return false;
    procedure->extra->cachedVariable = nullptr;
    context->stackTop = cell;
    PushValueTo(context, nullptr, result, nullptr, 0);
    DropLoopActivations(context, context->callDepth + 1);
    return true;
}

}  // namespace

void Handle_CALL() {
    // Most calls are of procedures that have no number form: one test.
    if (Instruction* const procedure = JumpTarget(CurrentInstruction);
        procedure && MayHaveNumberForm(procedure) &&
        RunNumberCall(procedure, procedure->extra->numberForm))
        return;
    if (!StartRunInPlace<Handle_CALL>(nullptr, nullptr)) RunCallTheGeneralWay();
}

void RunProcedureIn(ProgramContext* context, Instruction* procedure) {
    // A thread's runs begin here: its stack of runs in place is ready from then on.
    if (!tInPlaceTop) [[unlikely]]
        MakeThreadRunStorage();
    CallInContext = context;
    CallInProcedure = procedure;
    if (!procedure || !RunHandedInCall()) RunAnyCall();
}

// --- control handlers ----------------------------------------------------------

void NopHandler() {}

void Handle_ENDPROC() {
    // A method run in place, no fault being unwound: its end sets the stop
    // as it leaves it (see EndPlainMethodRunInPlace).
    if (RunRecord* const run = tCurrentRun; run && run->loop != run && !tUnwindTarget &&
                                            reinterpret_cast<InPlaceRun*>(run)->method) [[likely]]
        return EndPlainMethodRunInPlace(*reinterpret_cast<InPlaceRun*>(run));
    StopFlag = true;
    EndRunIfInPlace<false>();
}


void Handle_TRY() {
    if (TryStack.depth >= kMaxTryEntries) {
        RaiseRuntimeError("Too many nested TRY blocks", 0);
        return;
    }
    ProgramContext* context = CurrentContext;
    TryStack.entries[TryStack.depth++] = {JumpTarget(CurrentInstruction), tCurrentRun, context,
                                          context->argumentFrame.count, context->stackTop, context->callDepth};
}

void PopTryHandler() {
    if (TryStack.depth > 0) --TryStack.depth;
}


void PatchPendingJump() {
    Instruction* pending = PendingJumpNode;
    if (!pending) return;
    SetJumpTarget(CurrentContext->pool, pending, CurrentInstruction->next);
    PendingJumpNode = nullptr;
}

void CallOwnMethod() {
    ObjectToBind = MemberList;
    CallInContext = CurrentContext;
    CallInProcedure = JumpTarget(CurrentInstruction);
    if (CallInProcedure) RunProcedure();
    else ConsumeCallIn();
}

namespace {

// A returned object: a plain number holding its address. A local that owns
// the instance gives ownership up, so releasing the frame does not destroy it.
void ReturnObject(StackEntry* cell) {
    VariableRecord* variable = cell->variable;
    if (cell->value == 0.0) cell->value = variable->value;
    if ((variable->flags & kVarOwnsData) && variable->owner == LocalVariableList) variable->flags &= ~kVarOwnsData;
    cell->text = nullptr;
    cell->flags = 0;
}

// A returned text, block or matrix: a copy owned by the caller's depth.
void ReturnCopy(ProgramContext* context, StackEntry* cell) {
    char* copy = nullptr;
    if (cell->flags & kEntryMatrix) {
        copy = reinterpret_cast<char*>(
            CopyMatrixCells(reinterpret_cast<const MatrixCell*>(cell->text), &cell->ownedLinks));
    } else {
        copy = CopyCellText(cell->text, (cell->flags & kEntryWide) != 0);
        if (copy && cell->variable && cell->variable->links)
            CopyObjectMemoryLinks(cell->variable, &cell->ownedLinks, copy);
    }
    if (!copy) return;
    // The caller's depth, not call depth - 1: loops open in the callee would
    // otherwise give the copy to a depth that ends with the callee.
    const int32_t callerDepth = tCurrentRun ? tCurrentRun->callerDepth : context->callDepth - 1;
    TrackAllocationAtDepth(context, copy, callerDepth, kTrackedBlock);
    cell->text = copy;
}

// The results RETURN leaves above the saved cell, each made the caller's.
void KeepResults(ProgramContext* context, StackEntry* top, const StackEntry* saved) {
    for (StackEntry* cell = top; cell && cell != saved && cell->below; cell = cell->below) {
        if (cell->variable && (cell->variable->flags & kVarObject)) ReturnObject(cell);
        else if (cell->text) ReturnCopy(context, cell);
        cell->variable = nullptr;
    }
}

// RETURN's way for any other results: each made the caller's, then the run
// ends. (Its own function, so that RETURN's usual way calls nothing and
// keeps its state in scratch registers.)
[[gnu::noinline]] void ReturnResults(ProgramContext* context, StackEntry* top, const StackEntry* saved) {
    KeepResults(context, top, saved);
    EndRunIfInPlace<true>();
}

// Whether the block is a temporary of one of the context's call depths
// (depth 0 lasts as long as the context; the others end with their runs).
bool IsCallTemporary(const ProgramContext* context, const void* block) {
    for (const TrackedAllocation* record = context->tracking; record; record = record->older)
        if (record->object == block) return record->kind == kTrackedBlock && record->ownerDepth > 0;
    return false;
}

// The entry run of a child on its parent's stack (an expression list run by
// eval, the debugger's trace or a brace group of a text) leaves its values
// above the parent's top, where no RETURN made them the caller's. A text
// that is a temporary of the run would go with the run's depth: it becomes
// a temporary of the parent's current depth instead (the two share a heap),
// as a returned text becomes the caller's. A cell read from a plain or
// matrix variable points at the variable's storage, which the parent may
// change or free long before it takes the value (or walks its cells before
// a call): it gets a copy of its own at the parent's depth and stands for no
// variable any more, as a returned value does.
void KeepChildEntryResults(ProgramContext* context, ProgramContext* parent) {
    if (!IsLiveContext(parent) || context->stackTop == parent->stackTop) return;
    const StackEntry* parentTop = parent->stackTop;
    const StackEntry* cell = context->stackTop;
    while (cell && cell != parentTop) cell = cell->below;
    if (!cell) return;
    for (StackEntry* kept = context->stackTop; kept != parentTop; kept = kept->below) {
        if (!kept->text) continue;
        if (!(kept->flags & kEntryMatrix) && IsCallTemporary(context, kept->text)) {
            ForgetTrackedObject(context, kept->text);
            TrackAllocation(parent, const_cast<char*>(kept->text), 0, kTrackedBlock);
        } else if (kept->variable && !kept->ownedLinks && !(kept->flags & kEntryByReference)) {
            const char* const view = kept->text;
            DetachPendingCell(parent, kept);
            if (kept->text != view) kept->variable = nullptr;
        }
    }
}

// RETURN with the given top of the context's stack. (kPlainTop: the top is
// known to be a plain number that stands for no variable, as an operator's
// result is.)
template <bool kPlainTop>
[[gnu::always_inline]] inline void ReturnFromTop(ProgramContext* context, StackEntry* top) {
    if (const int32_t count = context->argumentFrame.count; count > 0) [[likely]] {
        // (A cell is never its own below: the top is not the saved cell. A
        // saved cell that is null stands for no stack, so the top is not
        // looked at then.)
        const StackEntry* saved = context->argumentFrame.slots[count - 1];
        if (saved && top->below == saved &&
            (kPlainTop || (!top->text && !(top->variable && (top->variable->flags & kVarObject))))) [[likely]] {
            if constexpr (!kPlainTop) top->variable = nullptr;  // the common result: one plain number
            if (EndReturnedRunAtOnce<kPlainTop>(context, count, saved)) [[likely]]
                return;
            context->argumentFrame.count = count - 1;
            StopFlag = true;
            EndRunIfInPlace<true>(saved);
            return;
        }
    }
    StopFlag = true;
    const StackEntry* saved = CloseFrame(context);
    ReturnResults(context, top, saved);
}

// After a RETURN took its result at a call site whose next nodes are a
// number operator and a RETURN: runs the operator as the loop would run it
// and, unless it stopped or jumped, that RETURN too, without the loop's two
// dispatches. (A tail call each way: a chain of such ends, one for each run
// in place it ends, takes no native stack in an optimised build, and no
// more than the runs in place can nest in any build.)
// This is the way with the operator's own handler, for operands or a rule
// RunOperatorThenReturn below does not take.
[[gnu::noinline]] void RunOperatorNodeThenReturn(Instruction* op) {
    CurrentInstruction = op;
    op->handler();
    if (StopFlag || CurrentInstruction != op) return;
    CurrentInstruction = op->next;
    Handle_RETURN();
}

// A sum, difference or product of two plain numbers (the call's result and
// the operand below it) is made here as the operator's handler makes it:
// the left cell takes the result. (The node after the operator is a RETURN,
// not an "=2" the handler would store into.)
template <bool kPlainResult>
[[gnu::noinline]] void RunOperatorThenReturn(Instruction* caller, ArgumentFrame& frames, int32_t entryFrames) {
    frames.count = entryFrames - 1;
    Instruction* const op = caller->next->next;
    const uint8_t rule = caller->extra->fusedRule;
    ProgramContext* const context = CurrentContext;
    StackEntry* const right = context->stackTop;
    StackEntry* const left = right->below;
    // (A plain result is a plain number cell, and the cell below it is the
    // one its frame saved, which is not null.)
    assert(!kPlainResult || (left && IsPlainNumberCell(right)));
    if (rule > kMultiplyRule || (!kPlainResult && (!left || !IsPlainNumberCell(right))) || !left->below ||
        !IsPlainNumberCell(left)) [[unlikely]]
        return RunOperatorNodeThenReturn(op);
    context->stackTop = left;
    const double a = left->value;
    const double b = right->value;
    SetNumberResult(left, rule == kAddRule ? AddNumbers(a, b) : ApplyNumberRule(rule, a, b));
    CurrentInstruction = op->next;
    ReturnFromTop<true>(context, left);
}

}  // namespace

void Handle_RETURN() {
    ProgramContext* context = CurrentContext;
    ReturnFromTop<false>(context, context->stackTop);
}

void ReturnPlainNumber(StackEntry* top) { ReturnFromTop<true>(CurrentContext, top); }

// --- method calls ------------------------------------------------------------------

namespace {

// The frames the call form opened close; a function's results are kept as
// the node asks. (Out of line: the end of a run in place calls it last.)
[[gnu::noinline]] void FinishObjectCall(ProgramContext* context, Instruction* node, Instruction* method) {
    if (method->extraWord == 0) CloseFrame(context);
    if (!IsFunction(method)) {
        CloseFrame(context);
        return;
    }
    DropFunctionStack(static_cast<int32_t>(node->extraWord));
    if (node->extra && node->extra->flagByte && node->extraWord > 0) DropStackEntry();
}

// HashName of a terminated text in one pass (no length first): every object
// call hashes its object's class name.
uint32_t TextHash(const char* text) {
    if (!text) return 0;
    uint32_t h = 0;
    for (const auto* p = reinterpret_cast<const int8_t*>(text); *p; ++p)
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(*p));
    return h & 0x7FFFFFFFu;
}

// The hash of an object's class name: an instance head keeps it in its class
// hash from its creation; any other record has it computed.
uint32_t ClassHashOf(const VariableRecord* object, const char* className) {
    return object && object->classHash ? object->classHash : TextHash(className);
}

bool IsPrivate(const Instruction* start) { return start->extra && start->extra->flagByte; }

// The method text with the character after its first "," set to "0" (the
// no-result form), or with its argument count replaced by 0 ("%s(0%s").
std::string NoResultForm(const char* text) {
    std::string form = text;
    const size_t comma = form.find(',');
    if (comma != std::string::npos && comma + 1 < form.size()) form[comma + 1] = '0';
    return form;
}

std::string AnyArgumentsForm(const char* text) {
    const char* open = std::strchr(text, '(');
    const char* comma = open ? std::strchr(open, ',') : nullptr;
    if (!open || !comma) return text;
    return std::string(text, open) + "(0" + comma;
}

Instruction* LookUpMethod(ProgramContext* context, const char* className, const char* text) {
    if (Instruction* found = FindClassCode(context, NopHandler, className, text)) return found;
    if (Instruction* found = FindClassCode(context, NopHandler, className, NoResultForm(text).c_str())) return found;
    const std::string any = AnyArgumentsForm(text);
    for (const std::string& form : {any, NoResultForm(any.c_str())})
        if (Instruction* found = FindClassCode(context, NopHandler, className, form.c_str()); found && found->extraWord)
            return found;
    return nullptr;
}

// Whether the call form takes no result ("...,0)"): a function's result is
// then kept by the frame and dropped again, so the call leaves nothing.
bool DropsItsResult(const char* text) {
    const size_t length = std::strlen(text);
    return length >= 3 && std::strcmp(text + length - 3, ",0)") == 0;
}

// An object call that cannot run: the frames its call form opened are closed,
// its arguments dropped, and one empty value stands for each result expected.
// A statement call (its form ends in ",0)") expects none, whatever its count.
void AbandonObjectCall(const Instruction* node) {
    ProgramContext* context = CurrentContext;
    CloseArgumentFrame(context);
    StackEntry* saved = CloseArgumentFrame(context);
    while (context->stackTop != saved && context->stackTop->below) DropStackEntry();
    if (node->text && DropsItsResult(node->text)) return;
    for (uintptr_t i = 0; i < node->extraWord; ++i) PushValue(nullptr, 0.0, nullptr);
}

// A call of the current object's method that runs nothing: the arguments its
// key counts ("NAME(n,r)") are dropped. A function's result frame is left to
// the caller's DROPFCTSTACK, which puts an empty value in its place.
void DropCallArguments(const char* text) {
    const char* open = std::strrchr(text, '(');
    const long count = open ? std::strtol(open + 1, nullptr, 10) : 0;
    for (long i = 0; i < count && CurrentContext->stackTop->below; ++i) DropStackEntry();
}

[[gnu::noinline]] void RaiseObjectError(const char* format, const char* a, const char* b = "") {
    char message[512];
    std::snprintf(message, sizeof message, format, a, b);
    RaiseRuntimeError(message, 0);
}

[[gnu::noinline]] VariableRecord* ReportInvalidObject(const VariableRecord* head) {
    char message[64];
    std::snprintf(message, sizeof message, "Invalid object (0x%lX)",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(head)));
    RaiseRuntimeError(message, 0);
    return nullptr;
}

// The instance an object cell names, or null (after reporting) when it names none.
// A number that no object variable gave (an element, a function's result)
// may name anything: only a live record is taken for an instance head, and a
// cell with neither is no object either.
VariableRecord* ObjectOfCell(double cellValue, VariableRecord* cellVariable, ProgramContext* context) {
    if (cellValue != 0.0) {
        auto* head = reinterpret_cast<VariableRecord*>(
            static_cast<uintptr_t>(platform::TruncateToInteger<int64_t>(cellValue)));
        if (platform::GetBlockSize(head) != sizeof(VariableRecord) || (context->rangeCheck && !head->data))
            [[unlikely]]
            return ReportInvalidObject(head);
        return head;
    }
    VariableRecord* variable = cellVariable;
    if (!variable) return ReportInvalidObject(nullptr);
    while (variable->reference) variable = variable->reference;
    if (!(variable->flags & (kVarObject | kVarHoldsObject)) || variable->value == 0.0 ||
        (context->rangeCheck && !variable->data)) [[unlikely]] {
        RaiseObjectError("Variable (%s) an invalid object", variable->name ? variable->name : "");
        return nullptr;
    }
    return reinterpret_cast<VariableRecord*>(static_cast<uintptr_t>(variable->value));
}

const char* NodeText(const Instruction* node) { return node->text ? node->text : ""; }

// The method an OBJRUN node calls on an instance of the class when the
// node's cache is for another class: looked up, and cached on the node
// unless private. Null, reported and with the call abandoned, when there is none.
[[gnu::noinline]] Instruction* LookUpObjectMethod(ProgramContext* context, Instruction* node, const char* className,
                                                  uint32_t classHash) {
    const char* text = NodeText(node);
    Instruction* method = LookUpMethod(context, className, text);
    if (!method) {
        RaiseObjectError("Proc or func \"%s\" not found for class \"%s\"", text, className);
        AbandonObjectCall(node);
        return nullptr;
    }
    if (!IsPrivate(method)) {
        SetJumpTarget(context->pool, node, method);
        node->operand = classHash;
        InstructionExtra* extra = RequireInstructionExtra(context->pool, node);
        extra->flagByte = DropsItsResult(text) && IsFunction(method);
        extra->cachedClassHash = classHash;
    }
    return method;
}

// An OBJRUN of a private method from outside the instance: reported, and the call abandoned.
[[gnu::noinline]] void RefusePrivateMethod(const Instruction* node) {
    RaiseObjectError("Proc or func '%s' is not public!", NodeText(node));
    AbandonObjectCall(node);
}

}  // namespace

// A call of the method on the object that its number form runs (see
// number_functions.h), under what a function's form needs (see
// RunNumberCall): the arguments come off the stack, a FUNC's result is left
// where its RETURN leaves it, and the frames close as they do after the
// method's nodes (kObjectCall: an OBJRUN's call, whose call form opened
// them; a SELFCALL's leaves them to the nodes after it; kErrorClear: the
// caller has seen ERROR% hold no text, which leaves nothing to copy). False,
// with nothing changed (but the copy of ERROR% into LASTERROR%, which the
// nodes' run makes again), for any other call and when the form gives up.
template <bool kObjectCall, bool kErrorClear = false>
[[gnu::noinline]] bool RunNumberMethodCall(ProgramContext* context, Instruction* node, Instruction* method,
                                           VariableRecord* object) {
    NumberFunction* form = method->extra->numberForm;
    if (!form && !(form = NumberMethodFormOf(context, method))) return false;
    if (!NumberCallMayRun(context, form)) return false;
    double cells[kNumberFormCells];
    StackEntry* const cell = TakeNumberArguments(context, form, cells);
    if (!cell) return false;
    if constexpr (!kErrorClear) CopyErrorToLastError();
    double result = 0.0;
    if (!RunNumberMethodForm(form, object, cells, context->argumentFrame.count, tStackLimit, &result))
        return false;
    context->stackTop = cell;
    if (NumberFormGivesResult(form)) PushValueTo(context, nullptr, result, nullptr, 0);
    DropLoopActivations(context, context->callDepth + 1);
    if constexpr (kObjectCall) {
        ArgumentFrame& frames = context->argumentFrame;
        if (!IsFunction(method) && frames.count >= 2) frames.count -= 2;
        else FinishObjectCall(context, node, method);
    }
    return true;
}

void Handle_SELFCALL() {
    Instruction* node = CurrentInstruction;
    ProgramContext* context = CurrentContext;
    VariableRecord* object = MemberList;
    const char* className = object ? object->data : nullptr;
    const uint32_t classHash = ClassHashOf(object, className);
    const char* text = node->text ? node->text : "";
    const char* dot = nullptr;
    Instruction* target = JumpTarget(node);
    // The texts are looked at only when the cached target is not for this class.
    const auto runsOwnTarget = [&] {
        if (target && node->operand == classHash) return true;
        if (std::strncmp(text, ".__INIT(0,0)", 12) == 0) return true;
        dot = std::strchr(text, '.');
        return !dot || (className && std::strlen(className) == static_cast<size_t>(dot - text) &&
                        std::strncmp(text, className, static_cast<size_t>(dot - text)) == 0);
    };
    Instruction* method = nullptr;
    if (runsOwnTarget()) {
        method = target;  // without a target there is nothing to run
    } else if (className) {
        method = FindClassCode(context, NopHandler, className, dot + 1);
        if (method) {
            SetJumpTarget(context->pool, node, method);
            node->operand = classHash;
        }
    }
    if (!method) {
        DropCallArguments(text);
        return;
    }
    if (context && object && MayHaveNumberForm(method) &&
        RunNumberMethodCall<false>(context, node, method, object))
        return;
    if (context && StartRunInPlace<Handle_SELFCALL>(method, object, context, node)) return;
    ObjectToBind = object;
    RunProcedureIn(context, method);
}

namespace {

// OBJRUN's work once its object cell has been popped, given by the two
// fields it reads (the node is the current instruction).
[[gnu::always_inline]] inline void RunObjectCall(ProgramContext* context, Instruction* node, double cellValue,
                                                 VariableRecord* cellVariable) {
    VariableRecord* object = ObjectOfCell(cellValue, cellVariable, context);
    if (!object) {
        AbandonObjectCall(node);
        return;
    }
    const char* className = object->data ? object->data : "";
    const uint32_t classHash = ClassHashOf(object, className);
    Instruction* method = JumpTarget(node);
    if (!method || node->operand != classHash) [[unlikely]] {
        method = LookUpObjectMethod(context, node, className, classHash);
        if (!method) return;
    }
    if (IsPrivate(method) && object != MemberList) [[unlikely]]
        return RefusePrivateMethod(node);
    if (context && MayHaveNumberForm(method) && RunNumberMethodCall<true>(context, node, method, object)) return;
    if (StartRunInPlace<Handle_OBJRUN>(method, object, context, node)) return;
    ObjectToBind = object;
    RunProcedureIn(context, method);
    FinishObjectCall(context, node, method);
}

}  // namespace

void Handle_OBJRUN() {
    Instruction* node = CurrentInstruction;
    ProgramContext* context = CurrentContext;
    // The cell was written field by field just before: reading the two
    // fields needed spares a whole-cell copy that would wait on those writes.
    const StackEntry* popped = PopCell(context);
    RunObjectCall(context, node, popped->value, popped->variable);
}

namespace {

[[gnu::noinline]] void RunObjectCallOnVariableFully(ProgramContext* context, Instruction* node,
                                                   VariableRecord* variable) {
    RunObjectCall(context, node, 0.0, variable);
}

// An object call that runs its method in a loop of its own.
[[gnu::noinline]] void RunObjectCallNested(ProgramContext* context, Instruction* node, Instruction* method,
                                           VariableRecord* object) {
    ObjectToBind = object;
    RunProcedureIn(context, method);
    FinishObjectCall(context, node, method);
}

}  // namespace

void RunObjectCallOnVariable(Instruction* node, VariableRecord* variable) {
    CurrentInstruction = node;
    ProgramContext* const context = CurrentContext;
    // The call nearly every pass makes, told by reads alone: a variable
    // holding an instance (no reference to follow, nothing to report), whose
    // class the node's cached method is for, and ERROR% without a text.
    // (The node caches public methods alone, which may be called from
    // anywhere.) Anything else takes the full way from the start, in a
    // function of its own: this one calls nothing it comes back from.
    if (variable->reference || !(variable->flags & (kVarObject | kVarHoldsObject)) || variable->value == 0.0 ||
        (context->rangeCheck && !variable->data))
        return RunObjectCallOnVariableFully(context, node, variable);
    auto* object = reinterpret_cast<VariableRecord*>(static_cast<uintptr_t>(variable->value));
    const InstructionExtra* const call = node->extra;
    Instruction* const method = call ? call->jumpTarget : nullptr;
    if (!object->data || !object->classHash || !method || call->cachedClassHash != object->classHash ||
        gErrorConstants.listHead != ConstantList || gErrorConstants.error->data)
        return RunObjectCallOnVariableFully(context, node, variable);
    if (MayHaveNumberForm(method) && RunNumberMethodCall<true, true>(context, node, method, object)) return;
    if (StartRunInPlace<Handle_OBJRUN, true, true>(method, object, context, node)) return;
    RunObjectCallNested(context, node, method, object);
}

}  // namespace qob
