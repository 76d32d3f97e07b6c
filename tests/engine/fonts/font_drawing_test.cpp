// tests/engine/fonts/font_drawing_test.cpp
// The font built-ins with graphics on: text drawn into the game's back
// buffer equals the same text drawn into a plain surface, the marks they add
// to the frame's update list, and cached text leaving the game canvas as it was.
#include <gtest/gtest.h>

#include <vector>

#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/display_test_support.h"
#include "display/drawing.h"
#include "engine/builtins/font_builtins.h"
#include "engine/engine_state.h"
#include "engine/fonts/gdi_font.h"
#include "engine/loop/game_loop_support.h"
#include "platform/memory.h"
#include "runtime/vm/value_stack.h"
#include "windows/game_link.h"

namespace qob {
namespace {

using testing::Address;
using testing::OwnedSurface;
using testing::Picture;
using testing::SamePicture;
using testing::TestCanvas;

// Fill colour for the game canvas, so any pixel that differs from it was drawn by the call under
// test.
constexpr uint16_t kBackground = 0x2104;

// Each test runs inside a started game with one 255-glyph font loaded, the game canvas cleared to
// kBackground and the update list emptied, so Marks() sees only what the test's own calls add.
class FontDrawingTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        // The count is set before LoadGdiFont because a font keeps the glyph table it was built
        // with; TearDown puts the saved value back.
        savedCount = GdiFontGlyphCount;
        GdiFontGlyphCount = 255;
        application = Load("FORCELINK FUNC none() RETURN(1); END;\n");
        StartGame(nullptr, 10, 0);
        // Drawing below needs an open scene on the game display; without it the test stops here.
        ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
        font = LoadGdiFont(u"Tahoma", 10, 0x00FFFF, 0, kDefaultFontKey);
        CanvasClear(GameCanvas, kBackground);
        GameDirtyRects.mode = 1;
        GameDirtyRects.count = 0;
    }
    void TearDown() override {
        // The font is freed while the game still runs, and the engine count is restored only after
        // StopGame.
        FreeGdiFont(font);
        StopGame();
        GdiFontGlyphCount = savedCount;
        GameLoopTest::TearDown();
    }

    // Copies every back-buffer pixel so the result can be compared whole with a reference Picture.
    static Picture BackBuffer() {
        const PixelBuffer& buffer = *BackBufferSurface->buffer;
        Picture picture(buffer.width, buffer.height);
        for (int32_t y = 0; y < buffer.height; ++y)
            for (int32_t x = 0; x < buffer.width; ++x) picture.At(x, y) = *PixelAt(buffer, x, y);
        return picture;
    }

    // Reads only the first count entries of the update list and turns each platform RECT into a
    // Rect for comparison.
    static std::vector<Rect> Marks() {
        std::vector<Rect> marks;
        for (int32_t i = 0; i < GameDirtyRects.count; ++i) {
            const platform::RECT& r = GameDirtyRects.rects[i];
            marks.push_back({r.left, r.top, r.right, r.bottom});
        }
        return marks;
    }

    GdiFont* font = nullptr;
    int32_t savedCount = 0;
};

TEST_F(FontDrawingTest, DrawTextGoesToTheBackBufferAndMarksItsExtent) {
    ASSERT_NE(font, nullptr);
    const std::u16string_view text = u"Fonts 42";
    // The builtin takes font address, text, x and y from the value stack in this push order.
    PushNumber(Address(font));
    PushValue("Fonts 42", 0, nullptr);
    PushNumber(10);
    PushNumber(20);
    Builtin_g_drawtext();
    const std::vector<uint16_t> units(text.begin(), text.end());
    const int32_t width = FontTextWidth(font, units);
    // The reference is drawn straight through DrawFontText on a plain screen-sized surface with
    // the same background, so the builtin must add nothing of its own.
    OwnedSurface reference(Picture(ScreenWidth, ScreenHeight, kBackground));
    TestCanvas canvas(reference);
    DrawFontText(font, canvas, 10, 20, units);
    EXPECT_TRUE(SamePicture(BackBuffer(), reference.Pixels()));
    // Guards against a vacuous match: the text must have changed some pixels.
    EXPECT_NE(reference.Pixels(), Picture(ScreenWidth, ScreenHeight, kBackground));
    // One mark covering the measured text width and the font height from the pen point, e.g. {10,
    // 20, 10 + width, 20 + height}.
    EXPECT_EQ(Marks(), (std::vector<Rect>{{10, 20, 10 + width, 20 + font->height}}));
}

// Text placed at the far end of the coordinates: its extent there is held
// to the range, not wrapped round, so nothing is drawn or marked on screen.
TEST_F(FontDrawingTest, TextAtTheEndOfTheRangeDrawsAndMarksNothing) {
    ASSERT_NE(font, nullptr);
    const Point places[] = {{INT32_MAX - 5, 20}, {10, INT32_MAX - 3}, {INT32_MAX, INT32_MAX}};
    for (const Point& at : places) {
        PushNumber(Address(font));
        PushValue("Hello", 0, nullptr);
        PushNumber(at.x);
        PushNumber(at.y);
        Builtin_g_drawtext();
        // The list is not emptied between places, so a mark left by any earlier place would also
        // fail this check.
        EXPECT_TRUE(Marks().empty()) << at.x << " " << at.y;
    }
    EXPECT_EQ(BackBuffer(), Picture(ScreenWidth, ScreenHeight, kBackground));
}

TEST_F(FontDrawingTest, BoxedTextMarksItsBoxAndKeepsTheClip) {
    ASSERT_NE(font, nullptr);
    // A clip unlike the box, to check that the builtin puts it back afterwards.
    CanvasSetClip(GameCanvas, Rect{5, 5, 200, 300});
    PushNumber(Address(font));
    PushValue("one two three four five six", 0, nullptr);
    // Left 20, top 30, right 90, bottom 200, then the wrap flag 1; the mark expected below is
    // exactly these first four.
    for (const double value : {20.0, 30.0, 90.0, 200.0, 1.0}) PushNumber(value);
    Builtin_g_drawtextex();
    // The builtin leaves the pen's final y on the stack; six words in a 70-pixel-wide box wrap, so
    // it lies below the top at 30.
    const double penY = PopNumber();
    EXPECT_GT(penY, 30);
    EXPECT_EQ(GameCanvas->clip, (Rect{5, 5, 200, 300}));
    EXPECT_EQ(Marks(), (std::vector<Rect>{{20, 30, 90, 200}}));
    // Nothing outside the box changed.
    const Picture after = BackBuffer();
    for (int32_t y = 0; y < after.height; ++y)
        for (int32_t x = 0; x < after.width; ++x)
            if (x < 20 || x >= 90 || y < 30 || y >= 200) {
                ASSERT_EQ(after.At(x, y), kBackground) << x << " " << y;
            }
}

TEST_F(FontDrawingTest, CachedTextLeavesTheGameCanvasAsItWas) {
    ASSERT_NE(font, nullptr);
    CanvasSetClip(GameCanvas, Rect{1, 2, 30, 40});
    PixelSurface* target = GameCanvas->target;
    PushNumber(Address(font));
    PushValue("cached words", 0, nullptr);
    PushNumber(50);
    // Cached surface is 50 wide and two lines high.
    PushNumber(font->height * 2);
    Builtin_g_cachetext();
    // The surface's address comes back as a number and is turned into a pointer through a 32-bit
    // value, as Address() pushes it.
    auto* cached = reinterpret_cast<PixelSurface*>(static_cast<uintptr_t>(static_cast<uint32_t>(PopNumber())));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->colorKey, 0xF81F);
    EXPECT_EQ(cached->buffer->width, 50);
    EXPECT_EQ(GameCanvas->target, target);
    EXPECT_EQ(GameCanvas->clip, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(BackBuffer(), Picture(ScreenWidth, ScreenHeight, kBackground));
    // The caller owns the cached surface and must free it.
    FreeSurface(cached);
}

}  // namespace
}  // namespace qob
