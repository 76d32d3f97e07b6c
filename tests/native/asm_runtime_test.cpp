// tests/native/asm_runtime_test.cpp
// The routines that generated code calls: shifts, division, the double
// conversion, the value-stack routines and the maths functions, each run
// through the stub dispatcher as the code reaches them.
#include "native/asm_runtime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "native/asm_routines.h"
#include "runtime/values/values_fixture.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob {
namespace {

// Only the low byte of the count is used, and 32 or more in that byte gives 0 both ways: 257
// (0x101) shifts by 1, so 1 gives 2 left and 0 right; 0x120 has low byte 0x20, 32, so 0xFF gives
// 0. The right shift is logical, so 0x80000001 gives 0x40000000 with no sign fill.
TEST(AsmRoutineValues, ShiftsUseTheCountsLowByteAndGiveZeroFrom32On) {
    struct Case {
        uint32_t value, count, left, right;
    };
    constexpr Case kCases[] = {
        {1, 0, 1, 1},           {1, 31, 0x80000000u, 0},          {1, 32, 0, 0},
        {0x80000001u, 1, 2, 0x40000000u}, {1, 257, 2, 0},        {0xFFu, 0x120, 0, 0},
        {0xF0u, 4, 0xF00u, 0xFu}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(AsmShiftLeftValue(c.value, c.count), c.left) << c.value << " << " << c.count;
        EXPECT_EQ(AsmShiftRightValue(c.value, c.count), c.right) << c.value << " >> " << c.count;
    }
}

// The quotient is cut toward zero, so -7 / 2 gives -3, not -4. INT32_MIN / -1, whose true quotient
// 2^31 does not fit, wraps back to INT32_MIN, while INT32_MAX / -1 is plain -INT32_MAX.
TEST(AsmRoutineValues, DivisionTruncatesTowardZeroAndWrapsTheOneOverflow) {
    struct Case {
        int32_t dividend, divisor, quotient;
    };
    constexpr Case kCases[] = {{7, 2, 3},   {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3},
                               {INT32_MIN, -1, INT32_MIN}, {INT32_MAX, -1, -INT32_MAX}, {0, 5, 0}};
    for (const Case& c : kCases) EXPECT_EQ(AsmSignedQuotient(c.dividend, c.divisor), c.quotient) << c.dividend << " / " << c.divisor;
}

// The value is cut toward zero, then reduced modulo 2^32 and read as signed: 4294967301.0 is 2^32
// + 5 and gives 5, 4294967295.0 gives 0xFFFFFFFF, which is -1, and 2147483648.5 cuts to 2^31,
// which is INT32_MIN. NaN and both infinities give 0.
TEST(AsmRoutineValues, DoublesConvertModulo2To32) {
    struct Case {
        double value;
        int32_t word;
    };
    const Case cases[] = {{3.9, 3},           {-3.9, -3},          {4294967295.0, -1}, {4294967301.0, 5},
                          {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MAX}, {std::nan(""), 0},
                          {INFINITY, 0},      {1e20, static_cast<int32_t>(1661992960)},
                          // the edges of the int32 range, converted directly
                          {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {-2147483648.0, INT32_MIN},
                          {-2147483648.9, INT32_MIN}, {-0.0, 0}, {-0.5, 0}, {2147483648.5, INT32_MIN},
                          {-2147483649.5, INT32_MAX}, {-INFINITY, 0}};
    for (const Case& c : cases) EXPECT_EQ(AsmDoubleToInt32(c.value), c.word) << c.value;
}

// The dispatcher with a program context: what the routines do to its stack.
class AsmRoutinesOnStack : public testing::ValuesTest {
protected:
    // Run fills a zeroed ArmCall with the routine's number and r0 to r3, dispatches it in place
    // and returns it, so a test can read the result words and the setsR0 and setsR1 flags the
    // routine left.
    ArmCall Run(AsmRoutine routine, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r2 = 0, uint32_t r3 = 0) {
        ArmCall call{};
        call.number = static_cast<uint32_t>(routine);
        call.r[0] = r0;
        call.r[1] = r1;
        call.r[2] = r2;
        call.r[3] = r3;
        DispatchAsmRoutine(call);
        return call;
    }
    // The routine's double comes back split across result[0], the low word, and result[1], the
    // high word; joining them and copying the bits gives the value.
    static double DoubleOf(const ArmCall& call) {
        const uint64_t bits = uint64_t{call.result[1]} << 32 | call.result[0];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Split is the inverse of DoubleOf: the low word goes in the first register of a pair and the
    // high word in the second.
    static void Split(double value, uint32_t& low, uint32_t& high) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        low = static_cast<uint32_t>(bits);
        high = static_cast<uint32_t>(bits >> 32);
    }
};

// Three cells are pushed, then popped top first. The -2.5 cell also holds word 9, but its value
// wins and is cut to -2. The next cell has value 0 and gives its extra word 7. The last has only
// text and gives the text's address.
TEST_F(AsmRoutinesOnStack, PopIntTakesTheValueThenTheExtraWordThenTheText) {
    static const char kText[] = "abc";
    PushValue(kText, 0, nullptr, 0);
    PushValue(nullptr, 0, nullptr, 7);
    PushValue(nullptr, -2.5, nullptr, 9);
    EXPECT_EQ(static_cast<int32_t>(Run(AsmRoutine::AsmPopInt).result[0]), -2);
    EXPECT_EQ(Run(AsmRoutine::AsmPopInt).result[0], 7u);
    EXPECT_EQ(Run(AsmRoutine::AsmPopInt).result[0], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kText)));
    // The bottom cell is never popped: an empty stack gives 0.
    const ArmCall empty = Run(AsmRoutine::AsmPopInt);
    // Popping the empty stack still marks r0 as written, so the caller's r0 becomes 0.
    EXPECT_TRUE(empty.setsR0);
    EXPECT_EQ(empty.result[0], 0u);
}

// AsmPushUnsigned reads r0 as unsigned, so 0xFFFFFFFF becomes 4294967295.0 rather than -1;
// AsmPushDouble joins r0 (low) and r1 (high) into one double and pushes no text.
TEST_F(AsmRoutinesOnStack, PushesReadWordsAsUnsignedAndPairsAsDoubles) {
    Run(AsmRoutine::AsmPushUnsigned, 0xFFFFFFFFu);
    EXPECT_EQ(context->stackTop->value, 4294967295.0);
    uint32_t low, high;
    Split(-1.25, low, high);
    Run(AsmRoutine::AsmPushDouble, low, high);
    EXPECT_EQ(context->stackTop->value, -1.25);
    EXPECT_EQ(context->stackTop->text, nullptr);
}

// savesp opens an argument frame and nothing more, whatever node runs the
// code: one carrying a fused step (its own handler second) or none at all.
int gOwnHandlerRuns = 0;
void CountOwnHandlerRun() { ++gOwnHandlerRuns; }

// CurrentInstruction is saved here and put back after the loop because each pass points it at the
// fake node or at null. CloseArgumentFrame at the end of a pass drops the frame savesp opened, so
// both passes start from the same frame count.
TEST_F(AsmRoutinesOnStack, SaveSpOpensAFrameAndRunsNoNodesHandler) {
    Instruction node{};
    node.handler = Builtin___savesp;
    node.secondHandler = CountOwnHandlerRun;
    Instruction* const running = CurrentInstruction;
    for (Instruction* current : {&node, static_cast<Instruction*>(nullptr)}) {
        CurrentInstruction = current;
        gOwnHandlerRuns = 0;
        const int32_t frames = context->argumentFrame.count;
        Run(AsmRoutine::SaveSp);
        EXPECT_EQ(context->argumentFrame.count, frames + 1);
        EXPECT_EQ(context->argumentFrame.slots[frames], context->stackTop);
        EXPECT_EQ(gOwnHandlerRuns, 0);
        CloseArgumentFrame(context);
    }
    CurrentInstruction = running;
}

// The first argument goes in r0:r1 and the second in r2:r3; one-argument routines get 0 there. The
// result comes back in r0:r1, so both set flags must be on.
TEST_F(AsmRoutinesOnStack, MathsRoutinesTakeAndGiveDoublesInRegisterPairs) {
    struct Case {
        AsmRoutine routine;
        double x, y, expected;
    };
    const Case cases[] = {
        {AsmRoutine::Cos, 0, 0, 1},        {AsmRoutine::Sin, M_PI / 2, 0, 1}, {AsmRoutine::Sqrt, 2, 0, M_SQRT2},
        {AsmRoutine::Atan2, 1, 1, M_PI / 4}, {AsmRoutine::Floor, -1.5, 0, -2}, {AsmRoutine::Ceil, -1.5, 0, -1},
        {AsmRoutine::Log10, 1000, 0, 3},   {AsmRoutine::Exp, 1, 0, M_E},      {AsmRoutine::Tanh, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t r0, r1, r2, r3;
        Split(c.x, r0, r1);
        Split(c.y, r2, r3);
        const ArmCall call = Run(c.routine, r0, r1, r2, r3);
        ASSERT_TRUE(call.setsR0 && call.setsR1);
        EXPECT_NEAR(DoubleOf(call), c.expected, 1e-12) << static_cast<int>(c.routine);
    }
    uint32_t low, high;
    // AsmDoubleToInt cuts toward zero: -7.9 gives -7, not -8.
    Split(-7.9, low, high);
    EXPECT_EQ(static_cast<int32_t>(Run(AsmRoutine::AsmDoubleToInt, low, high).result[0]), -7);
}

}  // namespace
}  // namespace qob
