// compiler/back_end/node_emitter.h
// How the code generator appends nodes: the list's cursor, the position of the
// token being compiled, opcode handlers from the opcode table, and messages.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "compiler/front_end/token_list.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/memory/pool.h"
#include "runtime/registry/registration.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/vm.h"

namespace qob {

// The handler the opcode table pairs with an opcode; NopHandler when none.
[[nodiscard]] inline Handler OpcodeHandler(Opcode opcode) {
    const Handler handler = OpcodeHandlerTable[static_cast<size_t>(opcode)];
    return handler ? handler : NopHandler;
}

struct NodeEmitter {
    Pool* pool = nullptr;                 // the unit's instruction pool (CurrentCompilerPool)
    const char* fileName = nullptr;       // the unit's name, for messages
    Instruction* last = nullptr;          // the list's last node: where nodes are appended
    const TokenNode* token = nullptr;     // the token being compiled: position of new nodes
    int nodeCount = 0;                    // nodes in the list: every node is appended and deleted here
    // Nodes of the list of a jump opcode (IsJumpOpcode) without a target, or
    // more, never fewer: counted as nodes are made, given or lose a target,
    // change opcode or go. (A node the optimiser changes is not counted
    // again: it only works on procedures with none.) Zero spares the
    // generator a walk over the nodes of each procedure that closes.
    int targetlessJumps = 0;

    // Whether a node of this opcode gets its jump target from the generator.
    [[nodiscard]] static bool IsJumpOpcode(uint32_t opcode) {
        return opcode < kJumpOpcodes.size() && kJumpOpcodes[opcode];
    }
    [[nodiscard]] static bool IsTargetlessJump(const Instruction* node) {
        return IsJumpOpcode(node->opcode) && !JumpTarget(node);
    }

    // Appends a node (std::bad_alloc when memory runs out) of the opcode with the handler the opcode table pairs
    // with it (NopHandler for the opcodes without one: data and marker nodes
    // must never call a null handler), at the token's position.
    Instruction* Emit(Opcode opcode, const char* text = nullptr, double operand = 0.0,
                      Instruction* target = nullptr);
    // The same with a handler of its own (built-in calls, CallOwnMethod).
    Instruction* EmitHandler(Handler handler, Opcode opcode, const char* text = nullptr, double operand = 0.0,
                             Instruction* target = nullptr);
    // Emit with a text whose length is known (no terminator needed).
    Instruction* EmitText(Opcode opcode, std::string_view text);
    // A node without a source position (the list's first node, data nodes).
    Instruction* EmitPlain(Opcode opcode, const char* text, double operand = 0.0);

    // EmitHandler of a node without text or operand, EmitText, and Emit of
    // a node with a number alone, taken into the caller: for the
    // generator's paths that make a node for nearly every token (a
    // built-in's call, a variable's push, a number's push).
    [[gnu::always_inline]] Instruction* EmitHandlerHere(Handler handler, Opcode opcode) {
        return Append(handler, opcode, nullptr, 0, 0.0, nullptr);
    }
    [[gnu::always_inline]] Instruction* EmitTextHere(Opcode opcode, std::string_view text) {
        return Append(OpcodeHandler(opcode), opcode, text.data(), text.size(), 0.0, nullptr);
    }
    // EmitTextHere for a text whose HashName is known (a token's name).
    [[gnu::always_inline]] Instruction* EmitHashedTextHere(Opcode opcode, std::string_view text, uint32_t hash) {
        return Append<true>(OpcodeHandler(opcode), opcode, text.data(), text.size(), 0.0, nullptr, hash);
    }
    [[gnu::always_inline]] Instruction* EmitNumberHere(Opcode opcode, double operand) {
        return Append(OpcodeHandler(opcode), opcode, nullptr, 0, operand, nullptr);
    }

    void SetTarget(Instruction* node, Instruction* target) {
        const bool wasTargetless = IsTargetlessJump(node);
        SetJumpTarget(pool, node, target);
        targetlessJumps += static_cast<int>(IsTargetlessJump(node)) - static_cast<int>(wasTargetless);
    }
    // Marks a node as a jump target without a jump to it yet.
    void MarkTarget(Instruction* node) const;
    // Deletes a node, retargeting jumps to it; keeps the cursor on the last node.
    void Delete(Instruction* node);
    // Does what Delete(node) and then Emit(opcode, its text) do, keeping the
    // node's memory and text: it moves to the end of the list as a node of
    // the opcode at the token's position. False, with nothing done, when the
    // result would differ: nodes jump to it or from it, it is marked as a
    // target, it has no text, or one of the two would have a side record and
    // the other not. Neither the node's opcode nor the new one is a jump
    // opcode (it moves pushes to become the steps that take them over).
    bool MoveToEnd(Instruction* node, Opcode opcode);

    // Deletes a node the optimiser took out of the list, keeping its memory
    // and its side record's for the next nodes to be made.
    void Recycle(Instruction* node);
    static void RecycleNode(void* emitter, Instruction* node) { static_cast<NodeEmitter*>(emitter)->Recycle(node); }

    // An error at the token being compiled, or at the given one (null: none).
    void Error(std::string_view message) const;
    void ErrorAt(std::string_view message, const TokenNode* at) const;

private:
    static constexpr std::array<bool, kOpcodeTableSize> kJumpOpcodes = [] {
        std::array<bool, kOpcodeTableSize> jumps{};
        for (const Opcode opcode : {Opcode::BRANCH, Opcode::IF, Opcode::WHILE, Opcode::FOR, Opcode::FOREACH, Opcode::TRY,
                                    Opcode::UNTIL, Opcode::BREAK, Opcode::PUSHCASE, Opcode::PUSHINTCASE, Opcode::CALL,
                                    Opcode::SELFCALL})
            jumps[static_cast<size_t>(opcode)] = true;
        return jumps;
    }();

    // A node about to go: its own count, and its jumpers', which go to the
    // node before it (or nowhere: the count can only be guessed then).
    void ForgetJumps(const Instruction* node);

    // SetNodeText for a text whose HashName is known (a name, mostly of a
    // few characters), taken into Append: a call would keep its arguments
    // through the memory's call, and cost as much as the copy.
    [[gnu::always_inline]] static void SetHashedText(Instruction* node, const char* text, size_t length,
                                                     uint32_t hash);
    // Zeroed memory for a node and a side record: recycled, or new from the
    // pool. Taken into Append, which makes one of each for nearly every node.
    [[gnu::always_inline]] inline Instruction* NewNode();
    [[gnu::always_inline]] inline InstructionExtra* NewExtra();
    // Gives a side record the position given and the namespace in force.
    [[gnu::always_inline]] inline void PlaceExtra(InstructionExtra* extra, const char* file, int32_t line,
                                                  uint16_t column);
    // A new side record for the node, placed by PlaceExtra.
    [[gnu::always_inline]] inline InstructionExtra* NewPlacedExtra(Instruction* node, const char* file, int32_t line,
                                                                   uint16_t column);

    // Recycled memory, newest first, chained through the memory itself: a
    // node through its next link, a side record through its first word.
    Instruction* freeNodes_ = nullptr;
    InstructionExtra* freeExtras_ = nullptr;

    // Makes the node, its side record when it has a position (the token's),
    // a target or a namespace, and links it after the last node. The text
    // (null: none) has length characters, or is measured when length is
    // kMeasureText; its hash is hashed unless given (kGivenHash: then hash is
    // the text's HashName and length its length).
    // (Few enough arguments to travel in registers: the callers' calls are
    // jumps.)
    static constexpr size_t kMeasureText = SIZE_MAX;
    template <bool kGivenHash = false>
    [[gnu::always_inline]] inline Instruction* Append(Handler handler, Opcode opcode, const char* text, size_t length,
                                                      double operand, Instruction* target,
                                                      uint32_t hash = 0);
};

// The pool only fails when memory runs out; nothing sensible can be compiled then.
inline Instruction* NodeEmitter::NewNode() {
    Instruction* node = freeNodes_;
    if (!node) {
        node = static_cast<Instruction*>(PoolAllocZeroed(pool, sizeof(Instruction)));
        if (!node) throw std::bad_alloc();
        return node;
    }
    freeNodes_ = node->next;
    *node = Instruction{};
    return node;
}

inline InstructionExtra* NodeEmitter::NewExtra() {
    InstructionExtra* extra = freeExtras_;
    if (!extra) {
        extra = static_cast<InstructionExtra*>(PoolAllocZeroed(pool, sizeof(InstructionExtra)));
        if (!extra) throw std::bad_alloc();
        return extra;
    }
    std::memcpy(&freeExtras_, static_cast<const void*>(extra), sizeof freeExtras_);
    // Cleared as bytes (a new record is all zero bytes), in two halves: each
    // is a few wide stores, where the whole is cleared a word at a time.
    static_assert(sizeof(InstructionExtra) % 2 == 0);
    constexpr size_t kHalf = sizeof(InstructionExtra) / 2;
    std::memset(static_cast<void*>(extra), 0, kHalf);
    std::memset(reinterpret_cast<char*>(extra) + kHalf, 0, kHalf);
    return extra;
}

inline InstructionExtra* NodeEmitter::NewPlacedExtra(Instruction* node, const char* file, int32_t line,
                                                     uint16_t column) {
    InstructionExtra* extra = NewExtra();
    node->extra = extra;
    ++InstructionExtrasMade;
    PlaceExtra(extra, file, line, column);
    return extra;
}

inline void NodeEmitter::PlaceExtra(InstructionExtra* extra, const char* file, int32_t line, uint16_t column) {
    extra->sourceFile = file;
    extra->line = line;
    extra->column = column;
    extra->namespaceHash = CurrentNamespaceHash;
}

inline void NodeEmitter::SetHashedText(Instruction* node, const char* text, size_t length, uint32_t hash) {
    assert(hash == HashName(text, length));
    char* copy = static_cast<char*>(platform::AllocateBlock(length + 1));
    node->text = copy;
    node->textHash = hash;
    if (!copy) return;
    if (length > kShortText)
        std::memcpy(copy, text, length);
    else
        CopyShortText(copy, text, length);
    copy[length] = '\0';
}

template <bool kGivenHash>
[[gnu::always_inline]] inline Instruction* NodeEmitter::Append(Handler handler, Opcode opcode, const char* text,
                                                                size_t length, double operand, Instruction* target,
                                                                uint32_t hash) {
    const TokenNode* at = token;
    Instruction* node = NewNode();
    if constexpr (kGivenHash) {
        if (text) SetHashedText(node, text, length, hash);
    } else if (text) {
        SetNodeText(node, text, length == kMeasureText ? std::strlen(text) : length);
    }
    node->handler = handler;
    node->operand = operand;
    node->opcode = static_cast<uint32_t>(opcode);
    // A token's file is interned already: it goes into the side record as it
    // is. Nearly every node has a position, so the record is made here at
    // once, filled in one go, instead of through the general appending. A
    // node that needs the record for its position alone (most of them) keeps
    // the position in the source-place table: a loaded program has no record
    // for such a node either. Jump opcodes get a record for the target to come.
    const char* file = at ? TokenFile(at) : nullptr;
    const int32_t line = at ? at->line : 0;
    const uint16_t column = at ? at->column : 0;
    const bool placed = file || line || column;
    if (target || CurrentNamespaceHash ||
        (placed && (kJumpOpcodes[static_cast<size_t>(opcode)] || !KeepNewSourcePlace(node, file, line, column)))) {
        NewPlacedExtra(node, file, line, column);
        if (target) SetJumpTarget(pool, node, target);  // a new node jumps nowhere yet
    }
    // An opcode of the enumeration is a slot of the table, as for OpcodeHandler.
    if (kJumpOpcodes[static_cast<size_t>(opcode)] && !JumpTarget(node)) ++targetlessJumps;
    if (last) {
        node->previous = last;
        node->next = last->next;
        if (last->next) last->next->previous = node;
        last->next = node;
    }
    last = node;
    ++nodeCount;
    return node;
}

}  // namespace qob
