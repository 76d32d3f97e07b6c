// tests/platform/clock_test.cpp
// The tick count and performance counter, read from the test clock and from
// the real monotonic clock.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iterator>

namespace qob::platform {
namespace {

// One test-clock millisecond in nanoseconds. QueryPerformanceFrequency reports 1,000,000,000, so
// counter readings are nanoseconds and the tick count is this many nanoseconds per unit.
constexpr uint64_t kClockMillisecond = 1'000'000;

class ClockTest : public ::testing::Test {
protected:
    // Clearing the test clock after each test sends later readings back to the real clock,
    // whatever the test left set.
    void TearDown() override { ClearTestClock(); }
};

TEST_F(ClockTest, ReadingsFollowTheTestClock) {
    // 5000 ms plus 123 ns: the tick count truncates to whole milliseconds (5000), while the
    // counter keeps every nanosecond (5,000,000,123).
    SetTestClock(5000 * kClockMillisecond + 123);
    EXPECT_EQ(GetTickCount(), 5000u);
    EXPECT_EQ(QueryPerformanceCounter(), 5'000'000'123);
    EXPECT_EQ(QueryPerformanceFrequency(), 1'000'000'000);
    EXPECT_EQ(GetTickCount(), 5000u) << "time stands still until moved";
    // Advancing 1.5 ms reaches 5001.5 ms, so the tick count truncates to 5001 and the counter
    // reads 5,001,500,123.
    AdvanceTestClock(kClockMillisecond + kClockMillisecond / 2);
    EXPECT_EQ(GetTickCount(), 5001u);
    EXPECT_EQ(QueryPerformanceCounter(), 5'001'500'123);
}

TEST_F(ClockTest, TickCountWrapsAtThirtyTwoBits) {
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    // At 2^32 + 7 ms the tick count keeps only the low 32 bits of the millisecond count, so it
    // reads 7.
    SetTestClock((kWrap + 7) * kClockMillisecond);
    EXPECT_EQ(GetTickCount(), 7u);
    SetTestClock((kWrap - 3) * kClockMillisecond);
    const uint32_t before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFFDu);
    AdvanceTestClock(10 * kClockMillisecond);
    const uint32_t after = GetTickCount();
    EXPECT_EQ(after, 7u);
    // Unsigned 32-bit subtraction wraps as well: 7 - 0xFFFFFFFD is 10, the 10 ms advanced.
    EXPECT_EQ(after - before, 10u) << "differences stay right across the wrap";
}

// On the test clock, Sleep moves time forward by its argument instead of waiting; Sleep(0) moves
// nothing.
TEST_F(ClockTest, SleepAdvancesTheTestClock) {
    SetTestClock(0);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), 250u);
    Sleep(0);
    EXPECT_EQ(GetTickCount(), 250u);
}

TEST_F(ClockTest, ASteppingClockMovesAtEveryReading) {
    // With a 1 ms step, every reading returns the current time and then advances it, so the third
    // reading, the counter, sees 2 ms.
    SetTestClock(0, kClockMillisecond);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetTickCount(), 1u);
    EXPECT_EQ(QueryPerformanceCounter(), static_cast<int64_t>(2 * kClockMillisecond));
    // A loop that spins until 100 ms have passed ends.
    const uint32_t start = GetTickCount();
    int readings = 0;
    while (GetTickCount() - start < 100) ++readings;
    // start is the fourth reading (3 ms). The loop's readings are 4 through 103 ms, and only 4
    // through 102 ms are under 100 ms from the start, which gives 99.
    EXPECT_EQ(readings, 99);
}

uint64_t MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

TEST_F(ClockTest, WithoutTheTestClockReadingsComeFromTheMonotonicClock) {
    SetTestClock(1);
    ClearTestClock();
    const uint64_t before = MonotonicNow();
    const int64_t counter = QueryPerformanceCounter();
    const uint32_t tick = GetTickCount();
    const uint64_t after = MonotonicNow();
    EXPECT_GE(static_cast<uint64_t>(counter), before);
    EXPECT_LE(static_cast<uint64_t>(counter), after);
    const uint32_t tickBefore = static_cast<uint32_t>(before / kClockMillisecond);
    // Both sides are offsets from the tick at before, so the range check still holds if the 32-bit
    // tick count wraps between the two monotonic readings.
    EXPECT_LE(tick - tickBefore, static_cast<uint32_t>(after / kClockMillisecond) - tickBefore);
}

// Scripted readings come first, in order, whatever reads them; then time
// stands at the last one and goes on by the step. Setting the clock again
// drops what is left of a script.
TEST_F(ClockTest, ScriptedReadingsAnswerInTurnThenTheStepGoesOn) {
    const uint64_t script[] = {100 * kClockMillisecond, 100 * kClockMillisecond, 101 * kClockMillisecond + 5, 250 * kClockMillisecond};
    // Four scripted readings with a 1 ms step once the script is used up.
    ScriptTestClock(script, std::size(script), kClockMillisecond);
    EXPECT_TRUE(IsTestClockOn());
    EXPECT_EQ(GetTickCount(), 100u);
    EXPECT_EQ(QueryPerformanceCounter(), static_cast<int64_t>(100 * kClockMillisecond));
    Sleep(40);  // uses up no reading
    EXPECT_EQ(QueryPerformanceCounter(), static_cast<int64_t>(101 * kClockMillisecond + 5));
    // The fourth and last scripted value, taken here by a tick-count reading after two counter
    // readings.
    EXPECT_EQ(GetTickCount(), 250u);
    EXPECT_EQ(GetTickCount(), 250u) << "the last reading stands, then the step goes on";
    EXPECT_EQ(GetTickCount(), 251u);

    // Without a step argument time stands still, so after SetTestClock drops the script both
    // readings give 7.
    ScriptTestClock(script, std::size(script));
    SetTestClock(7 * kClockMillisecond);
    EXPECT_EQ(GetTickCount(), 7u);
    EXPECT_EQ(GetTickCount(), 7u);

    ScriptTestClock(script, std::size(script));
    ClearTestClock();
    EXPECT_FALSE(IsTestClockOn());
    // Once cleared, the counter reads the monotonic clock and no longer the script's first value.
    EXPECT_NE(QueryPerformanceCounter(), static_cast<int64_t>(100 * kClockMillisecond));
}

}  // namespace
}  // namespace qob::platform
