// tests/engine/builtins/frame_drawing_builtins_test.cpp
// The frame and drawing built-ins through their handlers on a value stack,
// on a 240 x 320 game on the test clock: pixels compared with pictures built
// by each built-in's rule, the rectangles they mark and present, the fps
// value over 16 frames, the autodraw switches, and what they do while
// graphics are off.

#include "engine/builtins/frame_drawing_builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/display_test_support.h"
#include "display/drawing.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/fonts/vga_font.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "../loop/game_loop_support.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "runtime/vm/value_stack.h"
#include "windows/game_link.h"

namespace qob {
namespace {

using Handler = void (*)();

// Drives the frame and drawing handlers through Run and Ask, which push number and text arguments
// in order; Ask also pops the one number the handler leaves. SetUp starts a game on the test
// clock, empties the dirty list and calls g_beginscene so a back buffer exists, then clears it.
// Expected pixels go into a Picture by each built-in's rule and are compared with Target, a copy
// of the whole render target. Union sets dirty mode 2 so that DirtyUnion's first rectangle covers
// every mark made since, and the paint procedure prints one line per call for the autodraw tests
// to count.
constexpr const char* kFrameProcedures = R"(
FORCELINK FUNC paint(w$, m$, a$, b$)
  showmessage("paint ", m$, " ", a$, " ", b$);
  RETURN(0);
END;
)";
using testing::Picture;
using testing::SamePicture;

// The implicit constructors let brace lists mix ints, doubles and strings. A non-null text makes
// Run push a string; otherwise the number is pushed.
struct Arg {
    Arg(double number) : number(number) {}  // NOLINT(google-explicit-constructor)
    Arg(int number) : number(number) {}     // NOLINT(google-explicit-constructor)
    Arg(const char* text) : text(text) {}   // NOLINT(google-explicit-constructor)
    double number = 0;
    const char* text = nullptr;
};

class FrameDrawingTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kFrameProcedures);
        // The clock takes nanoseconds, so kStartMs is scaled by 1,000,000.
        platform::SetTestClock(uint64_t{testing::kStartMs} * 1'000'000);
        StartGame(nullptr, 20, 0);
        // Drops any marks left by starting the game, so each test sees only its own.
        GameDirtyRects.mode = 0;
        GameDirtyRects.count = 0;
        Builtin_g_beginscene();  // the back buffer is there from here on
        ASSERT_NE(GameCanvas->target->buffer, nullptr);
        CanvasClear(GameCanvas, 0);
    }
    void TearDown() override {
        platform::ClearTestClock();
        GameLoopTest::TearDown();
    }
    static void Run(Handler handler, const std::vector<Arg>& arguments) {
        for (const Arg& argument : arguments) {
            if (argument.text)
                PushValue(argument.text, 0, nullptr, 0);
            else
                PushNumber(argument.number);
        }
        handler();
    }
    static double Ask(Handler handler, const std::vector<Arg>& arguments = {}) {
        Run(handler, arguments);
        return PopNumber();
    }
    // The render target, pixel by pixel.
    static Picture Target() {
        const PixelBuffer& buffer = *GameCanvas->target->buffer;
        Picture picture(buffer.width, buffer.height);
        for (int32_t y = 0; y < buffer.height; ++y)
            for (int32_t x = 0; x < buffer.width; ++x) picture.At(x, y) = GetPixel565(GameCanvas, x, y);
        return picture;
    }
    static Rect DirtyUnion() {
        const platform::RECT& r = GameDirtyRects.rects[0];
        // With no marks this returns the empty rectangle, so comparing with {0, 0, 0, 0} tests
        // that nothing was marked.
        return GameDirtyRects.count > 0 ? Rect{r.left, r.top, r.right, r.bottom} : Rect{0, 0, 0, 0};
    }
    static void Union() {
        GameDirtyRects.mode = 2;
        GameDirtyRects.count = 0;
    }
};

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const Rect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

TEST(RgbPacking, KeepsTheHighBitsOfEachComponentAndLetsBlueSpill) {
    struct Case {
        int32_t r, g, b;
        uint16_t packed;
    };
    // The expected values follow ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3), kept to 16 bits
    // with no component masked. For example 8, 4, 8 gives 0x0800 | 0x0020 | 0x0001 = 0x0821, and
    // red 256 shifts out of the 16 bits to 0.
    constexpr Case kCases[] = {
        {255, 255, 255, 0xFFFF}, {8, 4, 8, 0x0821}, {7, 3, 7, 0}, {256, 0, 0, 0},
        {0, 0, 256, 0x0020},  // blue 256 lands in green's lowest bit
        {0x1F8, 0x1FC, 0, 0xFFE0},
    };
    for (const Case& c : kCases) EXPECT_EQ(PackRgb565(c.r, c.g, c.b), c.packed) << c.r << " " << c.g << " " << c.b;
}

TEST_F(FrameDrawingTest, RgbBuiltInPushesThePackedValue) {
    EXPECT_EQ(Ask(Builtin_g_RGB, {255, 255, 255}), 65535);
    EXPECT_EQ(Ask(Builtin_g_RGB, {8, 4, 8}), 0x0821);
    // The game's size is 240 columns by 320 rows.
    EXPECT_EQ(Ask(Builtin_g_width), 240);
    EXPECT_EQ(Ask(Builtin_g_height), 320);
}

TEST_F(FrameDrawingTest, RectanglesPixelsAndLinesDrawAndMarkByTheirRules) {
    Picture expected(240, 320);
    Union();
    // Right and bottom are exclusive: x 10..29 and y 20..24 are filled, and the mark is that same
    // rectangle.
    Run(Builtin_g_fillrect, {10, 20, 30, 25, 0x1234});
    for (int y = 20; y < 25; ++y)
        for (int x = 10; x < 30; ++x) expected.At(x, y) = 0x1234;
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{10, 20, 30, 25})) << Show(DirtyUnion());

    Union();
    // A single pixel marks the one-pixel rectangle that ends one past it on both axes.
    Run(Builtin_g_setpixel, {100, 200, 0xBEEF});
    expected.At(100, 200) = 0xBEEF;
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{100, 200, 101, 201})) << Show(DirtyUnion());

    Union();
    Run(Builtin_g_line, {50, 60, 40, 60, 0x0F0F});  // right to left, one row
    for (int x = 40; x < 50; ++x) expected.At(x, 60) = 0x0F0F;  // a straight line leaves out its larger end
    // Although column 50 is not drawn, the mark still reaches 51, one past the larger end.
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{40, 60, 51, 61})) << Show(DirtyUnion());

    Union();
    Run(Builtin_g_line, {5, 100, 5, 90, 0x00FF});  // bottom to top, one column
    // The same holds vertically: rows 90..99 are drawn and the mark runs to 101.
    for (int y = 90; y < 100; ++y) expected.At(5, y) = 0x00FF;
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{5, 90, 6, 101})) << Show(DirtyUnion());
    EXPECT_TRUE(SamePicture(Target(), expected));

    EXPECT_EQ(Ask(Builtin_g_getpixel, {100, 200}), 0xBEEF);
    // Any point outside the target, including very large ones, reads as 0.
    for (auto [x, y] : {std::pair{-1, 0}, {240, 0}, {0, 320}, {0, -5}, {1 << 30, 1 << 30}})
        EXPECT_EQ(Ask(Builtin_g_getpixel, {double(x), double(y)}), 0) << "outside the target: " << x << ", " << y;
}

TEST_F(FrameDrawingTest, OutlinedRectangleClampsItsBottomToTheTarget) {
    Union();
    // The mark is clamped to the 320 rows while the right edge of 230 is kept as given. The left
    // edge is drawn down to row 319.
    Run(Builtin_g_drawrect, {200, 300, 230, 900, 0x7777});
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{200, 300, 230, 320})) << Show(DirtyUnion());
    EXPECT_EQ(GetPixel565(GameCanvas, 200, 319), 0x7777) << "the left edge reaches the last row";
    EXPECT_EQ(GetPixel565(GameCanvas, 215, 300), 0x7777) << "the top edge";
}

TEST_F(FrameDrawingTest, CirclesMarkTheSameSquareWhateverTheRadiusSign) {
    for (int radius : {6, -6}) {
        Union();
        // Around (50, 70) with radius 6 the mark runs from centre − 6 to centre + 7, i.e. 44..57
        // and 64..77. A negative radius marks the same square.
        Run(Builtin_g_circle, {50, 70, double(radius), 0xFFFF});
        EXPECT_TRUE(SameRect(DirtyUnion(), Rect{44, 64, 57, 77})) << radius << ": " << Show(DirtyUnion());
    }
    EXPECT_EQ(GetPixel565(GameCanvas, 56, 70), 0xFFFF) << "the rightmost point of the outline";
    EXPECT_EQ(GetPixel565(GameCanvas, 50, 70), 0) << "the centre stays";
}

TEST_F(FrameDrawingTest, FloodFillFillsAroundAHoleAndMarksEveryFilledPixel) {
    // A ring: outline 20..40 x 30..50, with a filled hole 28..32 x 38..42 in
    // colour 0x5555; the fill starts inside the ring from its right half.
    const uint16_t wall = 0xFFFF, hole = 0x5555;
    Picture expected(240, 320);
    for (int x = 20; x <= 40; ++x) expected.At(x, 30) = expected.At(x, 50) = wall;
    for (int y = 30; y <= 50; ++y) expected.At(20, y) = expected.At(40, y) = wall;
    for (int y = 38; y <= 42; ++y)
        for (int x = 28; x <= 32; ++x) expected.At(x, y) = hole;
    // The wall and the hole are painted straight onto the canvas before the fill.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            if (expected.At(x, y)) SetPixel565(GameCanvas, x, y, expected.At(x, y));
    const uint16_t fill = PackRgb565(0, 255, 0);
    // The expected fill covers every black pixel inside the wall. The hole has its own colour and
    // stays as it is.
    for (int y = 31; y <= 49; ++y)
        for (int x = 21; x <= 39; ++x)
            if (expected.At(x, y) == 0) expected.At(x, y) = fill;

    Union();
    // The seed is (35, 45), and the colour is given as red, green and blue 0, 255, 0, packed like
    // PackRgb565.
    Run(Builtin_g_floodfill, {35, 45, 0, 255, 0});
    EXPECT_TRUE(SamePicture(Target(), expected));
    // Pixels left of and above the seed are in it, and so are the last
    // column and row filled.
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{21, 31, 40, 50})) << Show(DirtyUnion());

    Union();
    Run(Builtin_g_floodfill, {35, 45, 0, 255, 0});
    EXPECT_EQ(GameDirtyRects.count, 0) << "a seed that has the colour already fills and marks nothing";
    EXPECT_TRUE(SamePicture(Target(), expected));
}

TEST_F(FrameDrawingTest, FloodFillStaysInsideATargetSmallerThanTheScreen) {
    PixelSurface* small = NewSurface(16, 8);
    ASSERT_NE(small, nullptr);
    // CanvasSetTarget returns the previous target, which is put back before the small surface is
    // freed.
    PixelSurface* screen = CanvasSetTarget(GameCanvas, small);
    CanvasClear(GameCanvas, 0);
    Union();
    Run(Builtin_g_floodfill, {3, 3, 255, 255, 255});
    // The whole 16 x 8 target is black, so the fill turns all of it white, and the mark goes no
    // further than the target.
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{0, 0, 16, 8})) << "only the target's pixels: " << Show(DirtyUnion());
    EXPECT_TRUE(SamePicture(Target(), Picture(16, 8, 0xFFFF)));
    (void)CanvasSetTarget(GameCanvas, screen);
    FreeSurface(small);
}

TEST_F(FrameDrawingTest, FloodFillEndsOnACanvasThatBlends) {
    // A blend of 128 changes what lands on each pixel; the test only asks that the fill ends and
    // the seed changes.
    ASSERT_EQ(CanvasSetBlend(GameCanvas, 128), 1);
    Run(Builtin_g_floodfill, {3, 3, 255, 255, 255});  // must return
    (void)CanvasSetBlend(GameCanvas, 255);
    EXPECT_NE(GetPixel565(GameCanvas, 3, 3), 0) << "the seed was blended";
}

TEST_F(FrameDrawingTest, TextIsMarkedWhereItsAlignmentPutsIt) {
    const int32_t cell = DefaultVgaFont->cellWidth;
    ASSERT_EQ(cell, 8);
    struct Case {
        int32_t alignment;
        int32_t left;  // by the pixel core's rule for 3 characters on 240 columns
    };
    // Alignment 0 keeps x = 50. Alignment 2 gives (241 − 27) >> 1 = 107 and 3 gives 214, so three
    // 8-pixel cells cover 107..130 and 214..237. Alignments 1 and 7 start at column 0.
    constexpr Case kCases[] = {{0, 50}, {1, 0}, {2, (241 - 27) >> 1}, {3, 241 - 27}, {7, 0}};
    for (const Case& c : kCases) {
        CanvasClear(GameCanvas, 0);
        Union();
        // Arguments: font 0 for the default font, text, alignment, x, y, colour. The marked height
        // of 16 is one cell.
        Run(Builtin_g_textout, {0, "abc", double(c.alignment), 50, 100, 0xFFFF});
        EXPECT_TRUE(SameRect(DirtyUnion(), Rect{c.left, 100, c.left + 3 * cell, 116}))
            << "alignment " << c.alignment << ": " << Show(DirtyUnion());
        // Every lit pixel lies inside the marked rectangle.
        const Picture drawn = Target();
        int lit = 0;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                if (drawn.At(x, y)) {
                    ++lit;
                    EXPECT_TRUE(x >= c.left && x < c.left + 3 * cell && y >= 100 && y < 116) << x << ", " << y;
                }
        EXPECT_GT(lit, 0);
    }
}

TEST_F(FrameDrawingTest, TextDrawsTheDefaultFontsGlyphsForFontZero) {
    Run(Builtin_g_textout, {0, "A", 0, 10, 20, 0x1111});
    Picture expected(240, 320);
    // The default font keeps 16 bytes per glyph, one byte per row, with the leftmost pixel in the
    // high bit.
    const uint8_t* glyph = DefaultVgaFont->data + 16 * 'A';
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b)
            if (glyph[r] & (0x80 >> b)) expected.At(10 + b, 20 + r) = 0x1111;
    EXPECT_TRUE(SamePicture(Target(), expected));
}

TEST_F(FrameDrawingTest, BoxedTextWrapsMeasuresAndStops) {
    struct Case {
        const char* text;
        int32_t right, bottom, wrap;
        double below;  // the y below the last line
        bool drawn;
    };
    // The box's left is 0 and top 10, so below is 10 plus 16 per line. A bottom of -2 lays the
    // text out without drawing it, -1 draws with no bottom limit, and a positive bottom stops
    // before a line that would pass it.
    const Case kCases[] = {
        // "aaa " and "bbb" are 32 and 24 pixels: a 40 pixel box wraps after the first.
        {"aaa bbb", 40, -2, 1, 10 + 32, false},
        {"aaa bbb", 40, -1, 1, 10 + 32, true},
        {"aaa bbb", 40, 300, 0, 10 + 16, true},  // no wrap: one line, clipped by the box
        {"a\nb\nc", 200, -2, 0, 10 + 48, false},
        {"aaa bbb", 40, 30, 1, 10 + 32, true},  // the second line would pass the bottom: stops
        {"aaaaaaaa", 40, -1, 1, 10 + 16, false},  // a word wider than the box stops everything
    };
    for (const Case& c : kCases) {
        CanvasClear(GameCanvas, 0);
        const double below = Ask(Builtin_g_textoutex, {0, c.text, 0, 10, double(c.right), double(c.bottom), 0xFFFF,
                                                       double(c.wrap)});
        EXPECT_EQ(below, c.below) << c.text << " " << c.bottom;
        const Picture drawn = Target();
        bool any = false, outside = false;
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 240; ++x)
                if (drawn.At(x, y)) {
                    any = true;
                    // Nothing may be drawn right of the box or above its top; rows below the
                    // bottom are not checked.
                    if (x >= c.right || y < 10) outside = true;
                }
        EXPECT_EQ(any, c.drawn) << c.text << " " << c.bottom;
        EXPECT_FALSE(outside) << "drawn outside the box: " << c.text;
    }
}

// Without glyphs (no font file found) the cells still lay the text out:
// measuring and drawing give the y below the last line, and nothing is drawn.
TEST_F(FrameDrawingTest, BoxedTextIsLaidOutByTheCellsOfAFontWithoutGlyphs) {
    platform::FreeBlock(DefaultVgaFont->data);
    DefaultVgaFont->data = nullptr;
    // A font of the program's whose file was missing; handles are 32-bit
    // addresses, so it lies in a block.
    auto* own = static_cast<VgaFont*>(platform::AllocateZeroedBlock(sizeof(VgaFont)));
    ASSERT_NE(own, nullptr);
    own->cellWidth = 10;
    own->cellHeight = 20;
    struct Case {
        const VgaFont* font;  // null: the default font
        int32_t top, bottom;
        double below;
    };
    const Case kCases[] = {
        // "ab " and "cd " are 24 pixels each: "cd" goes to the second line, "ef" fits beside it.
        {nullptr, 0, -2, 32},
        {nullptr, 10, -2, 42},
        {nullptr, 0, -1, 32},
        // Cells of 10 x 20: every word after the first starts a line of its own.
        {own, 0, -2, 60},
    };
    for (const Case& c : kCases) {
        CanvasClear(GameCanvas, 0);
        // A null font pointer becomes handle 0, which selects the default font.
        const double handle = static_cast<double>(reinterpret_cast<uintptr_t>(c.font));
        EXPECT_EQ(Ask(Builtin_g_textoutex, {handle, "ab cd ef", 0, c.top, 40, c.bottom, 0xFFFF, 1}), c.below)
            << c.top << " " << c.bottom << " " << (c.font ? "own" : "default");
        EXPECT_TRUE(SamePicture(Target(), Picture(240, 320))) << "a font without glyphs draws nothing";
    }
    platform::FreeBlock(own);
}

TEST_F(FrameDrawingTest, UpdatePresentsByTheDirtyMode) {
    presented.clear();
    // Mode 1 presents the marked rectangles, and with no marks it presents the empty one once.
    GameDirtyRects.mode = 1;
    GameDirtyRects.count = 0;
    Run(Builtin_g_update, {});
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(SameRect(presented[0], Rect{0, 0, 0, 0})) << "no rectangle: the empty one";

    presented.clear();
    Run(Builtin_g_fillrect, {0, 0, 5, 5, 1});
    Run(Builtin_g_fillrect, {50, 50, 55, 55, 1});
    Run(Builtin_g_fillrect, {100, 100, 105, 105, 1});
    Run(Builtin_g_update, {});
    ASSERT_EQ(presented.size(), 4u) << "the first rectangle twice";
    EXPECT_TRUE(SameRect(presented[0], Rect{0, 0, 5, 5}));
    EXPECT_TRUE(SameRect(presented[1], Rect{0, 0, 5, 5}));
    EXPECT_TRUE(SameRect(presented[3], Rect{100, 100, 105, 105}));
    // Presenting in mode 1 empties the dirty list.
    EXPECT_EQ(GameDirtyRects.count, 0);

    presented.clear();
    GameDirtyRects.mode = 7;
    Run(Builtin_g_update, {});
    EXPECT_TRUE(presented.empty()) << "another mode presents nothing";

    presented.clear();
    // g_updaterect presents exactly the rectangle it is given, whatever the dirty mode.
    Run(Builtin_g_updaterect, {1, 2, 3, 4});
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(SameRect(presented[0], Rect{1, 2, 3, 4}));
}

TEST_F(FrameDrawingTest, DrawRunsThePaintProcedureAloneByTheAutodrawSwitch) {
    PaintProcedure = Procedure(application, "paint");
    ASSERT_NE(PaintProcedure, nullptr);
    // With no game procedure, paint is the only script procedure g_draw can run.
    ASSERT_EQ(GameProcedure, nullptr);
    (void)Lines();
    struct Case {
        int32_t mode;
        size_t paints;
        uint16_t corner;  // the pixel the scene's clear leaves or not
    };
    // In mode 2 paint runs and g_beginscene leaves the corner as it was. Modes 3 and 1 make
    // g_beginscene clear to MapColour 0x0007, and mode 3 runs no paint.
    constexpr Case kCases[] = {{2, 1, 0x4321}, {3, 0, 0x0007}, {1, 1, 0x0007}};
    for (const Case& c : kCases) {
        MapColour = 0x0007;
        SetPixel565(GameCanvas, 0, 0, 0x4321);
        Run(Builtin_g_autodraw, {c.mode});
        presented.clear();
        Run(Builtin_g_draw, {});
        EXPECT_EQ(LinesOf(Lines(), "paint ").size(), c.paints) << "mode " << c.mode;
        EXPECT_EQ(presented.size(), 1u) << "presents once, as g_update";
        Run(Builtin_g_beginscene, {});
        EXPECT_EQ(GetPixel565(GameCanvas, 0, 0), c.corner) << "mode " << c.mode;
    }
    PaintProcedure = nullptr;
}

TEST_F(FrameDrawingTest, FpsCountsSixteenFramesOverTheirMilliseconds) {
    // A frame every 10 ms: 16 frames take 160 ms, 100 frames a second.
    for (int frame = 0; frame < 40; ++frame) {
        // 40 frames pass several 16-frame windows, and FrameNumber counts every g_drawfps call.
        Run(Builtin_g_drawfps, {});
        platform::AdvanceTestClock(10'000'000);
    }
    EXPECT_EQ(Ask(Builtin_fps), 100);
    EXPECT_EQ(FrameNumber, 40u);
}

TEST_F(FrameDrawingTest, AutodrawSetsTheModeAndItsTwoSwitches) {
    struct Case {
        int32_t mode;
        bool scene, paint;
    };
    // Mode 1 turns on both switches, 2 only the paint event and 3 only the engine's frame. -4 also
    // turns both on and is kept as given in AutoDrawMode.
    constexpr Case kCases[] = {{0, false, false}, {1, true, true}, {2, false, true}, {3, true, false}, {-4, true, true}};
    for (const Case& c : kCases) {
        Run(Builtin_g_autodraw, {double(c.mode)});
        EXPECT_EQ(AutoDrawMode, c.mode);
        EXPECT_EQ(EngineDrawsFrame != 0, c.scene) << c.mode;
        EXPECT_EQ(PaintEventEnabled != 0, c.paint) << c.mode;
    }
    Run(Builtin_g_speed, {25});
    // The speed is given in milliseconds and stored in clock ticks.
    EXPECT_EQ(StepPeriod, 25 * TicksPerMs);
}

TEST_F(FrameDrawingTest, DrawspriteDrawsItsFrameOnceAndMarksItsScreenSize) {
    PixelSurface* surface = NewSurface(4, 3);
    ASSERT_NE(surface, nullptr);
    Picture expected(240, 320);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each pixel gets its own colour, so any shift, flip or scaling of the frame shows in
            // the comparison.
            const auto colour = static_cast<uint16_t>(0x100 + x * 16 + y);
            *PixelAt(*surface->buffer, x, y) = colour;
            expected.At(20 + x, 30 + y) = colour;
        }
    Sprite* sprite = CreateSprite();
    SetSpriteSurface(sprite, surface, 1, 0);
    sprite->ownsImage = 1;
    sprite->x = 100;  // drawsprite takes its own place
    sprite->y = 100;
    RefreshSpriteRect(sprite);
    Union();
    const auto handle = static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sprite)));
    // Drawn at (20, 30) from its first frame. The mark is the 4 x 3 screen size there, and the
    // sprite's own position is not used.
    Run(Builtin_drawsprite, {handle, 0, 20, 30, 0, -1, 0});
    EXPECT_TRUE(SamePicture(Target(), expected));
    EXPECT_TRUE(SameRect(DirtyUnion(), Rect{20, 30, 24, 33})) << Show(DirtyUnion());
}

TEST_F(FrameDrawingTest, LockRecordGivesThePixelAddress) {
    // g_lock returns the address of a SurfaceLockRecord, which is copied out to read the pixel
    // address and pitch.
    const double record = Ask(Builtin_g_lock, {0});
    ASSERT_NE(record, 0);
    SurfaceLockRecord lock;
    std::memcpy(&lock, reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(record))),
                sizeof lock);
    auto* pixels = reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(lock.address));
    // The pitch is in bytes and pixels are 16 bits, so (7, 3) lies at 3 * (pitch / 2) + 7.
    pixels[3 * (lock.pitch / 2) + 7] = 0xCAFE;
    // g_unlock takes back the record returned by g_lock.
    Run(Builtin_g_unlock, {record, 0, 1});
    EXPECT_EQ(Ask(Builtin_g_getpixel, {7, 3}), 0xCAFE);
}

TEST_F(FrameDrawingTest, DeviceContextCopiesThePixelsOutAndBack) {
    PixelSurface* surface = NewSurface(4, 4);
    ASSERT_NE(surface, nullptr);
    PixelSurface* screen = CanvasSetTarget(GameCanvas, surface);
    CanvasClear(GameCanvas, 0x1234);
    const auto handle = static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surface)));
    // A surface handle is its 32-bit address. g_getdc gives a non-zero device context, and
    // g_releasedc clears surface->dc while the pixels keep their colour.
    const double dc = Ask(Builtin_g_getdc, {handle});
    ASSERT_NE(dc, 0);
    Run(Builtin_g_releasedc, {handle, dc});
    EXPECT_EQ(surface->dc, 0u) << "given back";
    EXPECT_TRUE(SamePicture(Target(), Picture(4, 4, 0x1234)));
    (void)CanvasSetTarget(GameCanvas, screen);
    FreeSurface(surface);
}

TEST_F(FrameDrawingTest, WhileGraphicsAreOffNothingIsDrawnAndResultsAreZero) {
    StopGame();
    ASSERT_FALSE(GraphicsReady());
    // Each of these must do nothing while graphics are off. The check afterwards is that nothing
    // was presented and that the answering built-ins give 0.
    const std::vector<std::pair<Handler, std::vector<Arg>>> kDrawing = {
        {Builtin_g_fillrect, {0, 0, 5, 5, 1}}, {Builtin_g_drawrect, {0, 0, 5, 5, 1}},
        {Builtin_g_clear, {1}}, {Builtin_g_floodfill, {1, 1, 1, 1, 1}},
        {Builtin_g_setpixel, {1, 1, 1}}, {Builtin_g_line, {0, 0, 9, 9, 1}},
        {Builtin_g_circle, {5, 5, 3, 1}}, {Builtin_g_setclipping, {0, 0, 5, 5}},
        {Builtin_g_textout, {0, "x", 0, 0, 0, 1}}, {Builtin_drawsprite, {0, 0, 0, 0, 0, 0, 0}},
        {Builtin_g_beginscene, {}}, {Builtin_g_update, {}}, {Builtin_g_updaterect, {0, 0, 1, 1}},
        {Builtin_g_draw, {}}, {Builtin_g_drawfps, {}}, {Builtin_g_releasedc, {0, 0}},
    };
    presented.clear();
    for (const auto& [handler, arguments] : kDrawing) Run(handler, arguments);
    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(Ask(Builtin_g_getpixel, {1, 1}), 0);
    EXPECT_EQ(Ask(Builtin_g_textoutex, {0, "x", 0, 0, 50, 50, 1, 0}), 0);
    EXPECT_EQ(Ask(Builtin_g_lock, {0}), 0);
    EXPECT_EQ(Ask(Builtin_g_getdc, {0}), 0);
}

}  // namespace
}  // namespace qob
