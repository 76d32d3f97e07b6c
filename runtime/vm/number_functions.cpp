// runtime/vm/number_functions.cpp
// Number forms of functions: made from the nodes on a function's first call,
// run by one native function per call level.

#include "runtime/vm/number_functions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "runtime/memory/pool.h"
#include "runtime/registry/registration.h"
#include "runtime/values/declarations.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/objects.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob {

// What a form's step does. (slot, number and rule are the step's operands;
// target is a step index.)
enum class Step : uint8_t {
    kPushSlot,          // pushes the slot
    kPushNumber,        // pushes the number
    kApply,             // pops the right and the left operand, pushes rule(left, right)
    kApplySlotNumber,   // pushes rule(slot, number)
    kApplyNumberSlot,   // pushes rule(number, slot)
    kApplySlotSlot,     // pushes rule(slot, second slot)
    kSetSlot,           // the slot becomes the number
    kApplyTopNumber,    // replaces the top by rule(top, number)
    kStore,             // pops into the slot
    kStoreSlotNumber,   // the target slot becomes rule(slot, number)
    kStoreSlotSlot,     // the target slot becomes rule(slot, second slot)
    kStepSlot,          // adds the number to the slot
    kApplyToSlot,       // pops the right operand; the slot becomes rule(slot, right)
    kApplySlotToSlot,   // the slot becomes rule(slot, second slot)
    kDrop,              // pops
    kJumpIfZero,        // pops; goes on at target when it was 0
    kTestSlotNumber,    // goes on at target when rule(slot, number) is 0
    kJump,              // goes on at target
    kFor,               // a FOR over the slot (rule 1: a step was given; second slot: its first-pass mark)
    kCall,              // calls callee on the arguments on top; slot: the frames its call site opened
    kReturn,            // gives the top
    kReturnSlot,        // gives the slot
    kEnd,               // a procedure's end: done, without a result
    kGiveUp,            // the nodes would do something a form does not
};

struct NumberStep {
    Step step;
    uint8_t rule;
    uint16_t slot;
    uint16_t second;  // kApplySlotSlot, kFor: the second slot
    int32_t target;
    double number;
    const NumberFunction* callee;
};

namespace {

NumberFunction* const kNoForm = reinterpret_cast<NumberFunction*>(kNoNumberForm);

// Bounds of what a form takes on: slots and operand cells together, slots
// (its parameters, its locals and a mark for each FOR), argument frames its
// body opens at once (well inside the frames a call keeps for its
// statements, so that no frame its nodes open is ever refused), nodes, and
// functions whose forms one call makes, one inside another. (A form is made
// once per function; the bounds also keep what making one takes small.)
constexpr int32_t kMaxCells = kNumberFormCells;
constexpr size_t kMaxSlots = 16;
static_assert(sizeof(NumberFunction::nameHashes) / sizeof(uint32_t) == kMaxSlots);
constexpr int32_t kMaxOpenFrames = 16;
constexpr size_t kMaxBodyNodes = 4096;
constexpr int32_t kMaxMakingDepth = 32;
constexpr int32_t kMaxGivingUp = 16;
static_assert(kMaxOpenFrames < kCallFrameReserve);
static_assert(sizeof(NumberFunction::memberHashes) / sizeof(uint32_t) == kMaxSlots);
static_assert(sizeof(NumberFunction::foreignHashes) / sizeof(uint32_t) == kMaxSlots);
// Calls in a row whose object's members a method form could not take (a
// member holding a text, say) before the form is no longer tried.
constexpr int32_t kMaxRefusedInARow = 16;

[[nodiscard]] Handler OwnHandler(const Instruction* node) {
    return node->secondHandler ? node->secondHandler : node->handler;
}

// Whether the node runs its opcode's own handler (with or without a step fused in).
[[nodiscard]] bool RunsOwnHandler(const Instruction* node, Opcode opcode) {
    return node->opcode == static_cast<uint32_t>(opcode) && OwnHandler(node) == RegisteredHandler(opcode);
}

[[nodiscard]] const char* SecondName(const Instruction* node) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(node->operand));
}

// The number of a PUSHINTINT node's first constant, kept in its text.
[[nodiscard]] double FirstConstant(const Instruction* node) {
    double value = 0.0;
    std::memcpy(&value, node->text, sizeof value);
    return value;
}

// The abstract state of the value stack before a node: the cells the body
// has pushed, and the cell count at each argument frame it has opened.
// (A FOR reads which variable to count from its first cell: each cell keeps
// the slot it was read from, -1 for any other value, and each frame the
// node that opened it, whose INITFOR comes right before.)
struct StackShape {
    bool known = false;
    int32_t depth = 0;
    int32_t frameCount = 0;
    int16_t frames[kMaxOpenFrames] = {};
    int16_t frameNodes[kMaxOpenFrames] = {};
    int16_t origins[kMaxCells] = {};

    [[nodiscard]] int32_t InnermostFrame() const { return frameCount > 0 ? frames[frameCount - 1] : -1; }
    bool operator==(const StackShape& other) const {
        if (known != other.known || depth != other.depth || frameCount != other.frameCount) return false;
        for (int32_t i = 0; i < frameCount; ++i)
            if (frames[i] != other.frames[i] || frameNodes[i] != other.frameNodes[i]) return false;
        for (int32_t i = 0; i < depth; ++i)
            if (origins[i] != other.origins[i]) return false;
        return true;
    }
};

// The nodes of a function body from its first node to its ENDPROC, with
// each node's index.
struct Body {
    std::vector<Instruction*> nodes;
    std::unordered_map<const Instruction*, int32_t> index;

    [[nodiscard]] int32_t IndexOf(const Instruction* node) const {
        const auto found = index.find(node);
        return found == index.end() ? -1 : found->second;
    }
};

// Whether a name can be a slot: a variable name of this frame that no
// constant, object member or structure field could stand for.
[[nodiscard]] bool IsSlotName(const char* name) {
    if (!name || !name[0] || std::strchr(name, '.') || name[std::strlen(name) - 1] == '%') return false;
    const uint32_t hash = HashVariableName(name);
    return !(ConstantList && FindItemWithHash(ConstantList, hash));
}

// The functions whose forms one first call makes: a call of a function
// being made takes its form as it will be; when any of them has none, the
// others are forgotten again, to be made on their own next call.
struct Making {
    ProgramContext* context;
    std::vector<Instruction*> started;
    int32_t depth = 0;
    const Instruction* method = nullptr;  // the method whose form is asked for (its callees are plain functions)
};

NumberFunction* MakeForm(Making& making, Instruction* procedure);

// Writes the steps of the body after its parameter nodes (from first on):
// false when a node is one a form does not take.
class StepWriter {
public:
    StepWriter(Making& making, const NumberFunction* form, const Body& body, std::vector<const char*>& names)
        : making_(making), form_(form), body_(body), names_(names), shapes_(body.nodes.size()),
          starts_(body.nodes.size(), -1), firstPass_(body.nodes.size(), -1) {}

    bool Write(size_t first);
    std::vector<NumberStep> steps;
    int32_t deepest = 0;       // the most operand cells the body holds at once
    bool callsOthers = false;  // a call of a function other than the one written
    std::vector<int32_t> memberSlots;              // a method's member slots, in the order the body names them
    std::vector<const NumberFunction*> callees;    // the functions it calls

private:
    // The slot of a name, or -1. In a method, a name that is no
    // parameter or local gets a member slot on its first use.
    [[nodiscard]] int32_t SlotOf(const char* name) {
        if (!name || !name[0]) return -1;
        for (size_t i = 0; i < names_.size(); ++i)
            if (std::strcmp(names_[i], name) == 0) return static_cast<int32_t>(i);
        if (!form_->method || !IsSlotName(name) || memberSlots.size() == kMaxSlots) return -1;
        memberSlots.push_back(static_cast<int32_t>(names_.size()));
        names_.push_back(name);
        return memberSlots.back();
    }
    bool Node(size_t index, StackShape& shape);
    bool Push(StackShape& shape, int32_t count) {
        if (shape.depth + count > kMaxCells) return false;
        for (int32_t i = 0; i < count; ++i) shape.origins[shape.depth + i] = -1;
        shape.depth += count;
        if (shape.depth > deepest) deepest = shape.depth;
        return true;
    }
    // The slots of the cells just pushed, the lowest first.
    void Origins(StackShape& shape, std::initializer_list<int32_t> slots) {
        int32_t at = shape.depth - static_cast<int32_t>(slots.size());
        for (const int32_t slot : slots) shape.origins[at++] = static_cast<int16_t>(slot);
    }
    bool Pop(StackShape& shape, int32_t count) {
        shape.depth -= count;
        return shape.depth >= 0 && shape.depth >= shape.InnermostFrame();
    }
    // The node index execution goes on at after a jump of the node.
    [[nodiscard]] int32_t Destination(const Instruction* node) const {
        const Instruction* target = JumpTarget(node);
        return target && target->next ? body_.IndexOf(target->next) : -1;
    }
    bool JumpTo(int32_t destination, const StackShape& shape, Step step);
    void Emit(NumberStep step);

    Making& making_;
    const NumberFunction* form_;
    const Body& body_;
    std::vector<const char*>& names_;
    std::vector<StackShape> shapes_;   // the shape before each node, as jumps and the node before give it
    std::vector<int32_t> starts_;      // each node's first step
    std::vector<int32_t> jumps_;       // steps whose target is still a node index
    std::vector<int32_t> firstPass_;   // each INITFOR node's slot marking its FOR's first pass (-1: none)
    size_t barrier_ = 0;               // steps before it are not merged with later ones
};

// Appends a step, merged with the ones before it where two or three make one.
// A node execution can jump to starts a barrier: no step of it is merged
// with a step before it.
void StepWriter::Emit(NumberStep step) {
    const size_t count = steps.size();
    auto last = [&](size_t back) -> NumberStep* {
        return count >= barrier_ + back ? &steps[count - back] : nullptr;
    };
    NumberStep* one = last(1);
    NumberStep* two = last(2);
    if (step.step == Step::kApply && one && two) {
        if (two->step == Step::kPushSlot && one->step == Step::kPushNumber) {
            *two = {Step::kApplySlotNumber, step.rule, two->slot, 0, 0, one->number, nullptr};
            steps.pop_back();
            return;
        }
        if (two->step == Step::kPushNumber && one->step == Step::kPushSlot) {
            *two = {Step::kApplyNumberSlot, step.rule, one->slot, 0, 0, two->number, nullptr};
            steps.pop_back();
            return;
        }
        if (two->step == Step::kPushSlot && one->step == Step::kPushSlot) {
            *two = {Step::kApplySlotSlot, step.rule, two->slot, one->slot, 0, 0.0, nullptr};
            steps.pop_back();
            return;
        }
    }
    if (step.step == Step::kApplyTopNumber && one && one->step == Step::kPushSlot) {
        *one = {Step::kApplySlotNumber, step.rule, one->slot, 0, 0, step.number, nullptr};
        return;
    }
    if (step.step == Step::kJumpIfZero && one && one->step == Step::kApplySlotNumber) {
        one->step = Step::kTestSlotNumber;
        one->target = step.target;
        jumps_.back() = static_cast<int32_t>(count - 1);
        return;
    }
    if (step.step == Step::kStore && one && (one->step == Step::kApplySlotNumber || one->step == Step::kApplySlotSlot)) {
        one->step = one->step == Step::kApplySlotNumber ? Step::kStoreSlotNumber : Step::kStoreSlotSlot;
        one->target = step.slot;
        return;
    }
    if (step.step == Step::kApplyToSlot && one && one->step == Step::kPushSlot) {
        *one = {Step::kApplySlotToSlot, step.rule, step.slot, one->slot, 0, 0.0, nullptr};
        return;
    }
    if (step.step == Step::kReturn && one && one->step == Step::kPushSlot) {
        one->step = Step::kReturnSlot;
        return;
    }
    steps.push_back(step);
}

bool StepWriter::JumpTo(int32_t destination, const StackShape& shape, Step step) {
    if (destination < 0) return false;
    StackShape& there = shapes_[static_cast<size_t>(destination)];
    if (there.known) {
        if (!(there == shape)) return false;
    } else if (starts_[static_cast<size_t>(destination)] >= 0) {
        // A node before this one that nothing reached: its steps give up.
        return false;
    } else {
        there = shape;
    }
    jumps_.push_back(static_cast<int32_t>(steps.size()));
    Emit({step, 0, 0, 0, destination, 0.0, nullptr});
    return true;
}

bool StepWriter::Node(size_t index, StackShape& shape) {
    Instruction* const node = body_.nodes[index];
    const Handler own = OwnHandler(node);
    const Handler fused = node->secondHandler ? node->handler : nullptr;
    const auto opcode = static_cast<Opcode>(node->opcode);
    // A step fused before the node's own: frames opened at the top.
    if (fused == Builtin___savesp || fused == Builtin___savesp2) {
        for (int32_t i = fused == Builtin___savesp ? 1 : 2; i > 0; --i) {
            if (shape.frameCount == kMaxOpenFrames) return false;
            shape.frameNodes[shape.frameCount] = static_cast<int16_t>(index);
            shape.frames[shape.frameCount++] = static_cast<int16_t>(shape.depth);
        }
    } else if (fused && fused != ConditionalJumpHandler && fused != Handle_BRANCH) {
        return false;
    }
    if (!RunsOwnHandler(node, opcode)) {
        // The generic operators: two plain numbers give what their rule gives.
        const NumberRuleIndex rule = NumberRuleIndexOf(own);
        if (rule == kNoNumberRule || opcode != Opcode::INTERNALCALL || !Pop(shape, 2) || !Push(shape, 1)) return false;
        Emit({Step::kApply, rule, 0, 0, 0, 0.0, nullptr});
    } else {
        const int32_t slot = SlotOf(node->text);
        auto typed = [&](NumberRuleIndex rule) {
            if (!Pop(shape, 1) || !Push(shape, 1)) return false;
            Emit({Step::kApplyTopNumber, rule, 0, 0, 0, node->operand, nullptr});
            return true;
        };
        auto named = [&](NumberRuleIndex rule, bool numberFirst) {
            if (slot < 0 || !Push(shape, 1)) return false;
            Emit({numberFirst ? Step::kApplyNumberSlot : Step::kApplySlotNumber, rule, static_cast<uint16_t>(slot), 0, 0,
                  node->operand, nullptr});
            return true;
        };
        bool taken = true;
        switch (opcode) {
            case Opcode::PUSHINT:
                taken = Push(shape, 1);
                Emit({Step::kPushNumber, 0, 0, 0, 0, node->operand, nullptr});
                break;
            case Opcode::PUSHVAR:
                taken = slot >= 0 && Push(shape, 1);
                Origins(shape, {slot});
                Emit({Step::kPushSlot, 0, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                break;
            case Opcode::PUSHVARINT:
                taken = slot >= 0 && Push(shape, 2);
                Origins(shape, {slot, -1});
                Emit({Step::kPushSlot, 0, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                Emit({Step::kPushNumber, 0, 0, 0, 0, node->operand, nullptr});
                break;
            case Opcode::PUSHINTVAR:
                taken = slot >= 0 && Push(shape, 2);
                Origins(shape, {-1, slot});
                Emit({Step::kPushNumber, 0, 0, 0, 0, node->operand, nullptr});
                Emit({Step::kPushSlot, 0, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                break;
            case Opcode::PUSHINTINT:
                taken = node->text && Push(shape, 2);
                if (taken) Emit({Step::kPushNumber, 0, 0, 0, 0, FirstConstant(node), nullptr});
                Emit({Step::kPushNumber, 0, 0, 0, 0, node->operand, nullptr});
                break;
            case Opcode::PUSHVARVAR: {
                const int32_t first = SlotOf(SecondName(node));
                taken = first >= 0 && slot >= 0 && Push(shape, 2);
                Origins(shape, {first, slot});
                Emit({Step::kPushSlot, 0, static_cast<uint16_t>(first), 0, 0, 0.0, nullptr});
                Emit({Step::kPushSlot, 0, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                break;
            }
            case Opcode::ADD2: taken = typed(kAddRule); break;
            case Opcode::SUB2: taken = typed(kSubtractRule); break;
            case Opcode::MUL2: taken = typed(kMultiplyRule); break;
            case Opcode::DIV2: taken = typed(kDivideRule); break;
            case Opcode::EQ2: taken = typed(kEqualRule); break;
            case Opcode::NE2: taken = typed(kNotEqualRule); break;
            case Opcode::LT2: taken = typed(kLessRule); break;
            case Opcode::GT2: taken = typed(kGreaterRule); break;
            case Opcode::LE2: taken = typed(kLessEqualRule); break;
            case Opcode::GE2: taken = typed(kGreaterEqualRule); break;
            case Opcode::ADD5: taken = named(kAddRule, false); break;
            case Opcode::SUB5: taken = named(kSubtractRule, false); break;
            case Opcode::MUL5: taken = named(kMultiplyRule, false); break;
            case Opcode::DIV5: taken = named(kDivideRule, false); break;
            case Opcode::ADD6: taken = named(kAddRule, true); break;
            case Opcode::SUB6: taken = named(kSubtractRule, true); break;
            // (The product of a constant and a variable is taken in the variable's order.)
            case Opcode::MUL6: taken = named(kMultiplyRule, false); break;
            case Opcode::DIV6: taken = named(kDivideRule, true); break;
            case Opcode::ASSIGN2:
                // (A non-zero operand stores into an element or field.)
                taken = slot >= 0 && node->operand == 0.0 && Pop(shape, 1);
                Emit({Step::kStore, 0, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                break;
            case Opcode::ASSIGN3:
                taken = slot >= 0;
                Emit({Step::kSetSlot, 0, static_cast<uint16_t>(slot), 0, 0, node->operand, nullptr});
                break;
            case Opcode::INC2:
            case Opcode::DEC2:
            case Opcode::INC3:
            case Opcode::DEC3: {
                // (No push of the value is asked for: nothing in a form's body asks.)
                const double by = opcode == Opcode::INC2 ? 1.0 : opcode == Opcode::DEC2 ? -1.0
                                : opcode == Opcode::INC3 ? node->operand : -node->operand;
                taken = slot >= 0;
                Emit({Step::kStepSlot, 0, static_cast<uint16_t>(slot), 0, 0, by, nullptr});
                break;
            }
            case Opcode::ADDASSIGN2:
            case Opcode::SUBASSIGN2:
            case Opcode::MULASSIGN2: {
                const NumberRuleIndex rule = opcode == Opcode::ADDASSIGN2   ? kAddRule
                                             : opcode == Opcode::SUBASSIGN2 ? kSubtractRule
                                                                            : kMultiplyRule;
                taken = slot >= 0 && Pop(shape, 1);
                Emit({Step::kApplyToSlot, rule, static_cast<uint16_t>(slot), 0, 0, 0.0, nullptr});
                break;
            }
            case Opcode::INITFOR: {
                // Its FOR's first pass starts the count: a slot of its own marks it.
                const auto mark = static_cast<int32_t>(names_.size());
                names_.push_back("");
                firstPass_[index] = mark;
                Emit({Step::kSetSlot, 0, static_cast<uint16_t>(mark), 0, 0, 1.0, nullptr});
                break;
            }
            case Opcode::FOR: {
                // The cells of its frame: the variable, the start, the end and
                // maybe the step; the frame was opened right after its INITFOR.
                const int32_t frame = shape.InnermostFrame();
                const int32_t cells = shape.depth - frame;
                const int32_t opener = frame >= 0 ? shape.frameNodes[shape.frameCount - 1] : 0;
                const int32_t mark = opener > 0 ? firstPass_[static_cast<size_t>(opener - 1)] : -1;
                const int32_t counted = frame >= 0 ? shape.origins[frame] : -1;
                taken = (cells == 3 || cells == 4) && mark >= 0 && counted >= 0;
                if (!taken) break;
                --shape.frameCount;
                shape.depth = frame;
                taken = JumpTo(Destination(node), shape, Step::kFor);
                if (taken) {
                    // (JumpTo appended the step, with the loop's end as its target.)
                    NumberStep& step = steps.back();
                    step.rule = cells == 4;
                    step.slot = static_cast<uint16_t>(counted);
                    step.second = static_cast<uint16_t>(mark);
                }
                break;
            }
            case Opcode::INITWHILE:
            case Opcode::ENDLOOP:
                // A loop's call depth: nothing a form's body does belongs to a depth.
                break;
            case Opcode::IF:
                taken = Pop(shape, 1) && JumpTo(Destination(node), shape, Step::kJumpIfZero);
                break;
            case Opcode::BRANCH:
                taken = JumpTo(Destination(node), shape, Step::kJump);
                shape.known = false;
                break;
            case Opcode::CALL: {
                Instruction* const callee = JumpTarget(node);
                const NumberFunction* form = callee ? MakeForm(making_, callee) : nullptr;
                const int32_t frame = shape.InnermostFrame();
                taken = form && frame >= 0 && shape.depth - frame == form->parameters && Pop(shape, form->parameters) &&
                        Push(shape, 1);
                // A method's form runs only as a method call, with its
                // members. A method calls plain functions alone, which may
                // call none but themselves: the object's members must stand
                // for none of their names (see FindMembers).
                if (form && (form->method || (form_->method && form->callsOthers))) taken = false;
                Emit({Step::kCall, 0, static_cast<uint16_t>(shape.frameCount), 0, 0, 0.0, form});
                if (form != form_) callsOthers = true;
                callees.push_back(form);
                break;
            }
            case Opcode::DROPFCTSTACK:
                // The one result of the call before it: its frame closes.
                taken = node->operand == 1.0 && shape.frameCount > 0 && shape.depth - shape.InnermostFrame() == 1;
                --shape.frameCount;
                break;
            case Opcode::DROPALLFCTSTACK:
                // A function called as a statement: its frame closes and its result goes.
                taken = node->operand == 1.0 && shape.frameCount > 0 && shape.depth - shape.InnermostFrame() == 1;
                --shape.frameCount;
                taken = taken && Pop(shape, 1);
                Emit({Step::kDrop, 0, 0, 0, 0, 0.0, nullptr});
                break;
            case Opcode::RETURN:
                // One result above the frame RETURN closes.
                taken = form_->givesResult && shape.frameCount > 0 && shape.depth - shape.InnermostFrame() == 1;
                Emit({Step::kReturn, 0, 0, 0, 0, 0.0, nullptr});
                shape.known = false;
                break;
            case Opcode::ENDPROC:
                // A function that ends without RETURN leaves its caller no
                // result: the nodes' way. A procedure is done.
                Emit({form_->givesResult ? Step::kGiveUp : Step::kEnd, 0, 0, 0, 0, 0.0, nullptr});
                shape.known = false;
                break;
            default: taken = false; break;
        }
        if (!taken) return false;
    }
    // A step fused after the node's own: a conditional jump or a jump.
    if (fused && fused != Builtin___savesp && fused != Builtin___savesp2 && !shape.known) return false;
    if (fused == ConditionalJumpHandler) {
        if (!Pop(shape, 1) || !JumpTo(Destination(node), shape, Step::kJumpIfZero)) return false;
    } else if (fused == Handle_BRANCH) {
        if (!JumpTo(Destination(node), shape, Step::kJump)) return false;
        shape.known = false;
    }
    return true;
}

bool StepWriter::Write(size_t first) {
    // Where jumps go: no step there is merged with the steps before it.
    std::vector<bool> destination(body_.nodes.size(), false);
    for (const Instruction* node : body_.nodes) {
        const Handler fused = node->secondHandler ? node->handler : nullptr;
        const bool jumps = node->opcode == static_cast<uint32_t>(Opcode::IF) ||
                           node->opcode == static_cast<uint32_t>(Opcode::BRANCH) || fused == ConditionalJumpHandler ||
                           fused == Handle_BRANCH;
        if (const int32_t to = jumps ? Destination(node) : -1; to >= 0) destination[static_cast<size_t>(to)] = true;
    }
    shapes_[first].known = true;
    StackShape shape;
    for (size_t index = first; index < body_.nodes.size(); ++index) {
        // The shape a node starts with: the one the node before leaves, or
        // the one a jump here gave (they must agree).
        const StackShape& given = shapes_[index];
        if (shape.known && given.known && !(shape == given)) return false;
        if (!shape.known) shape = given;
        if (destination[index] || index == first) barrier_ = steps.size();
        starts_[index] = static_cast<int32_t>(steps.size());
        if (!shape.known) {
            // No way reaches the node.
            Emit({Step::kGiveUp, 0, 0, 0, 0, 0.0, nullptr});
            continue;
        }
        shapes_[index] = shape;
        if (!Node(index, shape)) return false;
    }
    for (const int32_t at : jumps_) {
        NumberStep& step = steps[static_cast<size_t>(at)];
        step.target = starts_[static_cast<size_t>(step.target)];
    }
    return true;
}

// The body of the function, from the node after STARTPROC to its ENDPROC.
bool CollectBody(Instruction* procedure, Body& body) {
    for (Instruction* node = procedure->next; node; node = node->next) {
        if (body.nodes.size() == kMaxBodyNodes) return false;
        body.index.emplace(node, static_cast<int32_t>(body.nodes.size()));
        body.nodes.push_back(node);
        if (node->opcode == static_cast<uint32_t>(Opcode::ENDPROC)) return true;
    }
    return false;
}

// Every node of the body looks its names up in one scope, the one its
// parameters are made in.
bool HasOneScope(const Body& body) {
    auto scopeOf = [](const Instruction* node) { return node->extra ? node->extra->namespaceHash : 0; };
    const uint32_t scope = scopeOf(body.nodes.front());
    for (const Instruction* node : body.nodes)
        if (scopeOf(node) != scope) return false;
    return true;
}

// A LOCAL statement at the body's start (from the node at first on): its
// names become slots after the ones before, and first moves past it. Only
// there, before any node reads a name: a LOCAL further on leaves the names
// it declares standing for what the nodes before it found. (The statement
// is a __NOEXPLICITCHECK, the pushes of its names inside one frame, and
// LOCAL, which makes each a variable of the frame.)
bool TakeLocals(const Body& body, size_t& first, std::vector<const char*>& names) {
    auto plainCall = [](const Instruction* node, Handler handler) {
        return node->opcode == static_cast<uint32_t>(Opcode::INTERNALCALL) && node->handler == handler &&
               !node->secondHandler;
    };
    size_t index = first;
    if (!plainCall(body.nodes[index], Builtin___NOEXPLICITCHECK)) return false;
    std::vector<const char*> declared;
    for (++index; index < body.nodes.size(); ++index) {
        const Instruction* node = body.nodes[index];
        const bool framed = node->secondHandler && node->handler == Builtin___savesp;
        if (framed != (declared.empty())) return false;
        if (RunsOwnHandler(node, Opcode::PUSHVAR) && (framed || !node->secondHandler)) {
            declared.push_back(node->text);
        } else if (RunsOwnHandler(node, Opcode::PUSHVARVAR) && (framed || !node->secondHandler)) {
            declared.push_back(SecondName(node));
            declared.push_back(node->text);
        } else {
            break;
        }
    }
    if (declared.empty() || index == body.nodes.size() || !plainCall(body.nodes[index], Builtin_LOCAL)) return false;
    names.insert(names.end(), declared.begin(), declared.end());
    first = index + 1;
    return true;
}

// Whether every node of the body up to its ENDPROC is of a kind a form may
// take: a look that turns most functions away before anything is made for
// them (each node is then checked in full as its steps are written).
bool MayTake(const Instruction* procedure) {
    size_t count = 0;
    for (const Instruction* node = procedure->next; node && count < kMaxBodyNodes; node = node->next, ++count) {
        switch (static_cast<Opcode>(node->opcode)) {
            case Opcode::ENDPROC: return true;
            case Opcode::PARMSPUSHVAR: case Opcode::PARMSPUSHVARVAR: case Opcode::PUSHINT: case Opcode::PUSHVAR:
            case Opcode::PUSHVARINT: case Opcode::PUSHINTVAR: case Opcode::PUSHINTINT: case Opcode::PUSHVARVAR:
            case Opcode::ADD2: case Opcode::SUB2: case Opcode::MUL2: case Opcode::DIV2: case Opcode::EQ2:
            case Opcode::NE2: case Opcode::LT2: case Opcode::GT2: case Opcode::LE2: case Opcode::GE2:
            case Opcode::ADD5: case Opcode::SUB5: case Opcode::MUL5: case Opcode::DIV5: case Opcode::ADD6:
            case Opcode::SUB6: case Opcode::MUL6: case Opcode::DIV6: case Opcode::ASSIGN2: case Opcode::ASSIGN3:
            case Opcode::INC2: case Opcode::DEC2: case Opcode::INC3: case Opcode::DEC3: case Opcode::ADDASSIGN2:
            case Opcode::SUBASSIGN2: case Opcode::MULASSIGN2: case Opcode::INITWHILE: case Opcode::ENDLOOP:
            case Opcode::INITFOR: case Opcode::FOR: case Opcode::IF: case Opcode::BRANCH: case Opcode::CALL:
            case Opcode::DROPFCTSTACK: case Opcode::DROPALLFCTSTACK: case Opcode::RETURN:
                break;
            case Opcode::INTERNALCALL: {
                const Handler own = OwnHandler(node);
                if (own != Builtin___NOEXPLICITCHECK && own != Builtin_LOCAL && NumberRuleIndexOf(own) == kNoNumberRule)
                    return false;
                break;
            }
            default: return false;
        }
    }
    return false;
}

NumberFunction* MakeFormOf(Making& making, Instruction* procedure) {
    // A function (it gives a result), or the method asked for, whose code is defined.
    const bool method = procedure == making.method;
    if (procedure->opcode != static_cast<uint32_t>(Opcode::STARTPROC) || procedure->extraWord != 0 ||
        (procedure->operand == 0.0 && !method) || !MayTake(procedure))
        return nullptr;
    Body body;
    if (!CollectBody(procedure, body) || !HasOneScope(body)) return nullptr;
    // The parameter nodes: each takes the top cell, so the last argument is
    // bound first.
    std::vector<const char*> names;
    size_t first = 0;
    for (; first < body.nodes.size(); ++first) {
        const Instruction* node = body.nodes[first];
        if (RunsOwnHandler(node, Opcode::PARMSPUSHVAR) && !node->secondHandler) {
            names.push_back(node->text);
        } else if (RunsOwnHandler(node, Opcode::PARMSPUSHVARVAR) && !node->secondHandler) {
            names.push_back(SecondName(node));
            names.push_back(node->text);
        } else {
            break;
        }
    }
    if ((names.empty() && !method) || names.size() > static_cast<size_t>(kMaxNumberParameters)) return nullptr;
    const size_t parameters = names.size();
    // The slot of each parameter is its argument's place, the first one first.
    std::reverse(names.begin(), names.end());
    while (first < body.nodes.size() && TakeLocals(body, first, names)) {
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!IsSlotName(names[i])) return nullptr;
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(names[i], names[j]) == 0) return nullptr;
    }
    auto* form = static_cast<NumberFunction*>(PoolAllocZeroed(making.context->pool, sizeof(NumberFunction)));
    if (!form) return nullptr;
    form->parameters = static_cast<uint8_t>(parameters);
    form->framesTried = INT32_MAX;
    form->method = method;
    form->givesResult = procedure->operand != 0.0;
    form->scope = body.nodes.front()->extra ? body.nodes.front()->extra->namespaceHash : 0;
    const size_t named = names.size();
    // Calls of this function from its own body (or through others) take
    // this form as it will be.
    procedure->extra->numberForm = form;
    making.started.push_back(procedure);
    StepWriter writer(making, form, body, names);
    if (!writer.Write(first) || names.size() > kMaxSlots ||
        names.size() + static_cast<size_t>(writer.deepest) > static_cast<size_t>(kMaxCells))
        return nullptr;
    form->slots = static_cast<uint8_t>(names.size());
    form->callsOthers = writer.callsOthers;
    for (size_t i = 0; i < named; ++i) form->nameHashes[form->named++] = HashVariableName(names[i]);
    for (const int32_t slot : writer.memberSlots) {
        form->memberSlot[form->members] = static_cast<uint8_t>(slot);
        form->memberHashes[form->members++] = HashVariableName(names[static_cast<size_t>(slot)]);
    }
    for (const NumberFunction* callee : writer.callees) {
        if (!method || callee == form) continue;
        for (uint8_t i = 0; i < callee->named; ++i) {
            if (form->foreign == kMaxSlots) return nullptr;
            form->foreignHashes[form->foreign++] = callee->nameHashes[i];
        }
    }
    auto filter = [&](const uint32_t* hashes, uint8_t count) {
        for (uint8_t i = 0; i < count; ++i) form->hashFilter |= uint64_t{1} << (hashes[i] % 64);
    };
    // (FindMembers passes over the head of an object's list by its hash 0.)
    for (uint8_t i = 0; i < form->named; ++i)
        if (form->nameHashes[i] == 0) return nullptr;
    for (uint8_t i = 0; i < form->members; ++i)
        if (form->memberHashes[i] == 0) return nullptr;
    for (uint8_t i = 0; i < form->foreign; ++i)
        if (form->foreignHashes[i] == 0) return nullptr;
    filter(form->nameHashes, form->named);
    filter(form->memberHashes, form->members);
    filter(form->foreignHashes, form->foreign);
    for (const NumberStep& step : writer.steps) {
        const bool writes = step.step == Step::kSetSlot || step.step == Step::kStore || step.step == Step::kStepSlot ||
                            step.step == Step::kApplyToSlot || step.step == Step::kApplySlotToSlot ||
                            step.step == Step::kFor;
        const bool stores = step.step == Step::kStoreSlotNumber || step.step == Step::kStoreSlotSlot;
        for (uint8_t i = 0; i < form->members; ++i)
            if ((writes && form->memberSlot[i] == step.slot) || (stores && form->memberSlot[i] == step.target))
                form->writtenMembers |= 1u << i;
    }
    const size_t bytes = writer.steps.size() * sizeof(NumberStep);
    auto* steps = static_cast<NumberStep*>(PoolAllocZeroed(making.context->pool, static_cast<uint32_t>(bytes)));
    if (!steps) return nullptr;
    std::memcpy(steps, writer.steps.data(), bytes);
    form->steps = steps;
    return form;
}

NumberFunction* MakeForm(Making& making, Instruction* procedure) {
    InstructionExtra* extra = RequireInstructionExtra(making.context->pool, procedure);
    if (!extra) return nullptr;
    if (extra->numberForm == kNoForm) return nullptr;
    if (extra->numberForm) return extra->numberForm;
    if (making.depth == kMaxMakingDepth) return nullptr;
    ++making.depth;
    NumberFunction* form = MakeFormOf(making, procedure);
    --making.depth;
    if (!form) extra->numberForm = kNoForm;
    return form;
}

}  // namespace

namespace {

NumberFunction* FormOf(ProgramContext* context, Instruction* procedure, bool method) {
    if (!context || !procedure) return nullptr;
    Making making{context, {}, 0, method ? procedure : nullptr};
    NumberFunction* form = MakeForm(making, procedure);
    if (!form)
        for (Instruction* started : making.started)
            if (started != procedure && started->extra->numberForm != kNoForm) started->extra->numberForm = nullptr;
    return form;
}

}  // namespace

NumberFunction* NumberFormOf(ProgramContext* context, Instruction* procedure) {
    return FormOf(context, procedure, false);
}

NumberFunction* NumberMethodFormOf(ProgramContext* context, Instruction* method) {
    return FormOf(context, method, true);
}


bool NamesNoMemberOf(const NumberFunction* form, const VariableRecord* members) {
    if (form->callsOthers) return false;
    for (const VariableRecord* member = members; member; member = member->next)
        for (uint8_t i = 0; i < form->named; ++i)
            if (member->hash == form->nameHashes[i]) return false;
    return true;
}

namespace {

// A local starts empty: the number 0. (A FOR's mark is set by the step
// before its loop, which every way into the loop passes, and a member's
// slot by the call.)
[[gnu::always_inline]] inline void EmptyLocals(const NumberFunction* form, double* cells) {
    for (int32_t i = form->parameters, named = form->named; i < named; ++i) cells[i] = 0.0;
}

// A member a method form may keep in a slot: a plain number that no getter,
// setter, reference, protection or storage of its own stands between the
// body and (what the nodes' stores into it would change is its value alone).
[[gnu::always_inline]] inline bool HoldsPlainNumber(const VariableRecord* r) {
    const uintptr_t pointers = reinterpret_cast<uintptr_t>(r->data) | reinterpret_cast<uintptr_t>(r->reference) |
                               reinterpret_cast<uintptr_t>(r->getter) | reinterpret_cast<uintptr_t>(r->setter) |
                               reinterpret_cast<uintptr_t>(r->currentNode) | reinterpret_cast<uintptr_t>(r->parent);
    const uint32_t numbers = static_cast<uint32_t>(r->type) | r->elementCount | (r->flags & ~kVarPublic);
    return (pointers | numbers) == 0 && r->protect != 1;
}

// The members of the object (the list its head starts) that a method form's
// names stand for, as the nodes' look-ups find them: for each member name,
// the first record of the list with its hash in the form's scope. False
// when one is missing, or when a member would stand for a parameter or
// local of the form (a look-up finds members first) or for a name of a
// function it calls (any scope: those look up members in their own).
bool FindMembers(const NumberFunction* form, VariableRecord* object, VariableRecord** found) {
    const int32_t members = form->members;
    uint32_t missing = (uint32_t{1} << members) - 1;
    const uint64_t filter = form->hashFilter;
    // (The head has no name, and its hash 0 is none of the form's.)
    for (VariableRecord* r = object->next; r; r = r->next) {
        // (Most records have none of the names: one test passes them.)
        const uint32_t hash = r->hash;
        if (!(filter & (uint64_t{1} << (hash % 64)))) continue;
        if (r->scope == form->scope) {
            for (int32_t i = 0; i < members; ++i)
                if (hash == form->memberHashes[i] && (missing & (uint32_t{1} << i))) {
                    found[i] = r;
                    missing &= ~(uint32_t{1} << i);
                }
            for (int32_t i = 0, named = form->named; i < named; ++i)
                if (hash == form->nameHashes[i]) return false;
        }
        for (int32_t i = 0, foreign = form->foreign; i < foreign; ++i)
            if (hash == form->foreignHashes[i]) return false;
    }
    return !missing;
}

// Fills the form's member slots from the object's members, each a plain
// number: false, with the slots left, when they are not what the form takes.
[[gnu::always_inline]] inline bool TakeMembers(NumberFunction* form, VariableRecord* object, double* cells) {
    if (object != form->lastObject || InstancesFreed != form->lastFreed) {
        form->lastObject = nullptr;
        if (!FindMembers(form, object, form->lastMembers)) return false;
        form->lastObject = object;
        form->lastFreed = InstancesFreed;
    }
    for (int32_t i = 0, count = form->members; i < count; ++i) {
        const VariableRecord* r = form->lastMembers[i];
        if (r->owner != object || r->hash != form->memberHashes[i]) [[unlikely]] {
            // No longer the record found: the look-up runs again next time.
            form->lastObject = nullptr;
            return false;
        }
        if (!HoldsPlainNumber(r)) return false;
        cells[form->memberSlot[i]] = r->value;
    }
    return true;
}

// After a run gave up: see MayRunNumberForm.
void NoteGivingUp(NumberFunction* form, int32_t frames) {
    if (frames < form->framesTried) form->framesTried = frames;
    if (++form->givenUp == kMaxGivingUp) form->framesTried = 0;
}

// A call of a function's form from a form's step: its arguments are the
// cells from top on, and its result replaces the first.
[[gnu::always_inline]] inline bool RunCalledForm(const NumberFunction* callee, double* top, int32_t frames,
                                                 uintptr_t stackLimit);
[[gnu::noinline]] bool RunCalledFormApart(const NumberFunction* callee, double* top, int32_t frames,
                                          uintptr_t stackLimit);

// Runs the steps on the slots the call filled (the operand cells follow
// them). Each kind of step ends in a dispatch of its own, so that the
// processor's guess of the next step learns from the kind before it. A
// method's form (kMethod) first takes the object's members into their slots
// and stores the written ones back at its end, in the same frame: a method
// call does little else. A function's form (not kMethod) finds its
// parameters in their slots and its locals emptied. False when the form
// gave up (a method's form notes it: see NoteGivingUp) or, for a method,
// when the members are not what it takes.
template <bool kMethod>
[[gnu::noinline]] bool RunSteps(std::conditional_t<kMethod, NumberFunction*, const NumberFunction*> form,
                                VariableRecord* object, double* cells, int32_t frames, uintptr_t stackLimit,
                                double* result) {
    static const void* const kLabels[] = {
        &&push_slot, &&push_number, &&apply, &&apply_slot_number, &&apply_number_slot, &&apply_slot_slot,
        &&set_slot, &&apply_top_number, &&store, &&store_slot_number, &&store_slot_slot, &&step_slot,
        &&apply_to_slot, &&apply_slot_to_slot, &&drop, &&jump_if_zero, &&test_slot_number, &&jump,
        &&for_, &&call, &&return_, &&return_slot, &&end, &&give_up};
    static_assert(sizeof kLabels / sizeof kLabels[0] == static_cast<size_t>(Step::kGiveUp) + 1);
#define QOB_NEXT_STEP()                                      \
    do {                                                     \
        ++step;                                              \
        goto* kLabels[static_cast<uint8_t>(step->step)];     \
    } while (0)
#define QOB_JUMP_STEP(to)                                    \
    do {                                                     \
        step = steps + (to);                                 \
        goto* kLabels[static_cast<uint8_t>(step->step)];     \
    } while (0)
    if constexpr (kMethod) {
        if (!TakeMembers(form, object, cells)) {
            if (++form->refusedInARow == kMaxRefusedInARow) form->framesTried = 0;
            return false;
        }
        form->refusedInARow = 0;
        EmptyLocals(form, cells);
    }
    double* top = cells + form->slots;  // the next free operand cell
    const NumberStep* const steps = form->steps;
    const NumberStep* step = steps;
    goto* kLabels[static_cast<uint8_t>(step->step)];
push_slot:
    *top++ = cells[step->slot];
    QOB_NEXT_STEP();
push_number:
    *top++ = step->number;
    QOB_NEXT_STEP();
apply:
    --top;
    top[-1] = ApplyNumberRule(step->rule, top[-1], top[0]);
    QOB_NEXT_STEP();
apply_slot_number:
    *top++ = ApplyNumberRule(step->rule, cells[step->slot], step->number);
    QOB_NEXT_STEP();
apply_number_slot:
    *top++ = ApplyNumberRule(step->rule, step->number, cells[step->slot]);
    QOB_NEXT_STEP();
apply_slot_slot:
    *top++ = ApplyNumberRule(step->rule, cells[step->slot], cells[step->second]);
    QOB_NEXT_STEP();
set_slot:
    cells[step->slot] = step->number;
    QOB_NEXT_STEP();
apply_top_number:
    top[-1] = ApplyNumberRule(step->rule, top[-1], step->number);
    QOB_NEXT_STEP();
store:
    cells[step->slot] = *--top;
    QOB_NEXT_STEP();
store_slot_number:
    cells[step->target] = ApplyNumberRule(step->rule, cells[step->slot], step->number);
    QOB_NEXT_STEP();
store_slot_slot:
    cells[step->target] = ApplyNumberRule(step->rule, cells[step->slot], cells[step->second]);
    QOB_NEXT_STEP();
step_slot:
    cells[step->slot] += step->number;
    QOB_NEXT_STEP();
apply_to_slot:
    --top;
    cells[step->slot] = ApplyNumberRule(step->rule, cells[step->slot], *top);
    QOB_NEXT_STEP();
apply_slot_to_slot:
    cells[step->slot] = ApplyNumberRule(step->rule, cells[step->slot], cells[step->second]);
    QOB_NEXT_STEP();
drop:
    --top;
    QOB_NEXT_STEP();
jump_if_zero:
    if (*--top == 0.0) QOB_JUMP_STEP(step->target);
    QOB_NEXT_STEP();
test_slot_number:
    if (ApplyNumberRule(step->rule, cells[step->slot], step->number) == 0.0) QOB_JUMP_STEP(step->target);
    QOB_NEXT_STEP();
jump:
    QOB_JUMP_STEP(step->target);
for_: {
    // The cells: the variable's (its value unused), the start, the end
    // and, given, the step; without one the count goes towards the end.
    top -= step->rule ? 4 : 3;
    const double start = top[1];
    const double end = top[2];
    const double by = step->rule ? top[3] : end < start ? -1.0 : 1.0;
    double& counted = cells[step->slot];
    double& firstPass = cells[step->second];
    if (firstPass != 0.0) {
        firstPass = 0.0;
        counted = start;
    } else {
        counted += by;
    }
    if (by > 0.0 ? counted > end : counted < end) QOB_JUMP_STEP(step->target);
    QOB_NEXT_STEP();
}
call: {
    // The nodes would refuse a call with more frames open, and the native
    // stack must keep its reserve.
    const int32_t open = frames + step->slot;
    if (open > kMaxFramesAtCall || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackLimit)
        goto give_up;
    const NumberFunction* callee = step->callee;
    top -= callee->parameters;
    // (A method's frame, whose run a method call waits on, keeps no cells
    // for a callee: they are in a frame of their own.)
    if (!(kMethod ? RunCalledFormApart(callee, top, open, stackLimit)
                  : RunCalledForm(callee, top, open, stackLimit)))
        goto give_up;
    ++top;
    QOB_NEXT_STEP();
}
return_:
    *result = top[-1];
    goto done;
return_slot:
    *result = cells[step->slot];
    goto done;
end:
done:
    if constexpr (kMethod) {
        for (uint32_t written = form->writtenMembers; written; written &= written - 1) {
            const int i = __builtin_ctz(written);
            form->lastMembers[i]->value = cells[form->memberSlot[i]];
        }
    }
    return true;
give_up:
    if constexpr (kMethod) NoteGivingUp(form, frames);
    return false;
#undef QOB_NEXT_STEP
#undef QOB_JUMP_STEP
}

inline bool RunCalledForm(const NumberFunction* callee, double* top, int32_t frames, uintptr_t stackLimit) {
    double cells[kMaxCells];
    for (int32_t i = 0, count = callee->parameters; i < count; ++i) cells[i] = top[i];
    EmptyLocals(callee, cells);
    return RunSteps<false>(callee, nullptr, cells, frames, stackLimit, top);
}

bool RunCalledFormApart(const NumberFunction* callee, double* top, int32_t frames, uintptr_t stackLimit) {
    return RunCalledForm(callee, top, frames, stackLimit);
}

}  // namespace

bool RunNumberForm(NumberFunction* form, double* cells, int32_t frames, uintptr_t stackLimit, double* result) {
    EmptyLocals(form, cells);
    if (RunSteps<false>(form, nullptr, cells, frames, stackLimit, result)) return true;
    NoteGivingUp(form, frames);
    return false;
}

namespace {

// A plain function's form, called as a method: members must not stand for its names.
[[gnu::noinline]] bool RunFunctionFormAsMethod(NumberFunction* form, VariableRecord* object, double* cells,
                                               int32_t frames, uintptr_t stackLimit, double* result) {
    return form->givesResult && NamesNoMemberOf(form, object) && RunNumberForm(form, cells, frames, stackLimit, result);
}

}  // namespace

bool RunNumberMethodForm(NumberFunction* form, VariableRecord* object, double* cells, int32_t frames,
                         uintptr_t stackLimit, double* result) {
    // (Either way a jump: a method call adds no frame of its own here.)
    if (!form->method) [[unlikely]]
        return RunFunctionFormAsMethod(form, object, cells, frames, stackLimit, result);
    return RunSteps<true>(form, object, cells, frames, stackLimit, result);
}

}  // namespace qob
