// tests/runtime/vm/instruction_test.cpp
// Appending, deleting with retargeting, names and listing lines.

#include "runtime/vm/instruction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtins/operators/compound_assignment.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/memory/pool.h"
#include "runtime/registry/function_table.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/push_instructions.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob {
namespace {

using ::testing::MatchesRegex;

class InstructionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sixty-four KiB per test. The same pool becomes CurrentCompilerPool, which TearDown
        // clears again.
        pool = CreatePool(64 * 1024);
        CurrentCompilerPool = pool;
        // Starts each test with namespace hash 0. SideRecordOnlyWhenSomethingNeedsIt shows that a
        // nonzero hash makes EmitInstruction give the node a side record.
        CurrentNamespaceHash = 0;
        // Builds the head node with no predecessor, opcode 0 and the text "unit.qob".
        // FreeingAChainsTextsFreesEveryTextBeforeItsEnd expects this text to be a live block that
        // FreeChainTexts frees.
        first = EmitInstruction(nullptr, NopHandler, "unit.qob", 0, nullptr, 0, nullptr, 0, 0);
        cursor = first;
    }
    void TearDown() override {
        while (cursor) cursor = DeleteInstruction(pool, nullptr, cursor, false);
        FreeNodeList(pool);
        CurrentCompilerPool = nullptr;
    }
    // Appends after the current cursor with no source file, line or column, then makes the new
    // node the cursor so that consecutive Emits form a chain.
    Instruction* Emit(Opcode opcode, Handler handler, const char* text = nullptr, double operand = 0,
                      Instruction* target = nullptr) {
        cursor = EmitInstruction(cursor, handler, text, operand, target, static_cast<uint32_t>(opcode), nullptr, 0, 0);
        return cursor;
    }
    // FormatInstructionLine hands back a block the caller must free with platform::FreeBlock, so
    // the text is copied into a std::string before it is released.
    std::string Listing(const Instruction* node) {
        char* line = FormatInstructionLine(node);
        std::string text = line;
        platform::FreeBlock(line);
        return text;
    }
    Pool* pool = nullptr;
    Instruction* first = nullptr;
    Instruction* cursor = nullptr;
};

// Only the nodes that need one get a side record. PUSHINT with no target gets none. A branch gives
// both ends one: the jumper stores its jumpTarget, and the target gets isJumpTarget set, even
// though the target was emitted earlier.
TEST_F(InstructionTest, SideRecordOnlyWhenSomethingNeedsIt) {
    Instruction* plain = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 4);
    EXPECT_EQ(plain->extra, nullptr);
    Instruction* jump = Emit(Opcode::BRANCH, Handle_BRANCH, nullptr, 0, plain);
    ASSERT_NE(jump->extra, nullptr);
    EXPECT_EQ(jump->extra->jumpTarget, plain);
    ASSERT_NE(plain->extra, nullptr);
    EXPECT_EQ(plain->extra->isJumpTarget, 1);
    // A nonzero namespace hash at emit time is stored in the side record. The text is kept
    // together with its hash over its 2 bytes.
    CurrentNamespaceHash = 77;
    Instruction* scoped = Emit(Opcode::PUSHVAR, Handle_PUSHVAR, "X$");
    ASSERT_NE(scoped->extra, nullptr);
    EXPECT_EQ(scoped->extra->namespaceHash, 77u);
    EXPECT_NE(scoped->text, nullptr);
    EXPECT_EQ(scoped->textHash, HashName("X$", 2));
    Instruction* placed = EmitInstruction(cursor, NopHandler, nullptr, 0, nullptr, 1, "a\\b.qob", 3, 9);
    cursor = placed;
    ASSERT_NE(placed->extra, nullptr);
    EXPECT_STREQ(placed->extra->sourceFile, "a\\b.qob");
    EXPECT_EQ(placed->extra->line, 3);
    EXPECT_EQ(placed->extra->column, 9);
}

// A node whose place is kept apart reads it the same before and after a
// side record is made for it (the record takes the place over, the table
// forgets it), and a deleted or unlinked node leaves no place behind for the
// memory's next node.
TEST_F(InstructionTest, APlaceKeptApartMovesIntoALaterSideRecordAndGoesWithTheNode) {
    static const char* const kFile = "lib\\places.qob";
    enum class Then { MakeRecord, Delete, Unlink };
    // Each pass emits a fresh node. The count is compared against its value just before
    // KeepSourcePlace, so places left by earlier passes do not matter.
    for (const Then then : {Then::MakeRecord, Then::Delete, Then::Unlink}) {
        Instruction* node = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 4);
        ASSERT_EQ(node->extra, nullptr);
        const size_t before = SourcePlaceCount();
        // The node has no side record, so KeepSourcePlace stores the place in a separate table,
        // and InstructionPlace reads it from there.
        ASSERT_TRUE(KeepSourcePlace(node, kFile, 12, 34));
        EXPECT_EQ(SourcePlaceCount(), before + 1);
        SourcePlace place = InstructionPlace(node);
        EXPECT_EQ(place.file, kFile);
        EXPECT_EQ(place.line, 12);
        EXPECT_EQ(place.column, 34);
        switch (then) {
            case Then::MakeRecord: {
                InstructionExtra* extra = RequireInstructionExtra(pool, node);
                ASSERT_NE(extra, nullptr);
                EXPECT_EQ(extra->sourceFile, kFile);
                EXPECT_EQ(extra->line, 12);
                EXPECT_EQ(extra->column, 34);
                place = InstructionPlace(node);
                EXPECT_EQ(place.line, 12);
                EXPECT_EQ(FindSourcePlace(node).line, 0) << "kept in one place only";
                break;
            }
            // Deleting and unlinking are both expected to drop the node's table entry, so a later
            // node reusing the same memory finds nothing.
            case Then::Delete: DeleteInstruction(pool, &cursor, node, true); break;
            case Then::Unlink: UnlinkInstruction(pool, &cursor, node, true); break;
        }
        EXPECT_EQ(SourcePlaceCount(), before) << static_cast<int>(then);
        if (then != Then::MakeRecord) {
            EXPECT_EQ(FindSourcePlace(node).line, 0) << static_cast<int>(then);
        }
    }
}

TEST_F(InstructionTest, DeletingATargetRetargetsEveryJumperToItsPredecessor) {
    Instruction* before = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 1);
    Instruction* target = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 2);
    Instruction* after = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 3);
    Instruction* jumpA = Emit(Opcode::BRANCH, Handle_BRANCH, nullptr, 0, target);
    Instruction* jumpB = Emit(Opcode::IF, ConditionalJumpHandler, nullptr, 0, target);
    // Deleting target returns its predecessor, and both jumpers are moved to that node. As the
    // listing test shows, a jump runs its target's next node, so jumping to "before" still runs
    // "after".
    Instruction* previous = DeleteInstruction(pool, &cursor, target, true);
    EXPECT_EQ(previous, before);
    EXPECT_EQ(JumpTarget(jumpA), before);
    EXPECT_EQ(JumpTarget(jumpB), before);
    EXPECT_EQ(JumpTarget(jumpA)->next, after) << "the same next node runs";
    EXPECT_EQ(before->extra->isJumpTarget, 1);
    // Deleting a jumper takes it off its target's list.
    DeleteInstruction(pool, &cursor, jumpA, true);
    // Jumpers of one target form a chain from firstJumper through nextJumper. Once jumpA is
    // removed, jumpB is both the first and the last entry.
    EXPECT_EQ(before->extra->firstJumper, jumpB);
    EXPECT_EQ(jumpB->extra->nextJumper, nullptr);
}

TEST_F(InstructionTest, DeletingTheCursorMovesItBackAndEmitsAppendThere) {
    Instruction* a = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 1);
    Instruction* b = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 2);
    // Passing &cursor lets the delete move the cursor from b back to a, so the next Emit links
    // after a.
    DeleteInstruction(pool, &cursor, b, true);
    EXPECT_EQ(cursor, a);
    Instruction* c = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 3);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
}

TEST_F(InstructionTest, DeletingFreesSecondTexts) {
    char* second = static_cast<char*>(platform::AllocateBlock(4));
    std::strcpy(second, "A$");
    // The PUSHVARVAR operand carries the address of a second text block as a double. Deleting the
    // node must free that block too.
    Instruction* node = Emit(Opcode::PUSHVARVAR, Handle_PUSHVARVAR, "B$",
                             static_cast<double>(reinterpret_cast<uintptr_t>(second)));
    DeleteInstruction(pool, &cursor, node, true);
    EXPECT_FALSE(platform::IsLiveBlock(second));
}

// A rebuilt node is what EmitInstruction makes of the same text: an exact
// copy with its terminator, its hash, and a side record only for a namespace.
TEST_F(InstructionTest, AppendedNodesMatchEmittedOnes) {
    struct Case {
        const char* bytes;  // the first length bytes are the text
        size_t length;
        uint32_t namespaceHash;
    };
    // The first case passes only 2 of the bytes, so the result must be "X$" and nothing after it.
    // The other cases cover an empty text, a namespace (4321), and no text both with and without a
    // namespace.
    const Case cases[] = {{"X$ and more", 2, 0}, {"", 0, 0}, {"NAME$", 5, 4321}, {nullptr, 0, 0}, {nullptr, 0, 9}};
    for (const Case& c : cases) {
        CurrentNamespaceHash = c.namespaceHash;
        // Builds the same text Emit receives, so that the emitted and appended nodes can be
        // compared one to one.
        const std::string text = c.bytes ? std::string(c.bytes, c.length) : std::string();
        Instruction* emitted = Emit(Opcode::PUSHVAR, Handle_PUSHVAR, c.bytes ? text.c_str() : nullptr, 2.5);
        // Appends directly after the emitted node, so the linkage can be checked before the cursor
        // moves on.
        Instruction* appended =
            AppendInstruction(pool, cursor, Handle_PUSHVAR, c.bytes, c.length, 2.5,
                              static_cast<uint32_t>(Opcode::PUSHVAR), c.namespaceHash);
        ASSERT_NE(appended, nullptr);
        EXPECT_EQ(emitted->next, appended);
        EXPECT_EQ(appended->previous, emitted);
        cursor = appended;
        EXPECT_EQ(appended->opcode, emitted->opcode);
        EXPECT_EQ(appended->handler, emitted->handler);
        EXPECT_EQ(appended->operand, emitted->operand);
        EXPECT_EQ(appended->textHash, emitted->textHash) << text;
        if (c.bytes) {
            ASSERT_NE(appended->text, nullptr);
            EXPECT_STREQ(appended->text, text.c_str());
            // The block holds the text plus its terminator. For "X$" that is 2 + 1 = 3 bytes, and
            // for the empty text it is 1 byte.
            EXPECT_EQ(platform::GetBlockSize(appended->text), c.length + 1);
        } else {
            EXPECT_EQ(appended->text, nullptr);
        }
        // Both builders give a side record exactly when the namespace hash is nonzero, and neither
        // makes one for a null text without a namespace.
        EXPECT_EQ(appended->extra != nullptr, c.namespaceHash != 0);
        EXPECT_EQ(emitted->extra != nullptr, c.namespaceHash != 0);
        if (appended->extra) {
            EXPECT_EQ(appended->extra->namespaceHash, c.namespaceHash);
        }
    }
}

TEST_F(InstructionTest, FreeingAChainsTextsFreesEveryTextBeforeItsEnd) {
    char* second = static_cast<char*>(platform::AllocateBlock(4));
    std::strcpy(second, "A$");
    Instruction* pair = Emit(Opcode::PUSHVARVAR, Handle_PUSHVARVAR, "B$",
                             static_cast<double>(reinterpret_cast<uintptr_t>(second)));
    char* pairText = pair->text;
    Instruction* named = Emit(Opcode::PUSHVAR, Handle_PUSHVAR, "C$");
    char* namedText = named->text;
    char* firstText = first->text;
    Instruction* after = Emit(Opcode::PUSHVAR, Handle_PUSHVAR, "D$");
    // Freeing from "named" backwards covers named, pair (including the second text its operand
    // addresses) and the head node's "unit.qob". The node after "named" is left untouched.
    FreeChainTexts(named);
    for (const char* text : {second, pairText, namedText, firstText}) EXPECT_FALSE(platform::IsLiveBlock(text));
    EXPECT_TRUE(platform::IsLiveBlock(after->text)) << "a node past the chain's end keeps its text";
    // The pool takes the nodes; only the last one's text is left to free.
    platform::FreeBlock(after->text);
    // A null cursor makes TearDown's delete loop do nothing, leaving the nodes to FreeNodeList.
    cursor = nullptr;
}

TEST_F(InstructionTest, ListingLinesShowNamesFusedStepsAndOperands) {
    Instruction* push = Emit(Opcode::PUSHINT, Handle_PUSHINT, nullptr, 2.5);
    // A listing line is the node address in hex, a bar, the opcode name padded to a column, and
    // then the operand (2.5 here).
    EXPECT_THAT(Listing(push), MatchesRegex("0x[0-9a-f]+\\|   PUSHINT              2\\.5"));
    const std::string forty(40, 'x');
    Instruction* text = Emit(Opcode::PUSHSTR, Handle_PUSHSTR, forty.c_str());
    // A 40-character text is listed quoted and cut to its first 29 characters.
    EXPECT_THAT(Listing(text), MatchesRegex(".*PUSHSTR +\"x{29}\""));
    // When a node is fused, the listing shows the opcode, then the name of the first handler in
    // parentheses, then the text. Here that is "(savesp)".
    Instruction* fused = Emit(Opcode::PUSHVAR, Builtin___savesp, "N$");
    fused->secondHandler = Handle_PUSHVAR;
    EXPECT_THAT(Listing(fused), MatchesRegex(".*PUSHVAR +\\(savesp\\) N\\$"));
    // "=4" lists the target's name, then the quoted constant held by the operand.
    char* constant = static_cast<char*>(platform::AllocateBlock(6));
    std::strcpy(constant, "hello");
    Instruction* assign = Emit(Opcode::ASSIGN4, Handle_ASSIGN4, "A$",
                               static_cast<double>(reinterpret_cast<uintptr_t>(constant)));
    EXPECT_THAT(Listing(assign), MatchesRegex(".* A\\$, \"hello\""));
    Instruction* branch = Emit(Opcode::BRANCH, Handle_BRANCH, nullptr, 0, push);
    char expected[64];
    // A branch lists the address of its target's next node rather than the target itself, printed
    // with %lx from an unsigned long.
    std::snprintf(expected, sizeof expected, ".*BRANCH +0x%lx", reinterpret_cast<unsigned long>(push->next));
    EXPECT_THAT(Listing(branch), MatchesRegex(expected));
}

void SomeBuiltin() {}

TEST_F(InstructionTest, InternalCallIsNamedByItsBuiltin) {
    // A non-negative result means the registration succeeded. InstructionName then returns the
    // registered name in upper case for an INTERNALCALL with this handler. It returns null when
    // the handler is unregistered, and the opcode's name for any other opcode.
    ASSERT_GE(RegisterFunction("somebuiltin", SomeBuiltin), 0);
    Instruction* call = Emit(Opcode::INTERNALCALL, SomeBuiltin);
    EXPECT_STREQ(InstructionName(call), "SOMEBUILTIN");
    Instruction* unknown = Emit(Opcode::INTERNALCALL, NopHandler);
    EXPECT_EQ(InstructionName(unknown), nullptr);
    Instruction* branch = Emit(Opcode::BRANCH, Handle_BRANCH);
    EXPECT_STREQ(InstructionName(branch), "BRANCH");
}

}  // namespace
}  // namespace qob
