// tests/engine/collision/collision_events_test.cpp
// From script code: the four query built-ins through their handlers, the
// collision event's stages (a game procedure answering 0 cancels the rest),
// T_COLLIDE% and S_COLLIDE% as the engine writes them, and a constant whose
// block a program replaced.

#include <gtest/gtest.h>

#include <string>

#include "collision_support.h"
#include "engine/collision/collision_grid.h"
#include "engine/collision/collision_responses.h"
#include "engine/collision/collision_side.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/variable_store.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

// Runs the collision event and the four query built-ins from script procedures loaded into one
// application context, using the showmessage output as the record of which stage ran and with what
// arguments. The fixture registers testshutdown and builds a grid of 128 by 128 cells, each 32
// pixels wide. It then loads these procedures, declares the collision variables and makes the
// application the game window's owner, and teardown clears those globals again. OwnSprite routes a
// sprite's collision event to one of these procedures, and H turns a sprite into the handle text
// the procedures print. Each test places grid sprites, sets GameCollide and GameProcedure, and
// calls FireCollisionEvent or HandleSpriteCollision directly.
constexpr const char* kCollisionEventProcedures = R"(
FORCELINK FUNC probe(s$, x$, y$, unused$)
  h$ = collide(s$, x$, y$, hx$, hy$);
  showmessage("collide ", h$, " ", hx$, " ", hy$);
  h$ = rectcollide(s$, x$, y$, x$ + 10, y$ + 10, hx$, hy$);
  showmessage("rectcollide ", h$, " ", hx$, " ", hy$);
  n$ = collides(l$, s$, x$, y$);
  showmessage("collides ", n$, " ", l$);
  n$ = rectcollides(l$, s$, x$, y$, x$ + 10, y$ + 10);
  showmessage("rectcollides ", n$, " ", l$);
  RETURN(1);
END;
FORCELINK FUNC gameyes(w$, m$, a$, b$)
  showmessage("game ", m$, " ", a$, " ", b$);
  RETURN(1);
END;
FORCELINK FUNC gameno(w$, m$, a$, b$)
  showmessage("game says no");
  RETURN(0);
END;
FORCELINK FUNC own(s$, m$, other$, zero$)
  showmessage("own ", s$, " ", m$, " ", other$, " ", zero$);
  RETURN(1);
END;
FORCELINK FUNC shuts(w$, m$, a$, b$)
  showmessage("shut ", m$);
  testshutdown();
  RETURN(1);
END;
FORCELINK FUNC dies(s$, m$, other$, zero$)
  showmessage("dies ", s$);
  delsprite(s$);
  RETURN(1);
END;
)";

// What g_shut does under a running event: a new graphics epoch, every
// sprite freed at once, the grid gone.
void Builtin_testshutdown() {
    // Mirrors g_shut as the comment above says: the epoch is bumped before the sprites are freed,
    // and the grid goes last.
    ++GraphicsEpoch;
    ClearSpritesNow(false);
    FreeCollisionGrid();
}

class CollisionEventsTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        // Registered with no arguments so the shuts procedure can call testshutdown(); a negative
        // answer means registration failed.
        ASSERT_GE(RegisterBuiltin("testshutdown", Builtin_testshutdown, 0, false), 0);
        testing::ResetSpriteWorld();
        InstallCollisionLinks();
        ASSERT_TRUE(CreateCollisionGrid(32, 128, 128));
        application = Load(kCollisionEventProcedures);
        DeclareCollisionVariables();
        // Game procedures run in this context while the game window has an owner; the GInit test
        // clears it to reach the fallback.
        GameOwnerContext = application;
    }
    void TearDown() override {
        // Globals that point into the application or its procedures are cleared before the base
        // teardown.
        GameProcedure = nullptr;
        GameCollide = 0;
        GameOwnerContext = nullptr;
        testing::ResetSpriteWorld();
        FreeCollisionGrid();
        ScriptWindowsTest::TearDown();
    }
    // Sets the owner, the procedure and the option bit that makes the event call the sprite's own
    // procedure.
    Sprite* OwnSprite(Sprite* s, const char* procedure) {
        s->owner = application;
        s->procedure = Procedure(application, procedure);
        s->options |= SpriteOptionBit(sprite_option::kOwnCollisionEvents);
        return s;
    }
    // Handles are printed as decimal text by showmessage, so expected output is built from the
    // same form.
    static std::string H(const Sprite* s) { return std::to_string(SpriteHandle(s)); }

    ProgramContext* application = nullptr;
};

TEST_F(CollisionEventsTest, TheFourBuiltinsAnswerFirstHitsAndHitLists) {
    Sprite* a = testing::GridSprite(0, 0, 10, 10, "ship", "rock,water");
    Sprite* rock = testing::GridSprite(100, 100, 10, 10, "rock");
    // The area is keyed by the hash of the lower-cased name, matching the "water" entry in the
    // ship's collide list.
    AddGridArea(HashLowerName("water"), 200, 200, 240, 240);
    const int32_t handle = SpriteHandle(a);
    (void)RunWindowEventProcedure(application, Procedure(application, "probe"), handle, 96, 97, 0);
    // At (96, 97) a's box (96..106, 97..107) meets the rock's (100..110):
    // intersection (100, 100)-(106, 107), centre (3, 3.5) in the rock's frame.
    EXPECT_EQ(Output(), "collide " + H(rock) + " 3 3\nrectcollide " + H(rock) + " 3 3\ncollides 1 " + H(rock) +
                            "\nrectcollides 1 " + H(rock) + "\n");
    (void)RunWindowEventProcedure(application, Procedure(application, "probe"), handle, 205, 205, 0);
    // At (205, 205) the box lies only in the water area: areas answer -1 as the handle, the point
    // is 200 200, and the hit list holds one entry, -1.
    EXPECT_EQ(Output(), "collide -1 200 200\nrectcollide -1 200 200\ncollides 1 -1\nrectcollides 1 -1\n");
    (void)RunWindowEventProcedure(application, Procedure(application, "probe"), handle, 500, 500, 0);
    // At (500, 500) nothing is hit, so the handle, the point and the count are all 0.
    EXPECT_EQ(Output(), "collide 0 0 0\nrectcollide 0 0 0\ncollides 0 0\nrectcollides 0 0\n");
}

// a spans 35..45 by 22..32 and the wall 30..50 by 30..50; a's previous top of 10 put its bottom at
// 20, above the wall's top at 30.
TEST_F(CollisionEventsTest, TheEventRunsTheGameProcedureThenBothSprites) {
    Sprite* b = OwnSprite(testing::GridSprite(30, 30, 20, 20, "wall"), "own");
    Sprite* a = OwnSprite(testing::GridSprite(35, 22, 10, 10, "ball", "wall"), "own");
    a->prevX = 35;
    a->prevY = 10;
    // GameCollide must be on for the game procedure's stage to run at all.
    GameCollide = 1;
    GameProcedure = Procedure(application, "gameyes");
    int32_t result = 1;
    EXPECT_EQ(FireCollisionEvent(a, b, 4, 5, 0, 0, result), 1);
    EXPECT_EQ(result, 1);
    // The game procedure hears first with message 1025 and both handles, then a's own procedure
    // naming b, then b's naming a, each with 0 last.
    EXPECT_EQ(Output(), "game 1025 " + H(a) + " " + H(b) + "\nown " + H(a) + " 1025 " + H(b) + " 0\nown " + H(b) +
                            " 1025 " + H(a) + " 0\n");
    // T_COLLIDE% reports the event from a's side with the given point 4, 5; S_COLLIDE% reports it
    // from b's side.
    const CollisionReport t = ReadCollisionVariable("T_COLLIDE%");
    const CollisionReport s = ReadCollisionVariable("S_COLLIDE%");
    EXPECT_EQ(t.side, 1);  // fell onto the wall from above
    EXPECT_EQ(s.side, 16);
    EXPECT_EQ(t.x, 4);
    EXPECT_EQ(t.y, 5);
    EXPECT_EQ(s.x, 4 + 15);  // |45 - 30|
    EXPECT_EQ(s.y, 5 + 2);   // |32 - 30|
    EXPECT_EQ(s.angle, OtherSideAngle(t.angle));
}

TEST_F(CollisionEventsTest, AGameProcedureAnsweringZeroCancelsTheRest) {
    Sprite* b = OwnSprite(testing::GridSprite(30, 30, 20, 20, "wall"), "own");
    Sprite* a = OwnSprite(testing::GridSprite(35, 22, 10, 10, "ball", "wall"), "own");
    a->options |= SpriteOptionBit(sprite_option::kElastic);
    a->prevX = 35;
    a->prevY = 10;
    a->mass = b->mass = 1;
    a->velY = 2;
    a->canMoveY = 1;
    GameCollide = 1;
    GameProcedure = Procedure(application, "gameno");
    int32_t result = 1;
    // The call still answers 1, but the game procedure's 0 is written into result and no other
    // stage runs.
    EXPECT_EQ(HandleSpriteCollision(a, b, 4, 5, 0, 0, 35, 20, result, true), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Output(), "game says no\n");
    // With the response cancelled, the elastic bounce neither blocks nor moves a: its position,
    // canMoveY and velocity are untouched.
    EXPECT_EQ(a->y, 22);  // neither blocked nor moved
    EXPECT_EQ(a->canMoveY, 1);
    EXPECT_EQ(a->velY, 2);
}

TEST_F(CollisionEventsTest, WithGameCollideOffOnlyTheSpritesHearAndTheCallersAnswerHolds) {
    Sprite* b = testing::GridSprite(30, 30, 20, 20, "wall");
    Sprite* a = OwnSprite(testing::GridSprite(35, 22, 10, 10, "ball", "wall"), "own");
    GameProcedure = Procedure(application, "gameno");
    int32_t result = 1;
    EXPECT_EQ(FireCollisionEvent(a, b, 0, 0, 0, 0, result), 1);
    EXPECT_EQ(Output(), "own " + H(a) + " 1025 " + H(b) + " 0\n");
    // A zero result passed in stops every stage before it starts, and the call still answers 1.
    result = 0;  // the caller's answer: nothing runs
    EXPECT_EQ(FireCollisionEvent(a, b, 0, 0, 0, 0, result), 1);
    EXPECT_EQ(Output(), "");
}

TEST_F(CollisionEventsTest, ASpriteDyingInItsEventStopsTheOthersAndEveryResponse) {
    // Holds sprite deletions back while it lives, so a can still be read after delsprite runs
    // inside its event.
    SpriteDeletionDeferral deferral;
    Sprite* b = OwnSprite(testing::GridSprite(30, 30, 20, 20, "wall"), "own");
    Sprite* a = OwnSprite(testing::GridSprite(35, 22, 10, 10, "ball", "wall"), "dies");
    a->prevX = 35;
    a->prevY = 10;
    int32_t result = 1;
    // The answer 0 reports that a sprite died: b's own stage never prints and no response moves a.
    EXPECT_EQ(HandleSpriteCollision(a, b, 0, 0, 0, 0, 35, 20, result, true), 0);
    EXPECT_EQ(Output(), "dies " + H(a) + "\n");
    EXPECT_EQ(a->y, 22);
}

TEST_F(CollisionEventsTest, WithoutAnOwnerOfTheGameWindowTheGameHearsInTheContextOfGInit) {
    Sprite* b = testing::GridSprite(30, 30, 20, 20, "wall");
    Sprite* a = testing::GridSprite(35, 22, 10, 10, "ball", "wall");
    GameCollide = 1;
    GameProcedure = Procedure(application, "gameyes");
    // With no owner context, the game procedure runs in the context recorded by g_init.
    GameOwnerContext = nullptr;
    GameInitContext = application;
    int32_t result = 1;
    EXPECT_EQ(FireCollisionEvent(a, b, 0, 0, 0, 0, result), 1);
    EXPECT_EQ(Output(), "game 1025 " + H(a) + " " + H(b) + "\n");
    EXPECT_EQ(result, 1);
    // Reset here because the fixture's teardown does not clear GameInitContext.
    GameInitContext = nullptr;
}

TEST_F(CollisionEventsTest, AHandlerShuttingGraphicsDownEndsTheEventWithoutTouchingTheSprites) {
    Sprite* b = OwnSprite(testing::GridSprite(30, 30, 20, 20, "wall"), "own");
    Sprite* a = OwnSprite(testing::GridSprite(35, 22, 10, 10, "ball", "wall"), "own");
    a->options |= SpriteOptionBit(sprite_option::kElastic);
    a->mass = b->mass = 1;
    GameCollide = 1;
    GameProcedure = Procedure(application, "shuts");
    int32_t result = 1;
    // The sprites are freed inside the game's stage: neither their own
    // stages nor any answer may follow.
    EXPECT_EQ(HandleSpriteCollision(a, b, 0, 0, 0, 0, 35, 20, result, true), 0);
    EXPECT_EQ(Output(), "shut 1025\n");
    // An empty sprite list shows every sprite was freed at once.
    EXPECT_EQ(SpriteListHead, nullptr);
}

TEST_F(CollisionEventsTest, AConstantWhoseBlockWasReplacedIsNotWritten) {
    Sprite* b = testing::GridSprite(30, 30, 20, 20, "wall");
    Sprite* a = testing::GridSprite(35, 22, 10, 10, "ball", "wall");
    a->prevY = 10;
    // T_COLLIDE% is declared with its own text block "ab"; CollisionSide must leave that block
    // alone yet still write S_COLLIDE%.
    VariableRecord* t = DeclareVariable("T_COLLIDE%", "ab", 0.0, nullptr, 0);
    ASSERT_NE(t, nullptr);
    CollisionSide(a, b, 7, 7, 0, 0);
    EXPECT_STREQ(t->data, "ab");
    // The 15 is a's right edge 45 minus the wall's left edge 30, as in the event test.
    EXPECT_EQ(ReadCollisionVariable("S_COLLIDE%").x, 7 + 15);
}

}  // namespace
}  // namespace qob
