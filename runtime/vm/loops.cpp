// runtime/vm/loops.cpp
// The jumps and the loop instructions: conditional jumps, INITFOR to
// ENDLOOP, FOR and FOREACH with the passes their back jumps run at once,
// BRANCH, BREAK, and the CASE steps PULLCASE selects with.

#include "runtime/vm/vm.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/data/number_text.h"
#include "runtime/memory/allocation_tracking.h"
#include "runtime/memory/memory_links.h"
#include "runtime/registry/function_table.h"
#include "runtime/registry/registration.h"
#include "runtime/values/assignment.h"
#include "runtime/values/list_values.h"
#include "runtime/values/matrix_values.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/objects.h"
#include "runtime/values/plain_numbers.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/loop_state.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/push_instructions.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"

namespace qob {

namespace {

// A jump back to a loop's opening node starts the loop's next pass. Whatever
// the previous pass left to the loop's depth is dead by then (every statement
// leaves the stack as it found it, and variables keep copies), so it is freed
// now instead of when the loop ends: a long loop that builds texts would
// otherwise hold every pass's temporaries at once.
bool IsLoopHead(const Instruction* node) {
    const auto opcode = static_cast<Opcode>(node->opcode);
    return opcode == Opcode::INITFOR || opcode == Opcode::INITFOREACH || opcode == Opcode::INITWHILE;
}

void TakeJump(ProgramContext* context) {
    Instruction* target = JumpTarget(CurrentInstruction);
    if (target && IsLoopHead(target)) FreeTrackedAllocationsFrom(context, context->callDepth);
    CurrentInstruction = target;
}

}  // namespace


void ConditionalJumpHandler() {
    if (Handler second = CurrentInstruction->secondHandler) second();
    ProgramContext* context = CurrentContext;
    const StackEntry* top = context->stackTop;
    const bool jump = top->value == 0.0 && !top->text;
    PopCell(context);
    if (jump) TakeJump(context);
}

void FinishConditionalJump(Instruction* node, bool jump) {
    CurrentInstruction = node;
    if (jump) TakeJump(CurrentContext);
}

void Handle_INITFOR() {
    ProgramContext* context = CurrentContext;
    context->callDepth += 1;
    OpenLoopActivation(context);
}

void Handle_INITFOREACH() { Handle_INITFOR(); }

void Handle_INITWHILE() { CurrentContext->callDepth += 1; }

void EndCallDepth(ProgramContext* context) {
    FreeTrackedAllocationsFrom(context, context->callDepth);
    DropLoopActivations(context, context->callDepth);
    context->callDepth -= 1;
}

void Handle_ENDLOOP() { EndCallDepth(CurrentContext); }

namespace {

// The variable a loop cell names: its variable, else by its text or number.
VariableRecord* LoopVariable(const StackEntry& cell) {
    if (cell.variable) return cell.variable;
    if (cell.text && !(cell.flags & (kEntryWide | kEntryMatrix))) return RequireVariable(LocalVariableList, cell.text);
    char number[kNumberTextSize];
    FormatNumber(cell.value, number);
    return RequireVariable(LocalVariableList, number);
}

// Whether at least count cells lie above the saved top (the bottom cell not counted).
bool HasCellsAbove(const StackEntry* saved, const StackEntry* top, int32_t count) {
    for (const StackEntry* cell = top; cell && cell != saved && cell->below; cell = cell->below)
        if (--count == 0) return true;
    return false;
}

int32_t CellsAbove(const StackEntry* saved, const StackEntry* top) {
    int32_t count = 0;
    for (const StackEntry* cell = top; cell && cell != saved && cell->below; cell = cell->below) ++count;
    return count;
}

void* FieldOf(int32_t extra) { return extra ? reinterpret_cast<void*>(static_cast<intptr_t>(extra)) : nullptr; }

void LeaveLoop() { CurrentInstruction = JumpTarget(CurrentInstruction); }

}  // namespace

void Handle_FOR() {
    ProgramContext* context = CurrentContext;
    const StackEntry* saved = CloseFrame(context);
    // Most loops have no step: exactly the variable, start and end lie above
    // the saved top, which three links tell without counting.
    const StackEntry* top = context->stackTop;
    const StackEntry* third = top != saved && top->below && top->below != saved ? top->below->below : nullptr;
    const bool threeCells = third && third != saved && third->below == saved && saved;
    const bool haveStep = !threeCells && HasCellsAbove(saved, top, 4);
    double step = haveStep ? PopCellNumber(context) : 0.0;
    const double end = PopCellNumber(context);
    const double start = PopCellNumber(context);
    if (!haveStep) step = end < start ? -1.0 : 1.0;
    // Read the variable cell before anything (a getter) pushes over it.
    const StackEntry* cell = PopCell(context);
    void* field = FieldOf(cell->extra);
    VariableRecord* variable = cell->variable ? cell->variable : LoopVariable(*cell);
    if (!variable) {
        LeaveLoop();
        return;
    }
    double value = start;
    LoopActivation* activation = CurrentLoopActivation(context);
    if (activation && activation->firstRun) {
        activation->firstRun = 0;
        ReleaseVariable(context, variable, false, false);
    } else {
        char* text = nullptr;
        GetVariableValue(variable, &text, &value, field);
        value += step;
    }
    SetVariableValue(variable, nullptr, value, field, 0);
    if (step > 0.0 ? value > end : value < end) LeaveLoop();
}

namespace {

// A node's variable (of its second name when second is set) when its cache
// answers for it (no lookup, nothing made), at the end of its reference
// chain; null otherwise.
[[gnu::always_inline]] inline VariableRecord* CachedNodeVariable(const Instruction* node, bool second = false) {
    const InstructionExtra* extra = node->extra;
    if (!extra || !IsCachedListInForce(second ? extra->cachedList2 : extra->cachedList)) return nullptr;
    VariableRecord* variable = second ? extra->cachedVariable2 : extra->cachedVariable;
    while (variable && variable->reference) variable = variable->reference;
    return variable;
}

// A variable that is read and written as a bare number: no getter or setter,
// no list element, typed storage, protection, owned block or object.
[[gnu::always_inline]] inline bool IsBareNumberVariable(const VariableRecord* variable) {
    if (!variable) return false;
    // The fields that could say otherwise, or-ed into one test.
    const uintptr_t pointers =
        reinterpret_cast<uintptr_t>(variable->data) | reinterpret_cast<uintptr_t>(variable->currentNode) |
        reinterpret_cast<uintptr_t>(variable->getter) | reinterpret_cast<uintptr_t>(variable->setter);
    return (pointers | static_cast<uint32_t>(variable->type) | (variable->flags & (kVarOwnsData | kVarObject))) == 0 &&
           variable->protect != 1;
}

// IsBareNumberVariable of a record that refers to no other (the reference
// or-ed in with the rest) and has neither flag a number assignment clears
// (matrix, handed over), so that storing a number is storing its value.
[[gnu::always_inline]] inline bool IsBareNumberRecord(const VariableRecord* variable) {
    const uintptr_t pointers =
        reinterpret_cast<uintptr_t>(variable->data) | reinterpret_cast<uintptr_t>(variable->currentNode) |
        reinterpret_cast<uintptr_t>(variable->getter) | reinterpret_cast<uintptr_t>(variable->setter) |
        reinterpret_cast<uintptr_t>(variable->reference);
    constexpr uint32_t kFlags = kVarOwnsData | kVarObject | kVarMatrix | kVarHandedOver;
    return (pointers | static_cast<uint32_t>(variable->type) | (variable->flags & kFlags)) == 0 &&
           variable->protect != 1;
}

// The end (or the start) of a counting loop's head read from a variable
// holding a bare number.
bool ReadVariableEnd(const Instruction* node, double* end) {
    const VariableRecord* variable = CachedNodeVariable(node);
    if (!IsBareNumberVariable(variable)) return false;
    *end = variable->value;
    return true;
}

// The end of a counting loop's head: a constant, or a variable holding a bare number.
bool ReadLoopEnd(const Instruction* node, double* end) {
    if (node->opcode == static_cast<uint32_t>(Opcode::PUSHINT) && node->handler == Handle_PUSHINT) {
        *end = node->operand;
        return true;
    }
    if (node->opcode != static_cast<uint32_t>(Opcode::PUSHVAR) || node->handler != Handle_PUSHVAR) return false;
    return ReadVariableEnd(node, end);
}

// Steps the variable as FOR would and goes on after the test node, or leaves the loop.
// (Inline: a back jump's usual pass ends here. kFlagsClear: the variable is
// known to have neither flag the assignment clears.)
template <bool kFlagsClear = false>
[[gnu::always_inline]] inline void AdvanceCountingLoop(VariableRecord* variable, double end, double step,
                                                       Instruction* test) {
    const double value = variable->value + step;
    variable->value = value;
    if constexpr (!kFlagsClear) variable->flags &= ~(kVarMatrix | kVarHandedOver);
    CurrentInstruction = test;
    if (step > 0.0 ? value > end : value < end) LeaveLoop();
}

// The end and the step of a counting loop's head "PUSHINTINT end, step":
// two constants, the step given.
bool ReadConstantEndAndStep(const Instruction* node, double* end, double* step) {
    if (node->opcode != static_cast<uint32_t>(Opcode::PUSHINTINT) || node->handler != Handle_PUSHINTINT) return false;
    *end = 0.0;
    if (node->text) std::memcpy(end, node->text, sizeof *end);
    *step = node->operand;
    return true;
}

// The back jump of a counting loop whose head is "PUSHVARINT (savesp) var,
// start" (or "PUSHVARVAR (savesp) var, start" with the start a variable),
// then "PUSHINT end" ("PUSHVAR end", or "PUSHINTINT end, step") and "FOR",
// and whose variable holds a bare number: the pass the head would run, done
// without its pushes and pops. The head's pushes read nothing that can
// change or report, so skipping them leaves everything as the nodes would;
// any other head, or a variable its node's cache does not answer for, goes
// the general way. The shape found is kept in the loop's activation for the
// next passes.
bool StepCountingLoop(ProgramContext* context, Instruction* head, LoopActivation* activation) {
    const Instruction* pushes = head->next;
    if (!pushes || pushes->handler != Builtin___savesp || NoFollowPending) return false;
    bool fromVariable = false;
    if (pushes->opcode == static_cast<uint32_t>(Opcode::PUSHVARVAR) && pushes->secondHandler == Handle_PUSHVARVAR)
        fromVariable = true;
    else if (pushes->opcode != static_cast<uint32_t>(Opcode::PUSHVARINT) || pushes->secondHandler != Handle_PUSHVARINT)
        return false;
    const Instruction* endNode = pushes->next;
    Instruction* test = endNode ? endNode->next : nullptr;
    if (!test || test->handler != Handle_FOR || context->argumentFrame.count >= kMaxArgumentFrames) return false;
    double start = pushes->operand;
    if (fromVariable && !ReadVariableEnd(pushes, &start)) return false;
    double end = 0.0;
    double step = 0.0;
    // Without a step the loop counts towards its end from the start.
    const bool stepGiven = ReadConstantEndAndStep(endNode, &end, &step);
    if (!stepGiven) {
        if (!ReadLoopEnd(endNode, &end)) return false;
        step = end < start ? -1.0 : 1.0;
    }
    VariableRecord* variable = CachedNodeVariable(pushes, fromVariable);
    if (!IsBareNumberVariable(variable)) return false;
    if (activation && activation->firstRun) return false;
    if (activation) {
        const bool constantEnd = stepGiven || endNode->opcode == static_cast<uint32_t>(Opcode::PUSHINT);
        // The quick path takes the variable its cache names as it stands: one
        // reached through a reference goes the longer proved way.
        const bool direct = pushes->extra->cachedVariable == variable;
        activation->countedHead = head;
        activation->constantHead = constantEnd && !fromVariable && direct ? head : nullptr;
        activation->wholeTries = 0;
        activation->wholeWait = 0;
        activation->countedPushes = pushes;
        activation->countedExtra = pushes->extra;
        activation->countedVariable = variable;
        activation->countedEndNode = constantEnd ? nullptr : endNode;
        activation->countedTest = test;
        activation->countedEnd = end;
        activation->countedStep = step;
        activation->countedFromVariable = fromVariable;
        activation->countedStepGiven = stepGiven;
    }
    AdvanceCountingLoop(variable, end, step, test);
    return true;
}

// A later pass of a counting loop whose head StepCountingLoop proved, when
// its start, end and step are constants (constantHead is set only for those):
// what the body can have changed (the variable and its node's cache) is
// checked again, the rest is taken as found. The variable is the record the
// cache named when proved, with no reference: the cache is asked whether it
// still names that record rather than followed.
[[gnu::always_inline]] inline bool StepProvedConstantLoop(const ProgramContext* context,
                                                          const LoopActivation& activation) {
    VariableRecord* variable = activation.countedVariable;
    const InstructionExtra* extra = activation.countedExtra;
    if (NoFollowPending || context->argumentFrame.count >= kMaxArgumentFrames) return false;
    if (extra->cachedVariable != variable || !IsCachedListInForce(extra->cachedList)) return false;
    if (!IsBareNumberRecord(variable)) return false;
    AdvanceCountingLoop<true>(variable, activation.countedEnd, activation.countedStep, activation.countedTest);
    return true;
}

// Such a pass of any proved head: a variable end or start is read again.
bool StepProvedCountingLoop(const ProgramContext* context, const LoopActivation& activation) {
    if (activation.constantHead) return StepProvedConstantLoop(context, activation);
    if (NoFollowPending || context->argumentFrame.count >= kMaxArgumentFrames) return false;
    const Instruction* pushes = activation.countedPushes;
    VariableRecord* variable = CachedNodeVariable(pushes, activation.countedFromVariable != 0);
    if (!IsBareNumberVariable(variable)) return false;
    double end = activation.countedEnd;
    if (activation.countedEndNode && !ReadVariableEnd(activation.countedEndNode, &end)) return false;
    double step = activation.countedStep;
    if (!activation.countedStepGiven) {
        double start = pushes->operand;
        if (activation.countedFromVariable && !ReadVariableEnd(pushes, &start)) return false;
        step = end < start ? -1.0 : 1.0;
    }
    AdvanceCountingLoop(variable, end, step, activation.countedTest);
    return true;
}

// A record a loop run whole reads and writes as a bare number, and that
// nothing but those reads and writes can see: no reference, list element,
// getter, setter, typed storage, array, block, protection or mark (a public
// member's mark aside). A number stored into it leaves it so.
[[gnu::always_inline]] inline bool IsWholeLoopRecord(const VariableRecord* variable) {
    return variable && !variable->reference && IsBareNumberVariable(variable) && TakesPlainNumber(variable) &&
           (variable->flags & ~kVarPublic) == 0;
}

// A walk's result after a pass over a list element that is a bare number:
// a view that shows the number and holds nothing else. Only the walk's own
// step changes it, so a loop run whole may read it as a number (but never
// writes it: IsWholeLoopRecord refuses it).
[[gnu::always_inline]] inline bool IsNumberView(const VariableRecord* v) {
    const uintptr_t pointers = reinterpret_cast<uintptr_t>(v->data) | reinterpret_cast<uintptr_t>(v->currentNode) |
                               reinterpret_cast<uintptr_t>(v->getter) | reinterpret_cast<uintptr_t>(v->reference);
    return (pointers | static_cast<uint32_t>(v->type) | v->elementCount) == 0 &&
           (v->flags & ~kVarPublic) == kVarHandedOver;
}

// The record a node names (its first name, or the second one a two-name
// push keeps at its operand's address) as its own lookup would find it now,
// without running it: what its cache answers while in force, else the
// running frame's record of that name in the node's scope -- a lookup finds
// the frame first when no object's members come before it (see
// FindInRunningFrame). A node in a branch that has not run yet has no
// cache, and may have no side record either: its scope then is 0, as a side
// record made for it would say. Null when neither answers.
VariableRecord* NodeRecord(const Instruction* node, bool second) {
    const InstructionExtra* extra = node->extra;
    if (extra && IsCachedListInForce(second ? extra->cachedList2 : extra->cachedList))
        return second ? extra->cachedVariable2 : extra->cachedVariable;
    if (MemberList) return nullptr;
    uint32_t hash = node->textHash;
    if (second) {
        const auto* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(node->operand));
        hash = name ? HashVariableName(name) : 0;
    }
    if (hash == 0) return nullptr;
    const uint32_t scope = extra ? extra->namespaceHash : 0;
    for (VariableRecord* r = LocalVariableList; r; r = r->next)
        if (r->hash == hash && r->scope == scope) return r;
    return nullptr;
}

// The record a node names (see NodeRecord) when IsWholeLoopRecord accepts
// it; null otherwise.
VariableRecord* WholeLoopRecord(const Instruction* node, bool second) {
    VariableRecord* variable = NodeRecord(node, second);
    return IsWholeLoopRecord(variable) ? variable : nullptr;
}

// ApplyNumberRule with the sum, the rule a loop's total is most often kept
// by, tested before the table jump.
[[gnu::always_inline]] inline double ApplyFusedRule(uint8_t rule, double left, double right) {
    if (rule == kAddRule) [[likely]]
        return AddNumbers(left, right);
    return ApplyNumberRule(rule, left, right);
}

template <typename Visit>
Instruction* WalkNumberLabels(Instruction* pull, Visit visit);

// How the passes of a body run: its steps, each running the next; or, for a
// body that is one sum into a record of another ("total += x", what loops
// most often do), that sum alone.
enum class BodyShape : uint8_t { kSteps, kLoneSum };

// A loop body of number pushes, operators with a number rule and stores of
// numbers, as steps on a small stack of numbers whose top is kept apart
// (in a register while the steps run). An operator whose right operand is
// the push just before it takes that operand in the same step.
struct WholeLoopBody {
    enum Kind : uint8_t {
        kPushVariable, kPushConstant,
        kAdd, kSubtract, kMultiply, kRule,                                  // top = below op top
        kAddVariable, kSubtractVariable, kMultiplyVariable, kRuleVariable,  // top = top op variable
        kAddConstant, kSubtractConstant, kMultiplyConstant, kRuleConstant,  // top = top op constant
        kStore,     // variable = top, popped
        kCompound,  // variable = variable op top, popped
        kStepBy,    // variable = variable + constant
        kUpdateVariable,  // variable = variable op other, the stack as it was
        kUpdateConstant,  // variable = variable op constant, the stack as it was
        kAddOther,  // variable = variable + other, the stack as it was
        kEndPass,   // the pass ends here, with top
        kJump,      // the pass goes on at step to
        kJumpIfZero,  // top popped; when it was 0, the pass goes on at step to
        kSelect,    // a CASE on top, popped: kept in the CASE's slot, the pass goes on at its label's steps
        // Made from two steps by FinishSteps once the body is built (so the
        // builders never meet them):
        kVariableRuleVariable,  // push variable op other
        kVariableRuleConstant,  // push variable op constant
        kStoreKept,             // variable = top, which stays
    };
    struct Step;
    // What a step does, given the number on top and where the next number
    // below it would be spilled; it then runs the step after it, or the one
    // it jumps to, and gives what the pass leaves on top.
    using StepRun = double (*)(const Step* step, double top, double* spilled);
    struct Step {
        Kind kind;
        uint8_t rule;               // the rule of a kRule..., kCompound or kUpdate... step
        uint16_t to;                // kJump, kJumpIfZero: the step the pass goes on at
        VariableRecord* variable;
        double constant;
        VariableRecord* other;      // kUpdateVariable, kAddOther, kVariableRuleVariable
        // Set once the steps are complete (see FinishSteps):
        StepRun run = nullptr;                 // the kind's work
        const Step* target = nullptr;          // kJump, kJumpIfZero: the step at to
        const WholeLoopBody* body = nullptr;   // kSelect: the body whose CASE table it selects by
    };
    static StepRun StepRunOf(Kind kind);
    WholeLoopBody() = default;
    // The steps point into the body (their jumps' steps, the CASE table).
    WholeLoopBody(const WholeLoopBody&) = delete;
    WholeLoopBody& operator=(const WholeLoopBody&) = delete;
    static constexpr int kMaxSteps = 64;
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxSegments = 24;
    Step steps[kMaxSteps];
    int before[kMaxSteps];  // numbers on the stack before each step
    int count = 0;
    int depth = 0;  // numbers on the stack after the steps so far
    bool jumps = false;  // some step jumps or selects
    // The CASE a kSelect step selects in (one at most): its slot, and the
    // step each small whole selector goes on at (caseTargets[kCaseTableSize]
    // for every other selector).
    CaseSlot* caseSlot = nullptr;
    uint16_t caseTargets[kCaseTableSize + 1] = {};
    // How RunSteps runs a pass (see BodyShape), known once the steps are.
    BodyShape shape = BodyShape::kSteps;

    bool Add(Kind kind, int pops, int pushes, uint8_t rule = 0, VariableRecord* variable = nullptr,
             double constant = 0.0) {
        if (count == kMaxSteps || depth < pops || depth - pops + pushes > kMaxDepth) return false;
        before[count] = depth;
        depth += pushes - pops;
        steps[count++] = {kind, rule, 0, variable, constant, nullptr};
        return true;
    }
    static bool Writes(Kind kind) { return kind >= kStore; }
    // Whether the steps from first up to (not with) last leave the numbers
    // below the given depth as they found them, and write no record: each
    // pushes onto, or works on, numbers above it only.
    bool KeepsBelow(int first, int last, int kept) const {
        for (int j = first; j < last; ++j) {
            const Kind kind = steps[j].kind;
            const int lowest = kind <= kPushConstant ? before[j] : kind <= kRule ? before[j] - 2 : before[j] - 1;
            if (Writes(kind) || lowest < kept) return false;
        }
        return true;
    }
    // "x = x op (...)": the push of x, the steps of the right operand and the
    // operator, then the store, as one compound step after the right
    // operand's steps. The right operand writes nothing, so x read after it
    // is x read before it. True when done.
    bool StoreIntoLeftOperand(VariableRecord* target) {
        if (count < 2 || steps[count - 1].kind < kAdd || steps[count - 1].kind > kRule) return false;
        const int left = before[count - 1] - 2;  // where the operator's left operand lies
        int pushed = count - 2;
        while (pushed >= 0 && before[pushed] != left) --pushed;
        if (pushed < 0 || steps[pushed].kind != kPushVariable || steps[pushed].variable != target ||
            !KeepsBelow(pushed + 1, count - 1, left + 1))
            return false;
        const uint8_t rule = steps[count - 1].rule;
        for (int j = pushed; j + 1 < count - 1; ++j) {
            steps[j] = steps[j + 1];
            before[j] = before[j + 1] - 1;
        }
        count -= 1;
        steps[count - 1] = {kCompound, rule, 0, target, 0.0, nullptr};
        before[count - 1] = left + 1;
        depth = left;
        return true;
    }
    // "x = x op y" and "x op= y": the push of y (or of a constant), the
    // operator and the store, whose pushes and pops cancel out, in one step
    // on x. The last steps are those the nodes just gave, with no node in
    // between that could jump into them. A sum, the update a loop's total is
    // most often kept by, has kinds of its own (kStepBy adds as the add rule
    // does), saving the rule's test.
    bool Update(VariableRecord* target, uint8_t rule, const Step& operand) {
        const bool sum = rule == kAddRule;
        if (operand.kind == kPushVariable)
            steps[count - 1] = {sum ? kAddOther : kUpdateVariable, rule, 0, target, 0.0, operand.variable};
        else
            steps[count - 1] = {sum ? kStepBy : kUpdateConstant, rule, 0, target, operand.constant, nullptr};
        depth -= 1;
        return true;
    }
    bool Store(VariableRecord* target) {
        if (count >= 2 && steps[count - 2].kind == kPushVariable && steps[count - 2].variable == target &&
            steps[count - 1].kind >= kAddVariable && steps[count - 1].kind <= kRuleConstant) {
            // Every operator step keeps its rule, whatever its form.
            const Step operator_ = steps[count - 1];
            const bool named = operator_.kind <= kRuleVariable;
            count -= 1;
            return Update(target, operator_.rule, {named ? kPushVariable : kPushConstant, 0, 0, operator_.variable,
                                                   operator_.constant, nullptr});
        }
        return StoreIntoLeftOperand(target) || Add(kStore, 1, 0, 0, target);
    }
    bool Compound(VariableRecord* target, uint8_t rule) {
        if (count >= 1 && depth >= 1 && steps[count - 1].kind <= kPushConstant)
            return Update(target, rule, steps[count - 1]);
        return Add(kCompound, 1, 0, rule, target);
    }
    bool PushVariable(VariableRecord* variable) { return variable && Add(kPushVariable, 0, 1, 0, variable); }
    // The record a node's cache answers with for a read: one WholeLoopRecord
    // gives, or a walk's view of a number.
    static VariableRecord* ReadRecord(const Instruction* node, bool second) {
        VariableRecord* variable = NodeRecord(node, second);
        return variable && (IsWholeLoopRecord(variable) || IsNumberView(variable)) ? variable : nullptr;
    }
    bool PushConstant(double constant) { return Add(kPushConstant, 0, 1, 0, nullptr, constant); }
    bool ApplyRule(uint8_t rule) {
        const int form = rule == kAddRule ? 0 : rule == kSubtractRule ? 1 : rule == kMultiplyRule ? 2 : 3;
        if (count > 0 && depth >= 2 && steps[count - 1].kind <= kPushConstant) {
            Step& last = steps[count - 1];
            last.kind = static_cast<Kind>((last.kind == kPushVariable ? kAddVariable : kAddConstant) + form);
            last.rule = rule;
            depth -= 1;
            return true;
        }
        return Add(static_cast<Kind>(kAdd + form), 2, 1, rule);
    }

    // An operator node of a typed form: its number rule, and where its
    // constant (the node's operand) and its named variable go.
    struct TypedForm {
        Opcode opcode;
        NumberRuleIndex rule;
        enum Operands : uint8_t { kTopAndConstant, kVariableAndConstant, kConstantAndVariable } operands;
    };
    static constexpr TypedForm kTypedForms[] = {
        {Opcode::ADD2, kAddRule, TypedForm::kTopAndConstant},
        {Opcode::SUB2, kSubtractRule, TypedForm::kTopAndConstant},
        {Opcode::MUL2, kMultiplyRule, TypedForm::kTopAndConstant},
        {Opcode::DIV2, kDivideRule, TypedForm::kTopAndConstant},
        {Opcode::EQ2, kEqualRule, TypedForm::kTopAndConstant},
        {Opcode::NE2, kNotEqualRule, TypedForm::kTopAndConstant},
        {Opcode::LT2, kLessRule, TypedForm::kTopAndConstant},
        {Opcode::GT2, kGreaterRule, TypedForm::kTopAndConstant},
        {Opcode::LE2, kLessEqualRule, TypedForm::kTopAndConstant},
        {Opcode::GE2, kGreaterEqualRule, TypedForm::kTopAndConstant},
        {Opcode::ADD5, kAddRule, TypedForm::kVariableAndConstant},
        {Opcode::ADD6, kAddRule, TypedForm::kConstantAndVariable},
        {Opcode::SUB5, kSubtractRule, TypedForm::kVariableAndConstant},
        {Opcode::SUB6, kSubtractRule, TypedForm::kConstantAndVariable},
        {Opcode::MUL5, kMultiplyRule, TypedForm::kVariableAndConstant},
        // "*6" multiplies the variable by the constant, as "*5" does.
        {Opcode::MUL6, kMultiplyRule, TypedForm::kVariableAndConstant},
        {Opcode::DIV5, kDivideRule, TypedForm::kVariableAndConstant},
        {Opcode::DIV6, kDivideRule, TypedForm::kConstantAndVariable},
    };

    // A step of a named variable by one, or by the node's constant, with the
    // sign its handler multiplies by.
    struct StepForm {
        Opcode opcode;
        double sign;
        bool byOperand;
    };
    static constexpr StepForm kStepForms[] = {
        {Opcode::INC2, 1.0, false},
        {Opcode::DEC2, -1.0, false},
        {Opcode::INC3, 1.0, true},
        {Opcode::DEC3, -1.0, true},
    };

    bool AddTypedForm(const Instruction* node, const TypedForm& form) {
        switch (form.operands) {
            case TypedForm::kTopAndConstant:
                return depth >= 1 && PushConstant(node->operand) && ApplyRule(form.rule);
            case TypedForm::kVariableAndConstant:
                return node->extraWord == 0 && PushVariable(ReadRecord(node, false)) &&
                       PushConstant(node->operand) && ApplyRule(form.rule);
            case TypedForm::kConstantAndVariable:
                return node->extraWord == 0 && PushConstant(node->operand) &&
                       PushVariable(ReadRecord(node, false)) && ApplyRule(form.rule);
        }
        return false;
    }

    // The steps of the operator fused under a conditional jump: an operator
    // with a number rule, or one of its typed forms (the jump's own opcode
    // and operand then are the operator's).
    bool AddFusedOperator(const Instruction* jump) {
        const auto opcode = static_cast<Opcode>(jump->opcode);
        if (opcode == Opcode::INTERNALCALL) {
            const NumberRuleIndex rule = NumberRuleIndexOf(jump->secondHandler);
            return rule != kNoNumberRule && depth >= 2 && ApplyRule(rule);
        }
        for (const TypedForm& form : kTypedForms)
            if (opcode == form.opcode) return jump->secondHandler == RegisteredHandler(form.opcode) && AddTypedForm(jump, form);
        return false;
    }

    // The steps of one node, when it is one whose effect on plain numbers
    // they give exactly (its plain handler, nothing fused into it, every
    // variable it names a record of its cache that IsWholeLoopRecord
    // accepts, or a number view it only reads); false for any other node.
    bool AddNode(const Instruction* node) {
        if (node->secondHandler) return false;
        const auto opcode = static_cast<Opcode>(node->opcode);
        const Handler handler = node->handler;
        for (const TypedForm& form : kTypedForms)
            if (opcode == form.opcode) return handler == RegisteredHandler(form.opcode) && AddTypedForm(node, form);
        if (opcode == Opcode::PUSHVAR && handler == Handle_PUSHVAR) return PushVariable(ReadRecord(node, false));
        if (opcode == Opcode::PUSHINT && handler == Handle_PUSHINT) return PushConstant(node->operand);
        if (opcode == Opcode::PUSHVARVAR && handler == Handle_PUSHVARVAR)
            return PushVariable(ReadRecord(node, true)) && PushVariable(ReadRecord(node, false));
        if (opcode == Opcode::PUSHVARINT && handler == Handle_PUSHVARINT)
            return PushVariable(ReadRecord(node, false)) && PushConstant(node->operand);
        if (opcode == Opcode::PUSHINTVAR && handler == Handle_PUSHINTVAR)
            return PushConstant(node->operand) && PushVariable(ReadRecord(node, false));
        if (opcode == Opcode::INTERNALCALL) {
            const NumberRuleIndex rule = NumberRuleIndexOf(handler);
            return rule != kNoNumberRule && depth >= 2 && ApplyRule(rule);
        }
        if (IsNumberAssignOpcode(node)) {
            VariableRecord* target = WholeLoopRecord(node, false);
            return target && depth >= 1 && Store(target);
        }
        if (node->extraWord != 0) return false;
        for (const StepForm& form : kStepForms) {
            if (opcode != form.opcode) continue;
            VariableRecord* target = handler == RegisteredHandler(form.opcode) ? WholeLoopRecord(node, false) : nullptr;
            return target && Add(kStepBy, 0, 0, 0, target, form.byOperand ? form.sign * node->operand : form.sign);
        }
        uint8_t rule = kNoNumberRule;
        if (opcode == Opcode::ADDASSIGN2 && handler == RegisteredHandler(Opcode::ADDASSIGN2)) rule = kAddRule;
        else if (opcode == Opcode::SUBASSIGN2 && handler == RegisteredHandler(Opcode::SUBASSIGN2)) rule = kSubtractRule;
        else if (opcode == Opcode::MULASSIGN2 && handler == RegisteredHandler(Opcode::MULASSIGN2)) rule = kMultiplyRule;
        VariableRecord* target = rule != kNoNumberRule ? WholeLoopRecord(node, false) : nullptr;
        return target && depth >= 1 && Compound(target, rule);
    }

    // The steps of the nodes from first, where a pass starts, up to the
    // loop's closing jump branch: straight runs of nodes AddNode takes,
    // joined by jumps and conditional jumps that open no loop and, when activation is given, by
    // the CASE whose table that activation keeps (a CASE on a number whose
    // labels are all small whole numbers: a selector the table does not
    // hold then matches none, as the labels' own walk would find). Every
    // run starts and ends with an empty stack. False for any other body.
    bool AddPasses(const Instruction* first, const Instruction* branch, const LoopActivation* activation) {
        const Instruction* starts[kMaxSegments];
        uint16_t startSteps[kMaxSegments];
        int segments = 0;
        const auto segmentOf = [&](const Instruction* start) {
            for (int i = 0; i < segments; ++i)
                if (starts[i] == start) return i;
            if (segments == kMaxSegments) return -1;
            starts[segments] = start;
            return segments++;
        };
        int caseSegments[kCaseTableSize + 1];
        segmentOf(first);
        for (int segment = 0; segment < segments; ++segment) {
            startSteps[segment] = static_cast<uint16_t>(count);
            depth = 0;
            for (const Instruction* node = starts[segment];; node = node->next) {
                if (!node) return false;
                if (node == branch) {
                    if (!Add(kEndPass, 0, 0)) return false;
                    break;
                }
                // Where a jump lands (after an IF's body, an ELSE, each ELSE
                // IF) the pass goes on at that node's own steps, made once.
                if (node != starts[segment] && depth == 0 && node->previous && node->previous->extra &&
                    node->previous->extra->isJumpTarget) {
                    const int to = segmentOf(node);
                    if (to < 0 || !Add(kJump, 0, 0)) return false;
                    jumps = true;
                    steps[count - 1].to = static_cast<uint16_t>(to);
                    break;
                }
                const auto opcode = static_cast<Opcode>(node->opcode);
                if (opcode == Opcode::BRANCH && node->handler == Handle_BRANCH && !node->secondHandler) {
                    const Instruction* target = JumpTarget(node);
                    const int to = target && !IsLoopHead(target) && depth == 0 ? segmentOf(target->next) : -1;
                    if (to < 0 || !Add(kJump, 0, 0)) return false;
                    jumps = true;
                    steps[count - 1].to = static_cast<uint16_t>(to);
                    break;
                }
                if (node->handler == ConditionalJumpHandler) {
                    // An IF's jump (an operator's number rule may be fused
                    // under it), taken when the test gave 0: the pass then
                    // goes on at the target's successor, else at the next node.
                    if (node->secondHandler && !AddFusedOperator(node)) return false;
                    const Instruction* target = JumpTarget(node);
                    const int to = target && !IsLoopHead(target) && depth == 1 ? segmentOf(target->next) : -1;
                    if (to < 0 || !Add(kJumpIfZero, 1, 0)) return false;
                    jumps = true;
                    steps[count - 1].to = static_cast<uint16_t>(to);
                    continue;
                }
                if (opcode == Opcode::PULLCASE && node->handler == Handle_PULLCASE && !node->secondHandler) {
                    if (!activation || activation->casePull != node || caseSlot || depth != 1) return false;
                    bool small = true;
                    WalkNumberLabels(const_cast<Instruction*>(node), [&](Instruction*, double constant) {
                        small = small && constant >= 0.0 && constant < kCaseTableSize &&
                                static_cast<double>(static_cast<int>(constant)) == constant;
                        return false;
                    });
                    if (!small || !activation->caseNoMatch) return false;
                    for (int index = 0; index <= kCaseTableSize; ++index) {
                        const Instruction* label =
                            index < kCaseTableSize && activation->caseLabels[index] ? activation->caseLabels[index]
                                                                                     : activation->caseNoMatch;
                        if ((caseSegments[index] = segmentOf(label->next)) < 0) return false;
                    }
                    caseSlot = activation->caseSlot;
                    if (!Add(kSelect, 1, 0)) return false;
                    jumps = true;
                    break;
                }
                if (!AddNode(node)) return false;
            }
            if (depth != 0) return false;
        }
        for (int i = 0; i < count; ++i)
            if (steps[i].kind == kJump || steps[i].kind == kJumpIfZero) steps[i].to = startSteps[steps[i].to];
        if (caseSlot)
            for (int index = 0; index <= kCaseTableSize; ++index) caseTargets[index] = startSteps[caseSegments[index]];
        FinishSteps();
        return true;
    }

    // Once the body's steps are complete: two steps in a row that no jump
    // lands between become one, saving a step's turn: the push of a variable
    // and an operator that takes it as its left operand and applies its rule
    // by the rule's switch anyway (as in "i < n", "i MOD 5"; a sum,
    // difference or product has steps of its own that test no rule), and a
    // store followed by the push of what it stored (as in "k = ...; CASE
    // (k)"). Then each step gets its work and its jump's step, and the body
    // its shape.
    void FinishSteps() {
        bool lands[kMaxSteps] = {};
        for (int i = 0; i < count; ++i)
            if (steps[i].kind == kJump || steps[i].kind == kJumpIfZero) lands[steps[i].to] = true;
        if (caseSlot)
            for (const uint16_t target : caseTargets) lands[target] = true;
        int moved[kMaxSteps];  // where each step went
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            moved[i] = kept;
            Step step = steps[i];
            if (i + 1 < count && !lands[i + 1] && Fuse(step, steps[i + 1])) moved[++i] = kept;
            steps[kept++] = step;
        }
        count = kept;
        for (int i = 0; i < count; ++i)
            if (steps[i].kind == kJump || steps[i].kind == kJumpIfZero)
                steps[i].to = static_cast<uint16_t>(moved[steps[i].to]);
        if (caseSlot)
            for (uint16_t& target : caseTargets) target = static_cast<uint16_t>(moved[target]);
        for (Step& step : std::span(steps, count)) {
            step.run = StepRunOf(step.kind);
            step.target = steps + step.to;
            step.body = this;
        }
        const bool loneSum = count == 2 && !jumps && steps[0].kind == kAddOther && steps[1].kind == kEndPass;
        shape = loneSum ? BodyShape::kLoneSum : BodyShape::kSteps;
    }
    // The step first and then second do, when one step does it (first then
    // becomes that step).
    static bool Fuse(Step& first, const Step& second) {
        if (first.kind == kPushVariable && second.kind == kRuleVariable) {
            first = {kVariableRuleVariable, second.rule, 0, first.variable, 0.0, second.variable};
            return true;
        }
        if (first.kind == kPushVariable && second.kind == kRuleConstant) {
            first = {kVariableRuleConstant, second.rule, 0, first.variable, second.constant, nullptr};
            return true;
        }
        if (first.kind == kStore && second.kind == kPushVariable && second.variable == first.variable) {
            first.kind = kStoreKept;
            return true;
        }
        return false;
    }

    // One pass over the records, read and written in the nodes' order, giving
    // the number left on top (a loop's test leaves one). The records hold no
    // data and no marks, so a store is the number alone. Each step runs the
    // step after it (see StepRunOf).
    template <BodyShape kShape>
    [[gnu::always_inline]] double RunSteps() const {
        if constexpr (kShape == BodyShape::kLoneSum) {
            steps[0].variable->value = AddNumbers(steps[0].variable->value, steps[0].other->value);
            return 0.0;
        }
        double below[kMaxDepth + 1];  // the top's value is spilled here on a push
        return steps[0].run(steps, 0.0, below);
    }
};

namespace {

using Step = WholeLoopBody::Step;

// The step after this one, which gives what the pass leaves on top: a call
// in the tail, which the compiler makes a jump, so that a pass goes from
// step to step without returning in between.
[[gnu::always_inline]] inline double RunNextStep(const Step* step, double top, double* spilled) {
    return step[1].run(step + 1, top, spilled);
}
[[gnu::always_inline]] inline double RunStepAt(const Step* step, double top, double* spilled) {
    return step->run(step, top, spilled);
}

double RunPushVariable(const Step* s, double top, double* spilled) {
    *spilled = top;
    return RunNextStep(s, s->variable->value, spilled + 1);
}
double RunPushConstant(const Step* s, double top, double* spilled) {
    *spilled = top;
    return RunNextStep(s, s->constant, spilled + 1);
}
double RunAdd(const Step* s, double top, double* spilled) {
    return RunNextStep(s, AddNumbers(spilled[-1], top), spilled - 1);
}
double RunSubtract(const Step* s, double top, double* spilled) {
    return RunNextStep(s, SubtractNumbers(spilled[-1], top), spilled - 1);
}
double RunMultiply(const Step* s, double top, double* spilled) {
    return RunNextStep(s, MultiplyNumbers(spilled[-1], top), spilled - 1);
}
double RunRule(const Step* s, double top, double* spilled) {
    return RunNextStep(s, ApplyNumberRule(s->rule, spilled[-1], top), spilled - 1);
}
double RunAddVariable(const Step* s, double top, double* spilled) {
    return RunNextStep(s, AddNumbers(top, s->variable->value), spilled);
}
double RunSubtractVariable(const Step* s, double top, double* spilled) {
    return RunNextStep(s, SubtractNumbers(top, s->variable->value), spilled);
}
double RunMultiplyVariable(const Step* s, double top, double* spilled) {
    return RunNextStep(s, MultiplyNumbers(top, s->variable->value), spilled);
}
double RunRuleVariable(const Step* s, double top, double* spilled) {
    return RunNextStep(s, ApplyNumberRule(s->rule, top, s->variable->value), spilled);
}
double RunAddConstant(const Step* s, double top, double* spilled) {
    return RunNextStep(s, AddNumbers(top, s->constant), spilled);
}
double RunSubtractConstant(const Step* s, double top, double* spilled) {
    return RunNextStep(s, SubtractNumbers(top, s->constant), spilled);
}
double RunMultiplyConstant(const Step* s, double top, double* spilled) {
    return RunNextStep(s, MultiplyNumbers(top, s->constant), spilled);
}
double RunRuleConstant(const Step* s, double top, double* spilled) {
    return RunNextStep(s, ApplyNumberRule(s->rule, top, s->constant), spilled);
}
double RunStore(const Step* s, double top, double* spilled) {
    s->variable->value = top;
    return RunNextStep(s, spilled[-1], spilled - 1);
}
double RunCompound(const Step* s, double top, double* spilled) {
    s->variable->value = ApplyFusedRule(s->rule, s->variable->value, top);
    return RunNextStep(s, spilled[-1], spilled - 1);
}
double RunStepBy(const Step* s, double top, double* spilled) {
    s->variable->value = s->variable->value + s->constant;
    return RunNextStep(s, top, spilled);
}
double RunUpdateVariable(const Step* s, double top, double* spilled) {
    s->variable->value = ApplyFusedRule(s->rule, s->variable->value, s->other->value);
    return RunNextStep(s, top, spilled);
}
double RunUpdateConstant(const Step* s, double top, double* spilled) {
    s->variable->value = ApplyFusedRule(s->rule, s->variable->value, s->constant);
    return RunNextStep(s, top, spilled);
}
double RunAddOther(const Step* s, double top, double* spilled) {
    s->variable->value = AddNumbers(s->variable->value, s->other->value);
    return RunNextStep(s, top, spilled);
}
double RunEndPass(const Step*, double top, double*) { return top; }
double RunJump(const Step* s, double top, double* spilled) { return RunStepAt(s->target, top, spilled); }
double RunJumpIfZero(const Step* s, double top, double* spilled) {
    return RunStepAt(top == 0.0 ? s->target : s + 1, spilled[-1], spilled - 1);
}
// As the CASE's table selects (see SelectByTable).
double RunSelect(const Step* s, double top, double* spilled) {
    const WholeLoopBody& body = *s->body;
    *body.caseSlot = {nullptr, top};
    const bool small = top >= 0.0 && top < kCaseTableSize && static_cast<double>(static_cast<int>(top)) == top;
    const int index = small ? static_cast<int>(top) : kCaseTableSize;
    return RunStepAt(body.steps + body.caseTargets[index], spilled[-1], spilled - 1);
}
double RunVariableRuleVariable(const Step* s, double top, double* spilled) {
    *spilled = top;
    return RunNextStep(s, ApplyNumberRule(s->rule, s->variable->value, s->other->value), spilled + 1);
}
double RunVariableRuleConstant(const Step* s, double top, double* spilled) {
    *spilled = top;
    return RunNextStep(s, ApplyNumberRule(s->rule, s->variable->value, s->constant), spilled + 1);
}
double RunStoreKept(const Step* s, double top, double* spilled) {
    s->variable->value = top;
    return RunNextStep(s, top, spilled);
}

}  // namespace

WholeLoopBody::StepRun WholeLoopBody::StepRunOf(Kind kind) {
    switch (kind) {
        case kPushVariable: return RunPushVariable;
        case kPushConstant: return RunPushConstant;
        case kAdd: return RunAdd;
        case kSubtract: return RunSubtract;
        case kMultiply: return RunMultiply;
        case kRule: return RunRule;
        case kAddVariable: return RunAddVariable;
        case kSubtractVariable: return RunSubtractVariable;
        case kMultiplyVariable: return RunMultiplyVariable;
        case kRuleVariable: return RunRuleVariable;
        case kAddConstant: return RunAddConstant;
        case kSubtractConstant: return RunSubtractConstant;
        case kMultiplyConstant: return RunMultiplyConstant;
        case kRuleConstant: return RunRuleConstant;
        case kStore: return RunStore;
        case kCompound: return RunCompound;
        case kStepBy: return RunStepBy;
        case kUpdateVariable: return RunUpdateVariable;
        case kUpdateConstant: return RunUpdateConstant;
        case kAddOther: return RunAddOther;
        case kEndPass: return RunEndPass;
        case kJump: return RunJump;
        case kJumpIfZero: return RunJumpIfZero;
        case kSelect: return RunSelect;
        case kVariableRuleVariable: return RunVariableRuleVariable;
        case kVariableRuleConstant: return RunVariableRuleConstant;
        case kStoreKept: return RunStoreKept;
    }
    return RunEndPass;
}

// Calls run.template operator()<shape>() with the body's shape, so that the
// passes run knows it as a constant.
template <typename Run>
[[gnu::always_inline]] inline void WithBodyShape(const WholeLoopBody& body, Run&& run) {
    switch (body.shape) {
        case BodyShape::kSteps: return run.template operator()<BodyShape::kSteps>();
        case BodyShape::kLoneSum: return run.template operator()<BodyShape::kLoneSum>();
    }
}

// The passes of a counting loop run whole: the step, then the body, until
// the variable passes the end. This and RunWhilePasses start on a cache line
// of their own: their loop runs a few instructions per pass, and its speed
// moved by up to a fifth with where the linker happened to place it.
// The passes of a counting loop whose body is "total += variable", with
// both numbers kept in registers: each is still stored every pass, but no
// pass waits for a number read back from memory the pass before.
[[gnu::noinline]] void RunCountedSums(VariableRecord* variable, double end, double step, VariableRecord* total) {
    double value = variable->value;
    double sum = total->value;
    for (;;) {
        value += step;
        variable->value = value;
        if (step > 0.0 ? value > end : value < end) return;
        sum = AddNumbers(sum, value);
        total->value = sum;
    }
}

template <BodyShape kShape>
[[gnu::noinline, gnu::aligned(64)]] void RunCountedPasses(VariableRecord* variable, double end, double step, const WholeLoopBody& body) {
    if constexpr (kShape == BodyShape::kLoneSum)
        if (const WholeLoopBody::Step& sum = body.steps[0]; sum.other == variable && sum.variable != variable)
            return RunCountedSums(variable, end, step, sum.variable);
    for (;;) {
        const double value = variable->value + step;
        variable->value = value;
        if (step > 0.0 ? value > end : value < end) return;
        static_cast<void>(body.RunSteps<kShape>());
    }
}

constexpr uint8_t kWholeRunTries = 4;
constexpr uint16_t kPassesBetweenWholeTries = 8;
constexpr uint16_t kNeverWhole = UINT16_MAX;

// Whether a proved constant counting loop has too few passes left for a
// run whole to make up for turning its body into steps (the steps cost about
// as much as a few passes on the nodes). Passes only get fewer as the loop
// goes on, unless the body moves the variable back.
constexpr double kWholeRunMinPasses = 4.0;
[[gnu::always_inline]] inline bool FewPassesLeft(const LoopActivation& activation, const VariableRecord* variable) {
    const double left = (activation.countedEnd - variable->value) / activation.countedStep;
    return !(left >= kWholeRunMinPasses);
}

// The back jump of a proved constant counting loop (see StepProvedConstantLoop)
// whose body, from the FOR node to this BRANCH, is nothing but nodes
// WholeLoopBody takes: every pass left, the step and the body, runs here on
// the records, to the loop's end. Nothing else runs meanwhile, so what the
// nodes would test again on each pass (caches in force, records holding
// bare numbers, nothing pending, nothing to free) holds as proved here
// once: the passes store only numbers into bare-number records. A stop is
// requested by a node that runs, and none of these can request one. Tried
// a few times per activation; false, with nothing done, when the loop is no
// such loop now.
[[gnu::noinline]] bool RunCountingLoopWhole(const ProgramContext* context, LoopActivation& activation,
                                            const Instruction* branch) {
    // A body node that has not run yet has no cache to answer for its
    // variable: later passes run it, so a refused loop is tried again a few
    // times, some passes apart.
    activation.wholeWait = ++activation.wholeTries < kWholeRunTries ? kPassesBetweenWholeTries : kNeverWhole;
    VariableRecord* variable = activation.countedVariable;
    const InstructionExtra* extra = activation.countedExtra;
    if (StopFlag || NoFollowPending || SetPushPending || context->argumentFrame.count >= kMaxArgumentFrames)
        return false;
    if (extra->cachedVariable != variable || !IsCachedListInForce(extra->cachedList) || !IsWholeLoopRecord(variable))
        return false;
    if (FewPassesLeft(activation, variable)) {
        activation.wholeWait = kNeverWhole;
        return false;
    }
    Instruction* test = activation.countedTest;
    WholeLoopBody body;
    if (!body.AddPasses(test->next, branch, &activation)) return false;
    WithBodyShape(body, [&]<BodyShape kShape>() {
        RunCountedPasses<kShape>(variable, activation.countedEnd, activation.countedStep, body);
    });
    CurrentInstruction = JumpTarget(test);
    return true;
}

// A BRANCH node whose WHILE loop RunWhileLoopWhole refused this many times
// is not tried again: the refusal is kept in its side record's fused-shape
// byte (unused by a BRANCH), the count in its rule byte.
constexpr uint8_t kWholeRunRefused = 1;
constexpr uint8_t kWhileWholeTries = 8;

// The passes of a WHILE run whole: the test, then the body, until the test gives 0.
template <BodyShape kShape>
[[gnu::noinline, gnu::aligned(64)]] void RunWhilePasses(const WholeLoopBody& test, const WholeLoopBody& body) {
    while (test.RunSteps<BodyShape::kSteps>() != 0.0) static_cast<void>(body.RunSteps<kShape>());
}

bool RefuseWholeRun(InstructionExtra* mark) {
    if (++mark->fusedRule >= kWhileWholeTries) mark->fusedShape = kWholeRunRefused;
    return false;
}

// The back jump of a WHILE whose test is nothing but nodes WholeLoopBody
// takes, then its conditional jump (with an operator's number rule fused
// in, or alone), and whose body, up to this BRANCH, is such nodes too: the
// passes run here on the records, as RunCountingLoopWhole runs a counting
// loop's, and the loop is left by the jump its test takes. False, with
// nothing done, when the loop is no such loop now.
[[gnu::noinline]] bool RunWhileLoopWhole(ProgramContext* context, const Instruction* head, Instruction* branch) {
    InstructionExtra* mark = branch->extra;
    if (StopFlag || NoFollowPending || SetPushPending) return RefuseWholeRun(mark);
    WholeLoopBody test;
    Instruction* jump = head->next;
    for (; jump && jump->handler != ConditionalJumpHandler; jump = jump->next)
        if (!test.AddNode(jump)) return RefuseWholeRun(mark);
    if (!jump) return RefuseWholeRun(mark);
    // An operator's own handler fused under the jump; any other node's is not taken.
    if (jump->secondHandler && !test.AddFusedOperator(jump)) return RefuseWholeRun(mark);
    if (test.depth != 1 || !test.Add(WholeLoopBody::kEndPass, 0, 0)) return RefuseWholeRun(mark);
    test.FinishSteps();
    WholeLoopBody body;
    if (!body.AddPasses(jump->next, branch, nullptr)) return RefuseWholeRun(mark);
    WithBodyShape(body, [&]<BodyShape kShape>() { RunWhilePasses<kShape>(test, body); });
    CurrentInstruction = jump;
    TakeJump(context);
    return true;
}

}  // namespace


namespace {

// A list variable's cache of its node is reloaded when the node changed
// since (the variable store does the same before a read).
void RefreshListCache(VariableRecord* variable) {
    if (variable->currentNode && (variable->flags & kVarList) && !variable->reference &&
        variable->stamp != variable->currentNode->stamp)
        LoadListElement(variable);
}

// What ReleaseVariable leaves of a record that only shows a value handed
// over to it, as the view of a walk's previous pass does: nothing it owns,
// no reference, members or links, so only the fields are cleared. False for
// any other record, which goes the general way.
bool ReleaseHandedOverView(VariableRecord* v) {
    if ((v->flags & ~(kVarHandedOver | kVarWideText | kVarPublic)) != 0 || !(v->flags & kVarHandedOver) ||
        v->reference || v->members || v->links)
        return false;
    v->parent = nullptr;
    ClearValueFields(v);
    v->flags &= kVarPublic;
    return true;
}

// The result variable becomes a view of a value another record holds (a
// list's loaded element, the variable a by-reference element stands for, an
// object's member): it shares the data without owning it. An object keeps a
// copy of its class name of its own; a structure gets member records.
void ViewElement(ProgramContext* context, VariableRecord* result, VariableRecord* source) {
    if (!ReleaseHandedOverView(result)) ReleaseVariable(context, result, false, false);
    if ((source->flags & kVarStructure) && source->elementCount == 0) {
        ShareStructureElement(result, source, source->data);
        return;
    }
    result->value = source->value;
    result->type = source->type;
    result->elementCount = source->elementCount;
    result->dimensionCount = source->dimensionCount;
    std::memcpy(result->dimensions, source->dimensions, sizeof result->dimensions);
    result->flags = source->flags & ~(kVarOwnsData | kVarList);
    if (source->flags & kVarObject) {
        result->data = source->data ? CopyCellText(source->data, false) : nullptr;
        result->classHash = source->classHash;
    } else {
        result->data = source->data;
        result->flags |= kVarHandedOver;
    }
}

// The next index of a walk over count elements (first: where it starts).
int64_t StepPosition(LoopActivation* activation, bool first, bool backwards, int64_t count) {
    const int64_t position = first ? (backwards ? count - 1 : 0) : activation->position + (backwards ? -1 : 1);
    activation->position = position;
    return position;
}

// One step of a walk over a list; false when the list is exhausted.
bool StepListWalk(ProgramContext* context, VariableRecord* result, VariableRecord* list, bool first, bool backwards) {
    ListNode* node = list->currentNode;
    if (!node) return false;
    if (first) node = backwards ? ListLast(node) : ListFirst(node);
    else node = backwards ? node->previous : node->next;
    if (!node) return false;
    // The node after this one is fetched while the body runs: a long list's
    // nodes are rarely in the cache, and each step waits for its node. So is
    // the memory further on, where the nodes after it mostly lie.
    __builtin_prefetch(backwards ? node->previous : node->next);
    PrefetchListAhead(node, backwards);
    list->currentNode = node;
    LoadListElement(list);
    if (result == list) return true;
    // A by-reference element shows the variable it stands for.
    VariableRecord* element = ListElementTarget(list);
    if (element == result) return true;
    if (element != list) RefreshListCache(element);
    ViewElement(context, result, element);
    return true;
}

// A node that holds a bare number: no text or block, type, mark or extension.
[[gnu::always_inline]] inline bool IsBareNumberNode(const ListNode* node) {
    return (reinterpret_cast<uintptr_t>(node->data) | reinterpret_cast<uintptr_t>(node->arrayExtension) |
            reinterpret_cast<uintptr_t>(node->structExtension) | node->flags | static_cast<uint32_t>(node->type)) == 0;
}

// The forward step of a list walk onto the node after the current one, a
// bare number, when the step before viewed a bare number too and neither
// record has changed since: of all StepListWalk writes, only the fields that
// differ from node to node are written (the load and the view would write
// every other field as it stands, zero).
[[gnu::always_inline]] inline void StepToBareNumber(VariableRecord* list, VariableRecord* result, ListNode* node) {
    __builtin_prefetch(node->next);
    PrefetchListAhead(node, false);
    list->currentNode = node;
    list->value = node->value;
    list->flags &= kVarPublic | kVarList;
    list->stamp = node->stamp;
    result->value = node->value;
    result->flags = (list->flags & kVarPublic) | kVarHandedOver;
}

// One step of a walk over a typed array; false when it leaves the array. The
// result points at the current element; for an array of structures it is a
// structure whose members point into the element.
bool StepArrayWalk(ProgramContext* context, VariableRecord* result, VariableRecord* array, LoopActivation* activation,
                   bool first, bool backwards) {
    const int64_t position = StepPosition(activation, first, backwards, array->elementCount);
    if (position < 0 || position >= array->elementCount || !array->data) return false;
    char* element = array->data + position * ElementSize(array->type);
    if (array->flags & kVarStructure) {
        ShareStructureElement(result, array, element);
        return true;
    }
    if (first) ReleaseVariable(context, result, false, false);
    result->type = array->type;
    result->data = element;
    result->flags |= kVarHandedOver;
    // A text a field holds is one of the array's linked blocks.
    result->linkOwner = MemoryLinkHolder(array);
    return true;
}

// How many cells from the first a walk over the run its activation counted
// may read: those it counted, and never past the block. The body may have
// given the variable another run at the same address; the block's size is
// asked again only when some block was released or resized since (or no
// block started there: one may start there now).
int64_t ReadableMatrixCells(LoopActivation* activation, const MatrixCell* cells) {
    if (const uint64_t releases = platform::CountBlockReleases();
        activation->sized != cells || activation->sizedAt != releases || activation->blockSize == 0) {
        activation->blockSize = platform::GetBlockSize(cells);
        activation->sized = cells;
        activation->sizedAt = releases;
    }
    const size_t size = activation->blockSize;
    const int64_t length = activation->length;
    if (size == 0) return length;
    return std::min(length, static_cast<int64_t>(size / sizeof(MatrixCell)));
}

// One step of a walk over a matrix's cells (a nested matrix is one element);
// false when the cells are exhausted. A number is copied; a text or nested
// matrix is shared, not owned.
bool StepMatrixWalk(ProgramContext* context, VariableRecord* result, VariableRecord* matrix,
                    LoopActivation* activation, bool first, bool backwards) {
    const auto* cells = reinterpret_cast<const MatrixCell*>(matrix->data);
    if (!cells) return false;
    if (first || activation->walked != cells) {
        activation->walked = cells;
        activation->length = MatrixLength(cells, false);
    }
    const int64_t position = StepPosition(activation, first, backwards, activation->length);
    if (position < 0 || position >= ReadableMatrixCells(activation, cells)) return false;
    const MatrixCell* cell = cells + position;
    if (cell->kind == kCellEnd) return false;
    ReleaseVariable(context, result, false, false);
    if (cell->kind == kCellBlock || cell->kind == kCellMatrix) {
        result->data = static_cast<char*>(CellPointer(cell));
        result->flags |= kVarHandedOver | (cell->kind == kCellMatrix ? kVarMatrix : 0);
    } else {
        result->value = CellValue(cell);
    }
    return true;
}

// The members a walk over an object sees: named records of the instance that
// are not structure members, and only public ones unless the walk runs in a
// method of that instance.
bool IsWalkedMember(const VariableRecord* member, const VariableRecord* head) {
    return member->name && !member->parent && (MemberList == head || (member->flags & kVarPublic));
}

// One step of a walk over an object's members, in the order they were made;
// false when they are exhausted.
bool StepObjectWalk(ProgramContext* context, VariableRecord* result, VariableRecord* object,
                    LoopActivation* activation, bool first, bool backwards) {
    auto* head = reinterpret_cast<VariableRecord*>(static_cast<uintptr_t>(TruncToInt64(object->value)));
    if (!head) return false;
    int64_t count = 0;
    for (const VariableRecord* m = head->next; m; m = m->next) count += IsWalkedMember(m, head) ? 1 : 0;
    const int64_t position = StepPosition(activation, first, backwards, count);
    if (position < 0 || position >= count) return false;
    VariableRecord* member = nullptr;
    int64_t index = 0;
    for (VariableRecord* m = head->next; m && !member; m = m->next)
        if (IsWalkedMember(m, head) && index++ == position) member = m;
    while (member->reference) member = member->reference;
    if (member == result) return true;
    RefreshListCache(member);
    ViewElement(context, result, member);
    return true;
}

}  // namespace

namespace {

// One pass of the FOREACH node (the current instruction) of result over
// source, both there, in the loop's activation.
void StepWalkIn(ProgramContext* context, LoopActivation* activation, VariableRecord* result, VariableRecord* source) {
    const bool first = activation->firstRun != 0;
    activation->firstRun = 0;
    const bool backwards = CurrentInstruction->operand != 0.0;
    bool more = false;
    if (source->flags & kVarList) more = StepListWalk(context, result, source, first, backwards);
    else if (result == source) more = false;  // viewing its own element would release what it walks
    else if (source->elementCount > 0 && source->type != 0)
        more = StepArrayWalk(context, result, source, activation, first, backwards);
    else if (source->flags & kVarMatrix)
        more = StepMatrixWalk(context, result, source, activation, first, backwards);
    else if (source->flags & kVarObject)
        more = StepObjectWalk(context, result, source, activation, first, backwards);
    if (!more) LeaveLoop();
}

// One pass of the FOREACH node (the current instruction) of result over source.
void StepWalk(ProgramContext* context, VariableRecord* result, VariableRecord* source) {
    LoopActivation* activation = CurrentLoopActivation(context);
    if (!result || !source || !activation) {
        LeaveLoop();
        return;
    }
    StepWalkIn(context, activation, result, source);
}

}  // namespace

void Handle_FOREACH() {
    ProgramContext* context = CurrentContext;
    const StackEntry* saved = CloseArgumentFrame(context);
    const int32_t count = CellsAbove(saved, context->stackTop);
    if (count < 2) {
        if (count == 1) PopStackEntryFrom(context);
        RaiseRuntimeError("Result variable is missing", 0);
        LeaveLoop();
        return;
    }
    // Both cells stay readable until the next push; neither is copied whole
    // (each was written field by field just before).
    const StackEntry* resultCell = PopStackEntryFrom(context);
    const StackEntry* sourceCell = PopStackEntryFrom(context);
    VariableRecord* result = resultCell->variable ? resultCell->variable : LoopVariable(*resultCell);
    VariableRecord* source = sourceCell->variable ? sourceCell->variable : LoopVariable(*sourceCell);
    StepWalk(context, result, source);
}

namespace {

// A variable (at the end of its reference chain) whose read has no effect:
// no getter to run, no typed storage to convert and, for a list, a current
// element loaded as it stands that stands for no other variable.
[[gnu::always_inline]] inline bool HasPlainRead(const VariableRecord* variable) {
    if (!variable || (reinterpret_cast<uintptr_t>(variable->getter) | static_cast<uint32_t>(variable->type)) != 0)
        return false;
    const ListNode* node = variable->currentNode;
    if (!node || !(variable->flags & kVarList)) return true;
    return variable->stamp == node->stamp && (!node->arrayExtension || !node->arrayExtension->reference);
}

// The source and the result of a walk's head when both names are answered
// by their node's cache and reading them has no effect; false otherwise.
[[gnu::always_inline]] inline bool ReadWalkNames(const Instruction* pushes, VariableRecord** source,
                                                 VariableRecord** result) {
    *source = CachedNodeVariable(pushes, true);
    *result = CachedNodeVariable(pushes, false);
    return (HasPlainRead(*source) || HasPlainListRead(*source)) && HasPlainRead(*result);
}

// The back jump of a walk whose head is "PUSHVARVAR (savesp) source,
// result; FOREACH": the pass the head would run, without its pushes and
// pops, when both names are answered by their node's cache and reading
// them has no effect. Any other head goes the general way. The shape found
// is kept in the loop's activation for the next passes.
bool StepWalkingLoop(ProgramContext* context, Instruction* head, LoopActivation* activation) {
    const Instruction* pushes = head->next;
    if (!pushes || pushes->opcode != static_cast<uint32_t>(Opcode::PUSHVARVAR) ||
        pushes->handler != Builtin___savesp || pushes->secondHandler != Handle_PUSHVARVAR || NoFollowPending)
        return false;
    Instruction* test = pushes->next;
    if (!test || test->handler != Handle_FOREACH || context->argumentFrame.count >= kMaxArgumentFrames) return false;
    VariableRecord* source = nullptr;
    VariableRecord* result = nullptr;
    if (!ReadWalkNames(pushes, &source, &result)) return false;
    CurrentInstruction = test;
    if (!activation) {
        LeaveLoop();
        return true;
    }
    activation->walkedHead = head;
    activation->walkedPushes = pushes;
    activation->walkedTest = test;
    activation->wholeTries = 0;
    activation->wholeWait = 0;
    StepWalkIn(context, activation, result, source);
    return true;
}

// A later pass of a walk whose head StepWalkingLoop proved: only what the
// body can have changed (the two variables and their caches) is checked again.
[[gnu::always_inline]] inline bool StepProvedWalkingLoop(ProgramContext* context, LoopActivation* activation) {
    if (NoFollowPending || context->argumentFrame.count >= kMaxArgumentFrames) return false;
    VariableRecord* source = nullptr;
    VariableRecord* result = nullptr;
    if (!ReadWalkNames(activation->walkedPushes, &source, &result)) return false;
    CurrentInstruction = activation->walkedTest;
    StepWalkIn(context, activation, result, source);
    return true;
}

// The passes left of a walk RunWalkingLoopWhole took on: each steps the
// walk as the FOREACH node would, then runs the body's steps; a pass whose
// element is anything but a bare number is handed back to the nodes (out of
// line, so that a walk refused costs its tests only).
template <BodyShape kShape>
[[gnu::noinline]] void RunListWalkPasses(ProgramContext* context, VariableRecord* source, VariableRecord* result,
                                         const WholeLoopBody& body) {
    // Whether the last step viewed a bare number node: the body writes
    // neither record (it writes bare numbers only), so the next step onto
    // another such node may take the short way.
    bool bare = false;
    for (;;) {
        if (ListNode* next = source->currentNode ? source->currentNode->next : nullptr; bare && next &&
                                                                                      IsBareNumberNode(next)) {
            StepToBareNumber(source, result, next);
        } else {
            if (!StepListWalk(context, result, source, false, false)) {
                LeaveLoop();
                return;
            }
            if (!IsNumberView(result)) return;
            bare = IsBareNumberNode(source->currentNode);
        }
        static_cast<void>(body.RunSteps<kShape>());
    }
}

// A walk's result after a pass over a matrix's number cell: a record the
// step released and gave the number, so that releasing it again and giving
// it the next number leaves nothing but the number changed. A body run
// whole writes only numbers into it, which leaves it so.
[[gnu::always_inline]] inline bool IsReleasedNumber(const VariableRecord* v) {
    const uintptr_t pointers = reinterpret_cast<uintptr_t>(v->data) | reinterpret_cast<uintptr_t>(v->currentNode) |
                               reinterpret_cast<uintptr_t>(v->getter) | reinterpret_cast<uintptr_t>(v->setter) |
                               reinterpret_cast<uintptr_t>(v->reference) | reinterpret_cast<uintptr_t>(v->members) |
                               reinterpret_cast<uintptr_t>(v->parent) | reinterpret_cast<uintptr_t>(v->links) |
                               reinterpret_cast<uintptr_t>(v->linkOwner);
    const uint32_t numbers = static_cast<uint32_t>(v->type) | v->elementCount | v->classHash | v->arrayWord |
                             v->offset | v->dimensionCount | v->protect | v->arrayOrder | (v->flags & ~kVarPublic);
    return (pointers | numbers) == 0;
}

// A walk's source that StepWalkIn walks cell by cell as a matrix.
[[gnu::always_inline]] inline bool IsWalkedMatrix(const VariableRecord* source) {
    return !(source->flags & kVarList) && !(source->elementCount > 0 && source->type != 0) &&
           (source->flags & kVarMatrix) && source->data;
}

// The passes left of a walk over a matrix RunWalkingLoopWhole took on: each
// steps the walk as the FOREACH node would, then runs pass on the number.
// The body writes no cell and releases no block, so the cells the walk may
// read are those it could read when the passes began; a step onto one of
// them that holds a number only moves the position and gives the result the
// number (see IsReleasedNumber). Any other step (the end, a text, a nested
// matrix) is the node's own, and a pass that goes on is handed back to the
// nodes, which run its body.
template <typename Pass>
[[gnu::always_inline]] inline void WalkMatrixNumbers(ProgramContext* context, LoopActivation& activation,
                                                     VariableRecord* source, VariableRecord* result, Pass pass) {
    const bool backwards = activation.walkedTest->operand != 0.0;
    const auto* cells = reinterpret_cast<const MatrixCell*>(source->data);
    const int64_t readable = activation.walked == cells ? ReadableMatrixCells(&activation, cells) : 0;
    const int64_t direction = backwards ? -1 : 1;
    for (;;) {
        const int64_t next = activation.position + direction;
        if (next < 0 || next >= readable || cells[next].kind != kCellNumber) {
            if (!StepMatrixWalk(context, result, source, &activation, false, backwards)) LeaveLoop();
            return;
        }
        activation.position = next;
        const double cell = CellValue(cells + next);
        result->value = cell;
        pass(cell);
    }
}

// The passes whose pass runs the body's steps.
template <BodyShape kShape>
[[gnu::noinline]] void RunMatrixWalkPasses(ProgramContext* context, LoopActivation& activation, VariableRecord* source,
                                           VariableRecord* result, const WholeLoopBody& body) {
    WalkMatrixNumbers(context, activation, source, result,
                      [&](double) { static_cast<void>(body.RunSteps<kShape>()); });
}

// The passes for a body that is "total += result": the total is kept in a
// register, stored every pass but never read back from memory.
[[gnu::noinline]] void RunMatrixWalkSums(ProgramContext* context, LoopActivation& activation, VariableRecord* source,
                                         VariableRecord* result, VariableRecord* total) {
    double sum = total->value;
    WalkMatrixNumbers(context, activation, source, result, [&](double cell) {
        sum = AddNumbers(sum, cell);
        total->value = sum;
    });
}

// The back jump of a walk proved by StepWalkingLoop, forward over a list or
// either way over a matrix, whose body (from the FOREACH node to this
// BRANCH) is nothing but nodes WholeLoopBody takes, reading the walk's
// result as a number: each pass left steps the walk as the FOREACH node
// would, then runs the body's steps on the records, as RunCountingLoopWhole
// runs a counting loop's. A pass whose element is anything but a bare
// number (its view then is no bare number) is handed back to the nodes,
// which run its body; the loop is left as the FOREACH node leaves it. False,
// with nothing done, when the loop is no such loop now.
[[gnu::noinline]] bool RunWalkingLoopWhole(ProgramContext* context, LoopActivation& activation,
                                           const Instruction* branch) {
    activation.wholeWait = ++activation.wholeTries < kWholeRunTries ? kPassesBetweenWholeTries : kNeverWhole;
    if (StopFlag || NoFollowPending || SetPushPending || context->argumentFrame.count >= kMaxArgumentFrames)
        return false;
    Instruction* test = activation.walkedTest;
    VariableRecord* source = nullptr;
    VariableRecord* result = nullptr;
    if (!ReadWalkNames(activation.walkedPushes, &source, &result) || result == source) return false;
    const bool list = source->flags & kVarList;
    if (list ? test->operand != 0.0 || !IsNumberView(result) : !IsWalkedMatrix(source) || !IsReleasedNumber(result))
        return false;
    WholeLoopBody body;
    if (!body.AddPasses(test->next, branch, nullptr)) return false;
    CurrentInstruction = test;
    WithBodyShape(body, [&]<BodyShape kShape>() {
        const WholeLoopBody::Step& sum = body.steps[0];
        if (list) RunListWalkPasses<kShape>(context, source, result, body);
        else if (kShape == BodyShape::kLoneSum && sum.other == result && sum.variable != result)
            RunMatrixWalkSums(context, activation, source, result, sum.variable);
        else RunMatrixWalkPasses<kShape>(context, activation, source, result, body);
    });
    return true;
}

}  // namespace

namespace {

// Every back jump but a later pass of a proved counting loop with nothing to free.
[[gnu::noinline]] void TakeBranch(ProgramContext* context, Instruction* target) {
    if (!target) {
        TakeJump(context);
        return;
    }
    switch (static_cast<Opcode>(target->opcode)) {
    case Opcode::INITFOR: {
        FreeTrackedAllocationsFrom(context, context->callDepth);
        LoopActivation* activation = CurrentLoopActivation(context);
        if (activation && activation->countedHead == target && StepProvedCountingLoop(context, *activation)) return;
        if (!StepCountingLoop(context, target, activation)) CurrentInstruction = target;
        return;
    }
    case Opcode::INITFOREACH: {
        FreeTrackedAllocationsFrom(context, context->callDepth);
        LoopActivation* activation = CurrentLoopActivation(context);
        if (activation && activation->walkedHead == target && StepProvedWalkingLoop(context, activation)) return;
        if (!StepWalkingLoop(context, target, activation)) CurrentInstruction = target;
        return;
    }
    case Opcode::INITWHILE:
        FreeTrackedAllocationsFrom(context, context->callDepth);
        CurrentInstruction = target;
        return;
    default:
        CurrentInstruction = target;
        return;
    }
}

}  // namespace

namespace {

// After a jump: runs the node the machine goes on at as the dispatch loop
// would run it next, without the loop's turn in between; the loop then goes
// on after wherever that node leaves the machine. Not while a stop is
// pending (the loop sees it first), and not into another jump, so that a
// loop of nothing but jumps never nests these calls.
[[gnu::always_inline]] inline void RunNodeAfterJump() {
    Instruction* const node = CurrentInstruction->next;
    if (StopFlag || !node || node->handler == Handle_BRANCH) return;
    CurrentInstruction = node;
    node->handler();
}

}  // namespace

namespace {

// Handle_BRANCH's cases that may call a function they come back from, each
// in a function of its own, so that the usual pass keeps its state in
// scratch registers. Each does what the case did, and goes the general way
// (TakeBranch) when that settles nothing.

// A proved constant counting loop that may be run whole: it is tried when
// its wait is over, else the wait counts down; then the pass as usual.
[[gnu::noinline]] void StepCountingLoopMaybeWhole(ProgramContext* context, Instruction* target,
                                                  LoopActivation* activation) {
    if (activation->wholeWait == 0) {
        if (RunCountingLoopWhole(context, *activation, CurrentInstruction)) return;
    } else if (activation->wholeWait != kNeverWhole) {
        --activation->wholeWait;
    }
    if (StepProvedConstantLoop(context, *activation)) return;
    TakeBranch(context, target);
}

// A proved head that reads its end (or start) from a variable again each
// pass: what TakeBranch would do first, the pass having left nothing to free.
[[gnu::noinline]] void StepVariableCountingLoop(ProgramContext* context, Instruction* target,
                                                LoopActivation* activation) {
    if (StepProvedCountingLoop(context, *activation)) return;
    TakeBranch(context, target);
}

// A proved walk: run whole when its wait is over, else the next pass.
[[gnu::noinline]] void StepWalkMaybeWhole(ProgramContext* context, Instruction* target, LoopActivation* activation) {
    if (activation->wholeWait == 0) {
        if (RunWalkingLoopWhole(context, *activation, CurrentInstruction)) return;
    } else if (activation->wholeWait != kNeverWhole) {
        --activation->wholeWait;
    }
    if (StepProvedWalkingLoop(context, activation)) return;
    TakeBranch(context, target);
}

// A WHILE's next pass with nothing to free: run whole when it may be, else
// its test runs at once.
[[gnu::noinline]] void StepWhileLoop(ProgramContext* context, Instruction* target) {
    if (const InstructionExtra* mark = CurrentInstruction->extra;
        mark && mark->fusedShape != kWholeRunRefused && RunWhileLoopWhole(context, target, CurrentInstruction))
        return;
    CurrentInstruction = target;
    RunNodeAfterJump();
}

}  // namespace

void Handle_BRANCH() {
    ProgramContext* context = CurrentContext;
    Instruction* target = JumpTarget(CurrentInstruction);
    // The common cases first: the next pass of a counting loop or a walk
    // whose head is proved or of a WHILE, when the pass left nothing to free,
    // and a jump to any node that opens no loop.
    if (target) [[likely]] {
        const auto opcode = static_cast<Opcode>(target->opcode);
        const bool nothingToFree = context->callDepth >= context->trackingDepthsUsed;
        if (opcode == Opcode::INITFOR) {
            LoopActivation* activation = nothingToFree ? CurrentLoopActivation(context) : nullptr;
            if (activation && activation->constantHead == target) {
                if (activation->wholeWait != kNeverWhole) return StepCountingLoopMaybeWhole(context, target, activation);
                if (StepProvedConstantLoop(context, *activation)) return;
            } else if (activation && activation->countedHead == target) {
                return StepVariableCountingLoop(context, target, activation);
            }
        } else if (opcode == Opcode::INITFOREACH) {
            LoopActivation* activation = nothingToFree ? CurrentLoopActivation(context) : nullptr;
            if (activation && activation->walkedHead == target) {
                if (activation->wholeWait != kNeverWhole) return StepWalkMaybeWhole(context, target, activation);
                if (StepProvedWalkingLoop(context, activation)) return;
            }
        } else if (opcode != Opcode::INITWHILE) {
            CurrentInstruction = target;
            return;
        } else if (nothingToFree) {
            return StepWhileLoop(context, target);
        }
    }
    TakeBranch(context, target);
}

void Handle_BREAK() {
    // The walk of the loop being left ends here; its ENDLOOP closes the depth.
    ProgramContext* context = CurrentContext;
    if (CurrentLoopActivation(context)) DropLoopActivations(context, context->callDepth);
}

namespace {

// Whether the == operator is registered: a CASE label compares with it, and
// says so when it is missing.
bool HasEqualsOperator() {
    static Handler found = nullptr;
    if (!found) {
        const int index = FindFunctionByName("==");
        const FunctionRecord* record = index >= 0 ? FunctionRecordAt(index) : nullptr;
        found = record ? record->handler : nullptr;
    }
    return found != nullptr;
}

// The labels of a CASE on a number that are one number each: from the node
// after the PULLCASE, each label that does not match jumps past its body to
// the next label. Calls visit(label, constant) for each until it returns
// true; returns the last node a mismatch jumped to (the PULLCASE when none),
// after which the run goes on when no label was taken.
template <typename Visit>
Instruction* WalkNumberLabels(Instruction* pull, Visit visit) {
    Instruction* last = pull;
    for (Instruction* label = last->next; label && label->handler == Handle_PUSHINTCASE && label->extraWord == 1 &&
                                          label->operand == pull->operand;
         label = last->next) {
        double constant = 0.0;
        if (label->text) std::memcpy(&constant, label->text, sizeof constant);
        if (visit(label, constant)) return nullptr;
        Instruction* skip = JumpTarget(label);
        if (!skip) break;
        last = skip;
    }
    return last;
}

// A CASE on a number tries those labels here, one after another as their
// own nodes would (a label that matches goes on into its body), without
// running each label node; the first other node runs as usual.
[[gnu::noinline]] void SelectNumberLabel(Instruction* pull, double selector) {
    Instruction* taken = nullptr;
    Instruction* last = WalkNumberLabels(pull, [&](Instruction* label, double constant) {
        if (constant != selector) return false;
        taken = label;
        return true;
    });
    CurrentInstruction = taken ? taken : last;
}

// Fills the activation's CASE table for the PULLCASE filling that slot: the
// first label of each small whole value, and where the run goes on when
// none matches.
[[gnu::noinline]] void BuildCaseTable(LoopActivation* activation, Instruction* pull, CaseSlot* slot) {
    activation->casePull = pull;
    activation->caseSlot = slot;
    for (Instruction*& label : activation->caseLabels) label = nullptr;
    activation->caseNoMatch = WalkNumberLabels(pull, [&](Instruction* label, double constant) {
        if (constant >= 0.0 && constant < kCaseTableSize) {
            const auto index = static_cast<int>(constant);
            if (static_cast<double>(index) == constant && !activation->caseLabels[index])
                activation->caseLabels[index] = label;
        }
        return false;
    });
}

// The label a small whole selector goes to by the table of the loop the
// CASE runs in, or null when the table cannot tell.
Instruction* LookUpCaseTable(ProgramContext* context, Instruction* pull, CaseSlot* slot, double selector) {
    if (!(selector >= 0.0 && selector < kCaseTableSize)) return nullptr;
    const auto index = static_cast<int>(selector);
    if (static_cast<double>(index) != selector) return nullptr;
    LoopActivation* activation = CurrentLoopActivation(context);
    if (!activation) return nullptr;
    if (activation->casePull != pull) {
        if (activation->casePull) return nullptr;  // another CASE of the body has the table
        BuildCaseTable(activation, pull, slot);
    }
    Instruction* label = activation->caseLabels[index];
    return label ? label : activation->caseNoMatch;
}

// Every CASE selection but a number on a CASE whose table is built.
[[gnu::noinline]] void PullCase(ProgramContext* context, Instruction* pull) {
    const StackEntry* cell = PopCell(context);
    CaseSlot* slot = CaseSlotOf(context, pull);
    if (!slot) return;
    *slot = {cell->text, cell->value};
    if (slot->text || !HasEqualsOperator()) return;
    if (Instruction* landing = LookUpCaseTable(context, pull, slot, slot->value)) CurrentInstruction = landing;
    else SelectNumberLabel(pull, slot->value);
}

}  // namespace

namespace {

// A number selector by the table built for its PULLCASE (see Handle_PULLCASE).
[[gnu::always_inline]] inline void SelectByTable(const LoopActivation* activation, Instruction* pull, double selector) {
    *activation->caseSlot = {nullptr, selector};
    if (selector >= 0.0 && selector < kCaseTableSize) {
        const auto index = static_cast<int>(selector);
        if (static_cast<double>(index) == selector) {
            Instruction* label = activation->caseLabels[index];
            CurrentInstruction = label ? label : activation->caseNoMatch;
            return;
        }
    }
    SelectNumberLabel(pull, selector);
}

}  // namespace

void Handle_PULLCASE() {
    ProgramContext* context = CurrentContext;
    Instruction* pull = CurrentInstruction;
    StackEntry* top = context->stackTop;
    const LoopActivation* activation = CurrentLoopActivation(context);
    // The table was built for this node: its slot is known, and the ==
    // operator was there then (it stays registered once found).
    if (!activation || activation->casePull != pull || !top || !top->below || top->text) [[unlikely]] {
        PullCase(context, pull);
        return;
    }
    context->stackTop = top->below;
    SelectByTable(activation, pull, top->value);
}

bool SelectCaseAtOnce(Instruction* pull, double selector) {
    const LoopActivation* activation = CurrentLoopActivation(CurrentContext);
    if (!activation || activation->casePull != pull) return false;
    SelectByTable(activation, pull, selector);
    return true;
}

}  // namespace qob
