// tests/engine/geometry/geometry_test.cpp
// The engine's point, colour, viewport and rate routines, and the turning of
// pen points for every display orientation, alone and through the window
// layer's hook.
#include "engine/geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "display/display_canvas.h"
#include "engine/engine_registrations.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "windows/game_link.h"

namespace qob {
namespace {

constexpr double kGeometryNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// With kStraightDistance the result is the straight-line distance; every other mode tried here (0,
// 1 and 9) gives the sum of the axis gaps instead. For example, (0,0) to (3,4) is 5 straight and 3
// + 4 = 7 along the axes.
TEST(GeometryTest, PointDistanceStraightAndAlongTheAxes) {
    struct Case {
        double x1, y1, x2, y2;
        int32_t mode;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 3, 4, kStraightDistance, 5.0},
        {0, 0, 3, 4, 0, 7.0},
        {3, 4, 0, 0, 1, 7.0},
        {-2, -3, 1, 1, kStraightDistance, 5.0},
        {-2, -3, 1, 1, 9, 7.0},
        {5, 5, 5, 5, kStraightDistance, 0.0},
        {1.5, 0, 0, 2, kStraightDistance, 2.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PointDistance(c.x1, c.y1, c.x2, c.y2, c.mode), c.expected)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " mode " << c.mode;
}

// Y grows downward, so a point straight below the first one is at a quarter turn (pi/2), and a
// point straight above it is at three quarters. Every angle lies in [0, 2 pi).
TEST(GeometryTest, PointAngleByQuadrantWithYGrowingDownward) {
    struct Case {
        double dx, dy;
        double radians;
    };
    // The quadrant offsets are written as 3.14159265359 and 6.28318530718, not full-precision pi.
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the returned angles must
    // carry these same rounded offsets. For example, (1,-1) is atan(-1) + 6.28318530718, about
    // 5.498.
    const Case cases[] = {
        {0, 0, 0.0},
        {0, 5, 1.570796326795},             // straight below
        {0, -5, 4.7123889803850005},        // straight above
        {5, 0, 0.0},
        {-5, 0, 3.14159265359},
        {1, 1, std::atan(1.0)},
        {-1, 1, std::atan(-1.0) + 3.14159265359},
        {-1, -1, std::atan(1.0) + 3.14159265359},
        {1, -1, std::atan(-1.0) + 6.28318530718},
        {3, -4, std::atan(-4.0 / 3.0) + 6.28318530718},
    };
    for (const Case& c : cases) {
        // The first point is fixed at (10,20), so only the offset matters. Mode 0 answers in
        // radians.
        EXPECT_DOUBLE_EQ(PointAngle(10, 20, 10 + c.dx, 20 + c.dy, 0), c.radians) << c.dx << "," << c.dy;
        // Mode 1 answers in degrees: the radian result times 57.29577951307855.
        EXPECT_DOUBLE_EQ(PointAngle(10, 20, 10 + c.dx, 20 + c.dy, 1), c.radians * 57.29577951307855)
            << c.dx << "," << c.dy;
        // Each case is also checked to stay within one turn.
        EXPECT_GE(PointAngle(10, 20, 10 + c.dx, 20 + c.dy, 0), 0.0);
        EXPECT_LT(PointAngle(10, 20, 10 + c.dx, 20 + c.dy, 0), 6.3);
    }
    // A tolerance is used here because the rounded quarter turn times the degree factor is not
    // exactly 90.
    EXPECT_NEAR(PointAngle(0, 0, 0, 1, 1), 90.0, 1e-9);
}

// Red is the low byte of the colour. Its top 5 bits go to bits 11-15, green's top 6 bits to 5-10,
// and blue's top 5 bits to 0-4. For 0x00123456: red 0x56 >> 3 = 10 gives 0x5000, green 0x34 >> 2 =
// 13 gives 0x1A0, and blue 0x12 >> 3 = 2, which sums to 0x51A2.
TEST(GeometryTest, ColoursToRgb565) {
    struct Case {
        uint32_t colour;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x00FFFFFF, 0xFFFF},
        {0x000000FF, 0xF800},  // red is the low byte
        {0x0000FF00, 0x07E0},
        {0x00FF0000, 0x001F},
        {0x00000000, 0x0000},
        {0x00123456, 0x51A2},  // red 0x56 -> 0x50, green 0x34, blue 0x12 -> 2
        {0xFF000000, 0x0000},  // the top byte is not a channel
        {0x00070307, 0x0000},  // below each channel's first step
    };
    for (const Case& c : cases) EXPECT_EQ(ColorToRgb565(c.colour), c.expected) << std::hex << c.colour;
}

// Each coordinate of the origin is truncated toward zero, and the size is added to get right and
// bottom. NaN becomes 0. Values beyond 32 bits saturate, and so do the sums: 2147483600 + 100
// stops at kMaxInt.
TEST(GeometryTest, ViewportFromTheTruncatedOrigin) {
    struct Case {
        double x, y;
        int32_t width, height;
        Rect expected;
    };
    const Case cases[] = {
        {0, 0, 240, 320, {0, 0, 240, 320}},
        {10.7, -3.2, 240, 320, {10, -3, 250, 317}},  // toward zero
        {-0.9, 0.9, 640, 480, {0, 0, 640, 480}},
        {kGeometryNaN, 5, 100, 100, {0, 5, 100, 105}},
        {1e12, -1e12, 100, 100, {kMaxInt, kMinInt, kMaxInt, kMinInt + 100}},
        {2147483600.0, 0, 100, 100, {2147483600, 0, kMaxInt, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeViewportRect(c.x, c.y, c.width, c.height), c.expected) << c.x;
}

// The entries are summed as floats and divided by their count, and the result is truncated. So {1,
// 2} gives 1.5 and then 1. An empty history gives 0 rather than dividing by zero.
TEST(GeometryTest, HistoryAveragesSumInSinglePrecision) {
    struct Case {
        std::vector<int32_t> history;
        int32_t expected;
    };
    const Case cases[] = {
        {{}, 0},  // right after start-up
        {{30}, 30},
        {{30, 31, 29}, 30},
        {{1, 2}, 1},
        // In single precision 2^24 + 1 + 1 stays 2^24: 16777216 / 3.
        {{16777216, 1, 1}, 5592405},
        // Entries are unsigned: -1 is 2^32 - 1, beyond the result's range.
        {{-1}, kMaxInt},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeHistoryAverage(c.history), c.expected) << c.history.size();
}

// FpsHistory and StepHistory are global arrays. Only the first index entries count toward the
// average. At index 3 the third entry joins: (20 + 40 + 1000) / 3 = 353 and (5 + 6 + 1000) / 3 =
// 337. A negative index gives 0.
TEST(GeometryTest, TheLoopsHistoriesAreAveragedUpToTheirIndex) {
    // The indices are shared with the game loop, so they are put back at the end. The first three
    // history entries stay overwritten.
    const int32_t savedFps = FpsHistoryIndex, savedStep = StepHistoryIndex;
    FpsHistory[0] = 20, FpsHistory[1] = 40, FpsHistory[2] = 1000;
    StepHistory[0] = 5, StepHistory[1] = 6, StepHistory[2] = 1000;
    struct Case {
        int32_t index;
        int32_t fps, pps;
    };
    const Case cases[] = {{0, 0, 0}, {1, 20, 5}, {2, 30, 5}, {3, 353, 337}, {-4, 0, 0}};
    for (const Case& c : cases) {
        FpsHistoryIndex = StepHistoryIndex = c.index;
        EXPECT_EQ(ComputeAverageFps(), c.fps) << c.index;
        EXPECT_EQ(ComputeAveragePps(), c.pps) << c.index;
    }
    FpsHistoryIndex = savedFps, StepHistoryIndex = savedStep;
}

// Both orientation tests share the kTurnCases table, so the free function and the window hook are
// held to the same results.
struct TurnCase {
    int32_t orientation;
    Point from;
    Point to;
};

// On a 240 x 320 screen: 1 (W - y - 1, x), 2 (W - x - 1, H - y - 1),
// 3 (y, H - x - 1), anything else unchanged.
const TurnCase kTurnCases[] = {
    {0, {10, 20}, {10, 20}},
    {1, {10, 20}, {219, 10}},
    {2, {10, 20}, {229, 299}},
    {3, {10, 20}, {20, 309}},
    {1, {0, 0}, {239, 0}},
    {2, {0, 0}, {239, 319}},
    {3, {0, 0}, {0, 319}},
    {3, {239, 319}, {319, 80}},
    {4, {10, 20}, {10, 20}},
    {-1, {10, 20}, {10, 20}},
};

// The point is changed in place on a 240 x 320 screen. For example, orientation 3 turns (239,319)
// into (319, 320 - 239 - 1) = (319,80). Orientations 4 and -1 fall to the unchanged case.
TEST(GeometryTest, PointsTurnForEveryOrientation) {
    for (const TurnCase& c : kTurnCases) {
        Point p = c.from;
        RotatePointForOrientation(p, c.orientation, 240, 320);
        EXPECT_EQ(p, c.to) << c.orientation << ": " << c.from.x << "," << c.from.y;
    }
}

// The window layer's hook reads the orientation of the engine's display
// canvas and the engine's screen size; without a display it changes nothing.
TEST(GeometryTest, TheWindowLayersHookTurnsPenPointsByTheGameDisplay) {
    // The hook pointer is only filled by FillEngineRuntimeHooks. The ASSERT stops the test rather
    // than call a null pointer.
    FillEngineRuntimeHooks();
    ASSERT_NE(RotatePointForDisplay, nullptr);
    // GameDisplay and the screen size are engine globals, so they are saved here and restored at
    // the end.
    Canvas* const savedDisplay = GameDisplay;
    const int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    DisplayCanvas display{};
    // This links the canvas back to its DisplayCanvas, because GameDisplay holds only the inner
    // Canvas while the orientation lives in display.params.
    display.canvas.display = &display;
    // This screen size must match the 240 x 320 assumed by kTurnCases.
    ScreenWidth = 240, ScreenHeight = 320;
    for (const TurnCase& c : kTurnCases) {
        display.params.orientation = c.orientation;
        // GameDisplay is set again on each pass because the second half of the loop clears it.
        GameDisplay = &display.canvas;
        platform::POINT point{c.from.x, c.from.y};
        RotatePointForDisplay(&point);
        EXPECT_EQ(point.x, c.to.x) << c.orientation;
        EXPECT_EQ(point.y, c.to.y) << c.orientation;
        // With no display, the hook must leave the point exactly as given.
        GameDisplay = nullptr;
        platform::POINT unchanged{c.from.x, c.from.y};
        RotatePointForDisplay(&unchanged);
        EXPECT_EQ(unchanged.x, c.from.x);
        EXPECT_EQ(unchanged.y, c.from.y);
    }
    GameDisplay = savedDisplay;
    ScreenWidth = savedWidth, ScreenHeight = savedHeight;
}

}  // namespace
}  // namespace qob
