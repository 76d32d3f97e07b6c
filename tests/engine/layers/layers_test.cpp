// tests/engine/layers/layers_test.cpp
// Layers: the list, setlayer's moves, orders and wrapping scrolls of the
// sprites on a layer, the settings they take over, the render flags and
// dirty marks, the argument order of the built-in, and freeing at shut-down.

#include "engine/layers/layers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "../sprites/sprite_test_support.h"
#include "engine/builtins/layer_builtins.h"
#include "engine/startup/graphics_startup.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm_fixture.h"

namespace qob {
namespace {

using testing::PlaceSprite;
using testing::ResetSpriteWorld;

// Walks the list from LayerListHead and checks each prev link against the node before it. It then
// checks that LayerListTail is the last node, which must be nullptr for an empty list.
int CountLayers() {
    int count = 0;
    const Layer* previous = nullptr;
    for (const Layer* layer = LayerListHead; layer; layer = layer->next, ++count) {
        EXPECT_EQ(layer->prev, previous);
        previous = layer;
    }
    EXPECT_EQ(LayerListTail, previous);
    return count;
}

// What a scroll loop that adds or subtracts the extent one step at a time
// leaves, for the small cases where that loop ends.
int32_t WrapByLoop(int32_t offset, int32_t extent) {
    while (offset > extent) offset -= extent;
    while (offset < 0) offset += extent;
    // Because the first loop stops only above the extent, a sum equal to the extent stays there.
    // For example, 95 + 5 in 100 leaves 100, not 0.
    return offset;
}

// The layer list is freed on both entry and exit, so every test starts and ends with an empty
// list.
class LayersTest : public testing::SpriteWorldTest {
protected:
    void SetUp() override {
        SpriteWorldTest::SetUp();
        FreeLayers();
    }
    void TearDown() override {
        FreeLayers();
        SpriteWorldTest::TearDown();
    }
    // A sprite of a layer with a drawn area of extent x extent.
    static Sprite* LayerSprite(int32_t layer, int32_t extent = 100) {
        // The sprite sits at (10,20). Its drawn extent is what scrolls wrap within.
        Sprite* sprite = PlaceSprite(10, 20, extent, extent);
        sprite->layer = layer;
        sprite->extentW = sprite->extentH = extent;
        return sprite;
    }
};

TEST_F(LayersTest, ALayerNoSpriteCarriesIsMadeAndChangesNoSprite) {
    Sprite* other = LayerSprite(1);
    other->visible = 1;
    // At this level the arguments are id, order, dx, dy, the horizontal and vertical scrolls,
    // visibility, and the two auto offsets and two auto scroll factors.
    SetLayer(7, 3, 5, 6, 2, 2, 0, 0.5, 0.5, 0.25, 0.25);
    ASSERT_EQ(CountLayers(), 1);
    const Layer* layer = FindLayer(7);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->zOrder, 3);
    EXPECT_EQ(layer->visible, 0);
    EXPECT_EQ(layer->autoScrollY, 0.25);
    EXPECT_EQ(other->x, 10);
    EXPECT_EQ(other->y, 20);
    EXPECT_EQ(other->zOrder, 0);
    EXPECT_EQ(other->visible, 1);
    EXPECT_EQ(other->offsetX, 0);
    EXPECT_EQ(other->autoScrollX, 0);
}

// The record for layer 2 keeps its place at the head of the list, and only its fields are
// overwritten, so the count stays 2.
TEST_F(LayersTest, ASecondSetlayerOfOneNumberReusesItsRecord) {
    SetLayer(2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    SetLayer(5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    SetLayer(2, 9, 0, 0, 0, 0, 0, 1.5, 0, 0, 0);
    ASSERT_EQ(CountLayers(), 2);
    EXPECT_EQ(LayerListHead->id, 2);
    EXPECT_EQ(LayerListHead->zOrder, 9);
    EXPECT_EQ(LayerListHead->autoOffsetX, 1.5);
    EXPECT_EQ(LayerListTail->id, 5);
}

TEST_F(LayersTest, TheSpritesOfTheLayerMoveTakeTheOrderAndTheSettings) {
    Sprite* first = LayerSprite(4);
    Sprite* second = LayerSprite(4);
    Sprite* elsewhere = LayerSprite(3);
    // dx -3 and dy 7 move both sprites from (10,20) to (7,27). The sprite on layer 3 is left
    // alone.
    SetLayer(4, 12, -3, 7, 0, 0, 0, 0.5, 0.75, 2.0, -1.0);
    for (const Sprite* s : {first, second}) {
        EXPECT_EQ(s->x, 7);
        EXPECT_EQ(s->y, 27);
        EXPECT_EQ(s->zOrder, 12);
        EXPECT_EQ(s->visible, 0);
        EXPECT_EQ(s->autoOffsetX, 0.5);
        EXPECT_EQ(s->autoOffsetY, 0.75);
        EXPECT_EQ(s->autoScrollX, 2.0);
        EXPECT_EQ(s->autoScrollY, -1.0);
    }
    EXPECT_EQ(elsewhere->x, 10);
    EXPECT_EQ(elsewhere->zOrder, 0);
    // An order of 0 leaves the sprites' own orders.
    SetLayer(4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    // The order is kept, yet visibility and the auto scroll factors are still overwritten from the
    // new call.
    EXPECT_EQ(first->zOrder, 12);
    EXPECT_EQ(first->visible, 1);
    EXPECT_EQ(first->autoScrollX, 0);
}

// Wrapping works without int32 overflow. For example, 3 + kMax in 7: kMax mod 7 is 1, so the
// result is 4. For kMin in 7: 2^31 mod 7 is 2, so -2 wraps to 5. A sum equal to the extent stays
// as the extent, as with 0 + 200 in 100.
TEST_F(LayersTest, ScrollsWrapTheDrawingOffsetsIntoTheExtent) {
    struct Case {
        int32_t offset, scroll, extent, expected;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {98, 5, 100, 3},    {2, -5, 100, 97},   {95, 5, 100, 100},  {0, 100, 100, 100},
        {0, 200, 100, 100}, {0, 201, 100, 1},   {0, -100, 100, 0},  {0, -101, 100, 99},
        {50, 1, 1, 1},      {3, kMax, 7, 4},    {0, kMin, 7, 5},    {kMax, kMax, 10, 4},
        {kMin, kMin, 10, 4},
        // No extent, or a negative one: the offset stays where it was.
        {7, 5, 0, 7},       {7, -5, 0, 7},      {7, 5, -10, 7},     {-3, -5, -10, -3},
    };
    // Each case starts from a fresh world. The sprite's offsets after SetLayer must agree with the
    // free function.
    for (const Case& c : cases) {
        FreeLayers();
        ResetSpriteWorld();
        Sprite* sprite = LayerSprite(1, c.extent);
        sprite->offsetX = sprite->offsetY = c.offset;
        SetLayer(1, 0, 0, 0, c.scroll, c.scroll, 1, 0, 0, 0, 0);
        EXPECT_EQ(sprite->offsetX, c.expected) << c.offset << " + " << c.scroll << " in " << c.extent;
        EXPECT_EQ(sprite->offsetY, c.expected) << c.offset << " + " << c.scroll << " in " << c.extent;
        EXPECT_EQ(ScrollWrappedOffset(c.offset, c.scroll, c.extent), c.expected);
    }
}

// This compares against the loop for every small offset, scroll and extent: 9 x 61 x 51
// combinations. The ASSERT stops at the first mismatch.
TEST_F(LayersTest, TheWrapAnswersAsTheLoopOfSubtractionsWould) {
    for (int32_t extent = 1; extent <= 9; ++extent)
        for (int32_t offset = -30; offset <= 30; ++offset)
            for (int32_t scroll = -25; scroll <= 25; ++scroll)
                ASSERT_EQ(ScrollWrappedOffset(offset, scroll, extent), WrapByLoop(offset + scroll, extent))
                    << offset << " + " << scroll << " in " << extent;
}

TEST_F(LayersTest, OnlyAScrollOfItsOwnAxisMovesAnOffset) {
    Sprite* sprite = LayerSprite(1, 10);
    sprite->extentH = 20;
    sprite->offsetX = 15;  // beyond the extent, left alone without a horizontal scroll
    sprite->offsetY = 4;
    // The sprite is 10 wide and 20 high. Only the vertical scroll of 18 is given, so offsetY 4 +
    // 18 = 22 wraps to 2 in 20.
    SetLayer(1, 0, 0, 0, 0, 18, 1, 0, 0, 0, 0);
    EXPECT_EQ(sprite->offsetX, 15);
    EXPECT_EQ(sprite->offsetY, 2);
}

// A non-zero order, or either non-zero auto scroll factor, raises both SceneDirty and
// RebuildDrawList. Both flags are cleared before every case.
TEST_F(LayersTest, AnOrderOrAScrollFactorAsksForAFullRebuild) {
    LayerSprite(1);
    struct Case {
        int32_t zOrder;
        double autoScrollX, autoScrollY;
        bool raised;
    };
    const Case cases[] = {{0, 0, 0, false}, {5, 0, 0, true}, {0, 0.5, 0, true}, {0, 0, -2, true}};
    for (const Case& c : cases) {
        SceneDirty = RebuildDrawList = 0;
        SetLayer(1, c.zOrder, 0, 0, 0, 0, 1, 0, 0, c.autoScrollX, c.autoScrollY);
        EXPECT_EQ(SceneDirty, c.raised ? 1 : 0) << c.zOrder << " " << c.autoScrollX << " " << c.autoScrollY;
        EXPECT_EQ(RebuildDrawList, c.raised ? 1 : 0) << c.zOrder << " " << c.autoScrollX << " " << c.autoScrollY;
    }
    // An order given to a layer without sprites changes no order.
    SceneDirty = RebuildDrawList = 0;
    // Layer 8 carries no sprite, so its order has nothing to reorder.
    SetLayer(8, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(RebuildDrawList, 0);
}

TEST_F(LayersTest, APendingRebuildRunsBeforeTheSpritesChange) {
    Sprite* sprite = LayerSprite(1);
    SceneDirty = RebuildDrawList = 1;
    // With a rebuild already pending, SetLayer carries it out first. This clears both flags and
    // gives the sprite a drawNode.
    SetLayer(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(RebuildDrawList, 0);
    EXPECT_EQ(SceneDirty, 0);
    EXPECT_NE(sprite->drawNode, nullptr);
}

TEST_F(LayersTest, TheWholeScreenIsMarkedDirtyInTheRectangleModes) {
    LayerSprite(1);
    for (int32_t mode : {1, 2}) {
        // Resetting to {} gives mode 0, where no rectangle is recorded.
        GameDirtyRects = {};
        GameDirtyRects.mode = mode;
        SetLayer(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
        ASSERT_EQ(GameDirtyRects.count, 1) << mode;
        const platform::RECT& r = GameDirtyRects.rects[0];
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        // The sprite world's screen is 240 x 320, so the whole-screen rectangle ends there.
        EXPECT_EQ(r.right, 240);
        EXPECT_EQ(r.bottom, 320);
    }
    GameDirtyRects = {};
    SetLayer(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(GameDirtyRects.count, 0);
}

TEST_F(LayersTest, SetSpriteLayerDataCopiesTheSettingsAndMarksTheScreen) {
    SetLayer(6, 4, 0, 0, 0, 0, 0, 1.25, 2.5, 0.5, 0.125);
    Sprite* sprite = PlaceSprite(0, 0);
    GameDirtyRects = {};
    GameDirtyRects.mode = 2;
    // Visibility and the four auto settings are copied from layer 6, and one dirty rectangle is
    // recorded in mode 2.
    SetSpriteLayerData(FindLayer(6), sprite);
    EXPECT_EQ(sprite->visible, 0);
    EXPECT_EQ(sprite->autoOffsetX, 1.25);
    EXPECT_EQ(sprite->autoOffsetY, 2.5);
    EXPECT_EQ(sprite->autoScrollX, 0.5);
    EXPECT_EQ(sprite->autoScrollY, 0.125);
    // The order is the caller's to give (setspritelayer).
    EXPECT_EQ(sprite->zOrder, 0);
    EXPECT_EQ(GameDirtyRects.count, 1);
    // A null layer leaves the sprite as it was.
    SetSpriteLayerData(nullptr, sprite);
    EXPECT_EQ(sprite->visible, 0);
}

TEST_F(LayersTest, ShutDownFreesTheLayers) {
    SetLayer(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    SetLayer(2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    // Shutting down with false still frees the list, clearing both head and tail.
    ShutdownGraphics(false);
    EXPECT_EQ(LayerListHead, nullptr);
    EXPECT_EQ(LayerListTail, nullptr);
    EXPECT_EQ(FindLayer(1), nullptr);
    // Layers made again start a fresh list.
    SetLayer(3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(CountLayers(), 1);
}

// The built-in takes its arguments as the script gives them: the third is
// the vertical move and the fourth the horizontal one.
class LayerBuiltinTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ResetSpriteWorld();
        FreeLayers();
    }
    void TearDown() override {
        FreeLayers();
        ResetSpriteWorld();
        VmTest::TearDown();
    }
};

// Eleven numbers are pushed in script order: id 3, order 8.9 (truncated to 8), dy 5, dx -7,
// scrolls 4 and 60, visibility 1, then the auto settings.
TEST_F(LayerBuiltinTest, SetlayerTakesDyBeforeDx) {
    Sprite* sprite = PlaceSprite(100, 200, 50, 50);
    sprite->layer = 3;
    sprite->extentW = sprite->extentH = 50;
    for (double value : {3.0, 8.9, 5.0, -7.0, 4.0, 60.0, 1.0, 0.5, 0.25, 1.5, 2.5}) PushNumber(value);
    Builtin_setlayer();
    EXPECT_EQ(sprite->x, 93);   // dx -7 (the fourth argument)
    EXPECT_EQ(sprite->y, 205);  // dy 5 (the third)
    EXPECT_EQ(sprite->zOrder, 8);
    EXPECT_EQ(sprite->offsetX, 4);
    // From an offset of 0, a scroll of 60 in an extent of 50 wraps to 10.
    EXPECT_EQ(sprite->offsetY, 10);
    EXPECT_EQ(sprite->visible, 1);
    EXPECT_EQ(sprite->autoOffsetX, 0.5);
    EXPECT_EQ(sprite->autoOffsetY, 0.25);
    EXPECT_EQ(sprite->autoScrollX, 1.5);
    EXPECT_EQ(sprite->autoScrollY, 2.5);
}

}  // namespace
}  // namespace qob
