// tests/engine/collision/sprite_masks_test.cpp
// Frame masks built from keyed images, alpha surfaces, rotated and tiled
// sprites, compared with masks worked out from the source pixels; scan
// windows set outside the frame are cut to it.

#include "engine/collision/sprite_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "display/pixel_buffer.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "platform/memory.h"
#include "../sprites/sprite_test_support.h"

namespace qob {
namespace {

// The key that strips are painted with. kInk is any value that differs from it.
constexpr uint16_t kMaskKey = 0xF81F;
constexpr uint16_t kInk = 0x07E0;

bool MaskPixel(const BitMask& mask, int32_t x, int32_t y) { return BitMaskPixel(mask, x, y); }

// surfaces_ collects every surface made by Strip, and TearDown frees them before the base fixture
// tears down.
class SpriteMasksTest : public testing::SpriteWorldTest {
protected:
    void TearDown() override {
        for (PixelSurface* surface : surfaces_) {
            FreeSurface(surface);
        }
        SpriteWorldTest::TearDown();
    }

    // A strip of `frames` frames of w x h, pixel (x, y) of frame f given by paint.
    PixelSurface* Strip(int32_t w, int32_t h, int32_t frames, int32_t key,
                        const std::function<uint16_t(int32_t f, int32_t x, int32_t y)>& paint) {
        // Frames sit side by side, with frame f at columns f * w to f * w + w - 1.
        PixelSurface* surface = NewSurface(w * frames, h);
        // A key of -1 is what the alpha surfaces below are given.
        surface->colorKey = key;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) *PixelAt(*surface->buffer, f * w + x, y) = paint(f, x, y);
        surfaces_.push_back(surface);
        return surface;
    }

    // A static helper that returns a value can't use ASSERT, so reserving frames is checked with
    // EXPECT. Frame 1 of a 10x7 strip gets the rect {10, 0, 20, 7}. RefreshSpriteRect runs after
    // the options and frames are set.
    static Sprite* SpriteOf(PixelSurface* image, int32_t w, int32_t h, int32_t frames, uint64_t options) {
        Sprite* s = CreateSprite();
        s->image = image;
        s->width = w;
        s->height = h;
        s->frameCount = frames;
        EXPECT_TRUE(ReserveSpriteFrames(s, frames));
        for (int32_t f = 0; f < frames; ++f) s->frameRects[f] = {f * w, 0, f * w + w, h};
        s->options = options;
        RefreshSpriteRect(s);
        return s;
    }

    static void ExpectMask(const Sprite& s, int32_t f, int32_t w, int32_t h,
                           const std::function<bool(int32_t x, int32_t y)>& solid) {
        // The size is asserted before the loops, so they never read outside the mask, and the
        // first wrong pixel ends the check instead of a flood of failures.
        const BitMask* mask = s.frameMasks[f];
        ASSERT_NE(mask, nullptr) << "frame " << f;
        ASSERT_EQ(mask->width, w);
        ASSERT_EQ(mask->height, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(MaskPixel(*mask, x, y), solid(x, y)) << "frame " << f << " pixel " << x << "," << y;
    }

    std::vector<PixelSurface*> surfaces_;
};

// Option bits as these tests use them: pixel-exact masks, and with an alpha surface, only full
// weights counting as solid.
constexpr uint64_t kMaskPixelExact = uint64_t{1} << 20;
constexpr uint64_t kWhiteMask = uint64_t{1} << 22;

// A ring in frame 0, a diagonal in frame 1, all else the key.
uint16_t Pattern(int32_t f, int32_t x, int32_t y) {
    // Frame 0 inks columns 1 and 8 and rows 2 and 6. Frame 1 inks x == y with a third value, so
    // any non-key value counts.
    if (f == 0) return (x == 1 || x == 8 || y == 2 || y == 6) ? kInk : kMaskKey;
    return x == y ? 0x0001 : kMaskKey;
}

TEST_F(SpriteMasksTest, AKeyedImageGivesBitsWhereItsPixelsDifferFromTheKey) {
    Sprite* s = SpriteOf(Strip(10, 7, 2, kMaskKey, Pattern), 10, 7, 2, kMaskPixelExact);
    BuildSpriteMasks(s);
    for (int32_t f = 0; f < 2; ++f) ExpectMask(*s, f, 10, 7, [&](int32_t x, int32_t y) { return Pattern(f, x, y) != kMaskKey; });
    // Row 2 of frame 0 runs to column 9. For pixel-exact masks the maxima are the last solid
    // column and row, while the next test shows exclusive ends.
    EXPECT_EQ(s->maskMaxX[0], 9);
    EXPECT_EQ(s->maskMaxY[0], 6);
    EXPECT_EQ(s->maskMaxX[1], 6);  // the diagonal ends at row 6
    EXPECT_EQ(s->maskMaxY[1], 6);
}

TEST_F(SpriteMasksTest, WithoutPixelExactnessTheMaskIsTheWholeScanWindow) {
    Sprite* s = SpriteOf(Strip(10, 7, 1, kMaskKey, Pattern), 10, 7, 1, 0);
    // A bottom of 0 is expected to reach the frame's bottom, so the window is columns 2..5 and
    // rows 1..6.
    s->collideRect = {2, 1, 6, 0};
    BuildSpriteMasks(s);
    ExpectMask(*s, 0, 10, 7, [](int32_t x, int32_t y) { return x >= 2 && x < 6 && y >= 1; });
    EXPECT_EQ(s->maskMaxX[0], 6);  // exclusive ends
    EXPECT_EQ(s->maskMaxY[0], 7);
}

TEST_F(SpriteMasksTest, AScanWindowOutsideTheFrameIsCutToTheMask) {
    struct Case {
        Rect collide;
        uint64_t options;
        int32_t left, top, right, bottom;  // the window expected
    };
    // Windows are clipped to the 10x7 frame, and a zero right or bottom means the frame edge. So
    // {12, 0, 0, 0} becomes left 10, right 10, which is empty, and {5, 4, 3, 2}, ending before it
    // starts, yields no solid pixel.
    const Case kCases[] = {
        {{-50, -3, 400, 90}, 0, 0, 0, 10, 7},
        {{-50, -3, 400, 90}, kMaskPixelExact, 0, 0, 10, 7},
        {{12, 0, 0, 0}, 0, 10, 0, 10, 7},       // starts past the right edge: empty
        {{12, 0, 0, 0}, kMaskPixelExact, 10, 0, 10, 7},
        {{5, 4, 3, 2}, 0, 5, 4, 5, 4},          // ends before it starts: empty
    };
    for (const Case& c : kCases) {
        // Every pixel is ink, so only the window decides what is solid.
        Sprite* s = SpriteOf(Strip(10, 7, 1, kMaskKey, [](int32_t, int32_t, int32_t) { return kInk; }), 10, 7, 1,
                             c.options);
        s->collideRect = c.collide;
        BuildSpriteMasks(s);
        ExpectMask(*s, 0, 10, 7,
                   [&](int32_t x, int32_t y) { return x >= c.left && x < c.right && y >= c.top && y < c.bottom; });
    }
}

TEST_F(SpriteMasksTest, AlphaSurfacesDecideBySolidWeightOrByWhite) {
    auto weights = [](int32_t, int32_t x, int32_t y) -> uint16_t {
        // Columns 0..2 weigh 0. Columns 3 and up weigh 0xFFFF in rows 0..1 and 0x1234 below.
        // Without the white option both nonzero weights are solid; with it only 0xFFFF is.
        return x < 3 ? 0 : (y < 2 ? 0xFFFF : 0x1234);
    };
    struct Case {
        uint64_t options;
        std::function<bool(int32_t, int32_t)> solid;
    };
    const Case kCases[] = {
        {kMaskPixelExact, [](int32_t x, int32_t) { return x >= 3; }},
        {kMaskPixelExact | kWhiteMask, [](int32_t x, int32_t y) { return x >= 3 && y < 2; }},
    };
    for (const Case& c : kCases) {
        // The image is all key, so solid pixels come from the alpha surface alone.
        Sprite* s = SpriteOf(Strip(8, 5, 1, kMaskKey, [](int32_t, int32_t, int32_t) { return kMaskKey; }), 8, 5, 1, c.options);
        s->alphaSurface = Strip(8, 5, 1, -1, weights);
        BuildSpriteMasks(s);
        ExpectMask(*s, 0, 8, 5, c.solid);
    }
}

// A half turn puts source pixel (x, y) at (w - 1 - x, h - 1 - y); the
// background of the rotated box is never solid, white mask or not.
TEST_F(SpriteMasksTest, ARotatedSpriteIsMaskedAsDrawn) {
    // The 3x2 block at the top left lands at columns 8 - 1 - 2 = 5 to 7 and rows 6 - 1 - 1 = 4 to
    // 5 after the half turn.
    auto shape = [](int32_t, int32_t x, int32_t y) -> uint16_t { return (x < 3 && y < 2) ? kInk : kMaskKey; };
    Sprite* s = SpriteOf(Strip(8, 6, 1, kMaskKey, shape), 8, 6, 1, kMaskPixelExact);
    s->angle = 180;
    RefreshSpriteRect(s);
    ASSERT_EQ(s->extentW, 8);
    ASSERT_EQ(s->extentH, 6);
    BuildSpriteMasks(s);
    ExpectMask(*s, 0, 8, 6, [](int32_t x, int32_t y) { return x >= 5 && y >= 4; });

    // The full weights make the whole square solid, while its 45° turn widens the box past 6,
    // leaving the box corners clear.
    Sprite* turned = SpriteOf(Strip(6, 6, 1, kMaskKey, shape), 6, 6, 1, kMaskPixelExact | kWhiteMask);
    turned->alphaSurface = Strip(6, 6, 1, -1, [](int32_t, int32_t, int32_t) -> uint16_t { return 0xFFFF; });
    turned->angle = 45;
    RefreshSpriteRect(turned);
    BuildSpriteMasks(turned);
    const BitMask* mask = turned->frameMasks[0];
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->width, turned->extentW);
    EXPECT_GT(turned->extentW, 6);
    // The corners of the box lie outside the turned square.
    EXPECT_FALSE(MaskPixel(*mask, 0, 0));
    EXPECT_FALSE(MaskPixel(*mask, mask->width - 1, mask->height - 1));
    EXPECT_TRUE(MaskPixel(*mask, mask->width / 2, mask->height / 2));
}

TEST_F(SpriteMasksTest, TilesRepeatTheFrameAcrossAndDown) {
    Sprite* s = SpriteOf(Strip(10, 7, 2, kMaskKey, Pattern), 10, 7, 2, kMaskPixelExact);
    // Three tiles across and two down give a 30x14 mask per frame. Pixel (23, 9) reads frame pixel
    // (3, 2), which is inked on row 2 in frame 0.
    s->tileX = 3;
    s->tileY = 2;
    RefreshSpriteRect(s);
    BuildSpriteMasks(s);
    for (int32_t f = 0; f < 2; ++f)
        ExpectMask(*s, f, 30, 14, [&](int32_t x, int32_t y) { return Pattern(f, x % 10, y % 7) != kMaskKey; });
}

TEST_F(SpriteMasksTest, OnlyMissingMasksAreBuilt) {
    Sprite* s = SpriteOf(Strip(10, 7, 2, kMaskKey, Pattern), 10, 7, 2, kMaskPixelExact);
    BitMask* kept = CreateBitMask(3, 3);
    // A mask already set is left in place even though its 3x3 size differs from the frame's.
    s->frameMasks[0] = kept;
    BuildSpriteMasks(s);
    EXPECT_EQ(s->frameMasks[0], kept);
    ExpectMask(*s, 1, 10, 7, [](int32_t x, int32_t y) { return x == y; });
}

TEST_F(SpriteMasksTest, NothingIsBuiltWithoutImageOrForAnUnmakeableSize) {
    Sprite* bare = testing::PlaceSprite(0, 0, 10, 10);
    bare->options = kMaskPixelExact;
    BuildSpriteMasks(bare);
    EXPECT_EQ(bare->frameCapacity, 0) << "no tables for a sprite without frames";
    for (uint64_t options : {uint64_t{0}, kMaskPixelExact}) {
        Sprite* huge = SpriteOf(Strip(10, 7, 1, kMaskKey, Pattern), 10, 7, 1, options);
        // 10,000,000 tiles of 10 columns by 10,000 of 7 rows is too large a mask to make, so frame
        // 0's mask stays null with or without pixel exactness.
        huge->tileX = 10000000;
        huge->tileY = 10000;
        BuildSpriteMasks(huge);
        EXPECT_EQ(huge->frameMasks[0], nullptr);
    }
}

}  // namespace
}  // namespace qob
