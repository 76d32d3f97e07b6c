// tests/engine/builtins/surface_builtins_test.cpp
// The surface built-ins through their handlers on a value stack: sizes that
// make no surface, freeing with the references sprites and the canvas hold,
// resizing, cloning and copying by the pixel, drawing with the marks left,
// turned drawing against the pixel core's own turns, tints and shades by
// the blending rule on every drawing path, with all that they draw marked,
// the render target, savesurface read back by an outside tool and by our
// own decoder, setspritelayer; and all of them while graphics are off.

#include "engine/builtins/surface_builtins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "display/transformed_blits.h"
#include "display/display_test_support.h"
#include "display/pixel_buffer.h"
#include "display/pixel_operator.h"
#include "display/pixel_surface.h"
#include "engine/builtins/sprite_property_builtins.h"
#include "engine/layers/layers.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/sprite.h"
#include "engine/state/graphics_state.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"
#include "windows/game_link.h"
#include "../loop/game_loop_support.h"

namespace qob {
namespace {

using Handler = void (*)();
using testing::Picture;

// Loaded in each SetUp so the builtins run with a program context; its one function only returns
// 0.
constexpr const char* kSurfaceProcedures = R"(
FUNC nothing()
  RETURN(0);
END;
)";

// A surface handle, as the builtins read it, is the pointer's low 32 bits as a number; AsSurface
// zero-extends them back, so the round trip gives the same pointer only when the address fits in
// 32 bits.
double Handle(const void* pointer) { return static_cast<double>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer))); }
PixelSurface* AsSurface(double handle) {
    return reinterpret_cast<PixelSurface*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

// Arguments are pushed in the order written, so the first argument ends deepest on the value
// stack, where the handler expects its first parameter.
void Call(Handler handler, std::initializer_list<double> arguments) {
    for (double argument : arguments) PushNumber(argument);
    handler();
}
// For handlers that leave exactly one number on the stack; popping it keeps the stack balanced for
// the next call.
double Ask(Handler handler, std::initializer_list<double> arguments) {
    Call(handler, arguments);
    return PopNumber();
}

// A surface whose pixel (x, y) is the picture's.
PixelSurface* SurfaceOf(const Picture& picture) {
    // The surface is the caller's to free: tests release their own with FreeSurface, or with
    // FreeGameSurface when the builtins have also seen it.
    PixelSurface* surface = NewSurface(picture.width, picture.height);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) *PixelAt(*surface->buffer, x, y) = picture.At(x, y);
    return surface;
}
// Copies the pixels back out, so expectations compare plain pictures and not live surfaces.
Picture PictureOf(const PixelSurface* surface) {
    Picture picture(surface->buffer->width, surface->buffer->height);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) picture.At(x, y) = *PixelAt(*surface->buffer, x, y);
    return picture;
}

// Each test starts with the program loaded, the game started with graphics, and the
// dirty-rectangle list set to mode 1 and emptied, so Marks reports only what the test itself
// marked.
class SurfaceBuiltinsTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kSurfaceProcedures);
        StartGame(nullptr, 10, 0);
        ASSERT_TRUE(GraphicsReady());
        GameDirtyRects.mode = 1;
        GameDirtyRects.count = 0;
    }
    void TearDown() override {
        // Layers made by SetLayer in a test are released before the base fixture tears the game
        // down.
        FreeLayers();
        GameLoopTest::TearDown();
    }
    // The back buffer's pixels, drawn through the canvas while a scene is
    // open.
    static Picture Back() { return PictureOf(GameCanvas->target); }
    // Marks come back in the order they were recorded; right and bottom are exclusive, as
    // InsideAny reads them.
    static std::vector<Rect> Marks() {
        std::vector<Rect> marks;
        for (int32_t i = 0; i < GameDirtyRects.count; ++i) {
            const auto& r = GameDirtyRects.rects[i];
            marks.push_back({r.left, r.top, r.right, r.bottom});
        }
        return marks;
    }
};

TEST_F(SurfaceBuiltinsTest, SizesThatMakeNoSurfaceGiveZeroAndLeaveTheCanvasAlone) {
    struct Case {
        double width, height;
    };
    // Sides of zero or below, and two very large sizes, each expected to give the handle 0.
    constexpr Case kRefused[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {2147483647, 2147483647}, {70000, 70000}};
    PixelSurface* target = GameCanvas->target;
    for (const Case& c : kRefused) {
        EXPECT_EQ(Ask(Builtin_newsurface, {c.width, c.height}), 0) << c.width << " x " << c.height;
        // A refused call must not switch the render target either.
        EXPECT_EQ(GameCanvas->target, target);
    }
    PixelSurface* kept = SurfaceOf(testing::PatternPicture(3, 2));
    const Picture before = PictureOf(kept);
    // A resize to width 0 is refused the same way, and the surface it was given stays allocated
    // and unchanged.
    EXPECT_EQ(Ask(Builtin_resizesurface, {Handle(kept), 0, 4}), 0);
    EXPECT_EQ(GameCanvas->target, target);
    EXPECT_TRUE(testing::SamePicture(PictureOf(kept), before)) << "a refused resize keeps the surface";
    FreeSurface(kept);

    PixelSurface* made = AsSurface(Ask(Builtin_newsurface, {3, 2}));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Ask(Builtin_surfacewidth, {Handle(made)}), 3);
    EXPECT_EQ(Ask(Builtin_surfaceheight, {Handle(made)}), 2);
    // -1 is the colour mask of a surface with no key, the same "off" value the drawing tests use.
    EXPECT_EQ(Ask(Builtin_colormask, {Handle(made)}), -1);
    EXPECT_TRUE(testing::SamePicture(PictureOf(made), Picture(3, 2, 0))) << "a new surface is cleared";
    EXPECT_EQ(GameCanvas->target, target);
    Call(Builtin_setcolormask, {Handle(made), 0x1234});
    EXPECT_EQ(Ask(Builtin_colormask, {Handle(made)}), 0x1234);
    FreeGameSurface(made);
}

// picture is referenced by two sprites but owned only by owner; weights is owned by sharer as its
// alpha surface, and it is also made the render target, so freeing it has to reset three
// references.
TEST_F(SurfaceBuiltinsTest, FreeingLetsGoOfEveryReferenceAndNeverOfTheBackBuffer) {
    PixelSurface* picture = SurfaceOf(testing::PatternPicture(4, 4));
    PixelSurface* weights = SurfaceOf(testing::PatternPicture(4, 4, 3));
    Sprite* owner = CreateSprite();
    owner->image = picture;
    owner->ownsImage = 1;
    owner->options |= SpriteOptionBit(sprite_option::kOwnsImage);
    Sprite* sharer = CreateSprite();
    sharer->image = picture;
    sharer->alphaSurface = weights;
    sharer->ownsAlpha = 1;
    sharer->options |= SpriteOptionBit(sprite_option::kOwnsAlpha);

    // The scene is opened so the back buffer has its buffer; setrendertarget answers the target it
    // replaces.
    ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
    EXPECT_EQ(AsSurface(Ask(Builtin_setrendertarget, {Handle(weights)})), BackBufferSurface);
    // freesurface reads a variable number of handles from an open argument frame: here three of
    // them, the last being the back buffer.
    ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
    for (const void* surface : {static_cast<const void*>(picture), static_cast<const void*>(weights),
                                static_cast<const void*>(BackBufferSurface)})
        PushNumber(Handle(surface));
    Builtin_freesurface();

    // Both sprites lose every reference and every ownership flag and bit, whether they owned the
    // freed surface or only shared it.
    for (const Sprite* sprite : {owner, sharer}) {
        EXPECT_EQ(sprite->image, nullptr);
        EXPECT_EQ(sprite->alphaSurface, nullptr);
        EXPECT_EQ(sprite->ownsImage | sprite->ownsAlpha, 0);
        EXPECT_EQ(sprite->options, 0u) << "the ownership options go with the references";
    }
    EXPECT_EQ(GameCanvas->target, BackBufferSurface) << "the freed target gives way to the back buffer";
    EXPECT_NE(BackBufferSurface->buffer, nullptr) << "BUFFER% is never freed: the open scene keeps its buffer";
    // Still answers the back buffer's width after it was passed to freesurface, which shows it
    // survived.
    EXPECT_EQ(Ask(Builtin_surfacewidth, {Handle(BackBufferSurface)}), 240);
    // Both ownership flags are cleared, so clearing the sprites frees neither picture nor weights
    // a second time.
    ClearSpritesNow(false);  // the sprites own nothing any more: nothing is freed twice
}

TEST_F(SurfaceBuiltinsTest, ResizeKeepsThePixelsAtTheTopLeftUnscaledWithTheKey) {
    const Picture source = testing::PatternPicture(3, 2);
    PixelSurface* old = SurfaceOf(source);
    // The key is the value of a real pixel, so the test can see whether keyed pixels are copied or
    // dropped.
    old->colorKey = source.At(1, 0);
    Sprite* sprite = CreateSprite();
    // The old surface is both a sprite's image and the render target, so the resize must release
    // it the way freesurface would.
    sprite->image = old;
    (void)Ask(Builtin_setrendertarget, {Handle(old)});

    // Growing 3 x 2 to 5 x 4 copies the old pixels to the top-left without scaling and fills the
    // remaining 14 pixels with 0.
    PixelSurface* larger = AsSurface(Ask(Builtin_resizesurface, {Handle(old), 5, 4}));
    ASSERT_NE(larger, nullptr);
    Picture expected(5, 4, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) expected.At(x, y) = source.At(x, y);
    EXPECT_TRUE(testing::SamePicture(PictureOf(larger), expected)) << "the key's pixels move too";
    EXPECT_EQ(larger->colorKey, source.At(1, 0));
    EXPECT_EQ(sprite->image, nullptr) << "the old surface is freed as freesurface frees";
    EXPECT_EQ(GameCanvas->target, BackBufferSurface);

    // Shrinking 5 x 4 to 2 x 1 keeps only the top-left 2 x 1, which is source pixels (0, 0) and
    // (1, 0).
    PixelSurface* smaller = AsSurface(Ask(Builtin_resizesurface, {Handle(larger), 2, 1}));
    ASSERT_NE(smaller, nullptr);
    Picture cropped(2, 1);
    cropped.At(0, 0) = source.At(0, 0);
    cropped.At(1, 0) = source.At(1, 0);
    EXPECT_TRUE(testing::SamePicture(PictureOf(smaller), cropped));
    // Only smaller remains to free: the resizes already freed old and larger.
    FreeGameSurface(smaller);
    ClearSpritesNow(false);
}

TEST_F(SurfaceBuiltinsTest, CloneCopiesOnlyTheUnkeyedPixelsAndCopyTakesTheDestinationsBlock) {
    Picture source = testing::SourcePicture(4, 3);
    // The key value is also written at (0, 2), so at least two pixels are keyed.
    const uint16_t key = source.At(2, 1);
    source.At(0, 2) = key;
    PixelSurface* keyed = SurfaceOf(source);
    keyed->colorKey = key;
    PixelSurface* clone = AsSurface(Ask(Builtin_clonesurface, {Handle(keyed)}));
    ASSERT_NE(clone, nullptr);
    // The clone holds 0 where the source holds the key, and has no key of its own.
    Picture expected = source;
    for (uint16_t& pixel : expected.pixels)
        if (pixel == key) pixel = 0;
    EXPECT_TRUE(testing::SamePicture(PictureOf(clone), expected));
    EXPECT_EQ(Ask(Builtin_colormask, {Handle(clone)}), -1);

    // From a smaller source: only what the source holds is drawn.
    keyed->colorKey = -1;
    const Picture background = testing::PatternPicture(6, 5, 9);
    PixelSurface* destination = SurfaceOf(background);
    // A 4 x 3 source over a 6 x 5 destination changes only the destination's top-left 4 x 3 and
    // keeps the rest of the background.
    Call(Builtin_copysurface, {Handle(keyed), Handle(destination)});
    Picture copied = background;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) copied.At(x, y) = source.At(x, y);
    EXPECT_TRUE(testing::SamePicture(PictureOf(destination), copied));
    // Into a smaller destination: the destination's block.
    Call(Builtin_copysurface, {Handle(destination), Handle(clone)});
    Picture block(4, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) block.At(x, y) = copied.At(x, y);
    EXPECT_TRUE(testing::SamePicture(PictureOf(clone), block));
    EXPECT_EQ(GameCanvas->target, BackBufferSurface);
    for (PixelSurface* surface : {keyed, clone, destination}) FreeGameSurface(surface);
}

TEST_F(SurfaceBuiltinsTest, DrawingASurfaceTakesTheSourceOffsetAndMarksWhereItDraws) {
    const Picture source = testing::SourcePicture(4, 4);
    PixelSurface* surface = SurfaceOf(source);
    (void)CanvasBeginScene(GameDisplay);
    CanvasClear(GameCanvas, 0);
    const Picture before = Back();

    // From (2, 1) of the source: only the 2 x 3 that the source holds.
    Call(Builtin_drawsurface, {Handle(surface), 0, 10, 20, 2, 1});
    Picture expected = before;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 2; ++x) expected.At(10 + x, 20 + y) = source.At(2 + x, 1 + y);
    EXPECT_TRUE(testing::SamePicture(Back(), expected));

    // Scaled twice: each source pixel covers a 2 x 2 block.
    Call(Builtin_drawsurface2, {Handle(surface), 0, 30, 40, 8, 8, 0, 0, 4, 4, 0});
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) expected.At(30 + x, 40 + y) = source.At(x / 2, y / 2);
    EXPECT_TRUE(testing::SamePicture(Back(), expected));

    // Mirrored left to right, into another surface as target.
    PixelSurface* into = SurfaceOf(Picture(4, 4, 0));
    // Index 17, the mirror, is 1; -1 at indices 11 to 14 and zeros elsewhere leave the alpha,
    // tint, tint level, shade, offsets and clips at their defaults.
    std::vector<double> arguments = {Handle(surface), Handle(into), 0, 0, 4, 4, 0, 0, 4, 4, 0,
                                     -1, -1, -1, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    for (double argument : arguments) PushNumber(argument);
    Builtin_drawsurfaceex();
    Picture mirrored(4, 4);
    // Column x of the mirrored draw shows source column 3 - x.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) mirrored.At(x, y) = source.At(3 - x, y);
    EXPECT_TRUE(testing::SamePicture(PictureOf(into), mirrored));

    const std::vector<Rect> marks = Marks();
    // The first mark is the full 4 x 4 at (10, 20), even though only 2 x 3 pixels were drawn; the
    // draw into the other surface is marked too, at its coordinates there.
    const std::vector<Rect> expectedMarks = {{10, 20, 14, 24}, {30, 40, 38, 48}, {0, 0, 4, 4}};
    ASSERT_EQ(marks.size(), expectedMarks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].left, expectedMarks[i].left) << i;
        EXPECT_EQ(marks[i].top, expectedMarks[i].top) << i;
        EXPECT_EQ(marks[i].right, expectedMarks[i].right) << i;
        EXPECT_EQ(marks[i].bottom, expectedMarks[i].bottom) << i;
    }
    FreeGameSurface(into);
    FreeGameSurface(surface);
}

// Declared here for the render-target test and defined after it.
uint16_t ScreenPixel(int32_t x, int32_t y);

// drawsurfaceex's 24 arguments reach the blit by name: each case changes
// one of them from a plain 4 x 4 draw at (2, 2) of an 8 x 8 target.
TEST_F(SurfaceBuiltinsTest, DrawSurfaceExMapsItsArgumentsOntoTheBlit) {
    const Picture source = testing::SourcePicture(4, 4);
    PixelSurface* surface = SurfaceOf(source);
    struct Case {
        const char* what;
        int index;     // of the argument changed (0-based; -1: none)
        double value;
        int32_t dx, dy;                        // where the picture goes, from (2, 2)
        bool mirror;
        int32_t left, top, right, bottom;      // the part drawn, in picture pixels
    };
    // Clips at indices 19 to 22 are edges in picture pixels: clip bottom 1 draws row 0 only, clip
    // right 2 draws columns 0 and 1. A right or bottom of 0 means no clip, and an alpha of 0 at
    // index 11 draws nothing.
    constexpr Case kCases[] = {
        {"plain", -1, 0, 0, 0, false, 0, 0, 4, 4},
        {"offset x", 15, 1, 1, 0, false, 0, 0, 4, 4},
        {"offset y", 16, 2, 0, 2, false, 0, 0, 4, 4},
        {"mirror", 17, 1, 0, 0, true, 0, 0, 4, 4},
        {"the unused argument", 18, 77, 0, 0, false, 0, 0, 4, 4},
        {"clip left", 19, 1, 0, 0, false, 1, 0, 4, 4},
        {"clip top", 20, 3, 0, 0, false, 0, 3, 4, 4},
        {"clip right", 21, 2, 0, 0, false, 0, 0, 2, 4},
        {"clip bottom", 22, 1, 0, 0, false, 0, 0, 4, 1},
        {"alpha 0", 11, 0, 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        PixelSurface* into = SurfaceOf(Picture(8, 8, 0));
        std::vector<double> arguments = {Handle(surface), Handle(into), 2, 2, 4, 4, 0, 0, 4, 4, 0,
                                         -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The index -1 keeps the plain draw, which is the reference the other cases change.
        if (c.index >= 0) arguments[size_t(c.index)] = c.value;
        for (double argument : arguments) PushNumber(argument);
        Builtin_drawsurfaceex();
        Picture expected(8, 8, 0);
        for (int32_t y = c.top; y < c.bottom; ++y)
            for (int32_t x = c.left; x < c.right; ++x)
                expected.Set(2 + c.dx + x, 2 + c.dy + y, source.At(c.mirror ? 3 - x : x, y));
        EXPECT_TRUE(testing::SamePicture(PictureOf(into), expected)) << c.what;
        FreeGameSurface(into);
    }
    FreeGameSurface(surface);
}

// ---- rotated and coloured surface drawing, pixel by pixel ----

// One tint by the blending rule: source and tint spread so that each channel
// has room for its carry, moved (level / 8) / 32 of the way to the tint.
uint16_t Tinted(uint16_t pixel, uint16_t tint, int32_t level) {
    // The mask keeps red (bits 11 to 15) and blue (0 to 4) in the low half and green moved to bits
    // 21 to 26, leaving free bits between channels for carries and borrows.
    constexpr uint32_t kSpread = 0x07E0F81F;
    const uint32_t s = (pixel | uint32_t{pixel} << 16) & kSpread;
    const uint32_t t = (tint | uint32_t{tint} << 16) & kSpread;
    // Only level >> 3 counts, from 0 to 31. A level of 7 gives 0 and no change, while a level of
    // 255 gives 31/32: pixel 0 tinted 0xF800 gives (0xF800 * 31) >> 5 = 0xF040, masked to 0xF000,
    // which is red 30 of 31.
    const uint32_t r = (s + (((t - s) * uint32_t(level >> 3)) >> 5)) & kSpread;
    // Folding the high half back restores green beside red and blue in one 16-bit pixel.
    return static_cast<uint16_t>(r | r >> 16);
}

// The colour a tinted and shaded draw gives a source pixel: the tint first,
// then the shade towards black; -1 turns either off.
struct Colouring {
    int32_t tint = -1, tintLevel = 0, shade = -1;
    uint16_t Of(uint16_t pixel) const {
        // The order matters: the shade is a second tint towards 0 using the shade as its level,
        // applied to the already tinted pixel.
        if (tint != -1) pixel = Tinted(pixel, static_cast<uint16_t>(tint), tintLevel);
        if (shade != -1) pixel = Tinted(pixel, 0, shade);
        return pixel;
    }
};

// The same colouring as a pixel function for the pixel core's own blits:
// keyed source pixels keep the destination.
class ColouringFunction final : public PixelFunction {
public:
    ColouringFunction(Colouring colouring, int32_t key) : colouring(colouring), key(key) {}
    uint16_t Apply(uint16_t source, uint16_t destination) override {
        // The key is compared as a 32-bit value, so a key of -1 never matches a 16-bit pixel and
        // every pixel is coloured.
        return int32_t{source} == key ? destination : colouring.Of(source);
    }
    Colouring colouring;
    int32_t key;
};

// r is half-open: {1, 1, 5, 4} gives a 4 x 3 part starting at (1, 1).
Picture Part(const Picture& p, const Rect& r) {
    Picture part(r.right - r.left, r.bottom - r.top);
    for (int32_t y = 0; y < part.height; ++y)
        for (int32_t x = 0; x < part.width; ++x) part.At(x, y) = p.At(r.left + x, r.top + y);
    return part;
}
// Nearest-pixel scaling by integer division; with factor 2 and width 6, drawn column 11 reads
// column 5, or column 0 when mirrored.
Picture Scaled(const Picture& p, int32_t factor, bool mirror) {
    Picture scaled(p.width * factor, p.height * factor);
    for (int32_t y = 0; y < scaled.height; ++y)
        for (int32_t x = 0; x < scaled.width; ++x) {
            const int32_t u = x / factor;
            scaled.At(x, y) = p.At(mirror ? p.width - 1 - u : u, y / factor);
        }
    return scaled;
}

bool InsideAny(const std::vector<Rect>& marks, int32_t x, int32_t y) {
    for (const Rect& r : marks)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Every pixel that changed lies in a marked rectangle (so the dirty modes
// present it), and the draw's own rectangle is marked whole.
::testing::AssertionResult MarksCoverTheDraw(const Picture& before, const Picture& after,
                                             const std::vector<Rect>& marks, const Rect& drawn) {
    // First rule: no pixel of the requested rectangle may fall outside every mark, whatever was
    // actually drawn there.
    for (int32_t y = drawn.top; y < drawn.bottom; ++y)
        for (int32_t x = drawn.left; x < drawn.right; ++x)
            if (!InsideAny(marks, x, y))
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") of the drawn rectangle is not marked";
    // Second rule: every changed pixel, even one outside the requested rectangle such as a turned
    // corner or an offset draw, must be marked.
    for (int32_t y = 0; y < after.height; ++y)
        for (int32_t x = 0; x < after.width; ++x)
            if (after.At(x, y) != before.At(x, y) && !InsideAny(marks, x, y))
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") changed but is not marked";
    return ::testing::AssertionSuccess();
}

// The reference of a rotated draw: the source rectangle brought to the drawn
// size, turned by the pixel core about the drawn rectangle's centre (with
// the angle in single-precision radians, as the blit hands it over), over
// the same background.
Picture RotatedReference(const Picture& background, const Picture& drawn, int32_t key, int32_t x, int32_t y,
                         double degrees, const Colouring* colouring, const Picture* weights = nullptr) {
    // A separate target loaded with the same background, so pixels the turn leaves alone compare
    // equal.
    testing::FramedTarget target(background.width, background.height);
    target.Load(background);
    testing::TestCanvas canvas(&target.surface);
    testing::OwnedSurface surface(drawn, key);
    ColouringFunction function(colouring ? *colouring : Colouring{}, key);
    // The pixel function is installed only for coloured cases; without it the plain rotated blit
    // handles the key by itself.
    if (colouring) CanvasSetPixelFunction(canvas, &function);
    // Degrees are rounded to float first, divided in double by degrees per radian, then rounded to
    // float again, so the reference angle has the same bits as the builtin's.
    const float radians = static_cast<float>(static_cast<double>(static_cast<float>(degrees)) / 57.29577951307855);
    if (weights) {
        testing::OwnedSurface mask(*weights);
        (void)CanvasBlitRotatedEx(canvas, x + drawn.width / 2, y + drawn.height / 2, radians, surface, mask);
    } else {
        (void)CanvasBlitRotated(canvas, x + drawn.width / 2, y + drawn.height / 2, radians, surface);
    }
    return target.Pixels();
}

class SurfaceDrawingTest : public SurfaceBuiltinsTest {
protected:
    // The scene stays open for every case, and the background is sized to the back buffer so
    // Restart can cover all of it.
    void SetUp() override {
        SurfaceBuiltinsTest::SetUp();
        (void)CanvasBeginScene(GameDisplay);
        background = testing::PatternPicture(GameCanvas->target->buffer->width, GameCanvas->target->buffer->height);
    }
    // The back buffer set to the patterned background, nothing marked.
    void Restart() {
        // Each case starts from the same patterned back buffer with no marks, so cases don't see
        // each other's pixels or rectangles.
        PixelSurface* back = GameCanvas->target;
        for (int32_t y = 0; y < background.height; ++y)
            for (int32_t x = 0; x < background.width; ++x) *PixelAt(*back->buffer, x, y) = background.At(x, y);
        GameDirtyRects.count = 0;
    }
    // Holds a 1 x 1 placeholder until SetUp replaces it with the back buffer's size.
    Picture background{1, 1};
};

// drawsurface3 turns the source rectangle, brought to the drawn size, as the
// pixel core turns a surface of that size; what it reaches is marked.
TEST_F(SurfaceDrawingTest, DrawSurface3TurnsAsThePixelCoreTurnsAndMarksWhatItReaches) {
    const Picture source = testing::SourcePicture(6, 4);
    // The key is a real source value, so keyed cases leave actual holes in the draw.
    const int32_t key = source.At(4, 1);
    struct Case {
        const char* what;
        double degrees;
        Rect from;      // the source rectangle
        int32_t scale;  // drawn size = source rectangle x scale
        bool keyed;
        bool masked = false;  // through an alpha surface of weights
    };
    const Case kCases[] = {
        {"a quarter turn", 90.0, {0, 0, 6, 4}, 1, false},
        {"a quarter turn back", -90.0, {0, 0, 6, 4}, 1, false},
        {"a half turn", 180.0, {0, 0, 6, 4}, 1, false},
        {"a quarter turn of the surface scaled by 2", 90.0, {0, 0, 6, 4}, 2, false},
        {"a quarter turn of a part of the surface", 90.0, {1, 1, 5, 4}, 1, false},
        {"a quarter turn, keyed", 90.0, {0, 0, 6, 4}, 1, true},
        {"33.3 degrees, through single precision", 33.3, {0, 0, 6, 4}, 1, false},
        {"a turn of 45 degrees scaled by 2", 45.0, {0, 0, 6, 4}, 2, false},
        {"a quarter turn through an alpha surface", 90.0, {0, 0, 6, 4}, 1, false, true},
        {"a turn of 60 degrees of a part, scaled by 2, through an alpha surface", 60.0, {1, 0, 5, 3}, 2, false, true},
    };
    // Weights 0..31 in the bits an alpha surface's weight is read from.
    Picture weights(6, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) weights.At(x, y) = static_cast<uint16_t>(((x * 5 + y * 9) % 32) << 6);
    PixelSurface* mask = SurfaceOf(weights);
    PixelSurface* surface = SurfaceOf(source);
    constexpr int32_t x = 40, y = 30;
    for (const Case& c : kCases) {
        Restart();
        // The key is set or cleared for every case, because the same surface is reused across
        // them.
        surface->colorKey = c.keyed ? key : -1;
        // The part {1, 1, 5, 4} at scale 1 draws 4 x 3, and {1, 0, 5, 3} at scale 2 draws 8 x 6.
        const Picture drawn = Scaled(Part(source, c.from), c.scale, false);
        // Arguments: surface, target 0 (the canvas), position, drawn size, source rectangle as
        // left, top, width, height, degrees, then the alpha surface handle or 0.
        Call(Builtin_drawsurface3, {Handle(surface), 0, x, y, double(drawn.width), double(drawn.height),
                                    double(c.from.left), double(c.from.top), double(c.from.right - c.from.left),
                                    double(c.from.bottom - c.from.top), c.degrees, c.masked ? Handle(mask) : 0});
        const Picture after = Back();
        // The weights are cut and scaled exactly like the picture, so each drawn pixel keeps the
        // weight of the source pixel it came from.
        const Picture drawnWeights = Scaled(Part(weights, c.from), c.scale, false);
        const Picture expected = RotatedReference(background, drawn, c.keyed ? key : -1, x, y, c.degrees, nullptr,
                                                  c.masked ? &drawnWeights : nullptr);
        EXPECT_TRUE(testing::SamePicture(after, expected)) << c.what;
        // Guards against a draw that changes nothing, which would let the reference comparison
        // pass trivially.
        EXPECT_NE(after, background) << c.what;
        EXPECT_TRUE(MarksCoverTheDraw(background, after, Marks(), {x, y, x + drawn.width, y + drawn.height}))
            << c.what;
    }
    FreeGameSurface(surface);
    FreeGameSurface(mask);
}

// drawsurfaceex's tint and shade colour every drawn pixel by the blending
// rule, on each of the plain, scaled, mirrored and turned paths; a keyed
// pixel keeps the background whatever the colouring.
TEST_F(SurfaceDrawingTest, DrawSurfaceExTintsAndShadesEveryDrawnPixelByTheRule) {
    const Picture source = testing::SourcePicture(6, 4);
    // A key taken from the source at (2, 2) marks the pixels that must keep the background.
    const int32_t key = source.At(2, 2);
    struct Case {
        const char* what;
        Colouring colouring;
        int32_t scale;
        bool mirror;
        double degrees;
        bool keyed;
        int32_t offsetX = 0, offsetY = 0;
    };
    const Case kCases[] = {
        {"a red tint", {0xF800, 200, -1}, 1, false, 0, false},
        {"a blue tint of a keyed surface", {0x001F, 120, -1}, 1, false, 0, true},
        {"a tint to white at full level", {0xFFFF, 255, -1}, 1, false, 0, false},
        {"a tint level below 8 changes nothing", {0x07E0, 7, -1}, 1, false, 0, false},
        {"a shade", {-1, 0, 128}, 1, false, 0, false},
        {"a full shade", {-1, 0, 255}, 1, false, 0, true},
        {"a tint colour of -1 is no tint whatever its level", {-1, 200, -1}, 1, false, 0, false},
        {"a tint then a shade", {0x07E0, 90, 200}, 1, false, 0, false},
        {"a tint scaled by 2", {0xF800, 160, -1}, 2, false, 0, false},
        {"a shade of a keyed surface scaled by 2", {-1, 0, 100}, 2, false, 0, true},
        {"a tint mirrored", {0x001F, 180, 60}, 1, true, 0, false},
        {"a tint turned a quarter", {0x07E0, 150, -1}, 1, false, 90, false},
        {"a shade of a keyed surface turned a half", {-1, 0, 140}, 1, false, 180, true},
        {"a tint and shade turned by 30 degrees, scaled by 2", {0xF800, 100, 50}, 2, false, 30, false},
        {"a tint moved by the offsets", {0x001F, 200, -1}, 1, false, 0, false, 9, -3},
        {"a shade scaled by 2, moved by the offsets", {-1, 0, 90}, 2, false, 0, true, -7, 5},
        {"a tint turned a quarter, moved by the offsets", {0xF800, 80, -1}, 1, false, 90, false, 6, 8},
    };
    PixelSurface* surface = SurfaceOf(source);
    constexpr int32_t x = 50, y = 20;
    for (const Case& c : kCases) {
        Restart();
        const int32_t usedKey = c.keyed ? key : -1;
        surface->colorKey = usedKey;
        // The expected picture is mirrored and scaled before colouring, since the colouring
        // depends only on each pixel's value.
        const Picture drawn = Scaled(source, c.scale, c.mirror);
        std::vector<double> arguments = {
            Handle(surface), 0, x, y, double(drawn.width), double(drawn.height), 0, 0, 6, 4,  // placing
            c.degrees, -1, double(c.colouring.tint), double(c.colouring.tintLevel), double(c.colouring.shade),
            double(c.offsetX), double(c.offsetY), c.mirror ? 1.0 : 0.0, 0,  // offsets, mirror, the unused one
            0, 0, 0, 0, 0};                                                  // no clip, no alpha surface
        for (double argument : arguments) PushNumber(argument);
        Builtin_drawsurfaceex();
        const Picture after = Back();
        Picture expected = background;
        // Turned cases are checked against the pixel core with the same colouring, and the offsets
        // move the drawn rectangle and so its centre.
        if (c.degrees != 0) {
            expected = RotatedReference(background, drawn, usedKey, x + c.offsetX, y + c.offsetY, c.degrees,
                                        &c.colouring);
        } else {
            // Unturned cases: each unkeyed drawn pixel lands at the position plus the offsets,
            // coloured by the rule; keyed ones keep the background.
            for (int32_t v = 0; v < drawn.height; ++v)
                for (int32_t u = 0; u < drawn.width; ++u)
                    if (int32_t{drawn.At(u, v)} != usedKey)
                        expected.At(x + c.offsetX + u, y + c.offsetY + v) = c.colouring.Of(drawn.At(u, v));
        }
        EXPECT_TRUE(testing::SamePicture(after, expected)) << c.what;
        // The unmoved rectangle at (x, y) must be marked even when offsets move the picture, and
        // the changed pixels at the moved place must be marked as well.
        EXPECT_TRUE(MarksCoverTheDraw(background, after, Marks(), {x, y, x + drawn.width, y + drawn.height}))
            << c.what;
    }
    FreeGameSurface(surface);
}

TEST_F(SurfaceBuiltinsTest, TheRenderTargetSwitchesAndTheBackBufferPresents) {
    PixelSurface* surface = SurfaceOf(Picture(2, 2));
    ASSERT_NE(CanvasBeginScene(GameDisplay), nullptr);
    // The back buffer is filled with 0xF800 so the screen can later show whether it was presented.
    CanvasClear(GameCanvas, 0xF800);
    // setrendertarget always answers the previous target; a handle of 0 only asks and switches
    // nothing.
    EXPECT_EQ(AsSurface(Ask(Builtin_setrendertarget, {0})), BackBufferSurface) << "0 changes nothing";
    EXPECT_EQ(GameCanvas->target, BackBufferSurface);
    EXPECT_EQ(AsSurface(Ask(Builtin_setrendertarget, {Handle(surface)})), BackBufferSurface);
    EXPECT_EQ(AsSurface(Ask(Builtin_setrendertarget, {0})), surface);
    // While the surface is the target, clearing paints the surface and leaves the back buffer red.
    CanvasClear(GameCanvas, 0x4321);
    EXPECT_TRUE(testing::SamePicture(PictureOf(surface), Picture(2, 2, 0x4321)));
    (void)platform::ComposeScreen();
    EXPECT_NE(ScreenPixel(5, 5), 0xF800) << "nothing presented yet";
    // Passing the back buffer's own handle switches back; the next compose shows the red.
    EXPECT_EQ(AsSurface(Ask(Builtin_setrendertarget, {Handle(BackBufferSurface)})), surface);
    EXPECT_EQ(GameCanvas->target, BackBufferSurface);
    (void)platform::ComposeScreen();
    EXPECT_EQ(ScreenPixel(5, 5), 0xF800) << "the back buffer presents the screen";
    FreeGameSurface(surface);
}

uint16_t ScreenPixel(int32_t x, int32_t y) {
    const platform::Surface32& screen = platform::ScreenSurface();
    // Screen rows are stride pixels apart; the 32-bit pixel is cut to 5-6-5 so it compares with
    // canvas colours.
    return platform::PixelTo565(screen.pixels[size_t(y) * size_t(screen.stride) + size_t(x)]);
}

// Pixels of the ".bmp" file as an outside tool reads them, cut back to
// 5-6-5 bits; empty when the tool is missing or fails.
Picture ReadWithImageMagick(const std::string& path, int32_t width, int32_t height) {
    // rgb:- writes raw 8-bit red, green and blue triples to standard output, and error text is
    // discarded.
    const std::string command = "convert '" + path + "' -depth 8 rgb:- 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    Picture picture(0, 0);
    if (!pipe) return picture;
    // One byte more than needed: reading exactly width * height * 3 bytes shows the tool saw the
    // expected size and no more.
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 3 + 1);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    if (read != bytes.size() - 1) return picture;
    picture = Picture(width, height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<uint16_t>(((bytes[3 * i] >> 3) << 11) | ((bytes[3 * i + 1] >> 2) << 5) |
                                                  (bytes[3 * i + 2] >> 3));
    return picture;
}

TEST_F(SurfaceBuiltinsTest, SaveSurfaceWritesABitmapThatOtherToolsAndOurDecoderReadBack) {
    const Picture source = testing::PatternPicture(5, 3);  // odd width: rows padded
    PixelSurface* surface = SurfaceOf(source);
    // The handle is pushed first, then the name; "shot" is saved as shot.bmp under the test root.
    PushNumber(Handle(surface));
    PushValue("shot", 0, nullptr);
    Builtin_savesurface();
    // A successful save leaves the program running.
    EXPECT_FALSE(StopFlag);
    const std::string path = root.Path() + "/shot.bmp";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(testing::SamePicture(ReadWithImageMagick(path, 5, 3), source));
    // Our own decoder must give back the same pixels as the outside tool; its surface is freed
    // with FreeImageSurface.
    PixelSurface* decoded = LoadImageFile(path.c_str());
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(testing::SamePicture(PictureOf(decoded), source));
    FreeImageSurface(decoded);

    // The subdirectory exists before the save, so the nested name resolves and is written.
    std::filesystem::create_directory(root.Path() + "/shots");
    EXPECT_EQ(SaveGameSurface(surface, "shots/one"), SaveSurfaceResult::Saved);
    EXPECT_TRUE(std::filesystem::exists(root.Path() + "/shots/one.bmp"));
    FreeSurface(surface);
}

TEST_F(SurfaceBuiltinsTest, SaveSurfaceRefusesNamesOutsideTheRootAndLeavesNoFile) {
    PixelSurface* surface = SurfaceOf(testing::PatternPicture(2, 2));
    const std::string outside = root.Path() + "/../surf_escape";
    struct Case {
        std::string name;
        const char* message;
    };
    // Names that climb out with "..", an absolute path outside the root, an empty name and a name
    // ending in a slash are refused with one message; a directory that doesn't exist gets the
    // other.
    const Case kCases[] = {
        {"../surf_escape", "must lie under"},
        {"shots/../../surf_escape", "must lie under"},
        {outside, "must lie under"},
        {"", "must lie under"},
        {"dir/", "must lie under"},
        {"missing/shot", "cannot be written"},
    };
    for (const Case& c : kCases) {
        PushNumber(Handle(surface));
        PushValue(c.name.c_str(), 0, nullptr);
        Builtin_savesurface();
        // Every refusal stops the program and prints its error; the flag is reset so the next case
        // starts running.
        EXPECT_TRUE(StopFlag) << c.name;
        const std::string output = Output();
        StopFlag = false;
        EXPECT_NE(output.find("Error saving surface"), std::string::npos) << c.name << ": " << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
    }
    EXPECT_FALSE(std::filesystem::exists(outside + ".bmp"));
    // A failed save doesn't create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/missing"));
    // A null surface is refused before any file is made.
    EXPECT_EQ(SaveGameSurface(nullptr, "x"), SaveSurfaceResult::NoSurface);
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/x.bmp"));
    FreeSurface(surface);
}

TEST_F(SurfaceBuiltinsTest, SetSpriteLayerTakesAnExistingLayersOrderAndSettings) {
    // Layer 3 is made with order 7; the test expects a sprite placed on it to take 1.5 as
    // autoOffsetX and 0.25 as autoScrollY, and to be hidden.
    SetLayer(3, 7, 0, 0, 0, 0, 0, 1.5, 2.5, 0.5, 0.25);
    Sprite* sprite = CreateSprite();
    // The flags are cleared so only this call's effect is seen.
    LightDirty = SceneDirty = RebuildDrawList = 0;
    Call(Builtin_setspritelayer, {Handle(sprite), 3});
    EXPECT_EQ(sprite->layer, 3);
    EXPECT_EQ(sprite->zOrder, 7);
    EXPECT_EQ(sprite->visible, 0);
    EXPECT_EQ(sprite->autoOffsetX, 1.5);
    EXPECT_EQ(sprite->autoScrollY, 0.25);
    // The AND is 1 only if every flag has its lowest bit set.
    EXPECT_EQ(LightDirty & SceneDirty & RebuildDrawList, 1) << "a new order raises the order's flags";

    LightDirty = SceneDirty = RebuildDrawList = 0;
    // Setting the layer the sprite already has must raise no flag at all.
    Call(Builtin_setspritelayer, {Handle(sprite), 3});
    EXPECT_EQ(LightDirty | SceneDirty | RebuildDrawList, 0) << "the same order raises nothing";

    // A layer number with no layer made is still stored, and the sprite keeps its order of 7.
    Call(Builtin_setspritelayer, {Handle(sprite), 9});
    EXPECT_EQ(sprite->layer, 9) << "stored without such a layer";
    EXPECT_EQ(sprite->zOrder, 7);
    ClearSpritesNow(false);
}

// The game is never started, so graphics stay off; CurrentContext is set directly so the builtins
// have a program to run in.
class SurfacesWithoutGraphicsTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kSurfaceProcedures);
        CurrentContext = application;
    }
};

TEST_F(SurfacesWithoutGraphicsTest, EveryCanvasBuiltinDoesNothingAndAnswersZero) {
    ASSERT_FALSE(GraphicsReady());
    PixelSurface* surface = SurfaceOf(testing::PatternPicture(3, 3));
    const Picture before = PictureOf(surface);
    // Each builtin that would make or switch a surface answers 0 without graphics.
    EXPECT_EQ(Ask(Builtin_newsurface, {4, 4}), 0);
    EXPECT_EQ(Ask(Builtin_clonesurface, {Handle(surface)}), 0);
    EXPECT_EQ(Ask(Builtin_setrendertarget, {Handle(surface)}), 0);
    EXPECT_EQ(Ask(Builtin_resizesurface, {Handle(surface), 5, 5}), 0);
    Call(Builtin_copysurface, {Handle(surface), Handle(surface)});
    Call(Builtin_drawsurface, {Handle(surface), Handle(surface), 0, 0, 1, 1});
    Call(Builtin_drawsurface2, {Handle(surface), Handle(surface), 0, 0, 3, 3, 1, 1, 2, 2, 0});
    // Copies and draws, even onto the surface itself, leave its pixels as they were.
    EXPECT_TRUE(testing::SamePicture(PictureOf(surface), before));
    // Size and mask queries still read an existing surface: 0 for the width of handle 0, and -1
    // for its mask.
    EXPECT_EQ(Ask(Builtin_surfacewidth, {Handle(surface)}), 3);
    EXPECT_EQ(Ask(Builtin_surfacewidth, {0}), 0);
    EXPECT_EQ(Ask(Builtin_colormask, {0}), -1);
    // freesurface reads from an open argument frame and frees the surface here, so the test
    // doesn't free it again.
    ASSERT_TRUE(OpenArgumentFrame(CurrentContext));
    PushNumber(Handle(surface));
    Builtin_freesurface();  // freeing needs no canvas
}

}  // namespace
}  // namespace qob
