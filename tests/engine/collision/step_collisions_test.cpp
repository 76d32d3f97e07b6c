// tests/engine/collision/step_collisions_test.cpp
// The step's collision stage over a few steps moved by hand as the process
// step moves sprites (velocity, then the stage): a sprite falls onto a
// blocking floor and rests, two sprites meet elastically, and the per-axis
// test of option 60.

#include "engine/collision/step_collisions.h"

#include <gtest/gtest.h>

#include "collision_support.h"
#include "engine/collision/collision_side.h"
#include "engine/state/graphics_state.h"
#include "runtime/values/number_rules.h"
#include "windows/event_calls.h"

namespace qob {
namespace {

using testing::GridSprite;

uint64_t StepOptions(std::initializer_list<int> options) {
    uint64_t word = 0;
    for (int option : options) word |= SpriteOptionBit(option);
    return word;
}

class StepCollisionsTest : public testing::CollisionWorldTest {
protected:
    // The stage passes the game's last answer on to each collision event; a
    // test before may have left an answer of 0.
    void SetUp() override {
        CollisionWorldTest::SetUp();
        EventResult = 1;
    }
    // One step of the sprite: remember where it was, move by its velocity,
    // recompute its rectangles, then the collision stage.
    static void Step(Sprite* s) {
        s->prevX = s->x;
        s->prevY = s->y;
        const int32_t oldX = TruncateToInt32(s->x), oldY = TruncateToInt32(s->y);
        s->x += s->velX;
        s->y += s->velY;
        s->screenRect = UpdateSpriteRect(s, 0, 0);
        (void)RunStepCollisions(s, oldX, oldY);
    }
};

TEST_F(StepCollisionsTest, AFallingSpriteComesToRestOnABlockingFloor) {
    Sprite* floor = GridSprite(0, 30, 100, 10, "floor");
    floor->options |= StepOptions({37});  // stops what it blocks vertically
    Sprite* s = GridSprite(10, 0, 10, 10, "ball", "floor");
    s->velY = 4;
    const double expected[] = {4, 8, 12, 16, 20, 20, 20, 20};
    for (double y : expected) {
        Step(s);
        EXPECT_EQ(s->y, y);
    }
    EXPECT_EQ(s->velY, 0);
    EXPECT_EQ(s->canMoveY, 0);
    EXPECT_EQ(s->hitRect.top, 20);
    EXPECT_EQ(LastCollisionReports.other.side, 16);
}

TEST_F(StepCollisionsTest, TwoSpritesMeetElastically) {
    Sprite* b = GridSprite(30, 0, 10, 10, "ball");
    Sprite* a = GridSprite(0, 0, 10, 10, "ball", "ball");
    a->options |= StepOptions({6, 52});
    a->mass = b->mass = 1;
    a->velX = 8;
    const double expectedX[] = {8, 16, 16};
    const double expectedVel[] = {8, 8, 0};
    for (int i = 0; i < 3; ++i) {
        Step(a);
        EXPECT_EQ(a->x, expectedX[i]) << i;
        EXPECT_EQ(a->velX, expectedVel[i]) << i;
    }
    EXPECT_EQ(b->velX, 8);  // the whole impulse passed on
}

TEST_F(StepCollisionsTest, OptionSixtyTestsEachAxisWithTheSideOfItsMotion) {
    Sprite* wall = GridSprite(35, 0, 10, 100, "wall");
    Sprite* s = GridSprite(15, 20, 10, 10, "ball", "wall");
    s->options |= StepOptions({60});
    s->velX = 8;
    s->velY = 5;
    Step(s);  // to (23, 25): clear of the wall
    EXPECT_EQ(s->x, 23);
    Step(s);  // to (31, 30): across it meets the wall and goes back to 23; down is free
    EXPECT_EQ(s->x, 23);
    EXPECT_EQ(s->y, 30);
    EXPECT_EQ(s->canMoveX, 0);
    EXPECT_EQ(LastCollisionReports.mover.side, 4096);
    (void)wall;
}

TEST_F(StepCollisionsTest, ASpriteOutsideTheGridOrHiddenIsNotAnswered) {
    Sprite* floor = GridSprite(0, 30, 100, 10, "floor");
    Sprite* s = GridSprite(10, 25, 10, 10, "ball", "floor");
    s->visible = 0;
    EXPECT_TRUE(RunStepCollisions(s, 10, 0));
    EXPECT_EQ(s->y, 25);
    s->visible = 1;
    s->options &= ~StepOptions({24});
    EXPECT_TRUE(RunStepCollisions(s, 10, 0));
    EXPECT_EQ(s->y, 25);
    s->options |= StepOptions({24});
    s->prevY = 0;
    EXPECT_TRUE(RunStepCollisions(s, 10, 0));
    EXPECT_EQ(s->y, 0);
    (void)floor;
}

}  // namespace
}  // namespace qob
