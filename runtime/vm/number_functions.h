// runtime/vm/number_functions.h
// Functions that only compute with numbers, run as a whole: a FUNC whose
// body holds only its parameters and the locals it declares first, number
// constants and operators, conditions, WHILE and FOR loops, assignments to
// its own names, RETURNs and calls of other such functions gets, on its
// first call, a form that keeps its names in slots and its operands in
// doubles. A call of it then runs as one native function, without frames of
// variable records, cache look-ups or dispatch per node.
//
// A form gives a function's result only when the nodes would have given that
// same number and nothing else a program can see: such a body reads and
// writes its own names alone, calls no built-in and can raise no error,
// so its only effect is its result. Whatever could make the nodes' run differ
// (a call the nodes would refuse as nested too deeply, a native stack running
// low, an END reached without RETURN) makes the form give up instead, and the
// call is then made the usual way from the start, with nothing changed.
//
// A method (PROC or FUNC of a class) gets such a form too when the names of
// its body that are no parameter or local are members of the object it runs
// on: each has a slot, filled from its member as a call starts and stored
// back as the call ends, when the member holds a plain number. Nothing else
// runs while a form runs, so no program can see a member between the two.
#pragma once

#include <cstdint>

#include "runtime/vm/instruction.h"

namespace qob {

struct ProgramContext;
struct VariableRecord;
struct NumberStep;

// Parameters a form takes, and slots it keeps (its parameters, its locals, a
// mark for each FOR and, in a method, its members).
constexpr int32_t kMaxNumberParameters = 8;
constexpr int32_t kMaxNumberSlots = 16;
// The doubles a call of a form is given: its slots, then its operand cells.
constexpr int32_t kNumberFormCells = 32;

// What a form keeps (made by number_functions.cpp, which alone reads its steps).
struct NumberFunction {
    const NumberStep* steps;
    uint8_t parameters;
    uint8_t slots;      // the parameters, the locals, then marks and members as the body names them
    uint8_t named;      // the parameters and locals (a FOR's mark and a member are not named slots)
    bool callsOthers;   // it calls a function other than itself
    uint32_t nameHashes[kMaxNumberSlots];
    // A method's form: a name of its body that is no parameter or local
    // stands for a member of the running object, as the nodes' look-up
    // finds it (in the object's list, by hash and the body's scope); each
    // such member has a slot, filled from the member when a call starts and
    // stored back, where the body writes it, when the call is done. A
    // procedure (no result) ends at its END.
    bool method;
    bool givesResult;
    uint8_t members;
    uint8_t foreign;                       // names of the functions it calls (no member may have one of them)
    uint32_t scope;                        // the namespace its nodes look their names up in
    uint64_t hashFilter;                   // a bit (hash % 64) for each of those names, its own and its members'
    uint32_t writtenMembers;               // a bit for each member the body writes
    int32_t refusedInARow;                 // calls whose object's members it could not take, since the last it ran
    // The object its members were last looked up in, with InstancesFreed
    // then, and the member records found (while the object lives, a
    // record keeps the place the look-up found it in, as a node's cache
    // keeps it).
    VariableRecord* lastObject;
    uint64_t lastFreed;
    VariableRecord* lastMembers[kMaxNumberSlots];
    uint8_t memberSlot[kMaxNumberSlots];
    uint32_t memberHashes[kMaxNumberSlots];
    uint32_t foreignHashes[kMaxNumberSlots];
    // The most argument frames a call may find open and still be run by the
    // form: once a run has given up, the calls the nodes then make below
    // that call (with more frames open) are left to the nodes, which would
    // otherwise try the form again at every level of the same recursion. A
    // form that has given up kMaxGivingUp times is not tried again: its
    // function would pay for both ways on most calls.
    int32_t framesTried;
    int32_t givenUp;
};


// The word a STARTPROC's side record holds for a function that has no form
// (null: not looked at yet).
constexpr uintptr_t kNoNumberForm = 1;

// The form of the function whose STARTPROC node this is, made on the first
// ask (from the context's pool; the functions it calls get theirs too), or
// null when it has none. Kept in the node's side record, so later asks cost a load.
[[nodiscard]] NumberFunction* NumberFormOf(ProgramContext* context, Instruction* procedure);

// Whether the node's side record says it has no form: the test a call makes
// before anything else.
[[nodiscard]] inline bool HasNoNumberForm(const Instruction* procedure) {
    return reinterpret_cast<uintptr_t>(procedure->extra->numberForm) == kNoNumberForm;
}
// Whether a STARTPROC node may have a form: one test for the many that have none.
[[nodiscard]] inline bool MayHaveNumberForm(const Instruction* procedure) {
    return procedure->extra && !HasNoNumberForm(procedure);
}

// The form of the method whose STARTPROC node this is, made on the first ask
// as NumberFormOf makes a function's (a method's form is its only form: a
// CALL node runs none, see IsNumberMethodForm).
[[nodiscard]] NumberFunction* NumberMethodFormOf(ProgramContext* context, Instruction* method);

// Whether the form is a method's (one that only a method call may run).
[[nodiscard]] inline bool IsNumberMethodForm(const NumberFunction* form) { return form->method; }
// Whether its procedure gives a result (a FUNC).
[[nodiscard]] inline bool NumberFormGivesResult(const NumberFunction* form) { return form->givesResult; }
// Parameters the form takes.
[[nodiscard]] inline int32_t NumberFormParameters(const NumberFunction* form) { return form->parameters; }

// Whether, called from a method, the form's names still stand for its own
// slots: no member of the running object (the list members heads) has one
// of them, which would come before them in a look-up. (A form that calls
// another function answers no: its names are not checked.)
[[nodiscard]] bool NamesNoMemberOf(const NumberFunction* form, const VariableRecord* members);

// Whether a call that finds that many argument frames open is one the form
// may run: after a run has given up, only calls with no more frames open
// than it found (a later call from as high up), so that the nodes' run of
// the call it gave up on takes every call of the same recursion below it.
[[nodiscard]] inline bool MayRunNumberForm(const NumberFunction* form, int32_t frames) {
    return frames <= form->framesTried;
}

// Runs the form on cells (kNumberFormCells of them) whose first ones hold
// its arguments, the first argument first. frames: the argument frames open at the call, as the call's own
// check counts them; stackLimit: the lowest native stack address a run may
// reach. False when the form gave up: nothing has changed but what
// MayRunNumberForm answers.
[[nodiscard]] bool RunNumberForm(NumberFunction* form, double* cells, int32_t frames, uintptr_t stackLimit,
                                 double* result);

// Runs the form as a call of its method on the object (its instance head,
// whose list holds the members), as RunNumberForm runs a function's; for a
// FUNC, result takes what it returns. False, with nothing changed, when the
// members are not what the form takes (see above) or the form gave up.
[[nodiscard]] bool RunNumberMethodForm(NumberFunction* form, VariableRecord* object, double* cells, int32_t frames,
                                       uintptr_t stackLimit, double* result);

}  // namespace qob
