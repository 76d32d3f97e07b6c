// compiler/back_end/node_emitter.cpp
// Appending generator nodes with positions and opcode handlers.
#include "compiler/back_end/node_emitter.h"

#include <array>
#include <cassert>
#include <cstring>
#include <new>

#include "compiler/compile_messages.h"
#include "compiler/front_end/token_list.h"
#include "runtime/registry/registration.h"
#include "runtime/vm/vm.h"

namespace qob {

namespace {

// Opcodes whose number operand is the address of a second text, by opcode:
// the test of every recycled node, without a call.
const std::array<bool, kOpcodeTableSize> kSecondTextOpcodes = [] {
    std::array<bool, kOpcodeTableSize> table{};
    for (uint32_t opcode = 0; opcode < table.size(); ++opcode) table[opcode] = HasSecondText(opcode);
    return table;
}();

}  // namespace

// The memory stays counted in its pool block as a live allocation, so the
// block is never given back while a recycled node lies in it.
void NodeEmitter::Recycle(Instruction* node) {
    InstructionExtra* extra = node->extra;
    // Nearly every node the optimiser gives back is an absorbed push: its
    // text went to the node that took its work, it jumps nowhere and no jump
    // lands on it. Taking it out then only joins its neighbours.
    if (node->text || (extra && (extra->firstJumper || extra->jumpTarget)) ||
        (node->opcode < kSecondTextOpcodes.size() && kSecondTextOpcodes[node->opcode])) [[unlikely]] {
        // The optimiser changes nodes without counting, so whether this node
        // is counted is not known: it stays counted (the count too high,
        // never too low). Its jumpers go to the node before it, if any.
        if (!node->previous && extra && extra->firstJumper) targetlessJumps = INT32_MAX / 2;
        UnlinkInstruction(pool, &last, node, true);
    } else {
        Instruction* const previous = node->previous;
        if (previous) previous->next = node->next;
        if (node->next) node->next->previous = previous;
        if (last == node) last = previous;
    }
    node->next = freeNodes_;
    freeNodes_ = node;
    if (extra) {
        std::memcpy(static_cast<void*>(extra), &freeExtras_, sizeof freeExtras_);
        freeExtras_ = extra;
    } else {
        ForgetSourcePlace(node);  // the memory's next node keeps a place of its own, or none
    }
}

Instruction* NodeEmitter::Emit(Opcode opcode, const char* text, double operand, Instruction* target) {
    return Append(OpcodeHandler(opcode), opcode, text, kMeasureText, operand, target);
}

Instruction* NodeEmitter::EmitText(Opcode opcode, std::string_view text) {
    return Append(OpcodeHandler(opcode), opcode, text.data(), text.size(), 0.0, nullptr);
}

Instruction* NodeEmitter::EmitHandler(Handler handler, Opcode opcode, const char* text, double operand,
                                      Instruction* target) {
    return Append(handler, opcode, text, kMeasureText, operand, target);
}

Instruction* NodeEmitter::EmitPlain(Opcode opcode, const char* text, double operand) {
    const TokenNode* const saved = token;
    token = nullptr;
    Instruction* node = Append(OpcodeHandler(opcode), opcode, text, kMeasureText, operand, nullptr);
    token = saved;
    return node;
}

void NodeEmitter::MarkTarget(Instruction* node) const {
    if (InstructionExtra* extra = RequireInstructionExtra(pool, node)) extra->isJumpTarget = 1;
}

void NodeEmitter::ForgetJumps(const Instruction* node) {
    if (IsTargetlessJump(node)) --targetlessJumps;
    // Each jumper loses its target with no node before this one: a guess,
    // too high, for the rest of the list.
    if (!node->previous && node->extra && node->extra->firstJumper) [[unlikely]]
        targetlessJumps = INT32_MAX / 2;
}

void NodeEmitter::Delete(Instruction* node) {
    ForgetJumps(node);
    DeleteInstruction(pool, &last, node, true);
    --nodeCount;
}

bool NodeEmitter::MoveToEnd(Instruction* node, Opcode opcode) {
    InstructionExtra* extra = node->extra;
    const char* file = token ? TokenFile(token) : nullptr;
    const int32_t line = token ? token->line : 0;
    const uint16_t column = token ? token->column : 0;
    if (!node->text || !node->previous || !(CurrentNamespaceHash || file || line || column)) return false;
    // A node whose position is kept apart moves as one: the new node would
    // keep its position apart too unless it has a namespace.
    // (The place kept apart is replaced here already: the table does not
    // care where the node lies in the list.)
    const PlaceReplace replaced = extra || CurrentNamespaceHash ? PlaceReplace::kNone
                                                                : ReplaceSourcePlace(node, file, line, column);
    const bool placeApart = replaced != PlaceReplace::kNone;
    if (!placeApart && (!extra || extra->jumpTarget || extra->firstJumper || extra->isJumpTarget)) return false;
    if (node != last) {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->previous = last;
        node->next = last->next;
        if (last->next) last->next->previous = node;
        last->next = node;
        last = node;
    }
    assert(!IsJumpOpcode(static_cast<uint32_t>(opcode)) && !IsJumpOpcode(node->opcode));  // targetlessJumps holds
    if (replaced != PlaceReplace::kReplaced) {
        if (extra) {
            // As a new node's: nothing cached, found or fused yet.
            *extra = InstructionExtra{};
            PlaceExtra(extra, file, line, column);
        } else {
            ForgetSourcePlace(node);
            NewPlacedExtra(node, file, line, column);
        }
    }
    node->operand = 0.0;
    node->extraWord = 0;
    node->opcode = static_cast<uint32_t>(opcode);
    node->handler = OpcodeHandler(opcode);
    node->secondHandler = nullptr;
    return true;
}

void NodeEmitter::Error(std::string_view message) const { ErrorAt(message, token); }

void NodeEmitter::ErrorAt(std::string_view message, const TokenNode* at) const {
    ReportCompileMessage(fileName, message, at, -1, false);
}

}  // namespace qob
