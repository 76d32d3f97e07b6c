// tests/engine/sprites/blit_surface_test.cpp
// BlitSurface drawn into small framed targets and compared pixel by pixel
// with pictures built by the stated rules: plain and keyed copies of frames
// and source rectangles, mirrors, scaling, blends, alpha surfaces, the colour
// effect, clips, and rotations against the pixel core's own rotated blits.
// Every draw must leave the canvas as it found it.
#include "engine/sprites/blit_surface.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/blend.h"
#include "display/display_test_support.h"
#include "display/transformed_blits.h"
#include "engine/sprites/color_effect.h"

namespace qob {
namespace {

using testing::FramedTarget;
using testing::OwnedSurface;
using testing::PatternPicture;
using testing::Picture;
using testing::SamePicture;
using testing::SourcePicture;
using testing::TestCanvas;

// The target is 20 x 14 pixels, so a 6 x 4 frame fits several ways and the "half off" cases can
// reach past an edge.
constexpr int32_t kTargetWidth = 20;
constexpr int32_t kTargetHeight = 14;

// BlitSurface's parameters with the values a plain surface draw passes.
struct Blit {
    // Left null, the draw goes to the canvas's own target;
    // AGivenTargetIsDrawnIntoAndTheCanvasTargetIsNot covers a non-null one.
    PixelSurface* target = nullptr;
    // A width or height of 0 or below draws nothing. A source width or height of 0 reaches to the
    // source's right or bottom edge; for example, sourceX 15 on the 18-wide strip takes columns 15
    // to 17.
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    // With frameRects null, the frame fields are not used and the source, or its source rectangle,
    // is drawn whole.
    int32_t frame = 0, frameCount = 1;
    const Rect* frameRects = nullptr;
    double angle = 0.0;
    // -1 switches off the blend, the tint and the shade. Alpha 255, and 253 in the effect cases,
    // give an opaque draw, and effectLevel is held to 255.
    int32_t alpha = -1, effectColour = -1, effectLevel = 0, shade = -1;
    int32_t offsetX = 0, offsetY = 0;
    // All zero means no sprite clip. Otherwise left and top are offsets from (x, y), and a right
    // or bottom of 0 stands for the drawn edge.
    Rect clip{};
    // A bit set of kBlit flags: mirrors, greyscale, invert, smooth and dither.
    uint64_t options = 0;
    const PixelSurface* alphaSurface = nullptr;
};

// Spreads the struct over BlitSurface's positional parameters, splitting the clip into its four
// edges. The order here must follow the declaration exactly, because neighbouring int32_t
// parameters would swap without any compile error.
void Draw(Canvas* canvas, const PixelSurface* source, const Blit& b) {
    BlitSurface(canvas, source, b.target, b.x, b.y, b.width, b.height, b.sourceX, b.sourceY, b.sourceWidth,
                b.sourceHeight, b.frame, b.frameCount, b.frameRects, b.angle, b.alpha, b.effectColour, b.effectLevel,
                b.shade, b.offsetX, b.offsetY, b.clip.left, b.clip.top, b.clip.right, b.clip.bottom, b.options,
                b.alphaSurface);
}

// A strip of three 6 x 4 frames, all pixels distinct; frame rectangles 0..2
// set, the rest of the 512 left zero.
constexpr int32_t kFrameWidth = 6;
// Frame 1 of the strip is therefore the rectangle {6, 0, 12, 4}, which most tests below spell out
// as frame1.
constexpr int32_t kFrameHeight = 4;

// The picture is 18 x 4. The frames array has kMaxSpriteFrames entries and is value-initialised,
// so only entries 0 to 2 are non-zero.
struct Strip {
    Picture picture = SourcePicture(3 * kFrameWidth, kFrameHeight, 3);
    std::array<Rect, kMaxSpriteFrames> frames{};
    Strip() {
        // Frame f covers columns f*6 up to but not including (f+1)*6; for example, f = 2 gives
        // {12, 0, 18, 4}.
        for (int32_t f = 0; f < 3; ++f) frames[size_t(f)] = Rect{f * kFrameWidth, 0, (f + 1) * kFrameWidth, kFrameHeight};
    }
};

// Copies the half-open rectangle r out of p into a new picture of its size; {6, 0, 12, 4} gives a
// 6 x 4 part. r must lie inside p, because At is read at every covered position.
Picture Cut(const Picture& p, const Rect& r) {
    Picture part(r.right - r.left, r.bottom - r.top);
    for (int32_t y = 0; y < part.height; ++y)
        for (int32_t x = 0; x < part.width; ++x) part.At(x, y) = p.At(r.left + x, r.top + y);
    return part;
}

// Each output pixel reads its mirror position; with width 6, output column 0 takes column 5 and
// column 5 takes column 0.
Picture Mirrored(const Picture& p, bool leftRight, bool topBottom) {
    Picture m(p.width, p.height);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x)
            m.At(x, y) = p.At(leftRight ? p.width - 1 - x : x, topBottom ? p.height - 1 - y : y);
    return m;
}

// Nearest-pixel doubling: each pixel becomes a 2 x 2 block, so d(3, 1) reads p(1, 0) through
// integer halving.
Picture Doubled(const Picture& p) {
    Picture d(2 * p.width, 2 * p.height);
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x) d.At(x, y) = p.At(x / 2, y / 2);
    return d;
}

// Half-open test: left and top are inside, right and bottom are not, so an empty {} rectangle
// contains no point.
bool Inside(const Rect& area, int64_t x, int64_t y) {
    return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

// Each pixel of the picture at (x + u, y + v) inside the area, not keyed,
// written over the background by the rule.
using PixelRule = std::function<uint16_t(uint16_t source, uint16_t destination, int32_t u, int32_t v)>;

// Builds the expected target. The background is taken by value, changed and returned, so callers
// can chain calls, as the blend-level test does. The rule gets the picture coordinates (u, v) so
// that mask-based rules can look up the weight under the same pixel. The area must lie within the
// background, because At is written at every position that passes.
Picture Composed(Picture background, const Picture& picture, int64_t x, int64_t y, const Rect& area, int32_t key,
                 const PixelRule& rule) {
    for (int32_t v = 0; v < picture.height; ++v)
        for (int32_t u = 0; u < picture.width; ++u) {
            // A pixel is left alone when it falls outside the area or equals the key; a key of -1
            // never matches, since pixels are unsigned.
            if (!Inside(area, x + u, y + v) || (key >= 0 && picture.At(u, v) == key)) continue;
            uint16_t& d = background.At(x + u, y + v);
            d = rule(picture.At(u, v), d, u, v);
        }
    return background;
}

// The opaque rule: the source pixel replaces the destination, and its position is ignored.
uint16_t Copied(uint16_t s, uint16_t, int32_t, int32_t) { return s; }

// Used as the area where only the target's own bounds limit the draw.
const Rect kWholeTarget{0, 0, kTargetWidth, kTargetHeight};

// A target with a patterned background, a canvas over it, and the source.
struct Scene {
    // Every Scene loads the same pattern in its constructor, so each case starts from a known,
    // non-uniform background on which misplaced pixels show up. FrameIntact is checked after
    // draws, including ones that reach past the target's edges.
    Picture background = PatternPicture(kTargetWidth, kTargetHeight);
    FramedTarget target{kTargetWidth, kTargetHeight};
    TestCanvas canvas{&target.surface};
    Scene() { target.Load(background); }
};

// ---- copies: frames, source rectangles, offsets, keys, mirrors, scaling ----

struct CopyCase {
    const char* name;
    Blit blit;
    // When set, the loop points frameRects at the strip's frames; otherwise frameRects stays null.
    bool useFrames;
    int32_t key;         // the source's colour key (a pixel value of the strip), or -1
    Rect shown;          // the part of the strip expected, before mirroring or doubling
    // Applied to the expected picture in this order: mirror first, then doubling.
    bool mirrorX, mirrorY, doubled;
    Point at;            // where it is expected
    Rect area;           // what of the target it may cover
    // When set, the expected picture is the untouched background.
    bool drawsNothing;
};

TEST(BlitSurfaceTest, CopiesFramesAndSourceRectanglesByTheStatedRule) {
    const Strip strip;
    // Because every strip pixel is distinct, keying this value hides exactly one pixel of frame 1,
    // at u = 1, v = 1.
    const int32_t key = strip.picture.At(7, 1);  // a pixel of frame 1
    const Rect frame1{6, 0, 12, 4};
    // Worked positions. With offsets (4, -2) the picture lands at (3+4, 5-2) = (7, 3). With the
    // source at -2 and width 4, only strip columns 0 and 1 remain, drawn 2 columns right at x 4.
    // Clip {1, 2, 4, 3} from (3, 5) becomes {4, 7, 7, 8}. Clip {2, 1, 0, 0} becomes {5, 6, 9, 9},
    // with 3+6 and 5+4 as the drawn edges. With offsetX 2 the picture sits at x 5 while clip {0,
    // 0, 3, 0} spans x 3 to 5, so only one column of it shows.
    const CopyCase cases[] = {
        {"whole surface", {.x = 1, .y = 2, .width = 18, .height = 4}, false, -1, {0, 0, 18, 4}, false, false, false,
         {1, 2}, kWholeTarget, false},
        {"frame 1", {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3}, true, -1, frame1, false,
         false, false, {3, 5}, kWholeTarget, false},
        {"frame 1 keyed", {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3}, true, key, frame1,
         false, false, false, {3, 5}, kWholeTarget, false},
        {"offsets move the picture",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .offsetX = 4, .offsetY = -2}, true,
         -1, frame1, false, false, false, {7, 3}, kWholeTarget, false},
        {"half off the target's left edge", {.x = -3, .y = 0, .width = 6, .height = 4, .frame = 2, .frameCount = 3},
         true, -1, {12, 0, 18, 4}, false, false, false, {-3, 0}, kWholeTarget, false},
        {"source rectangle",
         {.x = 2, .y = 2, .width = 5, .height = 2, .sourceX = 2, .sourceY = 1, .sourceWidth = 5, .sourceHeight = 2},
         false, -1, {2, 1, 7, 3}, false, false, false, {2, 2}, kWholeTarget, false},
        {"source width and height 0 reach to the edges", {.x = 4, .y = 6, .width = 3, .height = 3, .sourceX = 15,
         .sourceY = 1}, false, -1, {15, 1, 18, 4}, false, false, false, {4, 6}, kWholeTarget, false},
        // The part of a source rectangle outside the source is dropped, the
        // destination moving with a cut on the left.
        {"source rectangle past the right edge",
         {.x = 2, .y = 2, .width = 4, .height = 4, .sourceX = 16, .sourceWidth = 4, .sourceHeight = 4}, false, -1,
         {16, 0, 18, 4}, false, false, false, {2, 2}, kWholeTarget, false},
        {"source rectangle before the left edge",
         {.x = 2, .y = 2, .width = 4, .height = 4, .sourceX = -2, .sourceWidth = 4, .sourceHeight = 4}, false, -1,
         {0, 0, 2, 4}, false, false, false, {4, 2}, kWholeTarget, false},
        {"mirrored left to right",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .options = kBlitMirrorX}, true, -1,
         frame1, true, false, false, {3, 5}, kWholeTarget, false},
        {"mirrored top to bottom",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .options = kBlitMirrorY}, true, -1,
         frame1, false, true, false, {3, 5}, kWholeTarget, false},
        {"mirrored both ways and keyed",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3,
          .options = kBlitMirrorX | kBlitMirrorY}, true, key, frame1, true, true, false, {3, 5}, kWholeTarget, false},
        {"scaled by 2", {.x = 2, .y = 3, .width = 12, .height = 8, .frame = 1, .frameCount = 3}, true, -1, frame1,
         false, false, true, {2, 3}, kWholeTarget, false},
        {"scaled by 2, keyed and mirrored",
         {.x = 2, .y = 3, .width = 12, .height = 8, .frame = 1, .frameCount = 3, .options = kBlitMirrorX}, true,
         key, frame1, true, false, true, {2, 3}, kWholeTarget, false},
        // Clip offsets from (x, y); a right or bottom of 0 is the drawn edge.
        {"clip offsets", {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .clip = {1, 2, 4, 3}},
         true, -1, frame1, false, false, false, {3, 5}, {4, 7, 7, 8}, false},
        {"clip with right and bottom 0",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .clip = {2, 1, 0, 0}}, true, -1,
         frame1, false, false, false, {3, 5}, {5, 6, 9, 9}, false},
        // The clip is taken from (x, y), not from where the offsets move the
        // picture.
        {"clip with offsets",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameCount = 3, .offsetX = 2, .clip = {0, 0, 3, 0}},
         true, -1, frame1, false, false, false, {5, 5}, {3, 5, 6, 9}, false},
        {"frame 512", {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 512, .frameCount = 3}, true, -1, {}, false,
         false, false, {}, {}, true},
        {"frame -1", {.x = 3, .y = 5, .width = 6, .height = 4, .frame = -1, .frameCount = 3}, true, -1, {}, false,
         false, false, {}, {}, true},
        {"a frame past the count has a zero rectangle",
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 3, .frameCount = 3}, true, -1, {}, false, false, false,
         {}, {}, true},
        {"width 0", {.x = 3, .y = 5, .width = 0, .height = 4, .frame = 1}, true, -1, {}, false, false, false, {}, {},
         true},
        {"negative height", {.x = 3, .y = 5, .width = 6, .height = -4, .frame = 1}, true, -1, {}, false, false, false,
         {}, {}, true},
    };
    // A fresh Scene and source per case keep one case's pixels and canvas state out of the next.
    for (const CopyCase& c : cases) {
        Scene scene;
        // The key goes to the source surface; -1 makes an unkeyed source.
        OwnedSurface source(strip.picture, c.key);
        Blit blit = c.blit;
        if (c.useFrames) blit.frameRects = strip.frames.data();
        Draw(scene.canvas, source, blit);
        Picture expected = scene.background;
        if (!c.drawsNothing) {
            // Mirroring and doubling only move pixels, so keyed values stay keyed and Composed can
            // skip them by value.
            Picture shown = Mirrored(Cut(strip.picture, c.shown), c.mirrorX, c.mirrorY);
            if (c.doubled) shown = Doubled(shown);
            expected = Composed(scene.background, shown, c.at.x, c.at.y, c.area, c.key, Copied);
        }
        // The case name is streamed into each failure message, so a failing row of the table can
        // be identified.
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected)) << c.name;
        EXPECT_TRUE(scene.target.FrameIntact()) << c.name;
    }
}

// The sprite's clip only narrows the canvas's: where the two do not meet
// nothing is drawn (an empty canvas clip would otherwise mean "no clip").
TEST(BlitSurfaceTest, TheClipIsCutToTheCanvasClip) {
    const Strip strip;
    OwnedSurface source(strip.picture);
    const Rect frame1{6, 0, 12, 4};
    struct Case {
        const char* name;
        Rect canvasClip;
        Rect spriteClip;
        Rect area;
    };
    // In "overlapping", sprite clip {1, 0, 5, 0} from (3, 5) spans x 4 to 7, and the canvas clip
    // ends at x 6, leaving x 4 and 5. In "apart", the sprite clip starts at x 5 and the canvas
    // clip ends at x 4, so the empty area makes the expected picture the plain background.
    const Case cases[] = {
        {"overlapping", {0, 0, 6, 14}, {1, 0, 5, 0}, {4, 0, 6, 14}},
        {"apart", {0, 0, 4, 14}, {2, 0, 5, 0}, {}},
        {"no sprite clip keeps the canvas clip", {5, 6, 7, 8}, {}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        Scene scene;
        // The canvas clip is set before the draw; the last check confirms that the draw puts back
        // exactly this rectangle.
        CanvasSetClip(scene.canvas, c.canvasClip);
        Draw(scene.canvas, source,
             {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data(), .clip = c.spriteClip});
        // Every case draws frame 1 at (3, 5); only the area allowed to change differs.
        const Picture expected = Composed(scene.background, Cut(strip.picture, frame1), 3, 5, c.area, -1, Copied);
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected)) << c.name;
        EXPECT_EQ(scene.canvas->clip, c.canvasClip) << c.name;
    }
}

// ---- blends and alpha surfaces ----

// A weight picture whose mask weights run through 0..31 across the frame.
Picture WeightPicture(int32_t width, int32_t height) {
    // Each weight is (x*5 + y*7) mod 32, shifted left by 6; for example, (1, 1) gives 12, stored
    // as 768.
    Picture mask(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) mask.At(x, y) = static_cast<uint16_t>(((x * 5 + y * 7) % 32) << 6);
    return mask;
}

TEST(BlitSurfaceTest, BlendsAtTheAlphaLevelAndThroughAlphaSurfaces) {
    const Strip strip;
    // The weights are the same size as the strip, so a mask pixel and a source pixel at the same
    // strip coordinates line up.
    const Picture weights = WeightPicture(strip.picture.width, strip.picture.height);
    const Rect frame1{6, 0, 12, 4};
    // The weights under frame 1, read by the rules at the same (u, v) as the source pixel.
    const Picture mask1 = Cut(weights, frame1);
    struct Case {
        const char* name;
        int32_t alpha;
        bool masked;
        Rect maskSize;  // of the alpha surface: a smaller one limits the draw
        PixelRule rule;
        Rect area;
        int32_t key = -1;
    };
    // Frame 1's columns 6 and 7 and rows 0 and 1 lie within this 8 x 2 surface, so the draw is
    // limited to u 0..1 and v 0..1. At (3, 5) that is the area {3, 5, 5, 7}.
    const Rect small{0, 0, 8, 2};
    // Strip pixel (9, 2) is frame 1's (3, 2), so target pixel (6, 7) keeps the background.
    const int32_t key = strip.picture.At(9, 2);
    const Case cases[] = {
        {"alpha 128", 128, false, {}, [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 128); },
         kWholeTarget},
        {"alpha 251", 251, false, {}, [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 251); },
         kWholeTarget},
        {"alpha 128 of a keyed source", 128, false, {},
         [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 128); }, kWholeTarget, key},
        {"alpha 0 draws nothing visible", 0, false, {}, [](uint16_t, uint16_t d, int32_t, int32_t) { return d; },
         kWholeTarget},
        {"alpha 255 is opaque", 255, false, {}, Copied, kWholeTarget},
        {"alpha surface", -1, true, {0, 0, 18, 4},
         [&](uint16_t s, uint16_t d, int32_t u, int32_t v) {
             // A zero weight keeps the destination without calling BlendByWeight.
             const uint32_t w = MaskWeight(mask1.At(u, v));
             return w == 0 ? d : BlendByWeight(s, d, w);
         },
         kWholeTarget},
        {"alpha surface at alpha 128", 128, true, {0, 0, 18, 4},
         [&](uint16_t s, uint16_t d, int32_t u, int32_t v) {
             // The level scales the weight by level/256 with truncation: weight 31 at level 128
             // gives 15, and weight 1 gives 0, which leaves the destination as it was.
             const uint32_t w = (MaskWeight(mask1.At(u, v)) * 128) >> 8;
             return w == 0 ? d : BlendByWeight(s, d, w);
         },
         kWholeTarget},
        // Frame 1 starts at column 6 of the strip, so an 8 x 2 alpha surface
        // covers its first two columns and rows only.
        {"a smaller alpha surface limits the draw", -1, true, small,
         [&](uint16_t s, uint16_t d, int32_t u, int32_t v) {
             const uint32_t w = MaskWeight(mask1.At(u, v));
             return w == 0 ? d : BlendByWeight(s, d, w);
         },
         {3, 5, 5, 7}},
    };
    for (const Case& c : cases) {
        Scene scene;
        // The source is keyed only in the "alpha 128 of a keyed source" case.
        OwnedSurface source(strip.picture, c.key);
        // A 1 x 1 mask is still built for unmasked cases but is not handed to the draw. Because
        // the cut starts at (0, 0), the mask's columns line up with the strip's, and frame 1 reads
        // columns 6 onward.
        OwnedSurface mask(Cut(weights, c.masked ? c.maskSize : Rect{0, 0, 1, 1}));
        Draw(scene.canvas, source,
             {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data(), .alpha = c.alpha,
              .alphaSurface = c.masked ? mask.surface : nullptr});
        const Picture expected = Composed(scene.background, Cut(strip.picture, frame1), 3, 5, c.area, c.key, c.rule);
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected)) << c.name;
    }
}

// ---- the colour effect ----

struct EffectCase {
    const char* name;
    Blit blit;
    int32_t key;
    std::function<void(ColorEffect&)> configure;  // the effect the draw should amount to
};

TEST(BlitSurfaceTest, DrawsThroughTheColourEffectInVisitingOrder) {
    const Strip strip;
    const int32_t key = strip.picture.At(8, 2);
    const Rect frame1{6, 0, 12, 4};
    // frameCount is left at 1 here, yet the expected picture is still frame 1's rectangle.
    const Blit base{.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1};
    // Each case changes only the fields its lambda sets, starting from a copy of base.
    auto with = [&](auto change) {
        Blit b = base;
        change(b);
        return b;
    };
    // Blit fields map onto the reference effect as follows: effectColour and effectLevel become
    // tint 1, shade becomes tint 2 with colour 0 at the shade level, each kBlit option becomes its
    // effect flag, and the source's key becomes keyColour. An effectLevel of 5000 is expected as
    // 255.
    const EffectCase cases[] = {
        {"tint", with([](Blit& b) { b.effectColour = 0xF800, b.effectLevel = 200; }), -1,
         [](ColorEffect& e) { e.tint1Colour = 0xF800, e.tint1Level = 200; }},
        {"tint of a keyed source", with([](Blit& b) { b.effectColour = 0x001F, b.effectLevel = 120; }), key,
         [&](ColorEffect& e) { e.tint1Colour = 0x001F, e.tint1Level = 120, e.keyColour = key; }},
        {"tint level held to 255", with([](Blit& b) { b.effectColour = 0xFFFF, b.effectLevel = 5000; }), -1,
         [](ColorEffect& e) { e.tint1Colour = 0xFFFF, e.tint1Level = 255; }},
        {"shade", with([](Blit& b) { b.shade = 128; }), -1,
         [](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 128; }},
        // 255 - a light above 255 is negative: held to 0, it shades nothing.
        {"negative shade held to 0", with([](Blit& b) { b.shade = -45; }), -1,
         [](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 0; }},
        {"tint and shade", with([](Blit& b) { b.effectColour = 0x07E0, b.effectLevel = 90, b.shade = 200; }), -1,
         [](ColorEffect& e) { e.tint1Colour = 0x07E0, e.tint1Level = 90, e.tint2Colour = 0, e.tint2Level = 200; }},
        {"greyscale", with([](Blit& b) { b.options = kBlitGreyscale; }), -1, [](ColorEffect& e) { e.greyscale = 1; }},
        {"inversion of a keyed source", with([](Blit& b) { b.options = kBlitInvert; }), key,
         [&](ColorEffect& e) { e.invert = 1, e.keyColour = key; }},
        {"smoothing runs along the rows", with([](Blit& b) { b.options = kBlitSmooth; }), -1,
         [](ColorEffect& e) { e.smooth = 1; }},
        {"dither alternates through the rows", with([](Blit& b) { b.options = kBlitDither; }), -1,
         [](ColorEffect& e) { e.dither = 1; }},
        {"dither of a keyed source skips keyed pixels", with([](Blit& b) { b.options = kBlitDither; }), key,
         [&](ColorEffect& e) { e.dither = 1, e.keyColour = key; }},
        {"everything at once",
         with([](Blit& b) {
             b.effectColour = 0x001F, b.effectLevel = 77, b.shade = 30;
             // The four option flags combine with bitwise or, and the reference turns all four on.
             b.options = kBlitGreyscale | kBlitInvert | kBlitSmooth | kBlitDither;
         }),
         -1,
         [](ColorEffect& e) {
             e.tint1Colour = 0x001F, e.tint1Level = 77, e.tint2Colour = 0, e.tint2Level = 30;
             e.greyscale = e.invert = e.smooth = e.dither = 1;
         }},
    };
    for (const EffectCase& c : cases) {
        Scene scene;
        OwnedSurface source(strip.picture, c.key);
        Blit blit = c.blit;
        blit.frameRects = strip.frames.data();
        Draw(scene.canvas, source, blit);
        // A fresh reference per case keeps smoothing and dithering history from running across
        // cases.
        ColorEffect reference;
        reference.enabled = 1;
        c.configure(reference);
        // Composed visits rows top to bottom and each row left to right, skipping keyed pixels
        // before Apply. This matches the order the blitter must feed pixels for the smoothing and
        // dithering, whose results depend on earlier pixels, to agree.
        const Picture expected = Composed(scene.background, Cut(strip.picture, frame1), 3, 5, kWholeTarget, c.key,
                                          [&](uint16_t s, uint16_t d, int32_t, int32_t) { return reference.Apply(s, d); });
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected)) << c.name;
        // After the draw, the shared effect must be disabled again, with tint1Colour at
        // 0xFFFFFFFF, so the next draw does not inherit this draw's settings.
        EXPECT_EQ(SharedColorEffect().enabled, 0) << c.name;
        EXPECT_EQ(SharedColorEffect().tint1Colour, 0xFFFFFFFFu) << c.name;
    }
}

// An unkeyed source has no transparent colour under an effect: its black
// pixels invert to white and its white pixels take the tint.
TEST(BlitSurfaceTest, AnUnkeyedSourceHasNoTransparentColourUnderAnEffect) {
    // Black and white alternate across one row, so each value appears twice.
    Picture picture(4, 1);
    picture.pixels = {0x0000, 0xFFFF, 0x0000, 0xFFFF};
    OwnedSurface source(picture);
    struct Case {
        const char* name;
        int32_t effectColour;
        uint64_t options;
        std::vector<uint16_t> expected;
    };
    // The tint case uses colour 0x0000 at level 128; white comes out as 0x7BEF and black stays
    // black, with neither treated as transparent.
    const Case cases[] = {
        {"inverted", -1, kBlitInvert, {0xFFFF, 0x0000, 0xFFFF, 0x0000}},
        {"tinted halfway to black", 0x0000, 0, {0x0000, 0x7BEF, 0x0000, 0x7BEF}},
    };
    for (const Case& c : cases) {
        Scene scene;
        // With no frameRects, the whole 4 x 1 source is drawn at the target's origin.
        Draw(scene.canvas, source,
             {.x = 0, .y = 0, .width = 4, .height = 1, .effectColour = c.effectColour, .effectLevel = 128,
              .options = c.options});
        const Picture drawn = scene.target.Pixels();
        // Only the first four entries of the pixel vector, the drawn row, are compared.
        EXPECT_EQ(std::vector<uint16_t>(drawn.pixels.begin(), drawn.pixels.begin() + 4), c.expected) << c.name;
    }
}

// Through an alpha surface the effect's colour is blended in by the weight.
TEST(BlitSurfaceTest, AnEffectOnAnAlphaSurfaceBlendsTheEffectsColour) {
    const Strip strip;
    const Picture weights = WeightPicture(strip.picture.width, strip.picture.height);
    const Rect frame1{6, 0, 12, 4};
    const Picture mask1 = Cut(weights, frame1);
    Scene scene;
    OwnedSurface source(strip.picture);
    // The whole weights picture is the mask here; its frame-1 columns line up with the source's,
    // which is what mask1 reads at (u, v).
    OwnedSurface mask(weights);
    Draw(scene.canvas, source,
         {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data(),
          .effectColour = 0xF800, .effectLevel = 160, .alphaSurface = mask.surface});
    ColorEffect reference;
    reference.enabled = 1, reference.tint1Colour = 0xF800, reference.tint1Level = 160;
    const Picture expected =
        Composed(scene.background, Cut(strip.picture, frame1), 3, 5, kWholeTarget, -1,
                 [&](uint16_t s, uint16_t d, int32_t u, int32_t v) {
                     const uint32_t w = MaskWeight(mask1.At(u, v));
                     // The effect's colour is worked out against the destination first, and only
                     // that result is blended by the weight.
                     return w == 0 ? d : BlendByWeight(reference.Apply(s, d), d, w);
                 });
    EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected));
}

// A blend level holds under an effect: the effect's colour is blended over
// the destination at that level, as a lit sprite with alpha is drawn. Keyed
// pixels and the pixels the dither skips keep the destination.
TEST(BlitSurfaceTest, AnEffectKeepsTheBlitsAlphaLevel) {
    const Strip strip;
    // Strip pixel (8, 2) is frame 1's (2, 2), so one pixel stays background in the keyed case.
    const int32_t key = strip.picture.At(8, 2);
    const Rect frame1{6, 0, 12, 4};
    struct Case {
        const char* name;
        int32_t alpha, effectColour, effectLevel, shade;
        uint64_t options;
        int32_t key;
        std::function<void(ColorEffect&)> configure;  // the effect without the blend
        int32_t level;                                // the blend expected; -1: none
    };
    // For "alpha 0" the expected result is Blend at level 0, not a skipped pixel. For "alpha 253"
    // the level is -1, so the effect's result is written unblended.
    const Case cases[] = {
        {"shade at alpha 128", 128, -1, 0, 100, 0, -1, [](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 100; },
         128},
        {"shade of a keyed source at alpha 128", 128, -1, 0, 100, 0, key,
         [&](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 100, e.keyColour = key; }, 128},
        {"tint at alpha 60", 60, 0xF800, 200, -1, 0, -1, [](ColorEffect& e) { e.tint1Colour = 0xF800, e.tint1Level = 200; },
         60},
        {"dither at alpha 200", 200, -1, 0, -1, kBlitDither, -1, [](ColorEffect& e) { e.dither = 1; }, 200},
        {"alpha 0 draws nothing visible", 0, -1, 0, 50, 0, -1, [](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 50; },
         0},
        {"alpha 253 is opaque", 253, -1, 0, 50, 0, -1, [](ColorEffect& e) { e.tint2Colour = 0, e.tint2Level = 50; }, -1},
    };
    for (const Case& c : cases) {
        Scene scene;
        OwnedSurface source(strip.picture, c.key);
        Draw(scene.canvas, source,
             {.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data(), .alpha = c.alpha,
              .effectColour = c.effectColour, .effectLevel = c.effectLevel, .shade = c.shade, .options = c.options});
        ColorEffect effect;
        effect.enabled = 1;
        c.configure(effect);
        const Picture expected =
            Composed(scene.background, Cut(strip.picture, frame1), 3, 5, kWholeTarget, c.key,
                     [&](uint16_t s, uint16_t d, int32_t, int32_t) {
                         const uint16_t coloured = effect.Apply(s, d);
                         // The effect is applied first, then its result is blended over the
                         // destination at the case's level.
                         return c.level >= 0 ? Blend(coloured, d, c.level) : coloured;
                     });
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected)) << c.name;
        // The draw must hand back a shared effect with no blend level, and a canvas whose current
        // operator is the shared copy operator.
        EXPECT_EQ(SharedColorEffect().blendLevel, -1) << c.name;
        EXPECT_EQ(scene.canvas->currentOperator, &SharedCopyOperator()) << c.name;
    }
}

// ---- rotation, against the pixel core's rotated blits of the same frame ----

TEST(BlitSurfaceTest, RotatesAsThePixelCoreRotatesTheFrame) {
    const Strip strip;
    const Rect frame1{6, 0, 12, 4};
    // Strip pixel (9, 1) is frame 1's (3, 1).
    const int32_t key = strip.picture.At(9, 1);
    const Picture weights = WeightPicture(strip.picture.width, strip.picture.height);
    struct Case {
        const char* name;
        double degrees;
        int32_t key;
        bool mirrorX;
        bool doubled;
        bool masked;
        int32_t alpha;
        bool tinted = false;  // the effect is applied once, to the turned pixels
    };
    const Case cases[] = {
        {"a quarter turn", 90.0, -1, false, false, false, -1},
        {"a tinted quarter turn of the frame scaled by 2", 90.0, -1, false, true, false, -1, true},
        {"a tinted turn of 60 degrees, keyed", 60.0, key, false, false, false, -1, true},
        {"a quarter turn, keyed", 90.0, key, false, false, false, -1},
        {"minus 30 degrees", -30.0, -1, false, false, false, -1},
        {"a half turn of the mirrored frame", 180.0, -1, true, false, false, -1},
        {"a quarter turn of the frame scaled by 2", 90.0, -1, false, true, false, -1},
        {"a quarter turn at alpha 128", 90.0, -1, false, false, false, 128},
        {"45 degrees through an alpha surface", 45.0, -1, false, false, true, -1},
    };
    for (const Case& c : cases) {
        Scene scene;
        OwnedSurface source(strip.picture, c.key);
        OwnedSurface mask(weights);
        // Doubled cases draw a 12 x 8 rectangle; the reference doubles its frame picture to match.
        const int32_t scale = c.doubled ? 2 : 1;
        // offsetX 1 shifts the turned picture one column right; the reference accounts for it in
        // cx.
        Draw(scene.canvas, source,
             {.x = 4, .y = 2, .width = kFrameWidth * scale, .height = kFrameHeight * scale, .frame = 1,
              .frameRects = strip.frames.data(), .angle = c.degrees, .alpha = c.alpha,
              .effectColour = c.tinted ? 0x07E0 : -1, .effectLevel = 150, .offsetX = 1,
              .options = c.mirrorX ? kBlitMirrorX : 0, .alphaSurface = c.masked ? mask.surface : nullptr});

        // The reference: the frame as a surface of the drawn size, turned by
        // the pixel core about the drawn rectangle's centre.
        Scene reference;
        // The reference turns a prepared copy: mirrored when the case mirrors, then doubled, so
        // only the rotation is left for the pixel core.
        Picture frame = Mirrored(Cut(strip.picture, frame1), c.mirrorX, false);
        if (c.doubled) frame = Doubled(frame);
        OwnedSurface frameSurface(frame, c.key);
        OwnedSurface frameMask(Cut(weights, frame1));
        // For the 6 x 4 frame the centre is (4+1+3, 2+2) = (8, 4); for the doubled 12 x 8 frame it
        // is (11, 6). Both use integer halves.
        const int32_t cx = 4 + 1 + frame.width / 2, cy = 2 + frame.height / 2;
        // The blitter hands the pixel core single-precision radians.
        const float radians = static_cast<float>(c.degrees / 57.29577951307855);
        // The blend is set on the reference canvas only when the case has an alpha level.
        if (c.alpha >= 0) CanvasSetBlend(reference.canvas, c.alpha);
        ColorEffect tint;
        // The tint is always built but installed only for tinted cases; its keyColour matches the
        // source's key.
        tint.enabled = 1, tint.tint1Colour = 0x07E0, tint.tint1Level = 150, tint.keyColour = c.key;
        if (c.tinted) CanvasSetPixelFunction(reference.canvas, &tint);
        // Masked cases go through the Ex variant with the frame's own 6 x 4 cut of the weights.
        if (c.masked)
            CanvasBlitRotatedEx(reference.canvas, cx, cy, radians, frameSurface, frameMask);
        else
            CanvasBlitRotated(reference.canvas, cx, cy, radians, frameSurface);
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), reference.target.Pixels())) << c.name;
        // Without this check, a blitter that drew nothing would pass against a reference that also
        // drew nothing.
        EXPECT_NE(scene.target.Pixels(), scene.background) << c.name;
    }
}

TEST(BlitSurfaceTest, ARotationWithoutRoomForItsSurfacesDrawsNothing) {
    const Strip strip;
    OwnedSurface source(strip.picture);
    struct Case {
        const char* name;
        int32_t width, height;
    };
    // The 200000 x 200000 case asks for surfaces far too large to make, and must fail quietly like
    // the empty sizes.
    const Case cases[] = {{"width 0", 0, 4}, {"negative height", 6, -1}, {"too large to make", 200000, 200000}};
    for (const Case& c : cases) {
        Scene scene;
        // A non-default clip lets the check below see that an abandoned rotation still puts it
        // back.
        CanvasSetClip(scene.canvas, Rect{1, 1, 9, 9});
        Draw(scene.canvas, source, {.x = 2, .y = 2, .width = c.width, .height = c.height, .angle = 30.0});
        EXPECT_TRUE(SamePicture(scene.target.Pixels(), scene.background)) << c.name;
        EXPECT_EQ(scene.canvas->clip, (Rect{1, 1, 9, 9})) << c.name;
        // The cast makes both sides PixelOperator pointers for EXPECT_EQ.
        EXPECT_EQ(scene.canvas->currentOperator, static_cast<PixelOperator*>(&SharedCopyOperator())) << c.name;
    }
}

// ---- the canvas as found ----

struct CanvasState {
    // A snapshot of the canvas fields a draw may change for a while.
    PixelSurface* target;
    Rect clip;
    PixelOperator* current;
    int32_t alphaLevel;
    PixelFunction* function;
    // The defaulted comparison checks every member, so any field left changed fails the test.
    bool operator==(const CanvasState&) const = default;
};

// Absent operators are recorded as level -1 and a null function, so canvases with and without them
// compare cleanly.
CanvasState StateOf(const Canvas* canvas) {
    return CanvasState{canvas->target, canvas->clip, canvas->currentOperator,
                       canvas->alphaOperator ? canvas->alphaOperator->level : -1,
                       canvas->functionOperator ? canvas->functionOperator->function : nullptr};
}

// A pixel function of the program's own, to see that it is put back.
class Halving final : public PixelFunction {
public:
    // Halves the source pixel's value and ignores the destination; for example, 0x0010 becomes
    // 0x0008.
    uint16_t Apply(uint16_t source, uint16_t) override { return static_cast<uint16_t>(source >> 1); }
};

TEST(BlitSurfaceTest, EveryPathLeavesTheCanvasAsFound) {
    const Strip strip;
    OwnedSurface mask(WeightPicture(strip.picture.width, strip.picture.height));
    // A second 8 x 8 target for the "into another target" path.
    OwnedSurface other(PatternPicture(8, 8, 9));
    Halving halving;
    const Blit base{.x = 3, .y = 5, .width = 6, .height = 4, .frame = 1};
    auto with = [&](auto change) {
        Blit b = base;
        change(b);
        return b;
    };
    // "scaled" draws the 6-wide frame 9 wide. In "clipped away", clip {-9, -9, -8, -8} from (3, 5)
    // lies entirely off the target at {-6, -4, -5, -3}.
    const std::pair<const char*, Blit> paths[] = {
        {"plain", base},
        {"masked", with([&](Blit& b) { b.alphaSurface = mask.surface; })},
        {"blended", with([](Blit& b) { b.alpha = 60; })},
        {"tinted and blended", with([](Blit& b) { b.alpha = 60, b.effectColour = 0x1234, b.effectLevel = 99; })},
        {"shaded", with([](Blit& b) { b.shade = 10; })},
        {"mirrored", with([](Blit& b) { b.options = kBlitMirrorX; })},
        {"scaled", with([](Blit& b) { b.width = 9; })},
        {"rotated", with([](Blit& b) { b.angle = 33.0; })},
        {"rotated through an alpha surface with an effect",
         with([&](Blit& b) { b.angle = 33.0, b.alphaSurface = mask.surface, b.options = kBlitInvert; })},
        {"clipped", with([](Blit& b) { b.clip = {1, 1, 2, 2}; })},
        {"clipped away", with([](Blit& b) { b.clip = {-9, -9, -8, -8}; })},
        {"into another target", with([&](Blit& b) { b.target = other.surface, b.clip = {0, 1, 0, 0}; })},
    };
    struct Start {
        const char* name;
        std::function<void(Canvas*)> setUp;
    };
    // The third start calls CanvasSetPixelFunction again after the blend, so the snapshot holds
    // both a function and an alpha level of 40, and the function call comes last.
    const Start starts[] = {
        {"a fresh canvas", [](Canvas*) {}},
        {"a clip and a blend", [](Canvas* c) { CanvasSetClip(c, Rect{2, 3, 15, 11}), CanvasSetBlend(c, 100); }},
        {"a pixel function", [&](Canvas* c) { CanvasSetPixelFunction(c, &halving), CanvasSetBlend(c, 40),
                                              CanvasSetPixelFunction(c, &halving); }},
    };
    // Every path runs from every start, 36 draws in all, each with a fresh scene.
    for (const Start& start : starts)
        for (const auto& [name, blit] : paths) {
            Scene scene;
            // Every path draws a keyed source, so the key-handling code runs on each one.
            OwnedSurface source(strip.picture, 0x0001);
            start.setUp(scene.canvas);
            const CanvasState before = StateOf(scene.canvas);
            Blit b = blit;
            b.frameRects = strip.frames.data();
            Draw(scene.canvas, source, b);
            CanvasState after = StateOf(scene.canvas);
            // An alpha operator made by the draw keeps its level; that it is
            // not current is what counts.
            if (before.alphaLevel < 0) after.alphaLevel = -1;
            // Both the start and the path name go into the failure message.
            EXPECT_EQ(after, before) << start.name << ", " << name;
            EXPECT_TRUE(scene.target.FrameIntact()) << start.name << ", " << name;
        }
}

// A blend the program set stays in force for a draw without alpha, and comes
// back after a draw with one.
TEST(BlitSurfaceTest, TheProgramsBlendLevelHoldsAroundADraw) {
    const Strip strip;
    const Rect frame1{6, 0, 12, 4};
    OwnedSurface source(strip.picture);
    Scene scene;
    // The program's level of 100 is set once and is never set again by the test.
    CanvasSetBlend(scene.canvas, 100);
    // The first draw's own alpha of 200 overrides 100; the second draw has no alpha, so the
    // expected pictures blend at 200 and then at 100.
    Draw(scene.canvas, source, {.x = 0, .y = 0, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data(),
                                .alpha = 200});
    Draw(scene.canvas, source, {.x = 8, .y = 0, .width = 6, .height = 4, .frame = 1, .frameRects = strip.frames.data()});
    Picture expected = Composed(scene.background, Cut(strip.picture, frame1), 0, 0, kWholeTarget, -1,
                                [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 200); });
    expected = Composed(expected, Cut(strip.picture, frame1), 8, 0, kWholeTarget, -1,
                        [](uint16_t s, uint16_t d, int32_t, int32_t) { return Blend(s, d, 100); });
    EXPECT_TRUE(SamePicture(scene.target.Pixels(), expected));
}

TEST(BlitSurfaceTest, AGivenTargetIsDrawnIntoAndTheCanvasTargetIsNot) {
    const Strip strip;
    const Rect frame1{6, 0, 12, 4};
    OwnedSurface source(strip.picture);
    Scene scene;
    // A second framed target, separate from the scene's.
    FramedTarget other(10, 8);
    // Captured before the draw, so the expected picture builds on whatever the target starts with.
    const Picture otherBefore = other.Pixels();
    Draw(scene.canvas, source, {.target = &other.surface, .x = 2, .y = 1, .width = 6, .height = 4, .frame = 1,
                                .frameRects = strip.frames.data()});
    EXPECT_TRUE(SamePicture(scene.target.Pixels(), scene.background));
    EXPECT_TRUE(SamePicture(other.Pixels(), Composed(otherBefore, Cut(strip.picture, frame1), 2, 1,
                                                     Rect{0, 0, 10, 8}, -1, Copied)));
    EXPECT_TRUE(other.FrameIntact());
    // The canvas's target pointer must still be the scene's target after drawing elsewhere.
    EXPECT_EQ(scene.canvas->target, &scene.target.surface);
}

TEST(BlitSurfaceTest, NothingIsDrawnWithoutACanvasOrSource) {
    const Strip strip;
    OwnedSurface source(strip.picture);
    Scene scene;
    // A null canvas must return without touching the scene's target.
    Draw(nullptr, source, {.width = 6, .height = 4});
    Draw(scene.canvas, nullptr, {.width = 6, .height = 4});
    // A surface built from null pointers and zero values stands in for one with no pixel buffer.
    PixelSurface bufferless{nullptr, -1, nullptr, 0, false};
    Draw(scene.canvas, &bufferless, {.width = 6, .height = 4});
    // None of the three calls may have written a pixel.
    EXPECT_TRUE(SamePicture(scene.target.Pixels(), scene.background));
}

}  // namespace
}  // namespace qob
