// tests/engine/builtins/sprite_property_builtins_test.cpp
// The sprite property built-ins through their handlers on a value stack:
// every plain field stores, reads back and runs exactly its refresh steps
// (an unchanged value none), and the members with rules of their own.

#include "engine/builtins/sprite_property_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/builtins/sprite_properties.h"
#include "engine/collision/collision_grid.h"
#include "engine/sprites/sprite_links.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "../collision/collision_support.h"
#include "../../runtime/vm/vm_fixture.h"

namespace qob {
namespace {

using Handler = void (*)();

// Counts calls to the buildMasks hook installed by the plain-field test, so a setter's mask step
// shows as a number above zero.
int32_t gMaskBuilds = 0;

// Each test starts from an empty sprite world with collision links and a collision grid in place,
// so the tests that put sprites into the grid have one to use. The ASSERT in SetUp stops the test
// if the grid cannot be made.
class SpritePropertyTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        testing::ResetSpriteWorld();
        InstallCollisionLinks();
        ASSERT_TRUE(CreateCollisionGrid(32, 128, 128));
    }
    void TearDown() override {
        // The sprite world is reset before the grid is freed, the reverse of the order in SetUp.
        testing::ResetSpriteWorld();
        FreeCollisionGrid();
        VmTest::TearDown();
    }

    // Arguments are pushed in list order, so the first one is the deepest on the stack and the
    // handler takes the last one from the top.
    static void Run(Handler handler, std::initializer_list<double> arguments) {
        for (double argument : arguments) PushNumber(argument);
        handler();
    }
    // The answer is whatever number the handler left on top of the stack.
    static double Ask(Handler handler, std::initializer_list<double> arguments) {
        Run(handler, arguments);
        return PopNumber();
    }
    // Turns a sprite into the number the handlers take as its handle.
    static double H(const Sprite* sprite) { return SpriteHandle(sprite); }

    // A sprite showing frames of a strip width x height picture.
    static Sprite* ImageSprite(int32_t width, int32_t height, int32_t frames) {
        // Each frame is one slice of the strip, so ImageSprite(20, 10, 2) gives a 10 x 10 sprite
        // at 10,10.
        Sprite* sprite = testing::PlaceSprite(10, 10, width / frames, height);
        sprite->image = NewSurface(width, height);
        sprite->ownsImage = 1;
        sprite->frameCount = frames;
        return sprite;
    }
};

// What a plain-field setter was seen to do: the refresh steps as letters.
struct Seen {
    // One flag per effect that can be seen from outside. Observe fills it from the sprite and the
    // globals, Expected fills it from a row's step letters, and Describe turns either into text
    // for comparing.
    bool rects, masks, drawPath, redraw, light, order, scene;
};

void ClearMarks(Sprite* sprite) {
    sprite->rectChanged = 0;
    // needsFullDraw is set to 7, a value no setter is expected to write, so any write to it shows
    // as the drawing-path step.
    sprite->needsFullDraw = 7;
    gMaskBuilds = 0;
    LightDirty = SceneDirty = RebuildDrawList = 0;
    // Emptying the dirty-rectangle list lets a single new rectangle count as a redraw.
    GameDirtyRects.count = 0;
}

Seen Observe(const Sprite* sprite) {
    // A redraw is seen only as a new dirty rectangle, which is recorded only because the test
    // turns on dirty-rectangle mode.
    return {sprite->rectChanged == 1, gMaskBuilds > 0, sprite->needsFullDraw != 7, GameDirtyRects.count > 0,
            LightDirty != 0, RebuildDrawList != 0, SceneDirty != 0};
}

// The letters give the steps the field's setter runs: R rectangles, M
// masks, V visibility, F drawing path, D redraw, L light, O order, I the
// isometric scene.
Seen Expected(const std::string& steps) {
    const auto has = [&](char c) { return steps.find(c) != std::string::npos; };
    return {has('R'), has('M'), has('F'), has('D') || has('R'), has('L') || has('O'), has('O'),
            has('V') || has('O') || has('I')};
}

// Letters are added in a fixed order and the scene flag is always written 'S', so two Seen values
// are equal exactly when their texts are. A failure then prints both step lists side by side.
std::string Describe(const Seen& s) {
    std::string text;
    if (s.rects) text += 'R';
    if (s.masks) text += 'M';
    if (s.drawPath) text += 'F';
    if (s.redraw) text += 'D';
    if (s.light) text += 'L';
    if (s.order) text += 'O';
    if (s.scene) text += 'S';
    return text;
}

TEST_F(SpritePropertyTest, EveryPlainFieldStoresReadsBackAndRunsExactlyItsSteps) {
    struct Row {
        const char* name;
        Handler set, get;
        // readBack differs from given where the field stores a whole number: 20.75 reads back as
        // 20 and -3.5 as -3, so the value is cut toward zero.
        double given, readBack;
        // When true, setting the same value a second time must run no step at all. When false, the
        // second set must run the same steps as the first.
        bool unchangedCheck;
        const char* steps;
    };
    const Row rows[] = {
        {"x", Builtin_setspritex, Builtin_spritex, 20.75, 20, true, "RV"},
        {"y", Builtin_setspritey, Builtin_spritey, 30.5, 30, true, "RV"},
        {"width", Builtin_setspritewidth, Builtin_spritewidth, 12.9, 12, true, "RMF"},
        {"height", Builtin_setspriteheight, Builtin_spriteheight, 14, 14, true, "RMF"},
        {"isoheight", Builtin_setspriteisoheight, Builtin_spriteisoheight, 5, 5, true, "IR"},
        {"order", Builtin_setspriteorder, Builtin_spriteorder, -3.5, -3, true, "O"},
        {"autooffsetx", Builtin_setspriteautooffsetx, Builtin_spriteautooffsetx, 0.25, 0.25, false, "F"},
        {"autooffsety", Builtin_setspriteautooffsety, Builtin_spriteautooffsety, -1.5, -1.5, false, "F"},
        {"autoscrollx", Builtin_setspriteautoscrollx, Builtin_spriteautoscrollx, 0.5, 0.5, false, ""},
        {"autoscrolly", Builtin_setspriteautoscrolly, Builtin_spriteautoscrolly, 2.5, 2.5, false, ""},
        {"alpha", Builtin_setspritealpha, Builtin_spritealpha, 128, 128, false, "FD"},
        {"color", Builtin_setspritecolor, Builtin_spritecolor, 0xF800, 0xF800, false, "FD"},
        {"light", Builtin_setspritelight, Builtin_spritelight, 40, 40, false, "LF"},
        {"lightradius", Builtin_setspritelightradius, Builtin_spritelightradius, 64, 64, false, "L"},
        {"altindex", Builtin_setspritealtindex, Builtin_spritealtindex, 2, 2, false, "D"},
        {"altalpha", Builtin_setspritealtalpha, Builtin_spritealtalpha, 100, 100, false, "D"},
        {"altradius", Builtin_setspritealtradius, Builtin_spritealtradius, 30, 30, false, ""},
        {"index", Builtin_setspriteindex, Builtin_spriteindex, 700, 700, false, "D"},
        {"frameloop", Builtin_setspriteframeloop, Builtin_spriteframeloop, 3, 3, false, ""},
        {"currentloop", Builtin_setspritecurrentloop, Builtin_spritecurrentloop, -1, -1, false, ""},
        {"animspeed", Builtin_setspriteanimspeed, Builtin_spriteanimspeed, 80, 80, true, ""},
        {"animspeedvel", Builtin_setspriteanimspeedvel, Builtin_spriteanimspeedvel, 1.5, 1.5, true, ""},
        {"velx", Builtin_setspritevelx, Builtin_spritevelx, -2.25, -2.25, false, ""},
        {"vely", Builtin_setspritevely, Builtin_spritevely, 3.125, 3.125, false, ""},
        {"accel", Builtin_setspriteaccel, Builtin_spriteaccel, 0.5, 0.5, false, ""},
        {"mass", Builtin_setspritemass, Builtin_spritemass, 4.5, 4.5, false, ""},
        {"gravity", Builtin_setspritegravity, Builtin_spritegravity, 9.75, 9.75, false, ""},
        {"friction", Builtin_setspritefriction, Builtin_spritefriction, 0.125, 0.125, false, ""},
        {"elasticity", Builtin_setspriteelasticity, Builtin_spriteelasticity, 0.75, 0.75, false, ""},
        {"aispeed", Builtin_setspriteaispeed, Builtin_spriteaispeed, 250, 250, false, ""},
    };
    // A lambda with no capture converts to the hook's plain function pointer, so it counts builds
    // through the global.
    SpriteLinks.buildMasks = [](Sprite*) { ++gMaskBuilds; };
    GameDirtyRects.mode = 1;
    GameDirtyRects.screen = {0, 0, 240, 320};
    // Mode 1 with a screen rectangle makes a redraw leave a rectangle in GameDirtyRects.
    IsoDisplay = 1;  // every V step then shows as a raised SceneDirty
    for (const Row& row : rows) {
        // A fresh 10 x 10 sprite per row means one row's leftover state cannot change the next
        // row. The pixel-exact option lets a setter's mask step reach the counter.
        Sprite* sprite = testing::PlaceSprite(10, 10, 10, 10);
        sprite->options |= SpriteOptionBit(sprite_option::kPixelExact);
        ClearMarks(sprite);
        Run(row.set, {H(sprite), row.given});
        EXPECT_EQ(Describe(Observe(sprite)), Describe(Expected(row.steps))) << row.name;
        EXPECT_EQ(Ask(row.get, {H(sprite)}), row.readBack) << row.name;
        // The marks are cleared again so the second set is judged on its own.
        ClearMarks(sprite);
        Run(row.set, {H(sprite), row.given});
        EXPECT_EQ(Describe(Observe(sprite)), row.unchangedCheck ? "" : Describe(Expected(row.steps)))
            << row.name << " set again to the same value";
        // The row's sprite is removed at once, before the next row places its own.
        DeleteSpriteNow(sprite);
    }
}

TEST_F(SpritePropertyTest, MoveSpriteSkipsAnUnchangedPlaceAndRelMoveNeedsAParent) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    sprite->rectChanged = 0;
    // Moving to the place the sprite already has leaves rectChanged at 0.
    Run(Builtin_movesprite, {H(sprite), 10, 10});
    EXPECT_EQ(sprite->rectChanged, 0);
    Run(Builtin_movesprite, {H(sprite), 40.5, 50});
    EXPECT_EQ(sprite->rectChanged, 1);
    // The screen rectangle uses the cut-down x: 40.5 gives left 40, and a 10-wide sprite reaches
    // right 50.
    EXPECT_EQ(sprite->screenRect, (Rect{40, 50, 50, 60}));
    EXPECT_EQ(SceneDirty, 1) << "a sprite not yet in the draw list came onto the screen";

    // Without a parent, relmovesprite moves nothing. With one at 100,100, an offset of 5,-5 places
    // the sprite at 105,95.
    Run(Builtin_relmovesprite, {H(sprite), 5, 5});
    EXPECT_EQ(sprite->x, 40.5) << "without a parent nothing moves";
    Sprite* parent = testing::PlaceSprite(100, 100);
    sprite->parent = parent;
    Run(Builtin_relmovesprite, {H(sprite), 5, -5});
    EXPECT_EQ(sprite->x, 105);
    EXPECT_EQ(sprite->y, 95);
    // The parent link was set by hand, so it is cleared by hand before teardown.
    sprite->parent = nullptr;
}

TEST_F(SpritePropertyTest, AnglesAreBroughtIntoRangeAndHugeOrEndlessValuesDoNotHang) {
    struct Case {
        double given, stored;
    };
    // Values above 359 wrap down, so 359.5 becomes -0.5 and the stored range is above -1 and at
    // most 359. For example, -30 plus one turn gives 330, and 720 gives 0.
    constexpr Case kCases[] = {{-30, 330}, {720, 0}, {359.5, -0.5}, {359, 359}, {45, 45}};
    for (const Case& c : kCases) EXPECT_DOUBLE_EQ(NormaliseSpriteAngle(c.given), c.stored) << c.given;
    // Numbers too large for a loop of single turns must still end up in range.
    for (double huge : {1e17, -1e17, 5e18, 1e300, -1e300}) {
        const double angle = NormaliseSpriteAngle(huge);
        EXPECT_TRUE(angle > -1 && angle <= 359) << huge << " gave " << angle;
    }
    // Infinity and NaN come back unchanged instead of being brought into range.
    EXPECT_TRUE(std::isinf(NormaliseSpriteAngle(INFINITY)));
    EXPECT_TRUE(std::isnan(NormaliseSpriteAngle(NAN)));

    Sprite* sprite = testing::PlaceSprite(10, 10);
    Run(Builtin_setspriteangle, {H(sprite), -30});
    EXPECT_EQ(sprite->angle, 330);
    EXPECT_EQ(Ask(Builtin_spriteangle, {H(sprite)}), 330);
    // The getter normalises what it reads, so 725 reads as 5 while the field keeps 725.
    sprite->angle = 725;  // a stored value reads back normalised, the field kept
    EXPECT_EQ(Ask(Builtin_spriteangle, {H(sprite)}), 5);
    EXPECT_EQ(sprite->angle, 725);
    sprite->angle = 0;
}

TEST_F(SpritePropertyTest, OffsetsWrapIntoTheSizeAndASizeOfZeroKeepsThem) {
    struct Case {
        int32_t size, given, stored;
    };
    // The result lies from 0 up to the size, and the size itself is kept: 70 in 32 gives 6, -5
    // gives 27, 32 stays 32, -32 gives 0 and 64 gives 32. A size of zero or below leaves the value
    // as given. The two extreme cases check that no step overflows: 2000000000 leaves 5 in 7, and
    // -2147483648 is -2 in 7, which wraps to 5.
    constexpr Case kCases[] = {{32, 70, 6},  {32, -5, 27}, {32, 32, 32},         {32, 0, 0},  {32, -32, 0},
                               {32, 64, 32}, {0, 70, 70},  {-4, -9, -9},         {7, 2000000000, 5},
                               {7, -2147483647 - 1, 5}};
    for (const Case& c : kCases)
        EXPECT_EQ(WrapSpriteOffset(c.given, c.size), c.stored) << c.given << " in " << c.size;

    Sprite* sprite = testing::PlaceSprite(10, 10, 32, 16);
    // Setting one offset resets the other to 0. The 16-high sprite wraps -1 into 15.
    sprite->offsetY = 9;
    Run(Builtin_setspriteoffsetx, {H(sprite), 70});
    EXPECT_EQ(Ask(Builtin_spriteoffsetx, {H(sprite)}), 6);
    EXPECT_EQ(sprite->offsetY, 0);
    Run(Builtin_setspriteoffsety, {H(sprite), -1});
    EXPECT_EQ(Ask(Builtin_spriteoffsety, {H(sprite)}), 15);
    EXPECT_EQ(sprite->offsetX, 0);
}

TEST_F(SpritePropertyTest, TimersArePackedAndAKilledSlotIsNotSharedByTheNextTimer) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    // The arguments are the handle, id, period and value, so timer n has period 100n and value
    // 10n.
    for (double id : {1, 2, 3}) Run(Builtin_setspritetimer, {H(sprite), id, 100 * id, 10 * id});
    // Killing the first timer moves the two others down one slot and clears the freed slot.
    Run(Builtin_killspritetimer, {H(sprite), 1});
    ASSERT_EQ(sprite->timerCount, 2);
    EXPECT_EQ(sprite->timers[0]->id, 2u);
    EXPECT_EQ(sprite->timers[1]->id, 3u);
    EXPECT_EQ(sprite->timers[2], nullptr);
    Run(Builtin_setspritetimer, {H(sprite), 9, 50, 7});
    ASSERT_EQ(sprite->timerCount, 3);
    // The new timer in slot 2 must be its own object. If it reused the one already moved into slot
    // 1, writing it would change timer 3 as well.
    EXPECT_NE(sprite->timers[2], sprite->timers[1]);
    EXPECT_EQ(sprite->timers[1]->id, 3u) << "the new timer overwrote the one moved down";
    EXPECT_EQ(sprite->timers[2]->id, 9u);
    EXPECT_EQ(sprite->timers[2]->value, 7);

    // After pausing timer 3, spritetimer reads 1, and it still reads 1 after the timer is set
    // again.
    Run(Builtin_pausespritetimer, {H(sprite), 3, 1});
    EXPECT_EQ(Ask(Builtin_spritetimer, {H(sprite), 3}), 1);
    Run(Builtin_setspritetimer, {H(sprite), 3, 20, 1});
    EXPECT_EQ(Ask(Builtin_spritetimer, {H(sprite), 3}), 1) << "re-setting keeps the pause";
    // An unknown id reads 0, and killing an unknown id changes nothing.
    EXPECT_EQ(Ask(Builtin_spritetimer, {H(sprite), 42}), 0) << "no timer with that id";
    Run(Builtin_killspritetimer, {H(sprite), 42});
    EXPECT_EQ(sprite->timerCount, 3);

    // Three timers plus ids 10 to 21 fill the table. Slot 14 holds id 21, and the ids after it are
    // not added.
    for (double id = 10; id < 30; ++id) Run(Builtin_setspritetimer, {H(sprite), id, 5, 0});
    EXPECT_EQ(sprite->timerCount, kMaxSpriteTimers);
    EXPECT_EQ(sprite->timers[14]->id, 21u);
    // Once the table is full, even setting an id that is already there, such as timer 9, leaves
    // its period at 50.
    Run(Builtin_setspritetimer, {H(sprite), 9, 999, 1});
    EXPECT_EQ(sprite->timers[2]->period, 50u) << "with 15 timers not even an existing one changes";
}

TEST_F(SpritePropertyTest, OptionSettersKeepTheirQuirksAndRefreshMasksGridAndBlocking) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    // addspriteoption adds nothing when any of the given bits is already set. delspriteoption
    // flips the given bits, so 1 ^ 3 = 2. Adding 4 to 2 then gives 6.
    sprite->options = 1;
    Run(Builtin_addspriteoption, {H(sprite), 3});
    EXPECT_EQ(sprite->options, 1u) << "nothing is added when one of the bits is set";
    Run(Builtin_delspriteoption, {H(sprite), 3});
    EXPECT_EQ(sprite->options, 2u) << "exclusive or";
    Run(Builtin_addspriteoption, {H(sprite), 4});
    EXPECT_EQ(Ask(Builtin_spriteoptions, {H(sprite)}), 6);

    // 2^53 is still exact in a double, so the top option reads back unchanged. Setting options to
    // 0 makes the sprite blocking again.
    Run(Builtin_setspriteoptions, {H(sprite), std::ldexp(1.0, 53)});
    EXPECT_EQ(sprite->blocking, 0) << "option 53 unblocks";
    EXPECT_EQ(Ask(Builtin_spriteoptions, {H(sprite)}), std::ldexp(1.0, 53));
    sprite->blocking = 0;
    Run(Builtin_setspriteoptions, {H(sprite), 0});
    EXPECT_EQ(sprite->blocking, 1);

    testing::SetClass(sprite, "ship");
    Run(Builtin_setspriteoptions, {H(sprite), std::ldexp(1.0, sprite_option::kInGrid)});
    EXPECT_NE(sprite->gridRange[3], -1) << "option 24 with a class enters the grid";
    Run(Builtin_delspriteoption, {H(sprite), std::ldexp(1.0, sprite_option::kInGrid)});
    EXPECT_EQ(sprite->gridRange[3], -1);
    // The count of entries minus free entries shows that no live grid entry is left behind.
    EXPECT_EQ(testing::CountGridEntries().entries - testing::CountGridEntries().free, 0);

    // A first argument of 1 turns physics on and 2 turns it off, and in both cases mass and
    // friction are still stored.
    Run(Builtin_setspritephysic, {H(sprite), 1, 2, 0.5, 0.25});
    EXPECT_TRUE(HasOption(*sprite, sprite_option::kPhysics));
    EXPECT_EQ(sprite->mass, 2);
    Run(Builtin_setspritephysic, {H(sprite), 2, 2, 0.5, 0.25});
    EXPECT_FALSE(HasOption(*sprite, sprite_option::kPhysics));
    EXPECT_EQ(sprite->friction, 0.25);
}

TEST_F(SpritePropertyTest, DirectionAndSpeed) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    // Speed 2 at 45 degrees gives 2·cos 45 = √2 on each axis. Reading the direction back from the
    // velocity gives 45.
    Run(Builtin_setspritedirection, {H(sprite), 45, 2});
    EXPECT_NEAR(sprite->velX, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(sprite->velY, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(Ask(Builtin_spritedirection, {H(sprite)}), 45, 1e-9);
    // Speed -1 keeps the present speed of 2. At 90 degrees, all of it goes into positive y.
    Run(Builtin_setspritedirection, {H(sprite), 90, -1});
    EXPECT_EQ(sprite->velX, 0);
    EXPECT_NEAR(sprite->velY, 2, 1e-12) << "speed -1 keeps the current speed; 90 moves down";
    Run(Builtin_setspritedirection, {H(sprite), 270, 3});
    EXPECT_EQ(sprite->velY, -3);
    EXPECT_NEAR(Ask(Builtin_spritevelocity, {H(sprite)}), 3, 1e-12);

    sprite->velX = sprite->velY = 0;
    // With no velocity to keep a direction from, the speed goes along x.
    Run(Builtin_setspritevelocity, {H(sprite), 4});
    EXPECT_EQ(sprite->velX, 4);
    EXPECT_EQ(sprite->velY, 0);
    sprite->velX = 0;
    sprite->velY = -1;
    // With a present velocity, the new speed is scaled along that direction, so (0, -1) becomes
    // (0, -5).
    Run(Builtin_setspritevelocity, {H(sprite), 5});
    EXPECT_NEAR(sprite->velY, -5, 1e-12);
}

TEST_F(SpritePropertyTest, AParentCycleOnlyDetachesAndChildrenAreListed) {
    Sprite* a = testing::PlaceSprite(10, 10);
    Sprite* b = testing::PlaceSprite(5, 6);
    Sprite* c = testing::PlaceSprite(1, 1);
    // Giving b a parent makes its stored position relative: b at 5 under a at 10 reads x 15.
    Run(Builtin_setspriteparent, {H(b), H(a)});
    EXPECT_EQ(Ask(Builtin_spriteparent, {H(b)}), H(a));
    EXPECT_EQ(b->x, 15) << "the position is taken as relative to the parent";
    Run(Builtin_setspriteparent, {H(c), H(b)});
    // Making c the parent of a would close the loop a, b, c, so a's parent stays null. A sprite as
    // its own parent is refused in the same way.
    Run(Builtin_setspriteparent, {H(a), H(c)});
    EXPECT_EQ(a->parent, nullptr) << "a grandchild as parent would close a loop";
    Run(Builtin_setspriteparent, {H(a), H(a)});
    EXPECT_EQ(a->parent, nullptr);
    // Moving a to 50 carries b at offset 5 and c at offset 1 below it, so c->x is 56. The walk
    // ending shows that no loop was made.
    Run(Builtin_movesprite, {H(a), 50, 50});
    EXPECT_EQ(c->x, 50 + 5 + 1) << "children follow, and the walk ends";

    VariableRecord* list = Global("KIDS$");
    PushNumber(H(a));
    PushVariableCell(list);
    // The handle and the list cell are pushed in that order. spritechildren fills the list with
    // direct children only: b is listed and the grandchild c is not.
    Builtin_spritechildren();
    EXPECT_EQ(PopNumber(), 1);
    EXPECT_EQ(list->value, H(b));

    Run(Builtin_setspriteparent, {H(b), 0});
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(a->children, nullptr);
    PushNumber(H(a));
    PushVariableCell(list);
    Builtin_spritechildren();
    EXPECT_EQ(PopNumber(), 0);
    // With no children, the list variable is left without a node.
    EXPECT_EQ(list->currentNode, nullptr);
    Run(Builtin_clearspritechildren, {H(b)});
    EXPECT_EQ(b->children, nullptr);
    // clearspritechildren empties only b's own list and leaves c's parent link set.
    EXPECT_EQ(c->parent, b) << "children keep their parent";
    DeleteSprite(b);
    EXPECT_EQ(c->parent, nullptr) << "the parent lets go of the children it no longer lists when deleted";
}

TEST_F(SpritePropertyTest, IdAndCollideTextsAreCopiedBothWays) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    sprite->options |= SpriteOptionBit(sprite_option::kInGrid);
    PushNumber(H(sprite));
    // The id text is stored lowercased and hashed from the lowercase form. A class together with
    // the in-grid option puts the sprite into the grid.
    PushValue("EnEmy", 0, nullptr);
    Builtin_setspriteid();
    EXPECT_STREQ(sprite->idText, "enemy");
    EXPECT_EQ(sprite->idHash, HashLowerName("enemy"));
    EXPECT_NE(sprite->gridRange[3], -1) << "with a class and option 24 it is in the grid";

    Run(Builtin_spriteid, {H(sprite)});
    // The id getter answers with text on the stack, not a number, so the entry is popped directly.
    const char* answer = PopStackEntry()->text;
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(answer, sprite->idText) << "a copy, not the sprite's own text";
    PushNumber(H(sprite));
    PushValue(answer, 0, nullptr);  // the cell of the answer, reused: the copy itself
    Builtin_setspriteid();
    EXPECT_STREQ(sprite->idText, "enemy");
    PushNumber(H(sprite));
    PushValue(sprite->idText, 0, nullptr);  // the sprite's own text: copied before it is freed
    Builtin_setspriteid();
    EXPECT_STREQ(sprite->idText, "enemy");

    PushNumber(H(sprite));
    // The collide list is lowercased too, and each name in it is matched by hash.
    PushValue("Rock,WALL", 0, nullptr);
    Builtin_setspritecollide();
    EXPECT_STREQ(sprite->collideText, "rock,wall");
    EXPECT_TRUE(CollidesWithClass(*sprite, HashLowerName("wall")));
    PushNumber(H(sprite));
    // A number given as the collide list becomes its text "12", which replaces the earlier list.
    PushNumber(12);
    Builtin_setspritecollide();
    EXPECT_STREQ(sprite->collideText, "12") << "a number is formatted";
    EXPECT_FALSE(CollidesWithClass(*sprite, HashLowerName("wall")));

    // Empty texts clear the id to null with hash 0. Having neither class nor collide list takes
    // the sprite out of the grid.
    PushNumber(H(sprite));
    PushValue("", 0, nullptr);
    Builtin_setspriteid();
    PushNumber(H(sprite));
    PushValue("", 0, nullptr);
    Builtin_setspritecollide();
    EXPECT_EQ(sprite->idText, nullptr);
    EXPECT_EQ(sprite->idHash, 0u);
    EXPECT_EQ(sprite->gridRange[3], -1) << "without class or list it leaves the grid";
    // With no id, the getter answers the number 0.
    EXPECT_EQ(Ask(Builtin_spriteid, {H(sprite)}), 0);
}

TEST_F(SpritePropertyTest, ShowSpriteCarriesItsDirectChildren) {
    Sprite* parent = testing::PlaceSprite(10, 10);
    Sprite* child = testing::GridSprite(20, 20, 10, 10, "arm");
    ASSERT_NE(child->gridRange[3], -1);
    AttachChild(parent, child, 10, 10);
    LightDirty = SceneDirty = 0;
    // Hiding the parent hides its direct child too, takes the child out of the grid and raises
    // SceneDirty.
    Run(Builtin_showsprite, {H(parent), 0});
    EXPECT_EQ(Ask(Builtin_spritevisible, {H(child)}), 0);
    EXPECT_EQ(child->gridRange[3], -1);
    EXPECT_EQ(SceneDirty, 1);
    SceneDirty = 0;
    Run(Builtin_showsprite, {H(parent), 0});
    EXPECT_EQ(SceneDirty, 0) << "no change, no flags";
    // Showing the parent again puts the child back into the grid.
    Run(Builtin_showsprite, {H(parent), 1});
    EXPECT_NE(child->gridRange[3], -1);
    // The child's link was made by AttachChild, so it is cut here before the world is reset.
    child->parent = nullptr;
}

TEST_F(SpritePropertyTest, RectanglesTilesAndView) {
    Sprite* sprite = testing::PlaceSprite(10, 10, 20, 20);
    Run(Builtin_spriterect, {H(sprite)});
    // spriterect answers with the address of four ints as a number: left, top, right and bottom,
    // here 10,10 to 30,30 for a 20 x 20 sprite at 10,10.
    const auto* block = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(PopNumber()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<int32_t>(block, block + 4), (std::vector<int32_t>{10, 10, 30, 30}));

    const int32_t rect[4] = {-50, -60, -40, -45};
    auto* low = static_cast<int32_t*>(platform::AllocateBlock(sizeof rect));
    std::memcpy(low, rect, sizeof rect);
    Run(Builtin_setspriterect, {H(sprite), static_cast<double>(reinterpret_cast<uintptr_t>(low))});
    // The block is freed right after the call, so the checks below show the handler took the
    // values during the call. -60 to -45 gives height 15 and -50 to -40 gives width 10, all of it
    // off the screen.
    platform::FreeBlock(low);
    EXPECT_EQ(sprite->x, -50);
    EXPECT_EQ(sprite->height, 15);
    EXPECT_EQ(Ask(Builtin_spriteinview, {H(sprite)}), 0);
    Run(Builtin_setspriterect, {H(sprite), 0});  // no block: nothing
    EXPECT_EQ(sprite->width, 10);

    // Setting the x tile count sets the y count to 1.
    Run(Builtin_setspritetilex, {H(sprite), 3});
    EXPECT_EQ(Ask(Builtin_spritetilex, {H(sprite)}), 3);
    EXPECT_EQ(Ask(Builtin_spritetiley, {H(sprite)}), 1) << "the other count becomes 1";
    Run(Builtin_setspriteclip, {H(sprite), 1, 2, 3, 4});
    EXPECT_EQ(sprite->clipRect, (Rect{1, 2, 3, 4}));
    Run(Builtin_setspritecolliderect, {H(sprite), 2, 2, 8, 8});
    EXPECT_EQ(sprite->collideRect, (Rect{2, 2, 8, 8}));

    // At 5,5 the 10 x 10 sprite is on the screen.
    Run(Builtin_movesprite, {H(sprite), 5, 5});
    EXPECT_EQ(Ask(Builtin_spriteinview, {H(sprite)}), 1);
    VariableRecord* x = Global("PX$");
    VariableRecord* y = Global("PY$");
    // spritepos takes the handle and then the two variable cells, and it writes x and y into them
    // in that order.
    PushNumber(H(sprite));
    PushVariableCell(x);
    PushVariableCell(y);
    sprite->x = 5.5;
    Builtin_spritepos();
    EXPECT_EQ(x->value, 5.5) << "the full double";
    EXPECT_EQ(y->value, 5);
}

TEST_F(SpritePropertyTest, ColourKeyWithoutAnImageReadsNoKeyAndSetsNothing) {
    Sprite* plain = testing::PlaceSprite(10, 10);
    // A sprite without an image reads -1 as its key, and setting a key leaves it without an image.
    EXPECT_EQ(Ask(Builtin_spritecolormask, {H(plain)}), -1);
    Run(Builtin_setspritecolormask, {H(plain), 0xF81F});
    EXPECT_EQ(plain->image, nullptr);
    Sprite* pictured = ImageSprite(20, 10, 2);
    Run(Builtin_setspritecolormask, {H(pictured), 0xF81F});
    EXPECT_EQ(Ask(Builtin_spritecolormask, {H(pictured)}), 0xF81F);
}

TEST_F(SpritePropertyTest, IsSpriteAnswersOnlyForLiveSprites) {
    Sprite* live = testing::PlaceSprite(10, 10);
    Sprite* marked = testing::PlaceSprite(10, 10);
    Sprite* gone = testing::PlaceSprite(10, 10);
    const double goneHandle = H(gone);
    // The deleted sprite's handle is kept as a number beforehand, so it can still be asked about
    // afterwards.
    DeleteSpriteNow(gone);
    marked->deletePending = 1;
    EXPECT_EQ(Ask(Builtin_issprite, {H(live)}), 1);
    // A sprite marked for deletion no longer counts, and neither do a deleted handle or 0.
    EXPECT_EQ(Ask(Builtin_issprite, {H(marked)}), 0);
    EXPECT_EQ(Ask(Builtin_issprite, {goneHandle}), 0);
    EXPECT_EQ(Ask(Builtin_issprite, {0}), 0);
}

TEST_F(SpritePropertyTest, FramesAndLifetime) {
    Sprite* sprite = testing::PlaceSprite(10, 10);
    sprite->frame = 9;
    // The arguments are the first frame, last frame, loop count and restart flag. Without restart,
    // the current frame stays at 9.
    Run(Builtin_setspriteframes, {H(sprite), 2, 5, 3, 0});
    EXPECT_EQ(Ask(Builtin_spritefirstframe, {H(sprite)}), 2);
    EXPECT_EQ(Ask(Builtin_spritelastframe, {H(sprite)}), 5);
    EXPECT_EQ(Ask(Builtin_spriteframeloop, {H(sprite)}), 3);
    EXPECT_EQ(sprite->frame, 9) << "without restart the frame stays";
    sprite->currentLoop = 4;
    // With restart, the frame goes to the first frame and the loop count goes back to 0.
    Run(Builtin_setspriteframes, {H(sprite), 2, 5, 3, 1});
    EXPECT_EQ(sprite->frame, 2);
    EXPECT_EQ(sprite->currentLoop, 0);
    Run(Builtin_setspritelifetime, {H(sprite), 1500});
    EXPECT_EQ(Ask(Builtin_spritelifetime, {H(sprite)}), 1500);
}

}  // namespace
}  // namespace qob
