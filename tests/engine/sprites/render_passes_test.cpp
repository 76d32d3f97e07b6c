// tests/engine/sprites/render_passes_test.cpp
// The sprite passes drawn into a small framed target and compared pixel by
// pixel with pictures built by the stated rules: draw order and screen
// positions, the plain and full paths, the dirty-rectangle modes, frames,
// mirrors, tiles, fills, tints and shades, parent clips, the back sprite.

#include "engine/sprites/render_passes.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/blend.h"
#include "display/canvas.h"
#include "display/pixel_operators.h"
#include "display/display_test_support.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/color_effect.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "platform/memory.h"
#include "sprite_test_support.h"

namespace qob {
namespace {

using testing::FramedTarget;
using testing::Picture;
using testing::SamePicture;
using testing::SourcePicture;
using testing::TestCanvas;

// The sprite passes draw into a 40 x 30 target. Every reference picture starts filled with
// kPassBackground, so a pixel no pass touched compares equal to it.
constexpr int32_t kPassWidth = 40;
constexpr int32_t kPassHeight = 30;
constexpr uint16_t kPassBackground = 0x8421;

class RenderPassesTest : public testing::SpriteWorldTest {
protected:
    // The base set-up runs first. The screen globals are then set to the target's size before
    // SetViewportRect, so the viewport is taken from 40 x 30, and GameCanvas is pointed at the
    // test canvas that the passes draw into.
    void SetUp() override {
        SpriteWorldTest::SetUp();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        ScreenRect = {0, 0, kPassWidth, kPassHeight};
        SetViewportRect();
        GameCanvas = canvas;
    }
    void TearDown() override {
        // GameCanvas is cleared before the base teardown so that no global still points at the
        // fixture's canvas, and the cache DrawBackSprite may have made is freed.
        GameCanvas = nullptr;
        if (BackSpriteCache) {
            FreeSurface(BackSpriteCache);
            BackSpriteCache = nullptr;
        }
        SpriteWorldTest::TearDown();
    }

    // A sprite at (x, y) showing the picture as a strip of frames, owning it.
    Sprite* ImageSprite(double x, double y, const Picture& picture, int32_t frames = 1) {
        // The picture is copied pixel by pixel into a new surface, which is split into frames
        // equal strips. The sprite's rect and full-draw flag are then worked out from its new
        // position and image, so it is ready to list.
        PixelSurface* surface = NewSurface(picture.width, picture.height);
        for (int32_t py = 0; py < picture.height; ++py)
            for (int32_t px = 0; px < picture.width; ++px) *PixelAt(*surface->buffer, px, py) = picture.At(px, py);
        Sprite* s = CreateSprite();
        SetSpriteSurface(s, surface, frames, 0);
        s->ownsImage = 1;
        s->x = x;
        s->y = y;
        RefreshSpriteRect(s);
        UpdateNeedsFullDraw(s);
        return s;
    }
    // After a change of its drawing inputs.
    static void Settle(Sprite* s) {
        // The same two steps, in the same order, as at the end of ImageSprite.
        RefreshSpriteRect(s);
        UpdateNeedsFullDraw(s);
    }
    static void List() {
        // Setting the flag makes UpdateDrawList rebuild and re-sort the list, even when nothing
        // else has asked for it.
        RebuildDrawList = 1;
        UpdateDrawList();
    }
    // The reference: the part [fx, fx + w) x [fy, fy + h) of the picture
    // copied to (x, y), cut to the screen.
    static void Copy(Picture& into, const Picture& from, int32_t x, int32_t y, int32_t fx = 0, int32_t fy = 0,
                     int32_t w = -1, int32_t h = -1) {
        // A negative w or h stands for the whole picture. For example, Copy(p, f, 3, 2, 5, 0, 5,
        // 4) puts columns 5 to 9 of f at x 3 to 7 and rows 0 to 3 at y 2 to 5.
        if (w < 0) w = from.width;
        if (h < 0) h = from.height;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) into.Set(x + i, y + j, from.At(fx + i, fy + j));
    }

    // target comes before canvas, which takes the address of its surface, because members are
    // built in declaration order; expected starts as a blank screen.
    FramedTarget target{kPassWidth, kPassHeight, kPassBackground};
    TestCanvas canvas{&target.surface};
    Picture expected{kPassWidth, kPassHeight, kPassBackground};
};

// The three sprites are listed and drawn back to front, with the front one drawn last. The origin
// 2.7 is taken as 2: a at x 4 lands at x 2, b at 8 at 6, and c at 2 at 0, each y dropping by 1.
TEST_F(RenderPassesTest, ModeZeroDrawsEveryListedSpriteBackToFrontLessTheOrigin) {
    const Picture a = SourcePicture(8, 6, 1), b = SourcePicture(8, 6, 2), c = SourcePicture(5, 5, 3);
    ImageSprite(4, 5, a);
    ImageSprite(8, 8, b);
    Sprite* front = ImageSprite(2, 2, c);
    front->zOrder = 3;
    Sprite* fixed = ImageSprite(30, 20, c);
    // The reference copies run in the same order the pass draws, so a later copy overwrites an
    // earlier one where they overlap.
    fixed->options = SpriteOptionBit(4) | SpriteOptionBit(8);
    WorldOriginX = 2.7;
    WorldOriginY = 1;
    SetViewportRect();
    RefreshSpriteRects();
    List();
    RenderSprites();
    Copy(expected, a, 2, 4);
    Copy(expected, b, 6, 7);
    Copy(expected, c, 30, 20);  // fixed to the screen: the origin is not taken off
    Copy(expected, c, 0, 1);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    EXPECT_TRUE(target.FrameIntact());
    // The pass leaves CurrentSprite at the last sprite it drew, the one with the highest zOrder.
    EXPECT_EQ(CurrentSprite, front);
}

TEST_F(RenderPassesTest, ModesOneAndTwoDrawExactlyTheSpritesTheirRectanglesMeet) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<Rect> rects;
        std::vector<int> drawn;  // of sprites 0, 1, 2
    };
    // The sprites cover [0,6) x [0,6), [18,24) x [6,12) and [28,34) x [18,24), and a rectangle's
    // right and bottom edges are exclusive. So {12, 0, 18, 30} stops just short of sprite 1, and
    // {3, 3, 20, 12} meets sprites 0 and 1 but not 2.
    const Case cases[] = {
        {"mode 1, one rectangle on sprite 0", 1, {{1, 1, 2, 2}}, {0}},
        {"mode 1, rectangles on sprites 0 and 2", 1, {{1, 1, 2, 2}, {30, 20, 31, 21}}, {0, 2}},
        {"mode 1, nothing dirty", 1, {}, {}},
        {"mode 1, a rectangle between them", 1, {{12, 0, 18, 30}}, {}},
        {"mode 2, the union over 0 and 1", 2, {{3, 3, 20, 12}}, {0, 1}},
        {"mode 2, empty", 2, {}, {}},
    };
    const Picture pictures[3] = {SourcePicture(6, 6, 4), SourcePicture(6, 6, 5), SourcePicture(6, 6, 6)};
    const Point at[3] = {{0, 0}, {18, 6}, {28, 18}};
    for (const Case& c : cases) {
        // Each case starts from a fresh sprite world, so the screen size and viewport are set
        // again before the sprites are made.
        testing::ResetSpriteWorld();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        SetViewportRect();
        for (int i = 0; i < 3; ++i) ImageSprite(at[i].x, at[i].y, pictures[i]);
        List();
        // The dirty rectangles are set after the list is built; count bounds how many of them the
        // pass reads.
        GameDirtyRects.mode = c.mode;
        GameDirtyRects.count = static_cast<int32_t>(c.rects.size());
        for (size_t i = 0; i < c.rects.size(); ++i)
            GameDirtyRects.rects[i] = {c.rects[i].left, c.rects[i].top, c.rects[i].right, c.rects[i].bottom};
        // The target is cleared to the background for each case, so that only this case's drawing
        // is compared.
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        RenderSprites();
        Picture reference(kPassWidth, kPassHeight, kPassBackground);
        for (int i : c.drawn) Copy(reference, pictures[i], at[i].x, at[i].y);
        EXPECT_TRUE(SamePicture(target.Pixels(), reference)) << c.name;
    }
}

// A blended sprite drawn twice would show darker than one drawn once.
TEST_F(RenderPassesTest, ASpriteMeetingTwoDirtyRectanglesIsDrawnOnce) {
    // Blended at alpha 128, the sprite covers [5,15) on both axes, and both dirty rectangles fall
    // inside it.
    Sprite* s = ImageSprite(5, 5, SourcePicture(10, 10, 7));
    s->alpha = 128;
    Settle(s);
    List();
    RenderSprite(s);
    const Picture once = target.Pixels();
    // This makes sure the blend changed the target, so that a second draw over the first would
    // show as a different picture.
    ASSERT_FALSE(SamePicture(once, expected));
    target.Load(expected);
    GameDirtyRects.mode = 1;
    GameDirtyRects.count = 2;
    GameDirtyRects.rects[0] = {5, 5, 7, 7};
    GameDirtyRects.rects[1] = {12, 12, 14, 14};
    RenderSprites();
    EXPECT_TRUE(SamePicture(target.Pixels(), once));
}

// The sprites cover [0,6) and [20,26). The first rectangle meets neither, so nothing may change;
// the second meets only the first sprite.
TEST_F(RenderPassesTest, RenderSpritesInRectDrawsOnlyTheSpritesItMeets) {
    const Picture a = SourcePicture(6, 6, 8);
    ImageSprite(0, 0, a);
    ImageSprite(20, 20, a);
    List();
    RenderSpritesInRect({10, 10, 15, 15});
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    RenderSpritesInRect({0, 0, 1, 1});
    Copy(expected, a, 0, 0);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

TEST_F(RenderPassesTest, FramesMirrorsAndTilesDrawByTheirRules) {
    // With three frames, frame n is columns 5n to 5n + 4 of the strip. For example, frame 2
    // mirrored left to right takes column 14 - x for screen column 3 + x.
    const Picture strip = SourcePicture(15, 4, 9);  // three 5 x 4 frames
    struct Case {
        const char* name;
        void (*setup)(Sprite*);
        void (*reference)(Picture&, const Picture&);
    };
    const Case cases[] = {
        {"plain copy of frame 1", [](Sprite* s) { s->frame = 1; },
         [](Picture& p, const Picture& f) { Copy(p, f, 3, 2, 5, 0, 5, 4); }},
        {"mirrored left to right",
         [](Sprite* s) {
             s->frame = 2;
             s->options = SpriteOptionBit(28);
         },
         [](Picture& p, const Picture& f) {
             for (int32_t y = 0; y < 4; ++y)
                 for (int32_t x = 0; x < 5; ++x) p.Set(3 + x, 2 + y, f.At(10 + 4 - x, y));
         }},
        {"mirrored top to bottom",
         [](Sprite* s) { s->options = SpriteOptionBit(32); },
         [](Picture& p, const Picture& f) {
             for (int32_t y = 0; y < 4; ++y)
                 for (int32_t x = 0; x < 5; ++x) p.Set(3 + x, 2 + y, f.At(x, 3 - y));
         }},
        {"tiled 3 across, 2 down",
         [](Sprite* s) {
             s->tileX = 3;
             s->tileY = 2;
         },
         [](Picture& p, const Picture& f) {
             for (int i = 0; i < 3; ++i)
                 for (int j = 0; j < 2; ++j) Copy(p, f, 3 + 5 * i, 2 + 4 * j, 0, 0, 5, 4);
         }},
        {"drawing offsets on the full path",
         [](Sprite* s) {
             s->offsetX = 4;
             s->offsetY = -1;
         },
         [](Picture& p, const Picture& f) { Copy(p, f, 7, 1, 0, 0, 5, 4); }},
        {"a frame index past 511 draws nothing", [](Sprite* s) { s->frame = 700; }, [](Picture&, const Picture&) {}},
        {"option 25 draws the plain copy despite its angle",
         [](Sprite* s) {
             s->angle = 30;
             s->effectColour = 0xFFFF;
             s->options = SpriteOptionBit(25);
         },
         [](Picture& p, const Picture& f) { Copy(p, f, 3, 2, 0, 0, 5, 4); }},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        SetViewportRect();
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        // Every case starts from the same sprite at (3, 2) with three frames. The case's setup
        // changes it, and Settle brings its rect and draw path up to date before it is listed.
        Sprite* s = ImageSprite(3, 2, strip, 3);
        c.setup(s);
        Settle(s);
        List();
        RenderSprites();
        Picture reference(kPassWidth, kPassHeight, kPassBackground);
        c.reference(reference, strip);
        EXPECT_TRUE(SamePicture(target.Pixels(), reference)) << c.name;
    }
}

// The tiling as it reads: every tile blitted at its place, column by
// column, whether it reaches the target or not.
void BlitEveryTile(Canvas* into, PixelSurface* target, const Sprite& s, Point at) {
    // A tile count of zero or less is taken as one tile. Unstaggered, tile (i, j) sits at (i *
    // extentW, j * extentH). Staggered, with 5 x 4 tiles, tile (0, 1) sits at dx = -5 - 2 = -7 and
    // dy = 2 * (1 - 2) = -2, so rows advance by only half a tile.
    const int32_t columns = s.tileX > 0 ? s.tileX : 1;
    const int32_t rows = s.tileY > 0 ? s.tileY : 1;
    const bool stagger = HasOption(s, 56);
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            int32_t dx = i * s.extentW, dy = j * s.extentH;
            if (stagger) {
                dx = (i - 1) * s.extentW - (j % 2 != 0 ? s.extentW / 2 : 0);
                dy = static_cast<int32_t>(s.extentH * 0.5) * (j - 2);
            }
            const Rect& clip = s.clipRect;
            // Each tile goes through BlitSurface with the sprite's own fields unchanged, so the
            // reference is a plain tile-by-tile draw with nothing skipped.
            BlitSurface(into, s.image, target, at.x + dx, at.y + dy, s.width, s.height, 0, 0, 0, 0, s.frame,
                        s.frameCount, s.frameRects, s.angle, s.alpha, s.effectColour, s.effectLevel, -1, s.offsetX,
                        s.offsetY, clip.left, clip.top, clip.right, clip.bottom, s.options, s.alphaSurface);
        }
}

// Only the tiles that can reach the target are drawn; the picture is the one
// every tile blitted gives, for tilings reaching in from every side, keyed,
// staggered, turned, offset, clipped and blended; and onto another target
// than the game canvas, whose clip then does not count.
TEST_F(RenderPassesTest, TilesThatCannotReachTheTargetAreSkippedAndThePictureStays) {
    const Picture tile = SourcePicture(5, 4, 12);
    struct Case {
        const char* name;
        double x, y;
        int32_t tileX, tileY;
        void (*setup)(Sprite*);
        bool otherTarget;
    };
    // The 200 x 150 tiling at (-500, -300) with 5 x 4 tiles reaches x 500 and y 300, so a few of
    // its tiles still land on the target. The column case has a tileX of 0, which is drawn as one
    // column at x -3 to 1.
    const Case cases[] = {
        {"3 x 2 inside", 3, 2, 3, 2, [](Sprite*) {}, false},
        {"reaching in from the top left", -7, -3, 5, 4, [](Sprite*) {}, false},
        {"most of 200 x 150 off the target", -500, -300, 200, 150, [](Sprite*) {}, false},
        {"reaching in from the bottom right", 31, 22, 6, 6, [](Sprite*) {}, false},
        {"a column of tiles", -3, -40, 0, 30, [](Sprite*) {}, false},
        {"keyed", -6, -6, 20, 20, [](Sprite* s) { s->image->colorKey = *PixelAt(*s->image->buffer, 1, 1); }, false},
        {"staggered rows", -12, -9, 20, 30, [](Sprite* s) { s->options = SpriteOptionBit(56); }, false},
        {"turned 30 degrees", -20, -16, 14, 12, [](Sprite* s) { s->angle = 30; }, false},
        {"two-pixel tiles turned 45 degrees", -20, -20, 40, 30,
         [](Sprite* s) {
             s->width = s->height = 2;
             s->angle = 45;
         },
         false},
        {"offsets and a clip", -10, -10, 15, 15,
         [](Sprite* s) {
             s->offsetX = 3;
             s->offsetY = -2;
             s->clipRect = {1, 1, 4, 3};
         },
         false},
        {"blended", -8, -5, 12, 12, [](Sprite* s) { s->alpha = 100; }, false},
        {"onto another target", -9, -7, 20, 20, [](Sprite*) {}, true},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        SetViewportRect();
        Sprite* s = ImageSprite(c.x, c.y, tile);
        s->tileX = c.tileX;
        s->tileY = c.tileY;
        c.setup(s);
        Settle(s);
        // Fresh framed targets are made for each case: drawn receives the other-target draw, and
        // reference receives BlitEveryTile through its own canvas.
        FramedTarget drawn(kPassWidth, kPassHeight, kPassBackground), reference(kPassWidth, kPassHeight, kPassBackground);
        TestCanvas referenceCanvas{&reference.surface};
        // The drawing position truncates the sprite's coordinates; every case here uses whole
        // numbers.
        const Point at{static_cast<int32_t>(c.x), static_cast<int32_t>(c.y)};
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        if (c.otherTarget) {
            // The game canvas's clip keeps out of the other target's way.
            CanvasSetClip(canvas, Rect{0, 0, 1, 1});
            DrawSprite(s, &drawn.surface, at.x, at.y, s->frame, s->alpha, s->offsetX, s->offsetY, s->angle);
            BlitEveryTile(referenceCanvas, &reference.surface, *s, at);
            CanvasSetClip(canvas, Rect{0, 0, kPassWidth, kPassHeight});
            EXPECT_TRUE(SamePicture(drawn.Pixels(), reference.Pixels())) << c.name;
            EXPECT_TRUE(drawn.FrameIntact()) << c.name;
        } else {
            // As the passes draw it (a sprite reaching in from off the screen
            // is listed by its first tile, so it is drawn directly here).
            DrawSprite(s, nullptr, at.x, at.y, s->frame, s->alpha, s->offsetX, s->offsetY, s->angle);
            BlitEveryTile(referenceCanvas, nullptr, *s, at);
            EXPECT_TRUE(SamePicture(target.Pixels(), reference.Pixels())) << c.name;
            EXPECT_TRUE(target.FrameIntact()) << c.name;
        }
        // This rules out both pictures being blank, which would make the comparison above pass
        // with nothing drawn.
        EXPECT_FALSE(SamePicture(reference.Pixels(), Picture(kPassWidth, kPassHeight, kPassBackground))) << c.name;
    }
}

// 100,000 tiles each way draw in the time of the few on the target: the
// picture is that of the tiles that reach it.
TEST_F(RenderPassesTest, AHugeTilingDrawsWhatTheTargetShows) {
    const Picture tile = SourcePicture(5, 4, 13);
    for (const bool stagger : {false, true}) {
        testing::ResetSpriteWorld();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        SetViewportRect();
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        Sprite* s = ImageSprite(-3, -2, tile);
        if (stagger) s->options = SpriteOptionBit(56);
        s->tileX = s->tileY = 100000;
        Settle(s);
        // The draw uses the full 100000 x 100000 tiling; only the reference is cut down
        // afterwards.
        DrawSprite(s, nullptr, -3, -2, s->frame, s->alpha, s->offsetX, s->offsetY, s->angle);
        // The first 10 columns and 20 rows cover the 40 x 30 target either way.
        s->tileX = 10;
        s->tileY = 20;
        Settle(s);
        FramedTarget reference(kPassWidth, kPassHeight, kPassBackground);
        TestCanvas referenceCanvas{&reference.surface};
        BlitEveryTile(referenceCanvas, nullptr, *s, Point{-3, -2});
        EXPECT_TRUE(SamePicture(target.Pixels(), reference.Pixels())) << stagger;
    }
}

TEST_F(RenderPassesTest, ASpriteWithoutImageIsFilledWithItsColour) {
    // An alpha of -1, 0 or 255 all give the same solid fill.
    for (int32_t alpha : {-1, 0, 255}) {
        testing::ResetSpriteWorld();
        ScreenWidth = kPassWidth;
        ScreenHeight = kPassHeight;
        SetViewportRect();
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        // The sprite has no image and covers x 6 to 14 and y 7 to 11, which the reference loop
        // fills with its colour.
        Sprite* s = testing::PlaceSprite(6, 7, 9, 5);
        s->colour = 0x07E0;
        s->alpha = alpha;
        UpdateNeedsFullDraw(s);
        List();
        RenderSprites();
        Picture reference(kPassWidth, kPassHeight, kPassBackground);
        for (int32_t y = 7; y < 12; ++y)
            for (int32_t x = 6; x < 15; ++x) reference.At(x, y) = 0x07E0;
        EXPECT_TRUE(SamePicture(target.Pixels(), reference)) << "alpha " << alpha;
    }
}

// A fill blended at the sprite's alpha leaves the program's own blend level
// current afterwards, as a blit does.
TEST_F(RenderPassesTest, ABlendedFillKeepsTheProgramsBlendLevel) {
    Sprite* s = testing::PlaceSprite(6, 7, 9, 5);
    s->colour = 0x07E0;
    s->alpha = 128;
    UpdateNeedsFullDraw(s);
    List();
    // The same fill is drawn under a program blend level of 255 and one of 100. The pass must
    // leave the canvas's operator, and at 100 its alpha level, as it found them.
    for (int32_t level : {255, 100}) {
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        ASSERT_EQ(CanvasSetBlend(GameCanvas, level), 1);
        PixelOperator* const before = GameCanvas->currentOperator;
        RenderSprites();
        EXPECT_EQ(GameCanvas->currentOperator, before) << level;
        if (level < 255) {
            EXPECT_EQ(GameCanvas->alphaOperator->level, level);
        }
        Picture reference(kPassWidth, kPassHeight, kPassBackground);
        for (int32_t y = 7; y < 12; ++y)
            for (int32_t x = 6; x < 15; ++x) reference.At(x, y) = Blend(0x07E0, kPassBackground, 128);
        EXPECT_TRUE(SamePicture(target.Pixels(), reference)) << level;
    }
    // The default operator is put back so that the level set in the loop does not outlast the
    // test.
    CanvasResetOperator(GameCanvas);
}

TEST_F(RenderPassesTest, TintAndShadeColourTheSprite) {
    // A black sprite tinted white at level 255 goes 31/32 of the way.
    Sprite* tinted = ImageSprite(0, 0, Picture(4, 4, 0x0000));
    tinted->effectColour = 0xFFFF;
    tinted->effectLevel = 255;
    tinted->light = 255;  // its own full light: no shade on top of the tint
    Settle(tinted);
    // Under ambient light a sprite is shaded toward black by 255 less its light.
    AmbientLight = 50;
    const Picture light(4, 4, 0xFFFF);
    Sprite* bright = ImageSprite(10, 0, light);
    bright->light = 255;
    Sprite* dim = ImageSprite(20, 0, light);
    dim->light = 100;
    Settle(bright);
    Settle(dim);
    List();
    // The lighting is worked out from AmbientLight and each sprite's light before the pass that
    // draws it.
    UpdateSpriteLighting();
    RenderSprites();
    // The expected dim pixel is built as a second tint toward black at 255 - 100 = 155; the other
    // settings come from Reset.
    ColorEffect shade;
    shade.Reset();
    shade.enabled = 1;
    shade.tint2Colour = 0;
    shade.tint2Level = 255 - 100;
    const uint16_t dimmed = shade.Apply(0xFFFF, kPassBackground);
    // This makes sure the shade really changes white, so the dim sprite can be told apart from the
    // bright one.
    ASSERT_NE(dimmed, 0xFFFF);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            expected.At(x, y) = 0xF7BE;
            expected.At(10 + x, y) = 0xFFFF;
            expected.At(20 + x, y) = dimmed;
        }
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

// Own lights beyond 0..255 shade as the ends of that range do: the darkest
// light as 0, the brightest as 255 (no shade at all).
TEST_F(RenderPassesTest, LightsBeyondTheRangeShadeAsItsEnds) {
    AmbientLight = 50;
    const Picture white(4, 4, 0xFFFF);
    // The sprites sit at x 0, 10, 20 and 30, with lights INT32_MIN, 0, INT32_MAX and 255 in that
    // order.
    const int32_t lights[] = {INT32_MIN, 0, INT32_MAX, 255};
    for (int32_t i = 0; i < 4; ++i) {
        Sprite* s = ImageSprite(10 * i, 0, white);
        s->light = lights[i];
        Settle(s);
    }
    List();
    UpdateSpriteLighting();
    RenderSprites();
    const Picture drawn = target.Pixels();
    // pixels[1] is pixel (1, 0), inside the first sprite; it must differ from white for the
    // comparison with the light-0 sprite to show any shading.
    ASSERT_NE(drawn.pixels[1], 0xFFFF) << "light 0 shades";
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            expected.At(x, y) = expected.At(10 + x, y) = drawn.pixels[1];
            expected.At(20 + x, y) = expected.At(30 + x, y) = 0xFFFF;
        }
    EXPECT_TRUE(SamePicture(drawn, expected));
}

TEST_F(RenderPassesTest, OptionThirtySixClipsTheChildToItsParent) {
    const Picture big = SourcePicture(12, 12, 10);
    // The parent is hidden, yet its rect [4,10) x [4,9) still clips the 12 x 12 child drawn at (2,
    // 2).
    Sprite* parent = testing::PlaceSprite(4, 4, 6, 5);
    parent->visible = 0;
    Sprite* child = ImageSprite(2, 2, big);
    child->parent = parent;
    child->options = SpriteOptionBit(36);
    Settle(child);
    List();
    RenderSprites();
    // Inside the clip, screen pixel (x, y) shows child pixel (x - 2, y - 2).
    for (int32_t y = 4; y < 9; ++y)
        for (int32_t x = 4; x < 10; ++x) expected.At(x, y) = big.At(x - 2, y - 2);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    // The canvas keeps its own clip afterwards.
    EXPECT_EQ(GameCanvas->clip, (Rect{0, 0, kPassWidth, kPassHeight}));
}

// With a 4 x 3 tile and origin (5, 4), the shift is 5 mod 4 = 1 across and 4 mod 3 = 1 down. So
// screen pixel (0, 0) shows tile pixel (1, 1), and (3, 2) shows tile pixel (0, 0).
TEST_F(RenderPassesTest, TheBackSpriteTilesTheScreenShiftedByTheOriginAndIsCached) {
    const Picture tile = SourcePicture(4, 3, 11);
    Sprite* back = ImageSprite(0, 0, tile);
    back->visible = 0;
    BackSprite = back;
    BackSpriteDirty = 1;
    WorldOriginX = 5;
    WorldOriginY = 4;
    DrawBackSprite();
    for (int32_t y = 0; y < kPassHeight; ++y)
        for (int32_t x = 0; x < kPassWidth; ++x) expected.At(x, y) = tile.At((x + 1) % 4, (y + 1) % 3);
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    EXPECT_EQ(BackSpriteDirty, 0);
    // Without the flag the cached picture is drawn as it was.
    *PixelAt(*back->image->buffer, 0, 0) = 0x1234;
    target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
    DrawBackSprite();
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

// With an image or without, a back sprite of zero width leaves a cleared cache, which paints every
// screen pixel 0 over the background.
TEST_F(RenderPassesTest, ABackSpriteWithoutSizeOrImageLeavesAClearedCache) {
    for (bool image : {true, false}) {
        Sprite* back = image ? ImageSprite(0, 0, SourcePicture(4, 4, 12)) : CreateSprite();
        back->extentW = 0;
        BackSprite = back;
        BackSpriteDirty = 1;
        target.Load(Picture(kPassWidth, kPassHeight, kPassBackground));
        DrawBackSprite();
        EXPECT_TRUE(SamePicture(target.Pixels(), Picture(kPassWidth, kPassHeight, 0))) << image;
    }
}

TEST_F(RenderPassesTest, NothingIsDrawnWithoutACanvas) {
    ImageSprite(0, 0, SourcePicture(5, 5, 13));
    List();
    // With GameCanvas null, neither the sprite pass nor the back sprite may touch the target. The
    // canvas is restored before the check, and the target must still be plain background.
    GameCanvas = nullptr;
    RenderSprites();
    DrawBackSprite();
    GameCanvas = canvas;
    EXPECT_TRUE(SamePicture(target.Pixels(), expected));
}

}  // namespace
}  // namespace qob
