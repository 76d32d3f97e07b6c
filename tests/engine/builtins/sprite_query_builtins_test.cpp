// tests/engine/builtins/sprite_query_builtins_test.cpp
// The maths and sprite-query built-ins through their handlers on a value
// stack: angles and tables, sprites listed by id and place, tint, data
// word, frame counts and default sizes.

#include "engine/builtins/sprite_query_builtins.h"
#include "engine/builtins/sprite_property_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "display/pixel_surface.h"
#include "engine/builtins/sprite_properties.h"
#include "engine/collision/collision_grid.h"
#include "engine/geometry/cos_tables.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite_links.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "../collision/collision_support.h"
#include "../../runtime/vm/vm_fixture.h"

namespace qob {
namespace {

using Handler = void (*)();

// Unlike the property tests, no collision grid or links are set up here, only an empty sprite
// world around each test.
class SpriteQueryTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        testing::ResetSpriteWorld();
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        VmTest::TearDown();
    }
    static void Run(Handler handler, std::initializer_list<double> arguments) {
        for (double argument : arguments) PushNumber(argument);
        handler();
    }
    static double Ask(Handler handler, std::initializer_list<double> arguments) {
        Run(handler, arguments);
        return PopNumber();
    }
    static double H(const Sprite* sprite) { return SpriteHandle(sprite); }

    // The numbers of a list variable, first to last.
    static std::vector<double> Items(VariableRecord* list) {
        // Walks from the first node of the list the variable points at, so the order is the list's
        // own. A variable with no node gives an empty vector.
        std::vector<double> items;
        if (!list->currentNode) return items;
        for (ListNode* node = ListFirst(list->currentNode); node; node = node->next) items.push_back(node->value);
        return items;
    }

    static Sprite* ImageSprite(int32_t width, int32_t height, int32_t frames) {
        Sprite* sprite = testing::PlaceSprite(10, 10, width / frames, height);
        sprite->image = NewSurface(width, height);
        sprite->ownsImage = 1;
        sprite->frameCount = frames;
        return sprite;
    }
};

TEST_F(SpriteQueryTest, AnglesWrapIntoATurnWithoutLoopingForEver) {
    struct Case {
        Handler handler;
        double angle, delta, expected;
    };
    const double twoPi = 6.28318530718;
    // Wrapping stops at one full turn: 350 + 20 gives 10 and 10 - 20 gives 350. A sum of exactly
    // 360 stays 360, while -720 gives 0. In radians, 6 + 1 gives 7 - 2π.
    const Case cases[] = {
        {Builtin_incangle, 350, 20, 10},   {Builtin_incangle, 0, 360, 360},
        {Builtin_incangle, -720, 0, 0},    {Builtin_incangle, 10, -20, 350},
        {Builtin_incanglerad, 6, 1, 7 - twoPi},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Ask(c.handler, {c.angle, c.delta}), c.expected) << c.angle;
    // Huge angles must land inside one turn without looping turn by turn. Infinity and NaN come
    // back unchanged.
    for (double huge : {1e17, -1e17, 1e300}) {
        const double r = Ask(Builtin_incangle, {huge, 0});
        EXPECT_TRUE(r >= 0 && r <= 360) << huge << " gave " << r;
        const double radians = Ask(Builtin_incanglerad, {huge, 0});
        EXPECT_TRUE(radians >= 0 && radians <= twoPi) << huge << " gave " << radians;
    }
    EXPECT_TRUE(std::isinf(Ask(Builtin_incangle, {INFINITY, 0})));
    EXPECT_TRUE(std::isnan(Ask(Builtin_incanglerad, {NAN, 1})));
}

TEST_F(SpriteQueryTest, TablesAndConversions) {
    // sin256 reads the cosine table a quarter turn further on, so sin256(0) is entry 192. Indexes
    // wrap modulo 256: -1 reads entry 255, and 320 reads entry 64.
    EXPECT_EQ(Ask(Builtin_sin256, {0}), GetCosTables().by256[192]);
    EXPECT_EQ(Ask(Builtin_cos256, {-1}), GetCosTables().by256[255]);
    EXPECT_EQ(Ask(Builtin_cos256, {64 + 256}), GetCosTables().by256[64]);
    EXPECT_NEAR(Ask(Builtin_cos360, {60}), 0.5, 1e-9);
    EXPECT_NEAR(Ask(Builtin_sin360, {90}), 1, 1e-9);
    EXPECT_NEAR(Ask(Builtin_torad, {180}), 3.14159265358979, 1e-12);
    EXPECT_NEAR(Ask(Builtin_todeg, {3.14159265358979}), 180, 1e-9);
    EXPECT_EQ(Ask(Builtin_distance, {0, 0, 3, 4}), 5);
    // The coordinates are cut to whole numbers first: 1.9 becomes 1 and 4.9 becomes 4, giving the
    // same 3-4-5 triangle.
    EXPECT_EQ(Ask(Builtin_distance, {1.9, 0, 4.9, 4}), 5) << "integer arguments";
    EXPECT_NEAR(Ask(Builtin_angle, {0, 0, 0, 10}), 1.570796326795, 1e-12) << "radians, y growing downward";
    EXPECT_NEAR(Ask(Builtin_angle, {0, 0, -10, 0}), 3.14159265359, 1e-12);
    EXPECT_EQ(Ask(Builtin_angle, {4, 4, 4, 4}), 0) << "the same point";

    VariableRecord* x = Global("MX$");
    VariableRecord* y = Global("MY$");
    // middle takes two points and then two variable cells. (0,0) and (5,-7) give 2.5 and -3.5,
    // which are stored cut toward zero as 2 and -3.
    for (double v : {0.0, 0.0, 5.0, -7.0}) PushNumber(v);
    PushVariableCell(x);
    PushVariableCell(y);
    Builtin_middle();
    EXPECT_EQ(x->value, 2);
    EXPECT_EQ(y->value, -3);
}

TEST_F(SpriteQueryTest, SpritesListsTheLivingOldestFirstByIdWhenGiven) {
    Sprite* a = testing::PlaceSprite(10, 10);
    Sprite* b = testing::PlaceSprite(10, 10);
    Sprite* c = testing::PlaceSprite(100, 100);
    Sprite* marked = testing::PlaceSprite(10, 10);
    marked->deletePending = 1;
    testing::SetClass(a, "rock");
    testing::SetClass(c, "rock");
    testing::SetClass(marked, "rock");
    VariableRecord* list = Global("L$");

    // The list cell is pushed before the id text. An empty id lists every living sprite, oldest
    // first, and leaves out the one marked for deletion.
    PushVariableCell(list);
    PushValue("", 0, nullptr);
    Builtin_sprites();
    EXPECT_EQ(PopNumber(), 3);
    EXPECT_EQ(Items(list), (std::vector<double>{H(a), H(b), H(c)}));

    PushVariableCell(list);
    // The id is matched without regard to case, so "ROCK" finds the two living rocks.
    PushValue("ROCK", 0, nullptr);
    Builtin_sprites();
    EXPECT_EQ(PopNumber(), 2);
    EXPECT_EQ(Items(list), (std::vector<double>{H(a), H(c)}));

    PushVariableCell(list);
    PushValue("none", 0, nullptr);
    Builtin_sprites();
    EXPECT_EQ(PopNumber(), 0);
    EXPECT_TRUE(Items(list).empty());

    // c covers 100 to 110, so 105,105 finds it, and an empty spot answers 0.
    EXPECT_EQ(Ask(Builtin_spriteat, {105, 105, 0}), H(c));
    EXPECT_EQ(Ask(Builtin_spriteat, {500, 500, 0}), 0);
    // a and b both lie in the rectangle, and the newer one, b, is answered.
    EXPECT_EQ(Ask(Builtin_spriteatrect, {0, 0, 50, 50, 0}), H(b)) << "the newest hit";
    for (double v : {5.0, 5.0, 200.0, 200.0, 0.0}) PushNumber(v);
    PushVariableCell(list);
    Builtin_spritesatrect();
    EXPECT_EQ(PopNumber(), 3);
    EXPECT_EQ(Items(list), (std::vector<double>{H(a), H(b), H(c)}));
    // a and b both cover 12,12, so two sprites are found.
    for (double v : {12.0, 12.0, 0.0}) PushNumber(v);
    PushVariableCell(list);
    Builtin_spritesat();
    EXPECT_EQ(PopNumber(), 2);
}

TEST_F(SpriteQueryTest, TintMarksOnTheGetterOfTheLevelNotOnItsSetter) {
    GameDirtyRects.mode = 1;
    GameDirtyRects.screen = {0, 0, 240, 320};
    Sprite* sprite = testing::PlaceSprite(10, 10);
    GameDirtyRects.count = 0;
    // Setting the tint level adds no dirty rectangle. Reading it adds one.
    Run(Builtin_setspritetintlevel, {H(sprite), 7});
    EXPECT_EQ(GameDirtyRects.count, 0);
    EXPECT_EQ(Ask(Builtin_spritetintlevel, {H(sprite)}), 7);
    EXPECT_EQ(GameDirtyRects.count, 1);

    GameDirtyRects.count = 0;
    sprite->needsFullDraw = 0;
    // Setting the tint forces a full draw. One dirty rectangle results across the set and the
    // read.
    Run(Builtin_setspritetint, {H(sprite), 0x07E0});
    EXPECT_EQ(Ask(Builtin_spritetint, {H(sprite)}), 0x07E0);
    EXPECT_EQ(sprite->needsFullDraw, 1);
    EXPECT_EQ(GameDirtyRects.count, 1);
}

TEST_F(SpriteQueryTest, DataWordTakesANumberOrTheBlockOfAVariable) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    // A number is stored cut down to a whole number, so 1234.9 becomes 1234.
    Run(Builtin_setspritedata, {H(sprite), 1234.9});
    EXPECT_EQ(Ask(Builtin_spritedata, {H(sprite)}), 1234);

    VariableRecord* text = Global("T$");
    SetVariableValue(text, "payload", 0, nullptr, 8);
    ASSERT_TRUE(text->flags & kVarOwnsData);
    PushNumber(H(sprite));
    PushVariableCell(text);
    // Given a variable cell, the handler stores the address of the variable's data block and
    // clears the variable's ownership of it. Only the low 32 bits of the address are compared.
    Builtin_setspritedata();
    EXPECT_EQ(static_cast<uint32_t>(sprite->userData),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text->data)));
    EXPECT_FALSE(text->flags & kVarOwnsData) << "the block is handed over";
    const char* kept = text->data;
    // Releasing the variable leaves the block in place, so the test frees it itself.
    ReleaseVariable(CurrentContext, text, false, false);
    EXPECT_STREQ(kept, "payload") << "the block outlives the variable";
    platform::FreeBlock(const_cast<char*>(kept));
}

TEST_F(SpriteQueryTest, FrameCountIsHeldInRangeAndSizesNeedAnImage) {
    Sprite* sprite = ImageSprite(40, 12, 4);
    // The 40-wide strip of 4 frames gives default frames 10 wide and 12 high.
    EXPECT_EQ(Ask(Builtin_spritedefaultwidth, {H(sprite)}), 10);
    EXPECT_EQ(Ask(Builtin_spritedefaultheight, {H(sprite)}), 12);
    EXPECT_EQ(Ask(Builtin_spritesurface, {H(sprite)}), static_cast<double>(reinterpret_cast<uintptr_t>(sprite->image)));
    // Scaling multiplies the default size: 3 gives 30 x 36, and the screen rectangle runs from
    // 10,10 to 40,46. A negative factor gives 0 x 0.
    Run(Builtin_scalesprite, {H(sprite), 3});
    EXPECT_EQ(sprite->width, 30);
    EXPECT_EQ(sprite->height, 36);
    EXPECT_EQ(sprite->screenRect, (Rect{10, 10, 40, 46}));
    Run(Builtin_scalesprite, {H(sprite), -2});
    EXPECT_EQ(sprite->width, 0);
    EXPECT_EQ(sprite->height, 0);

    struct Case {
        double given, stored;
    };
    // The stored count is held between 1 and 512.
    constexpr Case kCases[] = {{0, 1}, {-5, 1}, {3, 3}, {512, 512}, {9999, 512}};
    for (const Case& c : kCases) {
        Run(Builtin_setspriteframecount, {H(sprite), c.given});
        EXPECT_EQ(Ask(Builtin_spriteframecount, {H(sprite)}), c.stored) << c.given;
    }

    Sprite* bare = testing::PlaceSprite(10, 10, 7, 8);
    // With no image and no frames, the default sizes read 0 and scaling leaves the sprite's 7 x 8
    // size alone.
    bare->frameCount = 0;
    EXPECT_EQ(Ask(Builtin_spritedefaultwidth, {H(bare)}), 0);
    EXPECT_EQ(Ask(Builtin_spritedefaultheight, {H(bare)}), 0);
    Run(Builtin_scalesprite, {H(bare), 2});
    EXPECT_EQ(bare->width, 7);
    EXPECT_EQ(bare->height, 8);
}

TEST_F(SpriteQueryTest, FrameCountFreesTheOldMasksAndRebuildsForPixelChecks) {
    // The variable is static because the hook must be a lambda with no capture, and it is reset
    // because a static keeps its value between runs.
    static int32_t builds = 0;
    builds = 0;
    SpriteLinks.buildMasks = [](Sprite*) { ++builds; };
    Sprite* sprite = ImageSprite(40, 12, 4);
    ASSERT_TRUE(ReserveSpriteFrames(sprite, 4));
    for (int32_t frame = 0; frame < 4; ++frame) sprite->frameMasks[frame] = CreateBitMask(10, 12);
    // Changing the count frees the masks of all four old frames, but without the pixel-exact
    // option nothing is rebuilt.
    Run(Builtin_setspriteframecount, {H(sprite), 2});
    EXPECT_EQ(builds, 0);
    for (int32_t frame = 0; frame < 4; ++frame)
        EXPECT_EQ(sprite->frameMasks[frame], nullptr) << "the mask of frame " << frame << " was left behind";
    // With pixel-exact checking on, a new frame count triggers one mask build.
    sprite->options |= SpriteOptionBit(sprite_option::kPixelExact);
    Run(Builtin_setspriteframecount, {H(sprite), 4});
    EXPECT_EQ(builds, 1);
}

TEST_F(SpriteQueryTest, ClearSpritesAndErrorSprite) {
    testing::PlaceSprite(10, 10);
    testing::PlaceSprite(20, 20);
    // Here errorsprite reads 0, and clearsprites leaves the sprite list empty.
    EXPECT_EQ(Ask(Builtin_errorsprite, {}), 0);
    Run(Builtin_clearsprites, {});
    EXPECT_EQ(SpriteListHead, nullptr);
}

}  // namespace
}  // namespace qob
