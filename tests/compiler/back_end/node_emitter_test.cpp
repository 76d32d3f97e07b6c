// tests/compiler/back_end/node_emitter_test.cpp
// Moving a push to the end of the list as the node that takes it over: the
// list must come out as deleting the push and emitting a new node makes it.
#include "compiler/back_end/node_emitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/front_end/token_list.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/memory/pool.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/opcodes.h"

namespace qob::testing {
namespace {

// What a list holds, node by node: fields, side record, jumps as list indexes.
std::string Describe(const Instruction* first) {
    std::vector<const Instruction*> nodes;
    for (const Instruction* node = first; node; node = node->next) nodes.push_back(node);
    auto indexOf = [&](const Instruction* node) -> std::string {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node) return std::to_string(i);
        return node ? "?" : "-";
    };
    std::string out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Instruction* node = nodes[i];
        if (node->previous != (i ? nodes[i - 1] : nullptr)) out += "(bad back link) ";
        out += std::to_string(node->opcode) + " " + (node->text ? node->text : "-") + " #" +
               std::to_string(node->textHash) + " " + std::to_string(node->operand) + " w" +
               std::to_string(node->extraWord) + (node->handler == OpcodeHandler(static_cast<Opcode>(node->opcode)) ? " h" : " H") +
               (node->secondHandler ? " 2" : "");
        // A node whose place is kept apart shows as one with a side record
        // holding nothing but the place.
        const SourcePlace place = InstructionPlace(node);
        if (node->extra || place.file || place.line || place.column) {
            const InstructionExtra extra = node->extra ? *node->extra : InstructionExtra{};
            out += std::string(" [") + (place.file ? place.file : "-") + " " + std::to_string(place.line) + ":" +
                   std::to_string(place.column) + " ns" + std::to_string(extra.namespaceHash) + " t" +
                   std::to_string(extra.isJumpTarget) + " ->" + indexOf(extra.jumpTarget) + " <-" +
                   indexOf(extra.firstJumper) + " f" + std::to_string(extra.flagByte) + "]";
        }
        out += "\n";
    }
    return out;
}

// How the push is set up before its take-over.
enum class PushSetup { Plain, Last, InNamespace, MarkedTarget, JumpedTo, NoPosition };

struct EmitterCase {
    const char* name;
    PushSetup setup;
    bool moved;  // MoveToEnd does the work itself
};

// One list: a head, the push of A$, a constant, and (but for Last) a call.
struct List {
    Pool* pool = CreatePool(0x10000);
    NodeEmitter emit;
    TokenNode pushToken{};
    TokenNode consumerToken{};
    Instruction* push = nullptr;

    explicit List(PushSetup setup) {
        Pool* const savedPool = CurrentCompilerPool;
        CurrentCompilerPool = pool;
        emit.pool = pool;
        SetTokenFile(&pushToken, "a.qob");
        pushToken.line = 3;
        pushToken.column = 5;
        SetTokenFile(&consumerToken, "a.qob");
        consumerToken.line = 4;
        consumerToken.column = 9;
        CurrentNamespaceHash = 0;
        emit.EmitPlain(Opcode::None, "a.qob");
        emit.token = &pushToken;
        if (setup == PushSetup::InNamespace) CurrentNamespaceHash = 77;
        if (setup == PushSetup::NoPosition) emit.token = nullptr;
        push = emit.Emit(Opcode::NGPUSHVAR, "A$");
        CurrentNamespaceHash = 0;
        if (setup == PushSetup::MarkedTarget) emit.MarkTarget(push);
        if (setup != PushSetup::Last) {
            emit.Emit(Opcode::PUSHINT, nullptr, 5.0);
            Instruction* jump = emit.Emit(Opcode::BRANCH);
            if (setup == PushSetup::JumpedTo) emit.SetTarget(jump, push);
        }
        emit.token = setup == PushSetup::NoPosition ? nullptr : &consumerToken;
        CurrentCompilerPool = savedPool;
    }
    ~List() {
        FreeChainTexts(emit.last);
        FreeNodeList(pool);
    }
    // The take-over, in the push's namespace as the generator does it.
    bool TakeOver(bool move) {
        Pool* const savedPool = CurrentCompilerPool;
        CurrentCompilerPool = pool;
        CurrentNamespaceHash = push->extra ? push->extra->namespaceHash : 0;
        bool moved = false;
        if (move) {
            moved = emit.MoveToEnd(push, Opcode::ASSIGN2);
        } else {
            const std::string name = push->text;
            emit.Delete(push);
            emit.Emit(Opcode::ASSIGN2, name.c_str());
        }
        CurrentNamespaceHash = 0;
        CurrentCompilerPool = savedPool;
        return moved;
    }
    const Instruction* First() const {
        const Instruction* node = emit.last;
        while (node->previous) node = node->previous;
        return node;
    }
};

TEST(NodeEmitterTest, AMovedPushEndsAsADeletedPushAndANewNodeWould) {
    const EmitterCase kCases[] = {
        {"push in the middle", PushSetup::Plain, true},
        {"push is the last node", PushSetup::Last, true},
        {"push in a namespace", PushSetup::InNamespace, true},
        {"push marked as a target", PushSetup::MarkedTarget, false},
        {"a jump to the push", PushSetup::JumpedTo, false},
        {"no position and no namespace", PushSetup::NoPosition, false},
    };
    for (const EmitterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        List moved(c.setup);
        List remade(c.setup);
        const std::string before = Describe(moved.First());
        const int countBefore = moved.emit.nodeCount;
        ASSERT_EQ(moved.TakeOver(true), c.moved);
        if (!c.moved) {
            EXPECT_EQ(Describe(moved.First()), before);  // nothing done
            continue;
        }
        remade.TakeOver(false);
        EXPECT_EQ(Describe(moved.First()), Describe(remade.First()));
        EXPECT_EQ(moved.emit.last, moved.push);
        EXPECT_EQ(moved.emit.nodeCount, countBefore);
        EXPECT_EQ(moved.emit.nodeCount, remade.emit.nodeCount);
    }
}

// A node gets a side record for what a loaded program keeps in one (a
// namespace, a jump), not for its place alone: that is kept apart, and a
// target's record made later takes its place over.
TEST(NodeEmitterTest, SideRecordsOnlyWhereTheLoadedProgramHasThem) {
    struct EmitterCase {
        const char* name;
        Opcode opcode;
        uint32_t namespaceHash;
        bool placed;      // made at a token's position
        bool jumpBack;    // jumps to the node before it
        bool record;
    };
    const EmitterCase kCases[] = {
        {"a placed push", Opcode::NGPUSHVAR, 0, true, false, false},
        {"a push in a namespace", Opcode::NGPUSHVAR, 77, true, false, true},
        {"a jump still without a target", Opcode::BRANCH, 0, true, false, true},
        {"a jump to the node before", Opcode::BRANCH, 0, true, true, true},
        {"a push without a position", Opcode::NGPUSHVAR, 0, false, false, false},
    };
    static const char* const kFile = "a.qob";
    for (const EmitterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Pool* pool = CreatePool(0x10000);
        Pool* const savedPool = CurrentCompilerPool;
        CurrentCompilerPool = pool;
        NodeEmitter emit;
        emit.pool = pool;
        TokenNode first{}, second{};
        SetTokenFile(&first, kFile);
        first.line = 3;
        first.column = 5;
        SetTokenFile(&second, kFile);
        second.line = 4;
        second.column = 9;
        emit.token = &first;
        Instruction* before = emit.Emit(Opcode::PUSHINT, nullptr, 1.0);
        EXPECT_EQ(before->extra, nullptr);
        emit.token = c.placed ? &second : nullptr;
        CurrentNamespaceHash = c.namespaceHash;
        Instruction* node = emit.Emit(c.opcode, c.opcode == Opcode::BRANCH ? nullptr : "A$", 0.0,
                                      c.jumpBack ? before : nullptr);
        CurrentNamespaceHash = 0;
        EXPECT_EQ(node->extra != nullptr, c.record);
        const SourcePlace place = InstructionPlace(node);
        EXPECT_EQ(place.file, c.placed ? kFile : nullptr);
        EXPECT_EQ(place.line, c.placed ? 4 : 0);
        EXPECT_EQ(place.column, c.placed ? 9 : 0);
        // The node before keeps its own place, in a record only when it became a target.
        EXPECT_EQ(before->extra != nullptr, c.jumpBack);
        EXPECT_EQ(InstructionPlace(before).line, 3);
        EXPECT_EQ(InstructionPlace(before).column, 5);
        FreeChainTexts(emit.last);
        FreeNodeList(pool);
        CurrentCompilerPool = savedPool;
    }
}

// The generator skips its walk for jumps without a target when the count
// is zero, so a count too low would let the optimiser loose on a procedure
// with a jump still to be set. Each step that can give or take a target.
TEST(NodeEmitterTest, TargetlessJumpsAreCountedThroughEveryChange) {
    struct EmitterCase {
        const char* name;
        void (*steps)(NodeEmitter& emit);
        int expected;  // jump nodes without a target afterwards
    };
    const EmitterCase kCases[] = {
        {"a jump made without a target", [](NodeEmitter& emit) { emit.Emit(Opcode::BRANCH); }, 1},
        {"a jump made with one", [](NodeEmitter& emit) { emit.Emit(Opcode::IF, nullptr, 0.0, emit.last); }, 0},
        {"a call made without one", [](NodeEmitter& emit) { emit.Emit(Opcode::CALL, "F"); }, 1},
        {"a node of another opcode", [](NodeEmitter& emit) { emit.Emit(Opcode::PUSHINT, nullptr, 1.0); }, 0},
        {"a jump given its target",
         [](NodeEmitter& emit) {
             Instruction* jump = emit.Emit(Opcode::WHILE);
             emit.Emit(Opcode::PUSHINT, nullptr, 1.0);
             emit.SetTarget(jump, emit.last);
         },
         0},
        {"a target given twice",
         [](NodeEmitter& emit) {
             Instruction* jump = emit.Emit(Opcode::UNTIL);
             emit.SetTarget(jump, emit.last);
             emit.SetTarget(jump, jump->previous);
         },
         0},
        {"a jump that loses its target",
         [](NodeEmitter& emit) {
             Instruction* jump = emit.Emit(Opcode::BREAK, nullptr, 0.0, emit.last);
             emit.SetTarget(jump, nullptr);
         },
         1},
        {"a node that is no jump given a target",
         [](NodeEmitter& emit) {
             Instruction* push = emit.Emit(Opcode::PUSHINT, nullptr, 1.0);
             emit.SetTarget(push, push->previous);
             emit.SetTarget(push, nullptr);
         },
         0},
        {"a jump without a target deleted",
         [](NodeEmitter& emit) {
             emit.Emit(Opcode::BRANCH);
             emit.Delete(emit.last);
         },
         0},
        {"a jump's target deleted: it jumps to the node before",
         [](NodeEmitter& emit) {
             emit.Emit(Opcode::PUSHINT, nullptr, 1.0);
             Instruction* target = emit.Emit(Opcode::PUSHINT, nullptr, 2.0);
             emit.Emit(Opcode::FOR, nullptr, 0.0, target);
             emit.Delete(target);
         },
         0},
        {"the first node deleted under a jump: it jumps nowhere",
         [](NodeEmitter& emit) {
             Instruction* first = emit.last;
             while (first->previous) first = first->previous;
             emit.Emit(Opcode::TRY, nullptr, 0.0, first);
             emit.Delete(first);
         },
         1},
    };
    for (const EmitterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        List list(PushSetup::Last);
        Pool* const savedPool = CurrentCompilerPool;
        CurrentCompilerPool = list.pool;
        c.steps(list.emit);
        CurrentCompilerPool = savedPool;
        int inList = 0;
        for (const Instruction* node = list.First(); node; node = node->next)
            inList += NodeEmitter::IsJumpOpcode(node->opcode) && !JumpTarget(node);
        ASSERT_EQ(inList, c.expected);  // the steps did what the case says
        EXPECT_GE(list.emit.targetlessJumps, c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(list.emit.targetlessJumps, 0);
        }
    }
}

// A name whose hash the generator knows is copied in overlapping pieces; one
// mislaid piece drops or repeats a byte only at some lengths: every length
// on both sides of each piece's size, against the node the general path makes.
TEST(NodeEmitterTest, ANameWithItsHashIsKeptAsTheGeneralPathKeepsIt) {
    // No two characters alike, so a byte copied to the wrong place shows.
    const std::string source = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\xE9$";
    List list(PushSetup::Last);
    for (size_t length = 0; length <= source.size(); ++length) {
        const std::string name = source.substr(source.size() - length);
        const Instruction* general = list.emit.EmitText(Opcode::PUSHVAR, name);
        const Instruction* hashed =
            list.emit.EmitHashedTextHere(Opcode::PUSHVAR, name, HashName(name.data(), name.size()));
        ASSERT_NE(hashed->text, nullptr);
        EXPECT_EQ(std::string(hashed->text), name) << length;
        EXPECT_EQ(platform::GetBlockSize(hashed->text), length + 1) << length;
        EXPECT_EQ(hashed->textHash, general->textHash) << length;
    }
}

}  // namespace
}  // namespace qob::testing
