// tests/engine/layers/iso_grid_test.cpp
// The tile grid: snapping to square and staggered grids (with the single
// precision of the staggered rows), tile positions, sizes of 0, the built-ins'
// variables, and drawgrid's pixels against lines drawn by the grid's rule.

#include "engine/layers/iso_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/display_test_support.h"
#include "display/drawing.h"
#include "engine/builtins/layer_builtins.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm_fixture.h"

namespace qob {
namespace {

using testing::FramedTarget;
using testing::Picture;
using testing::SamePicture;
using testing::TestCanvas;

TEST(AdjustGridXYTest, SnapsToSquareAndStaggeredGrids) {
    struct Case {
        int32_t x, y, w, h, iso, expectedX, expectedY;
    };
    const Case cases[] = {
        {70, 40, 32, 32, 0, 64, 32},
        {70, 40, 32, 32, 1, 64, 32},    // row 2 is even
        {70, 20, 32, 32, 1, 80, 16},    // row 1 is odd: half a tile to the right
        {31, 31, 32, 32, 0, 0, 0},
        {-70, -40, 32, 32, 0, -64, -32},  // truncation toward zero
        {-70, -20, 32, 32, 1, -48, -16},  // row -1 is odd too
        {100, 47, 30, 20, 1, 90, 40},   // row 4.7 -> 4; rows of 10 pixels
        {100, 57, 30, 20, 1, 105, 50},  // row 5 is odd: +15
        {5, 5, 1, 1, 0, 5, 5},
        {7, 9, 3, 5, 7, 7, 7},          // any non-zero iso is the staggered grid; row 3 odd, +1
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y;
        EXPECT_TRUE(AdjustGridXY(x, y, c.w, c.h, c.iso));
        EXPECT_EQ(x, c.expectedX) << c.x << "," << c.y << " " << c.w << "x" << c.h << " iso " << c.iso;
        EXPECT_EQ(y, c.expectedY) << c.x << "," << c.y << " " << c.w << "x" << c.h << " iso " << c.iso;
    }
}

TEST(AdjustGridXYTest, TheStaggeredRowIsSinglePrecision) {
    // 2^24 + 1 has no single-precision value: it reads as 2^24, an even row,
    // where double precision would give the odd row 2^24 + 1.
    int32_t x = 10, y = 16777217;
    ASSERT_TRUE(AdjustGridXY(x, y, 4, 2, 1));
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 16777216);
}

TEST(AdjustGridXYTest, SizesOfZeroOrLessLeaveThePoint) {
    const int32_t sizes[][2] = {{0, 32}, {32, 0}, {0, 0}, {-32, 32}, {32, -1}};
    for (int32_t iso : {0, 1})
        for (const auto& size : sizes) {
            int32_t x = 70, y = 40;
            EXPECT_FALSE(AdjustGridXY(x, y, size[0], size[1], iso));
            EXPECT_EQ(x, 70);
            EXPECT_EQ(y, 40);
        }
}

TEST(TileToIsoTest, TilePositions) {
    struct Case {
        int32_t column, row, w, h;
        double x, y;
    };
    const Case cases[] = {
        {2, 3, 64, 32, 160, 48}, {2, 2, 64, 32, 128, 32}, {0, 1, 65, 33, 32, 16},
        {-1, -1, 64, 32, -32, -16}, {1, 1, 0, 0, 0, 0},  // nothing is divided by a size
    };
    for (const Case& c : cases) {
        const IsoPosition p = TileToIso(c.column, c.row, c.w, c.h);
        EXPECT_EQ(p.x, c.x) << c.column << "," << c.row;
        EXPECT_EQ(p.y, c.y) << c.column << "," << c.row;
    }
}

// The variables of adjustxy and toiso, given as the script gives them.
class GridBuiltinTest : public testing::VmTest {
protected:
    void PushVariables(double x, double y) {
        if (!xVariable) xVariable = Global("GX$");
        if (!yVariable) yVariable = Global("GY$");
        SetVariableValue(xVariable, nullptr, x, nullptr, 0);
        SetVariableValue(yVariable, nullptr, y, nullptr, 0);
        PushVariableCell(xVariable);
        PushVariableCell(yVariable);
    }
    VariableRecord* xVariable = nullptr;
    VariableRecord* yVariable = nullptr;
};

TEST_F(GridBuiltinTest, AdjustxySnapsTheVariables) {
    PushVariables(70.9, 20.5);
    for (double value : {32.0, 32.0, 1.0}) PushNumber(value);
    Builtin_adjustxy();
    EXPECT_EQ(xVariable->value, 80);
    EXPECT_EQ(yVariable->value, 16);
    PushVariables(70.5, 40);
    for (double value : {0.0, 32.0, 0.0}) PushNumber(value);
    Builtin_adjustxy();
    EXPECT_EQ(xVariable->value, 70.5);  // a size of 0 leaves them
    EXPECT_EQ(yVariable->value, 40);
}

TEST_F(GridBuiltinTest, ToisoWritesTheTilePosition) {
    PushVariables(0, 0);
    for (double value : {2.0, 3.0, 64.0, 32.0}) PushNumber(value);
    Builtin_toiso();
    EXPECT_EQ(xVariable->value, 160);
    EXPECT_EQ(yVariable->value, 48);
}

// drawgrid into a framed target standing for the screen, against a picture
// drawn with DrawLine from line positions worked out here by the grid's rule.
class DrawGridTest : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 100;
    static constexpr int32_t kHeight = 70;
    static constexpr uint16_t kColour = 0x07E0;

    void SetUp() override {
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        WorldOriginX = WorldOriginY = 0;
        GameCanvas = canvas;
    }
    void TearDown() override {
        GameCanvas = nullptr;
        WorldOriginX = WorldOriginY = 0;
    }

    struct Line {
        int32_t x1, y1, x2, y2;
    };
    static Picture Expected(const std::vector<Line>& lines) {
        FramedTarget reference(kWidth, kHeight);
        TestCanvas referenceCanvas(&reference.surface);
        for (const Line& l : lines) DrawLine(referenceCanvas, l.x1, l.y1, l.x2, l.y2, kColour);
        return reference.Pixels();
    }

    FramedTarget target{kWidth, kHeight};
    TestCanvas canvas{&target.surface};
};

TEST_F(DrawGridTest, SquareGridFollowsTheOrigin) {
    WorldOriginX = 10;
    WorldOriginY = 45.7;
    DrawGrid(32, 20, kColour, 0);
    // Rows: trunc(45.7 / 20) x 20 - 45 = -5, then every 20, 70 / 20 + 1 = 4
    // lines. Columns: -10 (the first line is off the left edge), every 32,
    // 100 / 32 + 1 = 4 lines.
    std::vector<Line> lines;
    for (int32_t y : {-5, 15, 35, 55}) lines.push_back({0, y, kWidth, y});
    for (int32_t x : {-10, 22, 54, 86}) lines.push_back({x, 0, x, kHeight - 1});
    EXPECT_TRUE(SamePicture(target.Pixels(), Expected(lines)));
    EXPECT_TRUE(target.FrameIntact());
    EXPECT_EQ(target.At(22, 3), kColour);
    EXPECT_EQ(target.At(21, 3), 0);
}

TEST_F(DrawGridTest, StaggeredGridDrawsADiamondPerTile) {
    WorldOriginX = 7;
    WorldOriginY = -3;
    DrawGrid(40, 20, kColour, 1);
    // Shift: trunc(7 / 40) x 40 - 7 = -7; trunc(-3 / 20) x 20 + 3 = 3. The
    // points (40 i, 20 j) for i 0..4 and j 0..5 lie on even rows, so they keep
    // their places; each diamond is 40 wide and 20 high below its top corner.
    std::vector<Line> lines;
    for (int32_t i = 0; i <= kWidth / 40 + 2; ++i)
        for (int32_t j = 0; j <= kHeight / 20 + 2; ++j) {
            const int32_t px = 40 * i - 7, py = 20 * j + 3;
            lines.push_back({px, py, px + 20, py + 10});
            lines.push_back({px + 20, py + 10, px, py + 20});
            lines.push_back({px, py + 20, px - 20, py + 10});
            lines.push_back({px - 20, py + 10, px, py});
        }
    EXPECT_TRUE(SamePicture(target.Pixels(), Expected(lines)));
    EXPECT_TRUE(target.FrameIntact());
}

TEST_F(DrawGridTest, SizesOfZeroOrNoCanvasDrawNothing) {
    const Picture blank = target.Pixels();
    for (int32_t iso : {0, 1}) {
        DrawGrid(0, 20, kColour, iso);
        DrawGrid(20, 0, kColour, iso);
        DrawGrid(-20, -20, kColour, iso);
    }
    GameCanvas = nullptr;
    DrawGrid(20, 20, kColour, 0);
    EXPECT_TRUE(SamePicture(target.Pixels(), blank));
}

TEST_F(DrawGridTest, HugeSizesAndOriginsStayWithinTheScreen) {
    // Origins beyond 32 bits saturate: trunc(3e9 / w) x w - trunc(3e9) is
    // 1 x (2^31 - 1) - (2^31 - 1) = 0 for the largest size.
    WorldOriginX = 3e9;
    WorldOriginY = 3e9;
    DrawGrid(INT32_MAX, INT32_MAX, kColour, 0);
    DrawGrid(INT32_MAX, INT32_MAX, kColour, 1);
    // The square grid's one row and one column at 0, and the staggered grid's
    // first diamond, whose sides leave the screen at once.
    const int32_t half = INT32_MAX / 2;
    EXPECT_TRUE(SamePicture(target.Pixels(), Expected({{0, 0, kWidth, 0},
                                                       {0, 0, 0, kHeight - 1},
                                                       {0, 0, half, half},
                                                       {-half, half, 0, 0}})));
    EXPECT_TRUE(target.FrameIntact());
}

}  // namespace
}  // namespace qob
