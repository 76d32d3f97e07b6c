// tests/engine/collision/collision_responses_test.cpp
// Responses with velocities and positions worked out by hand: contact
// physics and bounces, elastic impulses (equal, unequal, immovable, massless
// and coincident), blocking per side and option, the nudge under a seeded
// generator, and the partner sets.

#include "engine/collision/collision_responses.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collision_support.h"
#include "engine/loop/process_step.h"
#include "engine/collision/collision_side.h"
#include "engine/state/graphics_state.h"
#include "platform/c_library.h"

namespace qob {
namespace {

using testing::GridSprite;

uint64_t Options(std::initializer_list<int> options) {
    uint64_t word = 0;
    for (int option : options) word |= SpriteOptionBit(option);
    return word;
}

class CollisionResponsesTest : public testing::CollisionWorldTest {
protected:
    void TearDown() override {
        GravityStep = 0;
        BorderRect = {};
        testing::CollisionWorldTest::TearDown();
    }
};

TEST_F(CollisionResponsesTest, BouncesScaleByFrictionAndElasticity) {
    Sprite* a = testing::PlaceSprite(0, 0);
    Sprite* b = testing::PlaceSprite(0, 0);
    a->velX = 4;
    a->velY = 2;
    a->elasticity = 0.5;
    a->friction = 0.1;
    b->velX = 1;
    b->velY = 2;
    b->friction = 0.25;
    BounceSprites(a, b, 1);
    EXPECT_DOUBLE_EQ(a->velX, -4.5);  // -(1 + 0.5) x (1 - 0.25) x 4
    EXPECT_DOUBLE_EQ(a->velY, 1.5);   // friction on both axes, reversed on none
    EXPECT_DOUBLE_EQ(b->velX, -0.9);
    EXPECT_DOUBLE_EQ(b->velY, 1.8);

    // Option 13: no friction; option 45: no elasticity scaling.
    a->options = Options({13, 45});
    a->velX = 4;
    a->velY = 2;
    BounceSprites(a, b, 2);
    EXPECT_DOUBLE_EQ(a->velX, 4);
    EXPECT_DOUBLE_EQ(a->velY, -2);

    // Without a partner; an elasticity of -1 stops the sprite.
    a->options = 0;
    a->elasticity = -1;
    a->velX = 3;
    a->velY = 5;
    BounceSprites(a, nullptr, 1);
    EXPECT_EQ(a->velX, 0);
    EXPECT_DOUBLE_EQ(a->velY, 5);
    a->elasticity = 0;
    a->velX = 3;
    BounceSprites(a, nullptr, 0);
    EXPECT_DOUBLE_EQ(a->velX, -3);
    EXPECT_DOUBLE_EQ(a->velY, -5);
}

TEST_F(CollisionResponsesTest, ElasticImpulses) {
    struct Case {
        const char* name;
        double m1, m2, x2, y2;
        double vx1, vy1, vx2, vy2;  // before: a at (0, 0)
        double wx1, wy1, wx2, wy2;  // after
    };
    const Case kCases[] = {
        {"equal masses head on", 1, 1, 10, 0, 2, 0, 0, 0, 0, 0, 2, 0},
        {"a third of the mass", 1, 3, 10, 0, 2, 0, 0, 0, -1, 0, 1, 0},
        {"along the diagonal", 1, 1, 10, 10, 2, 0, 0, 0, 1, -1, 1, 1},
        {"vertical line of centres", 1, 1, 0, 10, 0, 2, 0, 0, 0, 0, 0, 2},
        {"massless mover takes the limit", 0, 1, 10, 0, 2, 1, 0, 0, -2, 1, 0, 0},
        {"coincident centres: horizontal", 1, 1, 0, 0, 2, 1, 0, 0, 0, 1, 2, 0},
        {"massless and coincident", 0, 5, 0, 0, 2, 1, 0, 0, -2, 1, 0, 0},
        {"negative mass: no impulse", 1, -1, 10, 0, 2, 0, 0, 0, 2, 0, 0, 0},
        {"negative mover: no impulse", -2, 1, 10, 0, 2, 0, 0, 0, 2, 0, 0, 0},
        {"both massless: no impulse", 0, 0, 10, 0, 2, 0, 0, 0, 2, 0, 0, 0},
    };
    for (const Case& c : kCases) {
        double vx1 = c.vx1, vy1 = c.vy1, vx2 = c.vx2, vy2 = c.vy2;
        ElasticCollision(c.m1, c.m2, 0, 0, c.x2, c.y2, vx1, vy1, vx2, vy2);
        // A vertical line of centres is taken 1e-12 off vertical, as the
        // formula does: answers are exact to far below that.
        EXPECT_NEAR(vx1, c.wx1, 1e-9) << c.name;
        EXPECT_NEAR(vy1, c.wy1, 1e-9) << c.name;
        EXPECT_NEAR(vx2, c.wx2, 1e-9) << c.name;
        EXPECT_NEAR(vy2, c.wy2, 1e-9) << c.name;
    }
}

TEST_F(CollisionResponsesTest, AnImmovablePartnerLeavesBothVelocities) {
    Sprite* a = testing::PlaceSprite(0, 0);
    Sprite* b = testing::PlaceSprite(8, 0);
    a->mass = 2;
    a->velX = 3;
    a->velY = 1;
    b->velX = -1;
    ResolveSpriteCollision(a, b);
    EXPECT_DOUBLE_EQ(a->velX, 3);
    EXPECT_DOUBLE_EQ(a->velY, 1);
    EXPECT_DOUBLE_EQ(b->velX, -1);
    // A mover of mass 0 against a movable partner stays finite.
    a->mass = 0;
    b->mass = 1;
    ResolveSpriteCollision(a, b);
    EXPECT_TRUE(std::isfinite(a->velX) && std::isfinite(a->velY));
    EXPECT_DOUBLE_EQ(a->velX, -5);  // 3 + 2 x (-1 - 3)
    EXPECT_DOUBLE_EQ(b->velX, -1);
}

// a (10 x 10) moves into b; the side of S_COLLIDE% decides.
struct BlockCase {
    const char* name;
    double prevX, prevY, x, y;  // b is 20 x 20 at (30, 30)
    uint8_t blocking;
    uint64_t bOptions;
    bool blockedX, blockedY;
};

TEST_F(CollisionResponsesTest, BlockingPerSideAndOption) {
    const BlockCase kCases[] = {
        {"falls onto a blocking sprite", 35, 10, 35, 22, 1, 0, false, true},
        {"falls onto a non-blocking sprite", 35, 10, 35, 22, 0, 0, false, false},
        {"falls onto option 49", 35, 10, 35, 22, 0, Options({49}), false, true},
        {"falls onto option 61 only", 35, 10, 35, 22, 0, Options({61}), false, false},
        {"moves left into option 61", 55, 35, 45, 35, 0, Options({61}), true, false},
        {"moves right into option 57", 15, 35, 25, 35, 0, Options({57}), true, false},
        {"rises into option 53", 35, 60, 35, 45, 0, Options({53}), false, true},
    };
    for (const BlockCase& c : kCases) {
        Sprite* b = GridSprite(30, 30, 20, 20, "wall");
        b->blocking = c.blocking;
        b->options |= c.bOptions | Options({33, 37});
        Sprite* a = GridSprite(c.x, c.y, 10, 10, "ball", "wall");
        a->prevX = c.prevX;
        a->prevY = c.prevY;
        a->velX = a->velY = 3;
        a->canMoveX = a->canMoveY = 1;
        int32_t result = 1;
        EXPECT_EQ(HandleSpriteCollision(a, b, 0, 0, 0, 0, 77, 88, result, false), 1) << c.name;
        EXPECT_EQ(a->canMoveX, c.blockedX ? 0 : 1) << c.name;
        EXPECT_EQ(a->canMoveY, c.blockedY ? 0 : 1) << c.name;
        EXPECT_EQ(a->velX, c.blockedX ? 0 : 3) << c.name;
        EXPECT_EQ(a->velY, c.blockedY ? 0 : 3) << c.name;
        EXPECT_EQ(a->x, c.blockedX ? 77 : c.x) << c.name;
        EXPECT_EQ(a->y, c.blockedY ? 88 : c.y) << c.name;
        if (c.blockedX || c.blockedY) {
            EXPECT_EQ(a->hitRect.left, static_cast<int32_t>(a->x)) << c.name;  // the rectangle followed
            EXPECT_EQ(a->hitRect.top, static_cast<int32_t>(a->y)) << c.name;
        }
        DeleteSprite(a);
        DeleteSprite(b);
    }
}

TEST_F(CollisionResponsesTest, NoBlockingForBouncersElasticSpritesOrAZeroAnswer) {
    for (int variant = 0; variant < 4; ++variant) {
        Sprite* b = GridSprite(30, 30, 20, 20, "wall");
        Sprite* a = GridSprite(35, 22, 10, 10, "ball", "wall");
        a->prevX = 35;
        a->prevY = 10;
        a->canMoveY = 1;
        int32_t result = 1;
        if (variant == 0) a->options |= Options({45});
        if (variant == 1) a->options |= Options({52});
        if (variant == 2) a->elasticity = 0.5;
        if (variant == 3) result = 0;
        (void)HandleSpriteCollision(a, b, 0, 0, 0, 0, 77, 88, result, false);
        EXPECT_EQ(a->canMoveY, 1) << variant;
        // The bouncer (variant 0) is moved by its bounce, not by blocking.
        if (variant != 0) {
            EXPECT_EQ(a->y, 22) << variant;
        }
        DeleteSprite(a);
        DeleteSprite(b);
    }
}

TEST_F(CollisionResponsesTest, ABouncerBelowTheGravityIncrementComesToRest) {
    Sprite* b = GridSprite(30, 30, 20, 20, "wall");
    Sprite* a = GridSprite(35, 22, 10, 10, "ball", "wall");
    a->options |= Options({45});
    a->prevX = 35;
    a->prevY = 10;
    a->velX = 0.2;
    a->velY = 0.3;
    GravityStep = 0.5;
    int32_t result = 1;
    (void)HandleSpriteCollision(a, b, 0, 0, 0, 0, 35, 20, result, false);
    EXPECT_DOUBLE_EQ(a->velY, 0.3);
    EXPECT_EQ(a->y, 22);
    a->velY = 0.6;  // faster: bounces on the y axis (side 1) and moves to the new place
    (void)HandleSpriteCollision(a, b, 0, 0, 0, 0, 35, 20, result, false);
    EXPECT_DOUBLE_EQ(a->velY, -0.6);
    EXPECT_DOUBLE_EQ(a->velX, 0.2);
    EXPECT_EQ(a->y, 20);
}

TEST_F(CollisionResponsesTest, AnElasticMoverTakesTheImpulseAndTheNewPlace) {
    Sprite* b = GridSprite(20, 0, 10, 10, "ball");
    Sprite* a = GridSprite(12, 0, 10, 10, "ball", "ball");
    a->options |= Options({6, 52});
    a->mass = b->mass = 1;
    a->velX = 2;
    a->prevX = 10;
    int32_t result = 1;
    (void)HandleSpriteCollision(a, b, 0, 0, 0, 0, 10, 0, result, false);
    EXPECT_DOUBLE_EQ(a->velX, 0);
    EXPECT_DOUBLE_EQ(b->velX, 2);
    EXPECT_EQ(a->x, 10);
}

TEST_F(CollisionResponsesTest, TheNudgeAlternatesUnderASeededGenerator) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        platform::SeedRandom(seed);
        const int expectedSign = platform::NextRandom() >= 16384 ? 2 : 1;
        platform::SeedRandom(seed);
        Sprite* floor = GridSprite(3, 10, 20, 10, "floor");
        Sprite* a = GridSprite(0, 0, 10, 10, "ball", "floor,wall");
        a->options |= Options({16, 52});
        a->mass = 1;
        a->prevX = a->prevY = 0;
        int32_t result = 1;
        (void)HandleSpriteCollision(a, floor, 0, 0, 0, 0, 0, 0, result, false);
        EXPECT_EQ(a->nudgeSign, expectedSign) << seed;
        // Its centre left of the floor's: one pixel away from it, by the sign.
        const double step = expectedSign == 1 ? 1 : -1;
        EXPECT_EQ(a->x, -step) << seed;
        EXPECT_EQ(a->nudgeLastX, 0) << seed;
        DeleteSprite(a);
        DeleteSprite(floor);
    }
    // Walled in on both sides: every call flips the sign and moves nothing.
    Sprite* floor = GridSprite(3, 10, 20, 10, "floor");
    GridSprite(-5, 0, 5, 10, "wall");
    GridSprite(10, 0, 5, 10, "wall");
    Sprite* a = GridSprite(0, 0, 10, 10, "ball", "floor,wall");
    a->options |= Options({16, 52});
    a->mass = 1;
    a->nudgeSign = 1;
    int32_t result = 1;
    for (int expected : {2, 1, 2}) {
        (void)HandleSpriteCollision(a, floor, 0, 0, 0, 0, 0, 0, result, false);
        EXPECT_EQ(a->nudgeSign, expected);
        EXPECT_EQ(a->x, 0);
    }
}

// Right of the other's centre the free place tested is a.x + s, but the
// place compared with the last one is a.x - s: kept as it behaves.
TEST_F(CollisionResponsesTest, TheNudgeRightOfTheOthersCentreComparesTheOtherSide) {
    Sprite* floor = GridSprite(0, 10, 20, 10, "floor");
    Sprite* a = GridSprite(14, 0, 10, 10, "ball", "floor");
    a->options |= Options({16, 52});
    a->mass = 1;
    a->nudgeSign = 1;
    a->nudgeLastX = 13;  // = a.x - 1: refused although 15 is free
    int32_t result = 1;
    (void)HandleSpriteCollision(a, floor, 0, 0, 0, 0, 0, 0, result, false);
    EXPECT_EQ(a->x, 14);
    EXPECT_EQ(a->nudgeSign, 1);
    a->nudgeLastX = 15;  // now the move to 15 goes, and 15 is remembered
    (void)HandleSpriteCollision(a, floor, 0, 0, 0, 0, 0, 0, result, false);
    EXPECT_EQ(a->x, 15);
    EXPECT_EQ(a->nudgeLastX, 15);
}

TEST_F(CollisionResponsesTest, PartnerSetsAnswerWhetherTheyChanged) {
    Sprite* a = GridSprite(0, 0, 60, 10, "ball", "rock");  // cells 64 and 65
    Sprite* b = GridSprite(0, 0, 10, 10, "rock");           // cell 64
    Sprite* c = GridSprite(40, 0, 10, 10, "rock");          // cell 65
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 0);  // new partners
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 1);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 1);
    Sprite* d = GridSprite(45, 0, 10, 10, "rock");  // grown
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 0);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 1);
    d->x = 200;  // shrunk
    RefreshSpriteRect(d);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 0);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 1);
    // A partner deleted leaves every set it was in, so no later sprite made
    // at its address can pass for it: the set is still the one met.
    d->x = 45;
    RefreshSpriteRect(d);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 0);
    DeleteSprite(d);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 1);
    b->x = 40;  // the same two in the other order
    RefreshSpriteRect(b);
    c->x = 0;
    RefreshSpriteRect(c);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 0), 0);
    EXPECT_EQ(a->collidingSet->sprite, c);
    EXPECT_EQ(UpdateCollisionSet(a, 500, 500), 0);  // none
    EXPECT_EQ(a->collidingSet, nullptr);
    // Option 29: below the border's bottom edge counts as blocked.
    a->options |= Options({29});
    BorderRect = {0, 0, 240, 100};
    EXPECT_EQ(UpdateCollisionSet(a, 0, 91), 1);
    EXPECT_EQ(UpdateCollisionSet(a, 0, 90), 0);
}

}  // namespace
}  // namespace qob
