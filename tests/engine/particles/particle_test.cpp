// tests/engine/particles/particle_test.cpp
// Particles stepped on the test clock with the seeded generator: fades,
// loops and run ends, world physics, frames on the clock, group collisions
// by rectangle and by mask, the events with the deletion veto, deletions
// asked for from inside events (the current and the next particle, their
// sprite, graphics shut down), particles without a sprite or with frames
// they lack, runs of no steps, and shut-down.

#include "engine/particles/particle.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "display/key_map.h"
#include "engine/builtins/particle_builtins.h"
#include "engine/collision/mask_overlap.h"
#include "engine/events/game_events.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/c_library.h"
#include "platform/clock.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/number_rules.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_table.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"
#include "../sprites/sprite_test_support.h"

namespace qob {
namespace {

using particle_option::kCollisionEvent;
using particle_option::kDeletionVeto;
using particle_option::kMarksSprite;
using particle_option::kRunEndEvent;
using particle_option::kTurns;
using particle_option::kWorldPhysics;

constexpr uint64_t kParticleNsPerMs = 1'000'000;

// game prints every event and answers ANSWER (a predefined number the test
// sets); the others act on the particle an event names.
constexpr const char* kParticleProcedures = R"(
FORCELINK FUNC game(w$, m$, a$, b$)
  showmessage("game ", m$, " ", testname(a$), " ", testname(b$));
  RETURN(testanswer());
END;
FORCELINK FUNC clearer(w$, m$, a$, b$)
  showmessage("clear ", m$, " ", testname(a$));
  clearparticles(0);
  RETURN(1);
END;
FORCELINK FUNC killer(w$, m$, a$, b$)
  showmessage("kill ", m$, " ", testname(a$));
  testdelete(a$);
  RETURN(1);
END;
FORCELINK FUNC regroup(w$, m$, a$, b$)
  showmessage("group ", particlegroup(a$));
  setparticlegroup(a$, 9);
  RETURN(1);
END;
FORCELINK FUNC shutter(w$, m$, a$, b$)
  showmessage("shut ", m$, " ", testname(a$));
  testshut();
  RETURN(1);
END;
)";

std::vector<Particle*> gNamed;  // particles named p0, p1, ... in the printed lines
int32_t gAnswer = 1;

void Builtin_testname() {
    const int32_t handle = TruncateToInt32(PopNumber());  // a text argument: its number
    std::string name = std::to_string(handle);
    for (size_t i = 0; i < gNamed.size(); ++i)
        if (handle != 0 && ParticleHandle(gNamed[i]) == handle) name = "p" + std::to_string(i);
    static std::deque<std::string> held;  // the pushed texts point into it
    held.push_back(name);
    PushValue(held.back().c_str(), 0, nullptr);
}
// Deletes the particle's sprite at once, as clearsprites does outside a pass.
void Builtin_testdelete() { DeleteSprite(ParticleFromHandle(TruncateToInt32(PopNumber()))->sprite); }
void Builtin_testanswer() { PushNumber(gAnswer); }
// What g_shut does to the particles under a walk: a new epoch, the sprites
// and particles gone, no game window.
void Builtin_particleshut() {
    ++GraphicsEpoch;
    ClearSprites();
    ShutdownParticles(true);
    GameWindow = 0;
}

class ParticleTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        ASSERT_GE(RegisterBuiltin("testname", Builtin_testname, 1, true), 0);
        ASSERT_GE(RegisterBuiltin("testanswer", Builtin_testanswer, 0, true), 0);
        ASSERT_GE(RegisterBuiltin("testdelete", Builtin_testdelete, 1, false), 0);
        // The group's pair has no registered names; a test may give them some.
        ASSERT_GE(RegisterBuiltin("particlegroup", Builtin_particlegroup, 1, true), 0);
        ASSERT_GE(RegisterBuiltin("setparticlegroup", Builtin_setparticlegroup, 2, false), 0);
        ASSERT_GE(RegisterBuiltin("testshut", Builtin_particleshut, 0, false), 0);
        testing::ResetSpriteWorld();
        InstallParticleLinks();
        application = Load(kParticleProcedures);
        ASSERT_NE(application, nullptr);
        platform::SetTestClock(5000 * kParticleNsPerMs);
        ResetMilliseconds();
        platform::SeedRandom(1);
        DeltaFactor = 1.0;
        WorldGravity = WorldFriction = 0;
        GameWindow = 0x5000;
        GameOwnerContext = application;
        GameProcedure = Procedure(application, "game");
        EventResult = 1;
        gAnswer = 1;
        gNamed.clear();
        (void)Output();
    }
    void TearDown() override {
        ShutdownParticles(false);
        testing::ResetSpriteWorld();
        GameProcedure = nullptr;
        GameOwnerContext = nullptr;
        GameWindow = 0;
        DeltaFactor = 1.0;
        WorldGravity = WorldFriction = 0;
        platform::ClearTestClock();
        ResetMilliseconds();
        gNamed.clear();
        ScriptWindowsTest::TearDown();
    }

    // A sprite of that size and frames, drawn area as large.
    static Sprite* MakeSprite(int32_t width = 4, int32_t height = 4, int32_t frames = 1, int32_t animSpeed = 0) {
        Sprite* sprite = testing::PlaceSprite(0, 0, width, height);
        sprite->frameCount = frames;
        sprite->firstFrame = 0;
        sprite->lastFrame = frames - 1;
        sprite->animSpeed = animSpeed;
        sprite->extentW = width;
        sprite->extentH = height;
        return sprite;
    }
    // A particle at rest that the printed lines call p<n>.
    Particle* Make(int32_t group, Sprite* sprite, double x, double y, int32_t maxCycle, uint64_t options = 0,
                   int32_t loop = 0, int32_t alpha = -1) {
        Particle* p = CreateParticle(group, sprite, x, y, 0, 0, 0, 0, maxCycle, loop, alpha, 0, options);
        gNamed.push_back(p);
        return p;
    }
    static uint64_t Bit(int option) { return uint64_t{1} << option; }
    static void Advance(uint32_t ms) { platform::AdvanceTestClock(ms * kParticleNsPerMs); }
    static int32_t Count() { return CountParticles(0); }
    std::string Heard() { return Output(); }

    ProgramContext* application = nullptr;
};

TEST_F(ParticleTest, AFadeHalvesAlphaHalfwayAndTheRunEndsAtItsLastStep) {
    Particle* p = Make(1, MakeSprite(), 10, 20, 10, 0, 0, 200);
    EXPECT_EQ(p->alpha, 200);
    for (int step = 1; step <= 9; ++step) {
        ProcessParticles(0);
        EXPECT_EQ(p->alpha, (10 - step) * 20) << step;
        if (step == 5) {
            EXPECT_EQ(p->alpha, 100);
        }
    }
    EXPECT_EQ(Count(), 1);
    ProcessParticles(0);  // the tenth step ends the run: deleted at once
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, NewParticleTruncatesItsPlaceAndStartsARandomCycleInItsRun) {
    Particle* p = CreateParticle(3, nullptr, 10.9, -4.7, 0.5, 0.25, 1.5, -2.5, 100, 1, 255, 1, Bit(kTurns));
    platform::SeedRandom(1);
    const int32_t expectedCycle = static_cast<int32_t>(platform::NextRandom() * (1.0 / 32768.0) * 100);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->startX, 10);
    EXPECT_EQ(p->y, -4);
    EXPECT_EQ(p->startY, -4);
    EXPECT_EQ(p->velX, 1.5);
    EXPECT_EQ(p->startVelY, -2.5);
    EXPECT_EQ(p->cycle, expectedCycle);
    EXPECT_LT(p->cycle, 100);
    EXPECT_EQ(p->alpha, static_cast<int32_t>((100.0 - expectedCycle) / 100.0 * 255));
    EXPECT_EQ(p->group, 3);
    EXPECT_EQ(p->index, 0);
    EXPECT_EQ(p->collide, 0);
}

TEST_F(ParticleTest, ALoopingParticleRestartsWhereItBeganAndKeepsItsGroup) {
    Sprite* sprite = MakeSprite(4, 4, 3, 0);
    sprite->firstFrame = 1;
    Particle* p = CreateParticle(7, sprite, 5, 6, 0, 1, 2, 0, 3, 1, 90, 0, 0);
    for (int step = 0; step < 2; ++step) ProcessParticles(0);
    EXPECT_EQ(p->x, 5 + 2 + 2);
    EXPECT_EQ(p->velY, 2);
    ProcessParticles(0);
    EXPECT_EQ(p->cycle, 0);
    EXPECT_EQ(p->x, 5);
    EXPECT_EQ(p->y, 6);
    EXPECT_EQ(p->velX, 2);
    EXPECT_EQ(p->velY, 0);
    EXPECT_EQ(p->index, 1);
    EXPECT_EQ(p->alpha, 90);
    EXPECT_EQ(p->group, 7);
    EXPECT_EQ(Count(), 1);
}

TEST_F(ParticleTest, WorldPhysicsAppliesFrictionAndGravityOnlyWithOptionZero) {
    WorldFriction = 0.5;
    WorldGravity = 2;
    DeltaFactor = 2;
    Particle* plain = CreateParticle(1, nullptr, 0, 0, 1, 0, 3, 0, 100, 0, -1, 0, 0);
    Particle* world = CreateParticle(1, nullptr, 0, 0, 1, 0, 3, 0, 100, 0, -1, 0, Bit(kWorldPhysics));
    ProcessParticles(0);
    EXPECT_EQ(plain->velX, 4);
    EXPECT_EQ(plain->velY, 0);
    EXPECT_EQ(plain->x, 8);
    EXPECT_EQ(world->velX, 3.5);
    EXPECT_EQ(world->velY, 1.5);
    EXPECT_EQ(world->x, 7);
    EXPECT_EQ(world->y, 3);
}

TEST_F(ParticleTest, FramesChangeOnTheClockAndWrapToTheFirstFrame) {
    Sprite* sprite = MakeSprite(4, 4, 4, 20);
    sprite->firstFrame = 1;
    sprite->lastFrame = 3;
    Particle* p = Make(1, sprite, 0, 0, 1000);
    p->index = 2;
    struct Case {
        uint32_t ms;  // clock advance before the step
        int32_t index;
    };
    constexpr Case kCases[] = {{10, 2}, {9, 2}, {1, 3}, {20, 1}, {5, 1}, {40, 2}};
    for (const Case& c : kCases) {
        Advance(c.ms);
        ProcessParticles(0);
        EXPECT_EQ(p->index, c.index) << c.ms;
    }
}

TEST_F(ParticleTest, AStepOfOneGroupLeavesTheOthersAlone) {
    Particle* a = CreateParticle(1, nullptr, 0, 0, 0, 0, 1, 0, 10, 0, -1, 0, 0);
    Particle* b = CreateParticle(2, nullptr, 0, 0, 0, 0, 1, 0, 10, 0, -1, 0, 0);
    ProcessParticles(2);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(b->x, 1);
    EXPECT_EQ(CountParticles(1), 1);
    EXPECT_EQ(CountParticles(2), 1);
    EXPECT_EQ(CountParticles(3), 0);
    DeleteParticles(1);
    EXPECT_EQ(CountParticles(0), 1);
    EXPECT_EQ(ParticleListHead, b);
    DeleteParticles(0);
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, GroupCollisionsByRectangleRaise1028WithBothParticles) {
    Sprite* sprite = MakeSprite(4, 4);
    Particle* hunter = Make(1, sprite, 0, 0, 100, Bit(kCollisionEvent));
    hunter->collide = 2;
    Particle* far = Make(2, sprite, 4, 0, 100);       // touches at the edge only: no overlap
    Particle* near = Make(2, sprite, 3, 3, 100);      // one pixel shared
    Particle* sameGroup = Make(1, sprite, 0, 0, 100);  // not of the collide group
    (void)far;
    (void)sameGroup;
    ProcessParticles(1);
    EXPECT_EQ(Heard(), "game 1028 p0 p2\n");
    near->x = 40;
    ProcessParticles(1);
    EXPECT_EQ(Heard(), "");
    // Without option 8 the collision raises nothing.
    near->x = 1;
    hunter->options = 0;
    ProcessParticles(1);
    EXPECT_EQ(Heard(), "");
}

// Two 8 x 8 pixel-exact sprites whose masks hold only their left or right
// columns: the rectangles overlap but the solid pixels meet only when moved.
TEST_F(ParticleTest, PixelExactSpritesCollideByTheirFrameMasks) {
    Sprite* left = MakeSprite(8, 8, 2);
    Sprite* right = MakeSprite(8, 8, 1);
    for (Sprite* s : {left, right}) s->options |= SpriteOptionBit(sprite_option::kPixelExact);
    ASSERT_TRUE(ReserveSpriteFrames(left, 2));
    ASSERT_TRUE(ReserveSpriteFrames(right, 1));
    for (int32_t frame = 0; frame < 2; ++frame) {
        left->frameMasks[frame] = CreateBitMask(8, 8);
        for (int32_t y = 0; y < 8; ++y) left->frameMasks[frame]->bits[y] = 0x01;  // column 0
    }
    right->frameMasks[0] = CreateBitMask(8, 8);
    for (int32_t y = 0; y < 8; ++y) right->frameMasks[0]->bits[y] = 0x80;  // column 7
    Particle* a = Make(1, left, 0, 0, 100, Bit(kCollisionEvent));
    a->collide = 2;
    Particle* b = Make(2, right, 4, 0, 100);
    struct Case {
        double bx;
        int32_t index;   // a's frame
        bool hit;
    };
    // b's column 7 lies on a's column 0 when b is at x -7.
    const Case kCases[] = {{4, 0, false}, {-7, 0, true}, {-6, 0, false}, {-7, 1, true}, {-7, 2, false},
                           {-7, -1, false}, {-7, 600, false}};
    for (const Case& c : kCases) {
        b->x = c.bx;
        a->index = c.index;
        ProcessParticles(1);
        EXPECT_EQ(Heard(), c.hit ? "game 1028 p0 p1\n" : "") << c.bx << " " << c.index;
    }
}

TEST_F(ParticleTest, TheRunEndRaises1030AndTheDeletionVetoKeepsTheParticleOneStep) {
    Particle* p = Make(1, MakeSprite(), 0, 0, 2, Bit(kRunEndEvent) | Bit(kDeletionVeto));
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "");
    gAnswer = 0;
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "game 1030 p0 0\ngame 1029 p0 0\n");
    EXPECT_EQ(p->dead, 1);
    EXPECT_EQ(Count(), 1);
    ProcessParticles(0);  // deleted at the start of the step, without an event
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, ClearingHonoursTheVetoAndWithoutAGameProcedureTheAnswerIsYes) {
    Make(1, nullptr, 0, 0, 10, Bit(kDeletionVeto));
    Make(1, nullptr, 0, 0, 10);
    gAnswer = 0;
    DeleteParticles(0);
    EXPECT_EQ(Heard(), "game 1029 p0 0\n");
    EXPECT_EQ(Count(), 1);
    GameProcedure = nullptr;
    EventResult = 0;
    DeleteParticles(0);
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, DeletedParticlesMarkTheirSpriteWithOptionFour) {
    Sprite* sprite = MakeSprite();
    Make(1, sprite, 0, 0, 1, Bit(kMarksSprite));
    ProcessParticles(0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(sprite->deletePending, 1);
}

// clearparticles from inside a 1028 event frees neither the particle being
// stepped nor the next one under the walk (ASan watches); both go once the
// walk is over, and the rest of the walk does not step them.
TEST_F(ParticleTest, ClearingFromInsideAnEventLeavesTheWalkWhole) {
    GameProcedure = Procedure(application, "clearer");
    Sprite* sprite = MakeSprite();
    Particle* other = Make(2, sprite, 0, 0, 100);
    Particle* hunter = Make(1, sprite, 0, 0, 100, Bit(kCollisionEvent) | Bit(kRunEndEvent));
    Particle* newest = Make(1, sprite, 0, 0, 1, Bit(kRunEndEvent));
    hunter->collide = 2;
    (void)other;
    (void)newest;
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "clear 1030 p2\n");
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, ClearingInsideTheVetoOfAnotherClearingDeletesEachOnce) {
    GameProcedure = Procedure(application, "clearer");
    Make(1, nullptr, 0, 0, 10, Bit(kDeletionVeto));
    Make(1, nullptr, 0, 0, 10, Bit(kDeletionVeto));
    DeleteParticles(0);
    // The newest asks first; its handler's clearing asks the older one.
    EXPECT_EQ(Heard(), "clear 1029 p1\nclear 1029 p0\n");
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, DeletingTheSpriteFromAnEventTakesItsParticlesWithoutTouchingIt) {
    GameProcedure = Procedure(application, "killer");
    Sprite* sprite = MakeSprite();
    Sprite* keep = MakeSprite();
    Make(1, sprite, 0, 0, 100);
    Particle* kept = Make(1, keep, 0, 0, 100);
    Particle* hunter = Make(2, sprite, 0, 0, 100, Bit(kCollisionEvent));
    hunter->collide = 1;
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "kill 1028 p2\n");
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(ParticleListHead, kept);
    EXPECT_EQ(kept->sprite, keep);
    // Outside a walk the sprite's deletion frees its particles at once.
    DeleteSprite(keep);
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, GraphicsShutDownByAnEventEndTheWalkAndFreeEveryParticle) {
    GameProcedure = Procedure(application, "shutter");
    Make(1, MakeSprite(), 0, 0, 100);
    Particle* p = Make(1, MakeSprite(), 0, 0, 1, Bit(kRunEndEvent));
    (void)p;
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "shut 1030 p1\n");
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, AParticleWithoutASpriteMovesAgesAndRaisesEventsButNeverCollides) {
    Sprite* sprite = MakeSprite();
    Particle* ghost = CreateParticle(1, nullptr, 0, 0, 0, 0, 1, 1, 2, 0, 100, 0,
                                     Bit(kCollisionEvent) | Bit(kRunEndEvent));
    gNamed.push_back(ghost);
    ghost->collide = 2;
    Make(2, sprite, 0, 0, 100);
    Particle* target = Make(3, sprite, 1, 1, 100, Bit(kCollisionEvent));
    target->collide = 1;  // the ghost's group: it has no rectangle to meet
    EXPECT_EQ(ParticleDrawnArea(*ghost), (Rect{0, 0, 0, 0}));
    ProcessParticles(0);
    EXPECT_EQ(ghost->x, 1);
    EXPECT_EQ(ghost->alpha, 50);
    EXPECT_EQ(ghost->index, 0);
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "game 1030 p0 0\n");
    EXPECT_EQ(CountParticles(1), 0);
}

TEST_F(ParticleTest, ARunOfNoStepsHasNoFadeAndEndsAtItsFirstStep) {
    for (int32_t maxCycle : {0, -5}) {
        Particle* p = CreateParticle(1, nullptr, 0, 0, 0, 0, 0, 0, maxCycle, 0, 200, 1,
                                     Bit(kTurns) | Bit(kRunEndEvent));
        gNamed.assign({p});
        EXPECT_EQ(p->alpha, 0) << maxCycle;
        ProcessParticles(0);
        EXPECT_EQ(Heard(), "game 1030 p0 0\n") << maxCycle;
        EXPECT_EQ(Count(), 0) << maxCycle;
    }
}

TEST_F(ParticleTest, DirtyModeMarksTheOldAndTheNewDrawnArea) {
    WorldOriginX = 10;
    Particle* p = Make(1, MakeSprite(4, 4), 20, 20, 100);
    p->velX = 5;
    GameDirtyRects = {};
    GameDirtyRects.mode = 1;
    GameDirtyRects.screen = {0, 0, 240, 320};
    ProcessParticles(0);
    ASSERT_EQ(GameDirtyRects.count, 2);
    const platform::RECT& before = GameDirtyRects.rects[0];
    const platform::RECT& after = GameDirtyRects.rects[1];
    EXPECT_EQ((Rect{before.left, before.top, before.right, before.bottom}), (Rect{10, 20, 14, 24}));
    EXPECT_EQ((Rect{after.left, after.top, after.right, after.bottom}), (Rect{15, 20, 19, 24}));
}

TEST_F(ParticleTest, ShutDownFreesWhatTheVetoKept) {
    Make(1, nullptr, 0, 0, 10, Bit(kDeletionVeto));
    gAnswer = 0;
    ShutdownParticles(true);
    EXPECT_EQ(Heard(), "game 1029 p0 0\n");
    EXPECT_EQ(ParticleListHead, nullptr);
}

TEST_F(ParticleTest, TheGroupsGetterAndSetterWorkThoughNoNameIsRegisteredForThem) {
    GameProcedure = Procedure(application, "regroup");
    Particle* p = Make(4, nullptr, 0, 0, 1, Bit(kRunEndEvent));
    p->loop = 1;
    ProcessParticles(0);
    EXPECT_EQ(Heard(), "group 4\n");
    EXPECT_EQ(p->group, 9);
}

TEST_F(ParticleTest, GraphicsShutDownAsksTheVetoThenFreesEveryParticle) {
    Make(1, nullptr, 0, 0, 10, Bit(kDeletionVeto));
    Make(2, MakeSprite(), 0, 0, 10);
    gAnswer = 0;
    ShutdownGraphics();
    EXPECT_EQ(Heard(), "game 1029 p0 0\n");
    EXPECT_EQ(ParticleListHead, nullptr);
}

}  // namespace
}  // namespace qob
