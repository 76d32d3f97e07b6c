// tests/engine/sprites/draw_list_test.cpp
// The draw list in z and isometric order, built whole or kept up to date,
// the proximity switch and the light pass.

#include "engine/sprites/draw_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "sprite_test_support.h"

namespace qob {
namespace {

using testing::DrawOrders;
using testing::PlaceSprite;

class DrawListTest : public testing::SpriteWorldTest {};

TEST_F(DrawListTest, ZOrderDrawsHigherZAndLaterCreationInFront) {
    struct Case {
        const char* name;
        std::vector<int32_t> zOrders;  // of sprites 1, 2, ... in creation order
        std::vector<int32_t> drawn;    // creation orders, back to front
    };
    const Case cases[] = {
        {"all z 0 in creation order", {0, 0, 0}, {1, 2, 3}},
        {"z 1 goes behind none of the z 0 sprites", {1, 0, 0}, {2, 3, 1}},
        {"equal non-zero z keeps insertion order", {5, 5, 5}, {1, 2, 3}},
        {"higher z in front", {3, 1, 2}, {2, 3, 1}},
        {"negative z behind z 0", {0, -1, 0}, {2, 1, 3}},
        {"mixed", {2, 0, -3, 2, 0}, {3, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        testing::ResetSpriteWorld();
        for (size_t i = 0; i < c.zOrders.size(); ++i) PlaceSprite(10.0 * i, 0)->zOrder = c.zOrders[i];
        RebuildDrawList = 1;
        UpdateDrawList();
        EXPECT_EQ(DrawOrders(), c.drawn) << c.name;
        EXPECT_EQ(RebuildDrawList, 0) << c.name;
        EXPECT_EQ(SceneDirty, 0) << c.name;
    }
}

TEST_F(DrawListTest, OnlyVisibleSpritesOnTheViewportAreListed) {
    PlaceSprite(0, 0);
    PlaceSprite(300, 0);            // right of the screen
    PlaceSprite(0, 0)->visible = 0;
    PlaceSprite(-10, -10);          // ends where the screen starts
    PlaceSprite(235, 315);          // overlaps the corner
    BuildDrawList(SpriteListTail);
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{1, 5}));
}

TEST_F(DrawListTest, TheIncrementalUpdateKeepsListedSpritesInPlace) {
    Sprite* a = PlaceSprite(0, 0);
    Sprite* b = PlaceSprite(20, 0);
    Sprite* c = PlaceSprite(40, 0);
    Sprite* e = PlaceSprite(80, 0);
    RebuildDrawList = 1;
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{1, 2, 3, 4}));
    c->zOrder = -5;  // takes effect only at the next rebuild
    b->visible = 0;
    e->x = 500;
    RefreshSpriteRect(e);
    Sprite* d = PlaceSprite(60, 0);
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(b->drawNode, nullptr);
    EXPECT_EQ(e->drawNode, nullptr);
    EXPECT_EQ(DrawListTail->sprite, d);
    EXPECT_EQ(DrawListHead->sprite, a);
    RebuildDrawList = 1;
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{3, 1, 5}));
}

TEST_F(DrawListTest, UpdatingTheListMarksTheWholeScreen) {
    GameDirtyRects.mode = 1;
    PlaceSprite(0, 0);
    GameDirtyRects.count = 0;
    UpdateDrawList();
    ASSERT_EQ(GameDirtyRects.count, 1);
    const platform::RECT& r = GameDirtyRects.rects[0];
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 320);
}

TEST_F(DrawListTest, IsometricOrderSortsByTheHitRectTopLessTheOrigin) {
    struct Spec {
        double y;
        int32_t height, isoHeight, zOrder;
    };
    // keys: 50; 10 + 40 - 35 = 15; 30 + 1000; 5
    const Spec specs[] = {{50, 10, 0, 0}, {10, 40, 35, 0}, {30, 10, 0, 1}, {5, 10, 0, 0}};
    for (const Spec& s : specs) {
        Sprite* sprite = PlaceSprite(0, s.y, 10, s.height);
        sprite->isoHeight = s.isoHeight;
        sprite->zOrder = s.zOrder;
    }
    IsoDisplay = 1;
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{4, 2, 1, 3}));
    std::vector<int32_t> keys;
    for (const SpriteRefNode* n = DrawListHead; n; n = n->next) keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<int32_t>{5, 15, 50, 1030}));
}

// After the sort the sprites' drawNodes name the nodes that hold them, so a
// deletion and an incremental update afterwards free each node once.
TEST_F(DrawListTest, AfterTheIsometricSortDeletionAndTheIncrementalUpdateFreeTheRightNodes) {
    Sprite* low = PlaceSprite(0, 100);
    Sprite* high = PlaceSprite(0, 10);
    Sprite* middle = PlaceSprite(0, 50);
    IsoDisplay = 1;
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{2, 3, 1}));
    DeleteSprite(high);
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{3, 1}));
    IsoDisplay = 0;
    middle->visible = 0;
    UpdateDrawList();  // incremental: removes the middle sprite through its drawNode
    EXPECT_EQ(DrawOrders(), std::vector<int32_t>{1});
    EXPECT_EQ(low->drawNode, DrawListHead);
}

TEST_F(DrawListTest, TheProximitySwitchShowsTheAlternativeNearASourceAndRestoresIt) {
    Sprite* source = PlaceSprite(0, 0);
    source->altRadius = 30;
    Sprite* near = PlaceSprite(20, 0);  // centres 20 apart
    near->altIndex = 3;
    near->altAlpha = 100;
    near->frame = 1;
    Sprite* far = PlaceSprite(100, 0);
    far->altIndex = 2;
    RebuildDrawList = 1;
    UpdateDrawList();
    EXPECT_EQ(near->frame, 3);
    EXPECT_EQ(near->alpha, 100);
    EXPECT_EQ(near->altActive, 1);
    EXPECT_EQ(far->frame, 0);
    EXPECT_EQ(far->altActive, 0);
    // A second pass restores, then switches again: the saved frame stays 1.
    ApplyProximitySwitch();
    EXPECT_EQ(near->savedFrame, 1);
    near->x = 80;
    RefreshSpriteRect(near);
    ApplyProximitySwitch();
    EXPECT_EQ(near->frame, 1);
    EXPECT_EQ(near->alpha, -1);
    EXPECT_EQ(near->altActive, 0);
}

class LightPassTest : public DrawListTest {
protected:
    // A light source at the origin and one sprite whose centre lies d to the
    // right of the source's centre (all 10 x 10).
    Sprite* Lit(int32_t light, int32_t radius, int32_t distance) {
        testing::ResetSpriteWorld();
        AmbientLight = 10;
        Sprite* source = PlaceSprite(0, 0);
        source->light = light;
        source->lightRadius = radius;
        Sprite* lit = PlaceSprite(distance, 0);
        RebuildDrawList = 1;
        UpdateDrawList();
        UpdateSpriteLighting();
        return lit;
    }
};

TEST_F(LightPassTest, ALightAddsItsShareByManhattanDistance) {
    struct Case {
        int32_t light, radius, distance, expected;
    };
    const Case cases[] = {
        {100, 50, 0, 110},   // the whole light on the ambient 10
        {100, 50, 25, 60},   // half
        {100, 50, 50, 10},   // at the radius: nothing left
        {100, 50, 51, 10},   // beyond it
        {300, 50, 0, 255},   // clamped
        {-100, 50, 0, 0},    // a dark light clamps at 0
        {100, 0, 0, 10},     // radius 0 lights nothing
        {100, -5, 0, 10},
        {90, 40, 13, 70},    // trunc(27/40 x 90) = 60
    };
    for (const Case& c : cases) {
        Sprite* lit = Lit(c.light, c.radius, c.distance);
        EXPECT_EQ(lit->effectiveLight, c.expected)
            << "light " << c.light << " radius " << c.radius << " distance " << c.distance;
    }
}

TEST_F(LightPassTest, AnOwnLightIsKeptRelitEveryFrameAndMarked) {
    GameDirtyRects.mode = 2;
    Sprite* lit = Lit(100, 0, 100);
    const Sprite* source = SpriteListTail;
    EXPECT_EQ(source->effectiveLight, 100);
    EXPECT_EQ(lit->effectiveLight, 10);
    EXPECT_EQ(LightDirty, 1);
    // Without own lights the pass settles.
    testing::ResetSpriteWorld();
    AmbientLight = 40;
    Sprite* plain = PlaceSprite(0, 0);
    RebuildDrawList = 1;
    UpdateDrawList();
    LightDirty = 1;
    UpdateSpriteLighting();
    EXPECT_EQ(plain->effectiveLight, 40);
    EXPECT_EQ(LightDirty, 0);
}

// A rebuild sorts the listed sprites; the order it must give is that of
// inserting them one by one, oldest first, each before the first sprite
// already listed that is drawn after it.
TEST_F(DrawListTest, ARebuildGivesTheOrderOfInsertingEverySpriteInTurn) {
    std::mt19937 random(3);
    for (int round = 0; round < 4; ++round) {
        testing::ResetSpriteWorld();
        for (int i = 0; i < 300; ++i) {
            Sprite* s = PlaceSprite(i % 300, 0);
            s->zOrder = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 7) - 3;
        }
        std::vector<int32_t> expected;
        std::vector<const Sprite*> inserted;
        for (const Sprite* s = SpriteListTail; s; s = s->newer) {
            if (!SpriteOnViewport(*s)) continue;
            const auto drawnAfter = [s](const Sprite* listed) {
                const bool byZ = listed->zOrder != 0 || s->zOrder != 0;
                return byZ ? listed->zOrder > s->zOrder : listed->creationOrder > s->creationOrder;
            };
            inserted.insert(std::find_if(inserted.begin(), inserted.end(), drawnAfter), s);
        }
        for (const Sprite* s : inserted) expected.push_back(s->creationOrder);
        RebuildDrawList = 1;
        UpdateDrawList();
        EXPECT_EQ(DrawOrders(), expected) << "round " << round;
        // The incremental update adds a new sprite where the insertion puts it.
        Sprite* late = PlaceSprite(5, 0);
        late->zOrder = 1;
        UpdateDrawList();
        inserted.insert(std::find_if(inserted.begin(), inserted.end(),
                                     [](const Sprite* listed) { return listed->zOrder > 1; }),
                        late);
        expected.clear();
        for (const Sprite* s : inserted) expected.push_back(s->creationOrder);
        EXPECT_EQ(DrawOrders(), expected) << "round " << round;
    }
}

// A clone joins the list by the incremental update: sprites listed keep
// their places (a rebuild would move one whose order changed without one).
TEST_F(DrawListTest, ACloneJoinsTheListWithoutARebuild) {
    Sprite* a = PlaceSprite(0, 0);
    Sprite* b = PlaceSprite(20, 0);
    b->zOrder = 2;
    RebuildDrawList = 1;
    UpdateDrawList();
    a->zOrder = 5;  // waits for a rebuild
    const Sprite* clone = CloneSprite(b);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(RebuildDrawList, 0);
    EXPECT_EQ(SceneDirty, 1);
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{1, 2, 3}));
    RebuildDrawList = 1;
    UpdateDrawList();
    EXPECT_EQ(DrawOrders(), (std::vector<int32_t>{2, 3, 1}));
}

// Two sprites lighting each other as brightly or darkly as a program can
// set: the sums pass 32 bits and are held to 0..255 (a wrapped sum had the
// brightest lights darken the sprites).
TEST_F(LightPassTest, TheStrongestLightsAddUpWithinTheRange) {
    struct Case {
        int32_t light, expected;
    };
    for (const Case& c : {Case{INT32_MAX, 255}, Case{INT32_MIN, 0}}) {
        testing::ResetSpriteWorld();
        AmbientLight = 10;
        Sprite* a = PlaceSprite(0, 0);
        Sprite* b = PlaceSprite(4, 0);
        for (Sprite* s : {a, b}) {
            s->light = c.light;
            s->lightRadius = INT32_MAX;
        }
        RebuildDrawList = 1;
        UpdateDrawList();
        UpdateSpriteLighting();
        EXPECT_EQ(a->effectiveLight, c.expected) << c.light;
        EXPECT_EQ(b->effectiveLight, c.expected) << c.light;
    }
}

TEST_F(DrawListTest, InsertSpriteByZAppendsToAnEmptyListAndMovesTheTail) {
    SpriteRefNode* list = nullptr;
    SpriteRefNode* tail = nullptr;
    Sprite* a = CreateSprite();
    Sprite* b = CreateSprite();
    SpriteRefNode* first = InsertSpriteByZ(list, b, tail);
    EXPECT_EQ(list, first);
    EXPECT_EQ(tail, first);
    SpriteRefNode* second = InsertSpriteByZ(list, a, tail);  // older: in front of b's node
    EXPECT_EQ(list, second);
    EXPECT_EQ(tail, first);
    EXPECT_EQ(second->next, first);
    CullSpriteRefList(list, 0);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
}  // namespace qob
