// tests/engine/sprites/sprite_rect_test.cpp
// Screen and collision rectangles: clip, tiles, collision rectangle,
// rotation, the origin and scrolling, children and parents, the grid, and
// the drawing-path rule.

#include "engine/sprites/sprite_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "platform/memory.h"
#include "sprite_test_support.h"

namespace qob {
namespace {

using testing::PlaceSprite;

// Each test starts from an emptied sprite world.
class SpriteRectTest : public testing::SpriteWorldTest {};

TEST_F(SpriteRectTest, RectanglesFollowClipCollisionRectTilesAndRotation) {
    struct Case {
        const char* name;
        double x, y;
        int32_t width, height;
        Rect clip, collide;
        int32_t tileX, tileY;
        double angle;
        Rect screen, hit;
    };
    // Clip right or bottom of 0 leaves that side at the full size. For "clip all four", left is 10
    // + 5 = 15, top 20 + 6 = 26, right 10 + 20 = 30 and bottom 20 + 25 = 45. Tiles multiply the
    // hit size: 10 + 30 × 3 = 100. At 45 degrees a 10 × 10 box spans 5 ± 7.07 around its centre,
    // which truncates to {-2, -2, 12, 12}.
    const Case cases[] = {
        {"plain, position truncated", 10.7, 20.2, 30, 40, {}, {}, 0, 0, 0, {10, 20, 40, 60}, {10, 20, 40, 60}},
        {"negative position truncates toward 0", -10.7, -0.5, 30, 40, {}, {}, 0, 0, 0, {-10, 0, 20, 40}, {-10, 0, 20, 40}},
        {"clip left and top only", 10, 20, 30, 40, {5, 6, 0, 0}, {}, 0, 0, 0, {15, 26, 40, 60}, {15, 26, 40, 60}},
        {"clip all four", 10, 20, 30, 40, {5, 6, 20, 25}, {}, 0, 0, 0, {15, 26, 30, 45}, {15, 26, 30, 45}},
        {"collision rectangle", 10, 20, 30, 40, {}, {2, 3, 10, 12}, 0, 0, 0, {10, 20, 40, 60}, {12, 23, 20, 32}},
        {"collision left/top only", 10, 20, 30, 40, {}, {2, 3, 0, 0}, 0, 0, 0, {10, 20, 40, 60}, {12, 23, 40, 60}},
        {"tiles widen the hit rectangle", 10, 20, 30, 40, {}, {}, 3, 2, 0, {10, 20, 40, 60}, {10, 20, 100, 100}},
        {"collision size wins over tiles", 10, 20, 30, 40, {}, {0, 0, 5, 6}, 3, 2, 0, {10, 20, 40, 60}, {10, 20, 15, 26}},
        {"90 degrees exchanges width and height", 10, 20, 30, 40, {}, {}, 0, 0, 90, {5, 25, 45, 55}, {5, 25, 45, 55}},
        {"-90 degrees likewise", 10, 20, 30, 40, {}, {}, 0, 0, -90, {5, 25, 45, 55}, {5, 25, 45, 55}},
        {"45 degrees: the bounding box", 0, 0, 10, 10, {}, {}, 0, 0, 45, {-2, -2, 12, 12}, {-2, -2, 12, 12}},
        {"180 degrees keeps the box", 0, 0, 10, 20, {}, {}, 0, 0, 180, {0, 0, 10, 20}, {0, 0, 10, 20}},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        Sprite* s = CreateSprite();
        s->x = c.x;
        s->y = c.y;
        s->width = c.width;
        s->height = c.height;
        s->clipRect = c.clip;
        s->collideRect = c.collide;
        s->tileX = c.tileX;
        s->tileY = c.tileY;
        s->angle = c.angle;
        // Passing (0, 0) means the sprite's own position is used.
        const Rect screen = UpdateSpriteRect(s, 0, 0);
        EXPECT_EQ(screen, c.screen) << c.name;
        EXPECT_EQ(s->hitRect, c.hit) << c.name;
        // The extents are the width and height of the screen rectangle.
        EXPECT_EQ(s->extentW, c.screen.right - c.screen.left) << c.name;
        EXPECT_EQ(s->extentH, c.screen.bottom - c.screen.top) << c.name;
        EXPECT_EQ(s->rectChanged, 1) << c.name;
    }
}

// Sizes, clips, tiles and collision words a program may set reach past 32
// bits once added to a position: each end is held to the 32-bit range, and
// so are the extents.
TEST_F(SpriteRectTest, SumsPastThirtyTwoBitsAreHeldToTheRange) {
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    constexpr int64_t kFar = int64_t{1} << 30;  // the farthest a position is taken
    struct Case {
        const char* name;
        double x;
        int32_t width, height;
        Rect clip, collide;
        int32_t tileX;
        double angle;
        Rect screen, hit;
        int32_t extentW, extentH;
    };
    // In "clip words turned round", left is held to kMax and right is 100 + kMin, so the negative
    // extent is held to kMin. The far position is taken as 2^30, and 2^30 + kMax is held to kMax.
    // Thirty tiles of 100,000,000 come to 3e9, which is held to kMax. The 45-degree centre is kMax
    // / 2 = 1073741823.
    const Case cases[] = {
        {"clip words at both ends", 100, 16, 16, {kMin, kMin, kMax, kMax}, {}, 0, 0,
         {kMin + 100, kMin, kMax, kMax}, {kMin + 100, kMin, kMax, kMax}, kMax, kMax},
        {"clip words turned round", 100, 16, 16, {kMax, kMax, kMin, kMin}, {}, 0, 0,
         {kMax, kMax, kMin + 100, kMin}, {kMax, kMax, kMin + 100, kMin}, kMin, kMin},
        {"the widest sprite far right", 1e12, kMax, 16, {}, {}, 0, 0,
         {int32_t{kFar}, 0, kMax, 16}, {int32_t{kFar}, 0, kMax, 16}, kMax - int32_t{kFar}, 16},
        {"30 tiles of 100,000,000", 0, 100000000, 16, {}, {}, 30, 0, {0, 0, 100000000, 16}, {0, 0, kMax, 16},
         100000000, 16},
        {"a collision rectangle past the end", 1000, 16, 16, {}, {kMax, kMax, kMax, kMax}, 0, 0,
         {1000, 0, 1016, 16}, {kMax, kMax, kMax, kMax}, 16, 16},
        // Half of (cos + sin) x 2^31: 1518500249 either side of the centre.
        {"the largest sprite turned 45 degrees", 0, kMax, kMax, {}, {}, 0, 45,
         {1073741823 - 1518500249, 1073741823 - 1518500249, kMax, kMax},
         {1073741823 - 1518500249, 1073741823 - 1518500249, kMax, kMax}, kMax, kMax},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        Sprite* s = CreateSprite();
        s->x = c.x;
        s->width = c.width;
        s->height = c.height;
        s->clipRect = c.clip;
        s->collideRect = c.collide;
        s->tileX = c.tileX;
        s->angle = c.angle;
        EXPECT_EQ(UpdateSpriteRect(s, 0, 0), c.screen) << c.name;
        EXPECT_EQ(s->hitRect, c.hit) << c.name;
        EXPECT_EQ(s->extentW, c.extentW) << c.name;
        EXPECT_EQ(s->extentH, c.extentH) << c.name;
    }
}

TEST_F(SpriteRectTest, GivenCoordinatesReplaceThePosition) {
    Sprite* s = PlaceSprite(1, 2, 5, 5);
    // A pair other than (0, 0) replaces the whole position, including a y of 0. (0, 0) falls back
    // to the sprite's own (1, 2).
    EXPECT_EQ(UpdateSpriteRect(s, 100, 0), (Rect{100, 0, 105, 5}));
    EXPECT_EQ(UpdateSpriteRect(s, 0, 0), (Rect{1, 2, 6, 7}));
}

// An angle far beyond a turn used to spin the reduction forever.
TEST_F(SpriteRectTest, AHugeNegativeAngleStillGivesABox) {
    for (double angle : {-1e20, -1e300, -1e7}) {
        Sprite* s = PlaceSprite(0, 0, 10, 10);
        s->angle = angle;
        const Rect r = UpdateSpriteRect(s, 0, 0);
        // Whatever the angle, the bounding box of a 10 × 10 square is between 10 wide and its
        // diagonal of about 14.14 plus rounding, so at most 16.
        EXPECT_GE(r.right - r.left, 10) << angle;
        EXPECT_LE(r.right - r.left, 16) << angle;
    }
}

TEST_F(SpriteRectTest, TheOriginAndScrollFactorsMoveTheRectangle) {
    struct Case {
        const char* name;
        uint64_t options;
        bool parentHasOptions;
        double scrollX, scrollY;
        Rect expected;
    };
    // Bit 4 ties x to the world origin, and bit 8 ties y to it.
    const uint64_t fixed = SpriteOptionBit(4) | SpriteOptionBit(8);
    // A tied coordinate has the origin added, then truncated: 10 + 100.9 = 110.9 gives 110. At
    // half speed, half the origin is added: 10 + 50.45 truncates to 60.
    const Case cases[] = {
        {"world sprite", 0, false, 0, 0, {10, 20, 20, 30}},
        {"fixed x", SpriteOptionBit(4), false, 0, 0, {110, 20, 120, 30}},
        {"fixed y", SpriteOptionBit(8), false, 0, 0, {10, 70, 20, 80}},
        {"fixed by the parent's options", fixed, true, 0, 0, {110, 70, 120, 80}},
        {"scrolling at half speed", 0, false, 0.5, 0.5, {60, 45, 70, 55}},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        WorldOriginX = 100.9;
        WorldOriginY = 50.2;
        Sprite* s = PlaceSprite(10, 20);
        // The parent's options decide for the child, which has none of its own.
        if (c.parentHasOptions) {
            Sprite* parent = PlaceSprite(0, 0);
            parent->options = c.options;
            s->parent = parent;
        } else {
            s->options = c.options;
        }
        s->autoScrollX = c.scrollX;
        s->autoScrollY = c.scrollY;
        EXPECT_EQ(UpdateSpriteRect(s, 0, 0), c.expected) << c.name;
    }
}

TEST_F(SpriteRectTest, RefreshSpriteRectsRecomputesOnlySpritesTiedToTheOrigin) {
    Sprite* world = PlaceSprite(0, 0);
    Sprite* fixedX = PlaceSprite(0, 0);
    fixedX->options = SpriteOptionBit(4);
    Sprite* fixedY = PlaceSprite(0, 0);
    fixedY->options = SpriteOptionBit(8);
    Sprite* scrolling = PlaceSprite(0, 0);
    scrolling->autoScrollY = 2;
    // Every sprite's change mark is cleared, so the marks afterwards show which sprites were
    // recomputed.
    for (Sprite* s = SpriteListHead; s; s = s->older) s->rectChanged = 0;
    WorldOriginX = WorldOriginY = 30;
    RefreshSpriteRects();
    EXPECT_EQ(world->rectChanged, 0);
    EXPECT_EQ(fixedX->rectChanged, 1);
    EXPECT_EQ(fixedX->screenRect.left, 30);
    EXPECT_EQ(fixedY->screenRect.top, 30);
    // A factor of 2 with an origin of 30 puts the top at -30, which fits position + origin × (1 −
    // factor): 0 + 30 × (1 − 2).
    EXPECT_EQ(scrolling->screenRect.top, -30);
}

// The child is attached at its current distance from the parent, so it keeps its place until the
// parent moves.
Sprite* AdoptChild(Sprite* parent, Sprite* child) {
    AttachChild(parent, child, static_cast<int32_t>(child->x - parent->x), static_cast<int32_t>(child->y - parent->y));
    return child;
}

TEST_F(SpriteRectTest, ChildrenMoveWithTheirParentUnlessItIsFixedToTheScreen) {
    Sprite* parent = PlaceSprite(10, 10, 50, 50);
    Sprite* child = AdoptChild(parent, PlaceSprite(15, 16, 4, 4));
    // The parent moves by (40, 50), so the child goes from (15, 16) to (55, 66).
    parent->x = 50;
    parent->y = 60;
    RefreshSpriteRect(parent);
    EXPECT_EQ(child->x, 55);
    EXPECT_EQ(child->y, 66);
    EXPECT_EQ(child->screenRect, (Rect{55, 66, 59, 70}));
    // With the parent's x tied to the origin, the child no longer follows the parent's x.
    parent->options = SpriteOptionBit(4);
    parent->x = 0;
    RefreshSpriteRect(parent);
    EXPECT_EQ(child->x, 55);  // x kept
    EXPECT_EQ(child->y, 66);
    // The child moved on its own keeps its new offset in the parent's list.
    child->x = 70;
    RefreshSpriteRect(child);
    // The child's new offset is 70 − 0 for x and 66 − 60 = 6 for y.
    EXPECT_EQ(parent->children->words[0], 70);
    EXPECT_EQ(parent->children->words[1], 6);
}

// A chain of parents as deep as there are sprites: moving the root moves
// every sprite of the chain, with no recursion to run out of stack.
TEST_F(SpriteRectTest, AChainOfParentsAHundredThousandDeepFollowsItsRoot) {
    constexpr int32_t kDepth = 100000;
    Sprite* root = PlaceSprite(0, 0, 1, 1);
    Sprite* parent = root;
    for (int32_t i = 0; i < kDepth; ++i) {
        Sprite* child = CreateSprite();
        child->width = child->height = 1;
        // Each child sits 1 to the right of its parent, so the last sprite ends at root x +
        // 100000.
        AttachChild(parent, child, 1, 0);
        parent = child;
    }
    root->x = 5;
    RefreshSpriteRect(root);
    EXPECT_EQ(parent->x, 5 + kDepth);
    EXPECT_EQ(parent->screenRect.left, 5 + kDepth);
    Sprite* first = root->children->sprite;
    // Deleting the root detaches only its direct child.
    DeleteSprite(root);
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_EQ(first->children->sprite->parent, first) << "only the deleted sprite's own children let go";
}

TEST_F(SpriteRectTest, OptionThirtySixCutsAChildToItsParent) {
    Sprite* parent = PlaceSprite(10, 10, 20, 20);
    Sprite* child = AdoptChild(parent, PlaceSprite(25, 5, 20, 20));
    child->options = SpriteOptionBit(36);
    // The parent covers {10, 10, 30, 30} and the child {25, 5, 45, 25}. Option 36 cuts the child
    // to their overlap.
    EXPECT_EQ(UpdateSpriteRect(child, 0, 0), (Rect{25, 10, 30, 25}));
}

// Two sprites each the parent of the other: an update stops at the sprite
// already being updated instead of recursing without end.
TEST_F(SpriteRectTest, AParentCycleEndsTheUpdate) {
    Sprite* a = PlaceSprite(0, 0);
    Sprite* b = PlaceSprite(5, 5);
    AdoptChild(a, b);
    AdoptChild(b, a);
    a->x = 100;
    // b follows a to 105. a, already being updated, is not moved again through b, and both
    // updating marks are cleared afterwards.
    RefreshSpriteRect(a);
    EXPECT_EQ(b->x, 105);
    EXPECT_EQ(a->x, 100);
    EXPECT_EQ(a->updatingRect, 0);
    EXPECT_EQ(b->updatingRect, 0);
}

TEST_F(SpriteRectTest, TheOldAndTheNewRectangleAreMarkedDirty) {
    Sprite* s = PlaceSprite(0, 0, 10, 10);
    // Recording is switched on. The old rectangle is recorded first, then the new one.
    GameDirtyRects.mode = 1;
    s->x = 100;
    s->y = 100;
    RefreshSpriteRect(s);
    ASSERT_EQ(GameDirtyRects.count, 2);
    EXPECT_EQ(GameDirtyRects.rects[0].left, 0);
    EXPECT_EQ(GameDirtyRects.rects[1].left, 100);
}

// A global, so the hook lambdas, which capture nothing, can record their calls.
std::vector<char> gGridCalls;

TEST_F(SpriteRectTest, AChangedHitRectReentersTheGridOnlyWithOptionTwentyFourAndAClass) {
    char id[] = "ship";
    struct Case {
        const char* name;
        uint64_t options;
        bool hasId, visible, move;
        std::vector<char> calls;
    };
    const Case cases[] = {
        {"option 24 with an id enters", SpriteOptionBit(24), true, true, true, {'e'}},
        {"without option 24", 0, true, true, true, {}},
        {"without a class", SpriteOptionBit(24), false, true, true, {}},
        {"hidden", SpriteOptionBit(24), true, false, true, {}},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        // The hooks record 'r' for a removal and 'e' for an entry into the grid, and set grid
        // range words 2 and 3 to mark whether the sprite is in.
        SpriteLinks.removeFromGrid = [](Sprite* s) {
            gGridCalls.push_back('r');
            s->gridRange[2] = s->gridRange[3] = -1;
        };
        SpriteLinks.enterInGrid = [](Sprite* s) {
            gGridCalls.push_back('e');
            s->gridRange[2] = s->gridRange[3] = 1;
        };
        Sprite* s = CreateSprite();
        s->width = s->height = 10;
        s->options = c.options;
        s->idText = c.hasId ? id : nullptr;
        s->visible = c.visible ? 1 : 0;
        gGridCalls.clear();
        RefreshSpriteRect(s);
        EXPECT_EQ(gGridCalls, c.calls) << c.name;
        s->idText = nullptr;  // not the sprite's to free
    }
    // In the grid: a move takes it out and back in; an unchanged rectangle
    // leaves it, until it has no class hash any more.
    Sprite* s = CreateSprite();
    s->width = s->height = 10;
    s->options = SpriteOptionBit(24);
    s->idText = id;
    s->idHash = 7;
    RefreshSpriteRect(s);
    gGridCalls.clear();
    s->x = 3;
    RefreshSpriteRect(s);
    // The second refresh leaves the rectangle unchanged, so it makes no grid calls.
    RefreshSpriteRect(s);
    EXPECT_EQ(gGridCalls, (std::vector<char>{'r', 'e'}));
    // Without a class hash the sprite is taken out and not put back.
    s->idHash = 0;
    RefreshSpriteRect(s);
    EXPECT_EQ(gGridCalls, (std::vector<char>{'r', 'e', 'r'}));
    s->idText = nullptr;
}

TEST_F(SpriteRectTest, OnlyAPlainSpriteIsDrawnByTheFrameCopy) {
    PixelSurface* image = NewSurface(20, 10);
    auto plainSprite = [&] {
        testing::ResetSpriteWorld();
        Sprite* s = CreateSprite();
        s->image = image;
        s->width = 20;
        s->height = 10;
        EXPECT_TRUE(ReserveSpriteFrames(s, 1));
        s->frameRects[0] = {0, 0, 20, 10};
        return s;
    };
    struct Case {
        const char* name;
        void (*change)(Sprite*);
        uint8_t expected;
    };
    const Case cases[] = {
        {"plain", [](Sprite*) {}, 0},
        {"ambient light", [](Sprite*) { AmbientLight = 5; }, 1},
        {"own light", [](Sprite* s) { s->light = 3; }, 1},
        {"clip", [](Sprite* s) { s->clipRect.bottom = 4; }, 1},
        {"tiles", [](Sprite* s) { s->tileY = 2; }, 1},
        {"angle", [](Sprite* s) { s->angle = 1; }, 1},
        {"offset", [](Sprite* s) { s->offsetX = 1; }, 1},
        {"auto offset", [](Sprite* s) { s->autoOffsetY = 0.5; }, 1},
        {"no image", [](Sprite* s) { s->image = nullptr; }, 1},
        {"alpha", [](Sprite* s) { s->alpha = 128; }, 1},
        {"tint", [](Sprite* s) { s->effectColour = 0; }, 1},
        {"empty frame 0", [](Sprite* s) { s->frameRects[0] = {}; }, 1},
        {"scaled", [](Sprite* s) { s->width = 40; }, 1},
        {"dither", [](Sprite* s) { s->options = SpriteOptionBit(5); }, 1},
        {"mirror x", [](Sprite* s) { s->options = SpriteOptionBit(28); }, 1},
        {"mirror y", [](Sprite* s) { s->options = SpriteOptionBit(32); }, 1},
        {"parent clip", [](Sprite* s) { s->options = SpriteOptionBit(36); }, 1},
        {"smooth", [](Sprite* s) { s->options = SpriteOptionBit(40); }, 1},
        {"invert", [](Sprite* s) { s->options = SpriteOptionBit(44); }, 1},
        {"greyscale", [](Sprite* s) { s->options = SpriteOptionBit(48); }, 1},
        {"other options", [](Sprite* s) { s->options = SpriteOptionBit(20) | SpriteOptionBit(63); }, 0},
    };
    for (const Case& c : cases) {
        Sprite* s = plainSprite();
        c.change(s);
        // 7 is neither result, so the check shows the value was rewritten to 0 or 1.
        s->needsFullDraw = 7;
        UpdateNeedsFullDraw(s);
        EXPECT_EQ(s->needsFullDraw, c.expected) << c.name;
        // The shared surface is detached before the next reset and is freed once, at the end.
        s->image = nullptr;
    }
    FreeSurface(image);
}

TEST_F(SpriteRectTest, VisibilityFlagsRiseWhenASpriteEntersOrLeavesTheDrawList) {
    Sprite* s = PlaceSprite(0, 0);
    // A sprite on the viewport but not yet in the draw list raises both flags.
    RaiseVisibilityFlags(s);  // on the viewport, not listed yet
    EXPECT_EQ(SceneDirty, 1);
    EXPECT_EQ(LightDirty, 1);
    RebuildDrawList = 1;
    UpdateDrawList();
    LightDirty = 0;
    RaiseVisibilityFlags(s);  // listed and on the viewport
    EXPECT_EQ(SceneDirty, 0);
    EXPECT_EQ(LightDirty, 0);
    // With the isometric display on, the scene flag rises even for a listed sprite, while the
    // light flag stays down.
    IsoDisplay = 1;
    RaiseVisibilityFlags(s);
    EXPECT_EQ(SceneDirty, 1);
    EXPECT_EQ(LightDirty, 0);
}

}  // namespace
}  // namespace qob
