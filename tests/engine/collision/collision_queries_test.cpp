// tests/engine/collision/collision_queries_test.cpp
// The hit rules of the three queries (self, option 12, noCollide, classes,
// masks on one or both sprites, duplicates, areas once per cell), firstOnly,
// the contact point of both paths, and frames without a mask.

#include "engine/collision/collision_queries.h"

#include <gtest/gtest.h>

#include "collision_support.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite_refs.h"

namespace qob {
namespace {

using testing::GridSprite;
using testing::HitSprites;

constexpr uint64_t kPixelExact = uint64_t{1} << 20;

class CollisionQueriesTest : public testing::CollisionWorldTest {
protected:
    // Pixel-exact, with a frame-0 mask of the sprite's size holding one
    // filled square.
    static void GiveSquareMask(Sprite* s, int32_t left, int32_t top, int32_t size) {
        s->options |= kPixelExact;
        BitMask* mask = CreateBitMask(s->extentW, s->extentH);
        for (int32_t y = top; y < top + size; ++y)
            for (int32_t x = left; x < left + size; ++x)
                mask->bits[static_cast<size_t>(x >> 5) * mask->height + y] |= 1u << (x & 31);
        EXPECT_TRUE(ReserveSpriteFrames(s, 1));
        s->frameMasks[0] = mask;
    }
    static Rect FirstWords(SpriteRefNode* hits) {
        const Rect words = hits ? HitWords(*hits) : Rect{-1, -1, -1, -1};
        CullSpriteRefList(hits, 0);
        return words;
    }
};

TEST_F(CollisionQueriesTest, WhoIsHit) {
    Sprite* a = GridSprite(0, 0, 20, 20, "ship", "ship,rock");
    Sprite* rock = GridSprite(10, 10, 20, 20, "Rock");
    Sprite* ghost = GridSprite(5, 5, 20, 20, "rock");
    ghost->options |= SpriteOptionBit(sprite_option::kNoHits);
    Sprite* quiet = GridSprite(5, 5, 20, 20, "rock");
    quiet->noCollide = 1;
    GridSprite(5, 5, 20, 20, "coin");                 // a class a does not collide with
    GridSprite(20, 0, 10, 10, "rock");                // touches a's right edge only
    EXPECT_EQ(HitSprites(CheckSpriteCollisions(a, false)), (std::vector<Sprite*>{rock}));
    // A sprite without a collide list hits nothing, whatever its class.
    EXPECT_EQ(HitSprites(CheckSpriteCollisions(rock, false)), (std::vector<Sprite*>{}));
}

TEST_F(CollisionQueriesTest, ASpriteInSeveralCellsIsListedOnceAndAnAreaOncePerCell) {
    Sprite* a = GridSprite(0, 0, 70, 10, "ship", "rock,water");
    Sprite* long_rock = GridSprite(0, 0, 70, 10, "rock");  // in cells 64..66 of row 64
    AddGridArea(HashLowerName("WATER"), 0, 0, 40, 10);     // in cells 64 and 65
    SpriteRefNode* hits = CheckSpriteCollisions(a, false);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(HitSprites(hits), (std::vector<Sprite*>{nullptr, long_rock, nullptr}));
    EXPECT_EQ(FirstWords(CheckSpriteCollisions(a, false)), (Rect{0, 0, 40, 10}));
    EXPECT_EQ(HitSprites(CheckSpriteCollisions(a, true)), (std::vector<Sprite*>{nullptr}));
}

TEST_F(CollisionQueriesTest, ContactPointOfTheRectanglePathIsTheIntersectionsCentreInTheOthersFrame) {
    Sprite* a = GridSprite(0, 0, 20, 20, "ship", "rock");
    GridSprite(10, 6, 20, 20, "rock");
    // Intersection (10, 6)-(20, 20): centre 5, 7 from (10, 6).
    EXPECT_EQ(FirstWords(CheckSpriteCollisions(a, true)), (Rect{5, 7, 0, 0}));
    // Moved to (-7, 0): intersection (10, 6)-(13, 20).
    EXPECT_EQ(FirstWords(SpriteCollidesAt(a, -7, 0, true)), (Rect{1, 7, 0, 0}));
    EXPECT_EQ(FirstWords(SpriteRectCollides(a, 29, 25, 40, 40, true)), (Rect{19, 19, 0, 0}));
    EXPECT_EQ(SpriteCollidesAt(a, -11, 0, true), nullptr);
}

TEST_F(CollisionQueriesTest, MasksOnBothSpritesDecideAndGiveTheFirstPixel) {
    Sprite* a = GridSprite(0, 0, 20, 20, "ship", "rock");
    Sprite* b = GridSprite(10, 10, 20, 20, "rock");
    GiveSquareMask(a, 0, 0, 5);    // a's pixels (0..4, 0..4)
    GiveSquareMask(b, 0, 0, 20);
    EXPECT_EQ(CheckSpriteCollisions(a, true), nullptr);  // rectangles overlap, pixels do not
    // At (8, 8) a's square covers 8..12: b's pixels from (10, 10) meet a's (2, 2).
    EXPECT_EQ(FirstWords(SpriteCollidesAt(a, 8, 8, true)), (Rect{2, 2, 0, 0}));
    // With the mask on one sprite only the rectangles decide.
    b->options &= ~kPixelExact;
    EXPECT_EQ(FirstWords(CheckSpriteCollisions(a, true)), (Rect{5, 5, 0, 0}));
}

TEST_F(CollisionQueriesTest, AFrameWithoutAMaskOverlapsNothing) {
    Sprite* a = GridSprite(0, 0, 20, 20, "ship", "rock");
    Sprite* b = GridSprite(10, 10, 20, 20, "rock");
    GiveSquareMask(a, 0, 0, 20);
    GiveSquareMask(b, 0, 0, 20);
    ASSERT_NE(HitSprites(CheckSpriteCollisions(a, true)).size(), 0u);
    for (int32_t frame : {1, 5, 511, 512, 100000, -1}) {
        b->frame = frame;
        b->frameCount = 6;
        EXPECT_EQ(CheckSpriteCollisions(a, true), nullptr) << frame;
    }
    b->frame = 0;
    a->frame = 700;
    EXPECT_EQ(CheckSpriteCollisions(a, true), nullptr);
}

TEST_F(CollisionQueriesTest, FirstOnlyEndsAtTheFirstHitAndAllHitsComeInCellOrder) {
    Sprite* a = GridSprite(0, 0, 80, 20, "ship", "rock");
    Sprite* near = GridSprite(0, 0, 10, 10, "rock");   // cell 64
    Sprite* later = GridSprite(5, 5, 10, 10, "rock");  // cell 64, newer: ahead in the cell
    Sprite* far = GridSprite(70, 0, 5, 5, "rock");     // cell 66
    EXPECT_EQ(HitSprites(CheckSpriteCollisions(a, false)), (std::vector<Sprite*>{later, near, far}));
    EXPECT_EQ(HitSprites(CheckSpriteCollisions(a, true)), (std::vector<Sprite*>{later}));
}

TEST_F(CollisionQueriesTest, ARectangleLeftOfOrAboveTheGridFindsNothing) {
    Sprite* a = GridSprite(0, 0, 10, 10, "ship", "rock");
    Sprite* corner = GridSprite(-2048, -2048, 10, 10, "rock");
    EXPECT_EQ(HitSprites(SpriteRectCollides(a, -2048, -2048, -2040, -2040, false)), (std::vector<Sprite*>{corner}));
    EXPECT_EQ(SpriteRectCollides(a, -2049, -2048, -2040, -2040, false), nullptr);
    EXPECT_EQ(SpriteRectCollides(a, -2048, -2049, -2040, -2040, false), nullptr);
    // Past the right edge only the cells inside are visited.
    Sprite* edge = GridSprite(2040, 0, 7, 7, "rock");
    EXPECT_EQ(HitSprites(SpriteRectCollides(a, 2030, 0, 3000, 10, false)), (std::vector<Sprite*>{edge}));
}

}  // namespace
}  // namespace qob
