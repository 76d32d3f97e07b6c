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
#pragma once

#include <cstdint>

#include "runtime/vm/instruction.h"

namespace qob {

struct ProgramContext;
struct NumberFunction;
struct VariableRecord;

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

// Parameters the form takes (at most kMaxNumberParameters).
constexpr int32_t kMaxNumberParameters = 8;
[[nodiscard]] int32_t NumberFormParameters(const NumberFunction* form);

// Whether, called from a method, the form's names still stand for its own
// slots: no member of the running object (the list members heads) has one
// of them, which would come before them in a look-up. (A form that calls
// another function answers no: its names are not checked.)
[[nodiscard]] bool NamesNoMemberOf(const NumberFunction* form, const VariableRecord* members);

// Whether a call that finds that many argument frames open is one the form
// may run: after a run has given up, only calls with no more frames open
// than it found (a later call from as high up), so that the nodes' run of
// the call it gave up on takes every call of the same recursion below it.
[[nodiscard]] bool MayRunNumberForm(const NumberFunction* form, int32_t frames);

// Runs the form on its arguments (the first argument first). frames: the
// argument frames open at the call, as the call's own check counts them;
// stackLimit: the lowest native stack address a run may reach. False when
// the form gave up: nothing has changed but what MayRunNumberForm answers.
[[nodiscard]] bool RunNumberForm(NumberFunction* form, const double* arguments, int32_t frames,
                                 uintptr_t stackLimit, double* result);

}  // namespace qob
