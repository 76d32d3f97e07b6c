// tests/engine/builtins/world_setting_builtins_test.cpp
// The world-setting built-ins through their handlers on a value stack: the
// origin's flags, suspend and resume with the state and the sound device,
// the border and BORDER$, pause, step periods and the grid's areas.

#include "engine/builtins/world_setting_builtins.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/collision/collision_grid.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/viewport.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "sound/sound_mixer.h"
#include "windows/game_link.h"
#include "../collision/collision_support.h"
#include "../../runtime/vm/vm_fixture.h"

namespace qob {
namespace {

using Handler = void (*)();

// Drives each world-setting built-in the way the VM does: arguments are pushed as numbers on the
// value stack, the handler is called, and any answer is popped back. The fixture resets the sprite
// world and both game-state globals before and after each test. On teardown it also frees the
// collision grid, so a grid made by one test is not seen by the next. Tests set engine globals
// directly to arrange a starting state, go through Run or Ask, and read the globals back to check
// what the handler did.
class WorldSettingTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        testing::ResetSpriteWorld();
        // Both are zeroed so the resume test's expectation of state 0 without g_setstate does not
        // depend on earlier tests.
        GameState = SavedGameState = 0;
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        // The grid-area test creates a grid; freeing it here keeps later tests starting without
        // one.
        FreeCollisionGrid();
        GameState = SavedGameState = 0;
        VmTest::TearDown();
    }
    // Arguments are pushed in list order, so the last one is on top of the stack when the handler
    // runs; an empty list calls the handler with nothing pushed.
    static void Run(Handler handler, std::initializer_list<double> arguments) {
        for (double argument : arguments) PushNumber(argument);
        handler();
    }
    // For getters: the handler takes no arguments and leaves one number, which is popped as the
    // answer.
    static double Ask(Handler handler) {
        handler();
        return PopNumber();
    }
};

TEST_F(WorldSettingTest, TheOriginRaisesItsFlagsOnlyWhenItLeavesItsWholePixel) {
    struct Case {
        double from, to;
        bool flags;
    };
    // 10.4 and 10.0 lie in the same whole pixel, as do -2.5 and -2, so those cases leave the flags
    // down; 10.4 to 10.5 and 0 to 3 cross into another pixel and raise all three.
    constexpr Case kCases[] = {{10.4, 10.0, false}, {10.4, 10.5, true}, {0, 3, true}, {-2.5, -2, false}};
    for (const Case& c : kCases) {
        WorldOriginX = c.from;
        // Cleared before each case so a flag raised by an earlier case is not counted.
        LightDirty = SceneDirty = BackSpriteDirty = 0;
        Run(Builtin_setoriginx, {c.to});
        EXPECT_EQ(Ask(Builtin_originx), c.to);
        EXPECT_EQ(SceneDirty == 1 && LightDirty == 1 && BackSpriteDirty == 1, c.flags) << c.from << " to " << c.to;
        // The viewport's left edge takes the new origin truncated, for example 10.5 gives 10,
        // whether or not the flags were raised.
        EXPECT_EQ(ViewportRect.left, static_cast<int32_t>(c.to)) << "the viewport follows";
    }
    // Setting Y to the value it already holds is the no-change case.
    WorldOriginY = 7;
    SceneDirty = 0;
    Run(Builtin_setoriginy, {7});
    EXPECT_EQ(SceneDirty, 0) << "the same origin does nothing";
}

TEST_F(WorldSettingTest, ResumeReturnsToTheStateLastSetAndResumesTheSoundDevice) {
    Run(Builtin_g_suspend, {});
    // From the initial state 0, suspend reports state 2 through g_state.
    EXPECT_EQ(Ask(Builtin_g_state), 2);
    Run(Builtin_g_resume, {});
    EXPECT_EQ(Ask(Builtin_g_state), 0) << "without g_setstate";
    // g_setstate records 3 as the state that the next resume returns to.
    Run(Builtin_g_setstate, {3});
    Run(Builtin_g_suspend, {});
    Run(Builtin_g_resume, {});
    EXPECT_EQ(Ask(Builtin_g_state), 3);

    // This half needs a real sound device; a nonzero answer from SoundOpen means none could be
    // opened, and the test is skipped rather than failed.
    if (SoundOpen(Mixer, 22050, 16, false, 1, 8) != 0) GTEST_SKIP() << "no sound device to open here";
    Run(Builtin_g_suspend, {});
    EXPECT_TRUE(Mixer.devicePaused);
    Run(Builtin_g_resume, {});
    EXPECT_FALSE(Mixer.devicePaused);
    SoundClose(Mixer);
}

TEST_F(WorldSettingTest, TheBorderPointsBorderVariableAtItself) {
    // Mode 1 with a 240 by 320 screen lets setborder mark the screen dirty; count starts at 0 so
    // exactly one new rectangle is expected.
    GameDirtyRects.mode = 1;
    GameDirtyRects.screen = {0, 0, 240, 320};
    GameDirtyRects.count = 0;
    Run(Builtin_setborder, {1, 2, 200, 300});
    EXPECT_EQ(BorderRect, (Rect{1, 2, 200, 300}));
    EXPECT_EQ(GameDirtyRects.count, 1) << "the screen is marked";
    // The record is fetched before a second setborder and checked after it, so BORDER$ must still
    // point at BorderRect itself and not at a copy.
    VariableRecord* border = Global("BORDER$");
    Run(Builtin_setborder, {5, 6, 7, 8});
    EXPECT_EQ(reinterpret_cast<void*>(border->data), static_cast<void*>(&BorderRect));
    EXPECT_FALSE(border->flags & kVarOwnsData);
}

TEST_F(WorldSettingTest, PauseTouchesOnlyTheSpritesListedNow) {
    Sprite* before = testing::PlaceSprite(0, 0);
    // pause 1 sets noCollide on the sprites that exist at the call; a sprite placed afterwards
    // keeps 0.
    Run(Builtin_pause, {1});
    Sprite* after = testing::PlaceSprite(0, 0);
    EXPECT_EQ(before->noCollide, 1);
    EXPECT_EQ(after->noCollide, 0);
    // Set by hand so the next step shows that pause 0 clears the flag on every sprite listed at
    // that time, not only those pause 1 marked.
    after->noCollide = 1;
    Run(Builtin_pause, {0});
    EXPECT_EQ(before->noCollide, 0);
    EXPECT_EQ(after->noCollide, 0);
}

TEST_F(WorldSettingTest, PlainSettingsAndStepPeriods) {
    Run(Builtin_setgravity, {9.5});
    EXPECT_EQ(Ask(Builtin_gravity), 9.5);
    Run(Builtin_setfriction, {0.25});
    EXPECT_EQ(Ask(Builtin_friction), 0.25);
    Run(Builtin_setmapcolor, {0x1234});
    EXPECT_EQ(Ask(Builtin_mapcolor), 0x1234);
    LightDirty = 0;
    // 0x10020 keeps only its low 16 bits, 0x0020, as the ambient light, and the lighting is marked
    // dirty.
    Run(Builtin_setmaplight, {0x10020});
    EXPECT_EQ(AmbientLight, 0x20) << "the low 16 bits";
    EXPECT_EQ(LightDirty, 1);
    Run(Builtin_showfps, {1, 0xF800});
    EXPECT_EQ(ShowFps, 1);
    EXPECT_EQ(FpsColour, 0xF800);
    Run(Builtin_gameparticles, {0, 1});
    EXPECT_EQ(ParticlesMove, 0);
    EXPECT_EQ(ParticlesDraw, 1);
    ParticlesMove = 1;
    // The periods are stored as given, -1 included.
    Run(Builtin_setaispeed, {100, -1, 30});
    EXPECT_EQ(StepEventPeriod, 100);
    EXPECT_EQ(AiPeriod1, -1);
    EXPECT_EQ(AiPeriod2, 30);
    // 12345 names no procedure, so GameProcedure is left null.
    Run(Builtin_g_setproc, {12345});
    EXPECT_EQ(GameProcedure, nullptr) << "a number that is no procedure stands for none";
    Sprite* back = testing::PlaceSprite(0, 0);
    // The sprite goes in by its numeric handle, converted to double like every stack argument.
    Run(Builtin_setbacksprite, {static_cast<double>(SpriteHandle(back))});
    EXPECT_EQ(BackSprite, back);
    EXPECT_EQ(BackSpriteDirty, 1);
    // Cleared by hand so no later test sees a pointer to this test's sprite.
    BackSprite = nullptr;
}

TEST_F(WorldSettingTest, GridAreasAreNamedByLowerCasedCopiesAndAnEmptyNameAddsNothing) {
    Run(Builtin_setcollisiongrid, {32, 8, 8});
    ASSERT_TRUE(GridPresent());
    // The name is pushed before the four coordinates, so it lies under them on the stack; an empty
    // name must add no entries.
    PushValue("", 0, nullptr);
    Run(Builtin_setgridcells, {0, 0, 31, 31});
    EXPECT_EQ(testing::CountGridEntries().entries, 0);

    // A const char array stands in for program text: the handler must lower-case a copy and leave
    // this buffer as it was.
    const char literal[] = "Lava";
    PushValue(literal, 0, nullptr);
    Run(Builtin_setgridcells, {0, 0, 31, 31});
    EXPECT_STREQ(literal, "Lava") << "the program's text is not changed";
    const auto entries = testing::CountGridEntries();
    ASSERT_GT(entries.entries, 0);
    PushValue("LAVA", 0, nullptr);
    Run(Builtin_delgridcells, {0, 0, 31, 31});
    // Entries minus free gives the live entries, since deletion returns entries to the free pool
    // rather than dropping them.
    EXPECT_EQ(testing::CountGridEntries().entries - testing::CountGridEntries().free, 0)
        << "deleted by the same name in other case";
    PushValue("lava", 0, nullptr);
    Run(Builtin_setgridcells, {0, 0, 31, 31});
    // cleargridcells takes no name and removes the area added just before.
    Run(Builtin_cleargridcells, {0, 0, 31, 31});
    EXPECT_EQ(testing::CountGridEntries().entries - testing::CountGridEntries().free, 0);
}

}  // namespace
}  // namespace qob
