// tests/engine/sprites/hit_tests_test.cpp
// Sprites at a point and in a rectangle: the topmost of the draw list or the
// newest of all, pixel-exact masks and their bounds, who takes no hits, and
// the window layer's view of sprites.

#include "engine/sprites/hit_tests.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite.h"
#include "sprite_test_support.h"
#include "windows/game_link.h"

namespace qob {
namespace {

using testing::PlaceSprite;

// The fixture starts each test from the sprite world that SpriteWorldTest sets up; its helpers put
// sprites in the draw list and give them masks that can be edited pixel by pixel.
class HitTestsTest : public testing::SpriteWorldTest {
protected:
    // Setting RebuildDrawList before UpdateDrawList makes the update sort every sprite afresh;
    // searches with the draw-list flag set find only sprites this has listed.
    static void List() {
        RebuildDrawList = 1;
        UpdateDrawList();
    }
    // A full mask of the sprite's drawn size for frame 0, with option 20.
    static BitMask* GiveMask(Sprite* s) {
        s->options |= SpriteOptionBit(20);
        // The mask has the sprite's drawn extent, so a 40-wide sprite needs two 32-pixel strips.
        BitMask* mask = CreateBitMask(s->extentW, s->extentH);
        for (int32_t x = 0; x < mask->width; ++x)
            for (int32_t y = 0; y < mask->height; ++y) SetBit(mask, x, y, true);
        // The frame table must be reserved before frameMasks[0] is written.
        EXPECT_TRUE(ReserveSpriteFrames(s, 1));
        s->frameMasks[0] = mask;
        return mask;
    }
    static void SetBit(BitMask* mask, int32_t x, int32_t y, bool on) {
        // Words run strip by strip, each strip holding one word per row: on a 40-high mask, pixel
        // (35, 2) is word 1 x 40 + 2 = 42, bit 3.
        uint32_t& word = mask->bits[static_cast<size_t>(x >> 5) * mask->height + y];
        word = on ? word | (1u << (x & 31)) : word & ~(1u << (x & 31));
    }
};

TEST_F(HitTestsTest, APointOverATransparentPixelFindsTheSpriteBehind) {
    Sprite* back = PlaceSprite(0, 0, 40, 40);
    Sprite* front = PlaceSprite(10, 10, 40, 40);  // 40 wide: two mask strips
    BitMask* mask = GiveMask(front);
    // The front sprite starts at (10, 10), so clearing mask pixel (5, 6) makes point (15, 16)
    // transparent in it.
    SetBit(mask, 5, 6, false);
    SetBit(mask, 35, 2, false);
    List();
    EXPECT_EQ(FindTopSpriteAtPoint(16, 16, true), front);
    EXPECT_EQ(FindTopSpriteAtPoint(15, 16, true), back);
    // Point (45, 12) is mask pixel (35, 2), now cleared, and the back sprite ends at x 40.
    EXPECT_EQ(FindTopSpriteAtPoint(45, 12, true), nullptr);  // only the front sprite is there
    EXPECT_EQ(FindTopSpriteAtPoint(15, 16, false), back);
    // Collected sprites come back to front.
    EXPECT_EQ(CollectSpritesAtPoint(20, 20, true), (std::vector<Sprite*>{back, front}));
    EXPECT_EQ(CollectSpritesAtPoint(15, 16, true), (std::vector<Sprite*>{back}));
}

// The mask is read only inside its own bounds: a clip offset or a frame past
// the mask table means no hit instead of a read past the mask.
TEST_F(HitTestsTest, MaskLookupsStayInsideTheMask) {
    struct Case {
        const char* name;
        Rect clip;
        int32_t frame;
        bool maskThere;
        int32_t x, y;
        bool hit;
    };
    const Case cases[] = {
        {"inside", {}, 0, true, 5, 5, true},
        {"clip moves the lookup a strip past the mask", {30, 0, 0, 0}, 0, true, 39, 5, false},
        {"clip moves it past the bottom", {0, 9, 0, 0}, 0, true, 5, 19, false},
        {"past the width inside the strip", {20, 0, 0, 0}, 0, true, 39, 5, false},
        {"clip inside", {3, 0, 0, 0}, 0, true, 5, 5, true},
        {"frame 512", {}, 512, true, 5, 5, false},
        {"negative frame", {}, -1, true, 5, 5, false},
        {"no mask built", {}, 0, false, 5, 5, false},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        // A 40 x 20 sprite: its mask spans two strips of 20 rows each.
        Sprite* s = PlaceSprite(0, 0, 40, 20);
        s->clipRect = c.clip;
        RefreshSpriteRect(s);
        GiveMask(s);
        // This frees the masks that GiveMask has just built.
        if (!c.maskThere) FreeSpriteMasks(s);
        s->frame = c.frame;
        EXPECT_EQ(SpriteHitAtPoint(*s, c.x, c.y), c.hit) << c.name;
    }
}

TEST_F(HitTestsTest, WhoTakesNoHits) {
    struct Case {
        const char* name;
        void (*change)(Sprite*);
        bool inDrawList, inAll;
    };
    const Case cases[] = {
        {"plain", [](Sprite*) {}, true, true},
        {"marked for deletion", [](Sprite* s) { s->deletePending = 1; }, false, false},
        {"option 12", [](Sprite* s) { s->options = SpriteOptionBit(12); }, false, false},
        {"no collisions", [](Sprite* s) { s->noCollide = 1; }, false, false},
        {"hidden after listing", [](Sprite* s) { s->visible = 0; }, true, false},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        Sprite* s = PlaceSprite(0, 0);
        List();
        // The change comes after listing, so a hidden sprite still sits in the draw list and only
        // the search without it skips the sprite.
        c.change(s);
        EXPECT_EQ(FindTopSpriteAtPoint(3, 3, true) == s, c.inDrawList) << c.name;
        EXPECT_EQ(FindTopSpriteAtPoint(3, 3, false) == s, c.inAll) << c.name;
        EXPECT_EQ(FindSpriteInRect({0, 0, 5, 5}, false) == s, c.inAll) << c.name;
    }
}

TEST_F(HitTestsTest, AnEmptyDrawListHitsNothingWhileTheAllSpritesWalkFindsTheNewest) {
    Sprite* older = PlaceSprite(0, 0);
    Sprite* newer = PlaceSprite(5, 5);
    // The z order only counts once the list is built; the all-sprites walk takes the newest sprite
    // regardless.
    newer->zOrder = -1;  // behind in the draw list, newest in the list
    EXPECT_EQ(FindTopSpriteAtPoint(6, 6, true), nullptr);
    EXPECT_EQ(FindTopSpriteAtPoint(6, 6, false), newer);
    List();
    // After the rebuild, z -1 puts the newer sprite behind, so the older one is on top.
    EXPECT_EQ(FindTopSpriteAtPoint(6, 6, true), older);
}

TEST_F(HitTestsTest, RectangleTestsTakeEverySpriteTheyMeet) {
    Sprite* a = PlaceSprite(0, 0);
    Sprite* b = PlaceSprite(20, 0);
    Sprite* c = PlaceSprite(40, 0);
    List();
    // With the rectangle as left, top, right, bottom, x 10 to 20 only touches the right edge of
    // the first sprite and the left edge of the second, and touching is not meeting.
    EXPECT_EQ(CollectSpritesInRect({5, 5, 25, 6}, true), (std::vector<Sprite*>{a, b}));
    EXPECT_EQ(CollectSpritesInRect({10, 0, 20, 10}, false), std::vector<Sprite*>{});
    // Both searches take the newest sprite the rectangle meets.
    EXPECT_EQ(FindSpriteInRect({0, 0, 100, 100}, true), c);
    EXPECT_EQ(FindSpriteInRect({0, 0, 100, 100}, false), c);
}

TEST_F(HitTestsTest, TheWindowLayerSeesTheTopSpriteAndALiveSpritesView) {
    // The window layer's calls are filled in first and reset at the end, so that later tests start
    // without them.
    FillSpriteWindowCalls();
    Sprite* s = PlaceSprite(10, 20, 30, 30);
    s->options = SpriteOptionBit(8);
    List();
    EXPECT_EQ(FindSpriteAtPoint(15, 25, 1), s);
    EXPECT_EQ(FindSpriteAtPoint(5, 5, 1), nullptr);
    SpriteView view{};
    ASSERT_TRUE(DescribeSprite(s, &view));
    EXPECT_EQ(view.x, 10);
    EXPECT_EQ(view.y, 20);
    EXPECT_EQ(view.options, SpriteOptionBit(8));
    EXPECT_FALSE(view.lifetimeEnded);
    // A sprite marked as deleted can still be described, now with its lifetime ended.
    MarkSpriteDeleted(s);
    ASSERT_TRUE(DescribeSprite(s, &view));
    EXPECT_TRUE(view.lifetimeEnded);
    int32_t notASprite = 0;
    // A pointer to something other than a sprite is refused.
    EXPECT_FALSE(DescribeSprite(&notASprite, &view));
    ResetGameLink();
}

}  // namespace
}  // namespace qob
