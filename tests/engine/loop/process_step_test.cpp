// tests/engine/loop/process_step_test.cpp
// The process step on hand-chosen clock readings: step timing and the delta
// factor, lifetimes, animation ranges and loop counts, timers (also handlers
// that kill or set timers, and the 32-bit millisecond wrap), velocity
// limits, gravity, friction, acceleration, the border wrap and bounce, the
// own-step period, the step events, deletions asked for during the step and
// graphics shut down under it; events recorded by script procedures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/loop/process_step.h"
#include "engine/sprites/sprite.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "../sprites/sprite_test_support.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

constexpr int64_t kTicksPerMs = 1'000'000;

// game and own print every event they get; timers acts on a timer's value:
// 1 kills the timer that fired, 2 kills timer 1, 3 sets a timer 9 of period
// 0, 4 deletes the sprite; stepper deletes the sprite its step event names
// in SPRITE_VICTIM$ (or itself) and shutter shuts graphics down.
constexpr const char* kStepProcedures = R"(
FORCELINK FUNC game(w$, m$, a$, b$)
  showmessage("game ", m$, " ", a$, " ", b$);
  RETURN(1);
END;
FORCELINK FUNC own(s$, m$, a$, b$)
  showmessage("sprite ", m$, " ", a$, " ", b$);
  RETURN(1);
END;
FORCELINK FUNC timers(s$, m$, a$, b$)
  showmessage("timer ", a$);
  IF (m$ == 1027)
    IF (b$ == 1) testkilltimer(s$, a$); END;
    IF (b$ == 2) testkilltimer(s$, 1); END;
    IF (b$ == 3) testaddtimer(s$, 9, 0); END;
    IF (b$ == 4) delsprite(s$); END;
  END;
  RETURN(1);
END;
FORCELINK FUNC stepper(s$, m$, a$, b$)
  IF (m$ == 275)
    showmessage("step ", s$);
    delsprite(testvictim(s$));
  END;
  IF (m$ == 2) showmessage("deleted ", s$); END;
  RETURN(1);
END;
FORCELINK FUNC shutter(s$, m$, a$, b$)
  showmessage("shut ", m$);
  testshut();
  RETURN(1);
END;
)";

uint32_t gNow = 0;
Sprite* gVictim = nullptr;

// Stand-ins for the timer built-ins: kill a timer by id (the later slots
// move down) and set a new one in the next free slot, stamped now.
void Builtin_testkilltimer() {
    const int32_t id = PopInteger();
    Sprite* sprite = SpriteFromHandle(PopInteger());
    for (int32_t i = 0; i < sprite->timerCount; ++i) {
        if (sprite->timers[i]->id != static_cast<uint32_t>(id)) continue;
        platform::FreeBlock(sprite->timers[i]);
        for (int32_t j = i + 1; j < sprite->timerCount; ++j) sprite->timers[j - 1] = sprite->timers[j];
        sprite->timers[--sprite->timerCount] = nullptr;
        return;
    }
}
SpriteTimer* AddTimer(Sprite* sprite, uint32_t id, uint32_t period, int32_t value = 0) {
    auto* timer = static_cast<SpriteTimer*>(platform::AllocateZeroedBlock(sizeof(SpriteTimer)));
    timer->id = id;
    timer->period = period;
    timer->value = value;
    timer->lastFired = gNow;
    sprite->timers[sprite->timerCount++] = timer;
    return timer;
}
void Builtin_testaddtimer() {
    const auto period = static_cast<uint32_t>(PopInteger());
    const auto id = static_cast<uint32_t>(PopInteger());
    (void)AddTimer(SpriteFromHandle(PopInteger()), id, period);
}
// The sprite a stepper should delete: the victim the test chose, else itself.
void Builtin_testvictim() {
    const int32_t self = PopInteger();
    PushNumber(gVictim ? SpriteHandle(gVictim) : self);
}
// What g_shut does to a running step: a new graphics epoch, every sprite
// deleted (marked, while the pass defers deletions), no game window.
void Builtin_testshut() {
    ++GraphicsEpoch;
    ClearSprites();
    GameWindow = 0;
}

std::string Word(const Sprite* sprite) { return std::to_string(SpriteHandle(sprite)); }

class ProcessStepTest : public testing::ScriptWindowsTest {
public:
    // What the procedures printed since the last call.
    std::string Heard() { return Output(); }

protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        ASSERT_GE(RegisterBuiltin("testkilltimer", Builtin_testkilltimer, 2, false), 0);
        ASSERT_GE(RegisterBuiltin("testaddtimer", Builtin_testaddtimer, 3, false), 0);
        ASSERT_GE(RegisterBuiltin("testvictim", Builtin_testvictim, 1, true), 0);
        ASSERT_GE(RegisterBuiltin("testshut", Builtin_testshut, 0, false), 0);
        testing::ResetSpriteWorld();
        application = Load(kStepProcedures);
        ASSERT_NE(application, nullptr);
        (void)DeclareVariable("DELTA%", nullptr, 0, nullptr, 0);
        (void)DeclareVariable("DELTALIMIT%", nullptr, 10, nullptr, 0);
        (void)DeclareVariable("LIMITPPS%", nullptr, 0, nullptr, 0);
        ResetProcessStepLinks();
        TicksPerMs = kTicksPerMs;
        StepPeriod = 5 * kTicksPerMs;
        TakeStepPeriod();
        FrameExtra = 0;
        gNow = 5000;
        counter = 7'000 * kTicksPerMs;
        LastStepCounter = counter;
        AiPeriod1 = AiPeriod2 = -1;
        AiTickTime1 = AiTickTime2 = 0;
        StepEventPeriod = 10'000'000;  // the game's step event only where a test asks for it
        StepEventTime = gNow;
        WorldGravity = WorldFriction = 0;
        GameCollide = 0;
        BorderRect = {0, 0, 240, 320};
        GameWindow = 0x5000;
        GameOwnerContext = application;
        GameProcedure = Procedure(application, "game");
        gVictim = nullptr;
        Output();
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        ResetProcessStepLinks();
        GameProcedure = nullptr;
        GameOwnerContext = nullptr;
        GameWindow = 0;
        BorderRect = {};
        StepEventPeriod = -1;
        AiPeriod1 = AiPeriod2 = 5;
        ScriptWindowsTest::TearDown();
    }

    // Puts the test's millisecond clock at base; the game's step event waits.
    void StartClockAt(uint32_t base) {
        gNow = base;
        StepEventTime = base;
    }
    // One step ms milliseconds after the last; false when it stopped.
    bool Step(uint32_t ms = 5) {
        gNow += ms;
        counter += static_cast<int64_t>(ms) * kTicksPerMs;
        return ProcessGameStep(counter, gNow);
    }
    // A 10 x 10 sprite at (x, y) with the procedure (none for null).
    Sprite* Place(double x, double y, const char* procedure = nullptr) {
        Sprite* sprite = testing::PlaceSprite(x, y);
        sprite->owner = application;
        if (procedure) sprite->procedure = Procedure(application, procedure);
        return sprite;
    }
    double Constant(const char* name) { return FindNamedItem(ConstantList, name)->value; }

    ProgramContext* application = nullptr;
    int64_t counter = 0;
};

TEST_F(ProcessStepTest, StepPreparationMeasuresTheStepAndLimitsTheDeltaFactor) {
    struct Case {
        uint32_t interval;    // ms since the last step
        int32_t stepMs;       // the step period set by g_speed
        double limitPps;
        int64_t frameExtraMs;
        double delta;
    };
    constexpr Case kCases[] = {
        {5, 5, 0, 0, 1.0},
        {25, 5, 10, 15, 5.0},   // LIMITPPS% 10 over a 25 ms step: 15 ms more per frame
        {8, 5, 10, 0, 1.6},     // ... over an 8 ms step: never negative
        {200, 5, 0, 0, 10.0},   // a long pause: DELTALIMIT% 10 caps the factor
        {20, 10, 0, 0, 2.0},    // a changed period is taken at the next step
        {3, 0, 0, 0, 3.0},      // a period of 0 ms counts as 1 ms
    };
    for (const Case& c : kCases) {
        StepPeriod = c.stepMs * kTicksPerMs;
        FindNamedItem(ConstantList, "LIMITPPS%")->value = c.limitPps;
        FrameExtra = 0;
        ASSERT_TRUE(Step(c.interval));
        EXPECT_EQ(StepMs, c.interval) << c.interval;
        EXPECT_EQ(FrameExtra, c.frameExtraMs * kTicksPerMs) << c.interval;
        EXPECT_DOUBLE_EQ(DeltaFactor, c.delta) << c.interval;
        EXPECT_DOUBLE_EQ(Constant("DELTA%"), c.delta) << c.interval;
        EXPECT_EQ(LastStepCounter, counter);
    }
}

TEST_F(ProcessStepTest, AnimationWalksItsRangeUpOrDownAtItsSpeed) {
    static PixelSurface strip{};
    struct Case {
        uint32_t clock;  // at the start
        int32_t first, last, start;
        std::vector<int32_t> frames;  // after each 5 ms step, speed 10 ms
    };
    const Case kCases[] = {
        {5000, 0, 2, 0, {0, 1, 1, 2, 2, 0, 0, 1}},
        {5000, 3, 1, 3, {3, 2, 2, 1, 1, 3, 3, 2}},  // down: 3, 2, 1, 3, ...
        {0xFFFFFFF0u, 3, 1, 3, {3, 2, 2, 1, 1, 3, 3, 2}},  // across the wrap
        {5000, 2, 2, 2, {2, 2, 2, 2}},
    };
    for (const Case& c : kCases) {
        StartClockAt(c.clock);
        Sprite* sprite = Place(0, 0);
        sprite->image = &strip;
        sprite->firstFrame = c.first;
        sprite->lastFrame = c.last;
        sprite->frame = c.start;
        sprite->animSpeed = 10;
        sprite->animStamp = gNow;
        std::vector<int32_t> frames;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            ASSERT_TRUE(Step());
            frames.push_back(sprite->frame);
        }
        EXPECT_EQ(frames, c.frames) << c.first << ".." << c.last << " from " << c.clock;
        EXPECT_EQ(sprite->currentLoop, 0);
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, AnimationWaitsForAnImageAVisibleSpriteAndARunningLoop) {
    static PixelSurface strip{};
    struct Case {
        bool image;
        int32_t visible, currentLoop;
        int32_t frame;  // after one 5 ms step
    };
    constexpr Case kCases[] = {{true, 1, 0, 1}, {false, 1, 0, 0}, {true, 0, 0, 0}, {true, 1, -1, 0}};
    for (const Case& c : kCases) {
        Sprite* sprite = Place(0, 0);
        sprite->image = c.image ? &strip : nullptr;
        sprite->visible = c.visible;
        sprite->currentLoop = c.currentLoop;
        sprite->lastFrame = 3;
        sprite->animSpeed = 5;
        sprite->animStamp = gNow;
        ASSERT_TRUE(Step());
        EXPECT_EQ(sprite->frame, c.frame) << c.image << c.visible << c.currentLoop;
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, AnimationSpeedFollowsTheVelocity) {
    static PixelSurface strip{};
    Sprite* sprite = Place(0, 0);
    sprite->image = &strip;
    sprite->lastFrame = 5;
    sprite->animSpeedVel = 2.5;
    sprite->velX = 3;
    sprite->velY = -4;  // speed 5: 2.5 x 5 = 12.5 ms, truncated to 12
    sprite->animStamp = gNow;
    std::vector<int32_t> frames;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Step(4));
        frames.push_back(sprite->frame);
    }
    EXPECT_EQ(sprite->animSpeed, 12);
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 0, 1, 1, 1}));
}

TEST_F(ProcessStepTest, ALoopCountEndsOnTheLastFrameWithOneEvent1031) {
    static PixelSurface strip{};
    struct Case {
        uint64_t options;
        int32_t animSpeed, visible;  // afterwards
        bool flags;                  // the scene and light flags raised
    };
    const Case kCases[] = {
        {0, 5, 1, false},
        {SpriteOptionBit(sprite_option::kStopAnimation), 0, 1, false},
        {SpriteOptionBit(sprite_option::kHideAfterAnimation), 5, 0, true},
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(0, 0, "own");
        sprite->image = &strip;
        sprite->options = c.options;
        sprite->firstFrame = 0;
        sprite->lastFrame = 2;
        sprite->frameLoop = 2;
        sprite->animSpeed = 5;
        sprite->animStamp = gNow;
        SceneDirty = LightDirty = 0;
        std::vector<int32_t> frames;
        bool flags = false;
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(Step());
            frames.push_back(sprite->frame);
            if (i == 5) flags = SceneDirty == 1 && LightDirty == 1;
        }
        // 1, 2, 0 (first loop), 1, 2, then the second wrap ends on frame 2.
        EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 0, 1, 2, 2, 2, 2})) << c.options;
        EXPECT_EQ(sprite->currentLoop, -1);
        EXPECT_EQ(sprite->animSpeed, c.animSpeed);
        EXPECT_EQ(sprite->visible, c.visible);
        EXPECT_EQ(flags, c.flags) << c.options;
        EXPECT_EQ(Output(), "game 1031 " + Word(sprite) + " 0\nsprite 1031 0 0\n") << c.options;
        DeleteSprite(sprite);
        Output();
    }
}

// A loop counter a script set at or past the loop count (the largest
// number among them) ends the animation at the next wrap.
TEST_F(ProcessStepTest, ALoopCounterSetPastTheLoopCountEndsAtTheNextWrap) {
    static PixelSurface strip{};
    for (int32_t currentLoop : {5, INT32_MAX}) {
        Sprite* sprite = Place(0, 0);
        sprite->image = &strip;
        sprite->lastFrame = 1;
        sprite->frameLoop = 2;
        sprite->currentLoop = currentLoop;
        sprite->animSpeed = 5;
        sprite->animStamp = gNow;
        ASSERT_TRUE(Step());
        EXPECT_EQ(sprite->frame, 1) << currentLoop;
        EXPECT_EQ(sprite->currentLoop, currentLoop) << currentLoop;
        ASSERT_TRUE(Step());
        EXPECT_EQ(sprite->frame, 1) << currentLoop;
        EXPECT_EQ(sprite->currentLoop, -1) << currentLoop;
        EXPECT_EQ(Output(), "game 1031 " + Word(sprite) + " 0\n");
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, AGameProcedureAnswering0KeepsEvent1031FromTheSprite) {
    static PixelSurface strip{};
    ProgramContext* quiet = Load("FORCELINK FUNC quiet(w$, m$, a$, b$) showmessage(\"quiet \", m$); RETURN(0); END;");
    GameProcedure = Procedure(quiet, "quiet");
    GameOwnerContext = quiet;
    Sprite* sprite = Place(0, 0, "own");
    sprite->image = &strip;
    sprite->frameLoop = 1;
    sprite->animSpeed = 5;
    sprite->animStamp = gNow;
    ASSERT_TRUE(Step());
    EXPECT_EQ(Output(), "quiet 1031\n");
}

TEST_F(ProcessStepTest, AnEndedLifetimeMarksTheSpriteAndTheNextStepDeletesIt) {
    struct Case {
        uint32_t start;  // lifetimeStart, relative to the first step's clock
        int32_t lifetime;
        int endsAtStep;  // the 5 ms step at which it is marked
    };
    constexpr Case kCases[] = {{0, 12, 3}, {0, 15, 3}, {0, 16, 4}, {5, 16, 5}};
    // The second run starts 10 ms before the 32-bit clock wraps.
    for (uint32_t base : {5000u, 0xFFFFFFF6u}) {
        for (const Case& c : kCases) {
            StartClockAt(base);
            Sprite* sprite = Place(0, 0, "own");
            sprite->lifetime = c.lifetime;
            sprite->lifetimeStart = base + c.start;
            int marked = 0;
            for (int step = 1; step <= 5 && !marked; ++step) {
                ASSERT_TRUE(Step());
                if (sprite->deletePending) marked = step;
            }
            EXPECT_EQ(marked, c.endsAtStep) << base << " " << c.lifetime;
            EXPECT_EQ(testing::ListOrders().size(), 1u);
            EXPECT_EQ(Output(), "");
            ASSERT_TRUE(Step());
            EXPECT_EQ(Output(), "sprite 2 0 0\n");
            EXPECT_EQ(SpriteListHead, nullptr);
        }
    }
}

// Timers: which ids fire at which 5 ms step (1-based), over a run that
// crosses the 32-bit millisecond wrap in its second half.
TEST_F(ProcessStepTest, TimersFireInSlotOrderWhenTheirPeriodHasPassedAcrossTheWrap) {
    for (uint32_t base : {5000u, 0xFFFFFFF0u}) {
        StartClockAt(base);
        Sprite* sprite = Place(0, 0, "timers");
        AddTimer(sprite, 7, 10, 42);
        AddTimer(sprite, 8, 15);
        AddTimer(sprite, 9, 5)->paused = 1;
        std::string expected;
        for (int step = 1; step <= 6; ++step) {
            ASSERT_TRUE(Step());
            if (step % 2 == 0) expected += "timer 7\n";
            if (step % 3 == 0) expected += "timer 8\n";
        }
        EXPECT_EQ(Output(), expected) << base;
        EXPECT_EQ(EventResult, 1);
        DeleteSprite(sprite);
        Output();
    }
}

TEST_F(ProcessStepTest, TimersGetTheirIdAndValueAndTheEventTableHearsThem) {
    Sprite* sprite = Place(0, 0, "own");
    AddTimer(sprite, 7, 5, 42);
    (void)AddEventRecord(application, static_cast<WindowHandle>(SpriteHandle(sprite)), 1027, 0,
                         Procedure(application, "game"));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Output(), "sprite 1027 7 42\ngame 1027 7 42\n");
}

// A handler that kills timers or sets new ones while the stage runs: every
// timer present at the start fires once, none twice, none skipped.
TEST_F(ProcessStepTest, TimerHandlersThatKillOrSetTimersSkipNoneAndRepeatNone) {
    struct Case {
        int32_t actions[3];  // the value of timers 1, 2, 3 (see timers)
        const char* output;
        int32_t timersLeft;
    };
    const Case kCases[] = {
        {{0, 0, 0}, "timer 1\ntimer 2\ntimer 3\n", 3},
        {{1, 0, 0}, "timer 1\ntimer 2\ntimer 3\n", 2},  // the first kills itself: 2 moves into its slot
        {{0, 2, 0}, "timer 1\ntimer 2\ntimer 3\n", 2},  // the second kills the first
        {{1, 1, 1}, "timer 1\ntimer 2\ntimer 3\n", 0},
        {{3, 0, 0}, "timer 1\ntimer 2\ntimer 3\n", 4},  // a timer set meanwhile waits for the next step
        {{0, 4, 0}, "timer 1\ntimer 2\n", 3},           // the sprite deleted: the rest are skipped
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(0, 0, "timers");
        for (uint32_t id = 1; id <= 3; ++id) AddTimer(sprite, id, 5, c.actions[id - 1]);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Output(), c.output) << c.actions[0] << c.actions[1] << c.actions[2];
        EXPECT_EQ(sprite->timerCount, c.timersLeft);
        ClearSpritesNow(false);
        Output();
    }
}

TEST_F(ProcessStepTest, VelocityLimitsRaiseLowAndCapHighSpeeds) {
    struct Case {
        double low, high, velX, velY, limitedX, limitedY;
    };
    constexpr Case kCases[] = {
        {1, 0, 0, 0, 1, 1},          // 0 becomes +low
        {1, 0, 5, -5, 5, -5},        // a high limit of 0 caps nothing
        {1, 3, -0.5, 7, -1, 3},
        {0, 3, -7, 2, -3, 2},
        {0, 0, 9, -9, 9, -9},
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(100, 100);
        sprite->velLimitLow = c.low;
        sprite->velLimitHigh = c.high;
        sprite->velX = c.velX;
        sprite->velY = c.velY;
        ASSERT_TRUE(Step());
        EXPECT_DOUBLE_EQ(sprite->velX, c.limitedX) << c.low << " " << c.high << " " << c.velX;
        EXPECT_DOUBLE_EQ(sprite->velY, c.limitedY) << c.low << " " << c.high << " " << c.velY;
        EXPECT_DOUBLE_EQ(sprite->x, 100 + c.limitedX);
        EXPECT_DOUBLE_EQ(sprite->y, 100 + c.limitedY);
        DeleteSprite(sprite);
    }
}

// Positions after each step, worked out by hand from the motion rules
// (delta factor 1).
TEST_F(ProcessStepTest, GravityFrictionAndAccelerationMoveSpritesAsTheRulesSay) {
    struct Case {
        const char* name;
        double gravity, friction;       // world
        double mass, ownGravity, accel, velX, velY;
        uint64_t options;
        std::vector<double> xs, ys;     // after each step
    };
    const uint64_t noFriction = SpriteOptionBit(sprite_option::kNoFriction);
    const Case kCases[] = {
        // g = (1 + 1) x 0.5 = 1 a step: velY 1, 2, 3.
        {"world gravity", 0.5, 0, 1, 0, 0, 0, 0, 0, {10, 10, 10}, {11, 13, 16}},
        // g = 0.2: the y moves in whole pixels only now and then.
        {"small gravity", 0.1, 0, 1, 0, 0, 0, 0, 0, {10, 10, 10}, {10.2, 10.6, 11.2}},
        // A sprite without mass feels no world gravity.
        {"no mass", 0.5, 0, 0, 0, 0, 0, 0, 0, {10, 10, 10}, {10, 10, 10}},
        // Own gravity 0.5, no mass: velY 0.5, 1, 1.5.
        {"own gravity", 0, 0, 0, 0.5, 0, 0, 0, 0, {10, 10, 10}, {10.5, 11.5, 13}},
        // Friction halves the speed before the move: 4 -> 2, 1, 0.5.
        {"friction", 0, 0.5, 0, 0, 0, 4, 0, 0, {12, 13, 13.5}, {10, 10, 10}},
        {"friction off", 0, 0.5, 0, 0, 0, 4, 0, noFriction, {14, 18, 22}, {10, 10, 10}},
        // Acceleration adds to both velocities: (2, 1), (3, 2), (4, 3).
        {"acceleration", 0, 0, 0, 0, 1, 1, 0, 0, {12, 15, 19}, {11, 13, 16}},
        // Without a velocity, acceleration does not start the sprite.
        {"acceleration at rest", 0, 0, 0, 0, 1, 0, 0, 0, {10, 10, 10}, {10, 10, 10}},
    };
    for (const Case& c : kCases) {
        WorldGravity = c.gravity;
        WorldFriction = c.friction;
        Sprite* sprite = Place(10, 10);
        sprite->mass = c.mass;
        sprite->gravity = c.ownGravity;
        sprite->accel = c.accel;
        sprite->velX = c.velX;
        sprite->velY = c.velY;
        sprite->options = c.options;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            ASSERT_TRUE(Step());
            EXPECT_NEAR(sprite->x, c.xs[i], 1e-9) << c.name << " step " << i + 1;
            EXPECT_NEAR(sprite->y, c.ys[i], 1e-9) << c.name << " step " << i + 1;
        }
        EXPECT_EQ(sprite->screenRect.left, static_cast<int32_t>(c.xs.back())) << c.name;
        EXPECT_EQ(sprite->screenRect.top, static_cast<int32_t>(c.ys.back())) << c.name;
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, AiTicksGateGravityAndMotionByTheirPeriodsAcrossTheWrap) {
    WorldGravity = 0.5;
    for (uint32_t base : {5000u, 0xFFFFFFF2u}) {
        StartClockAt(base);
        AiPeriod1 = 10;  // gravity every second step
        AiPeriod2 = 15;  // motion every third step
        AiTickTime1 = AiTickTime2 = gNow;
        Sprite* sprite = Place(10, 10);
        sprite->mass = 1;
        std::vector<double> velocities, ys;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(Step());
            velocities.push_back(sprite->velY);
            ys.push_back(sprite->y);
        }
        EXPECT_EQ(velocities, (std::vector<double>{0, 1, 1, 2, 2, 3})) << base;
        EXPECT_EQ(ys, (std::vector<double>{10, 10, 11, 11, 11, 14})) << base;
        DeleteSprite(sprite);
    }
}

// A blocked gravity move: back to the y before it, and a sprite without
// elasticity or bounce stops falling.
TEST_F(ProcessStepTest, ABlockedGravityMoveGoesBackToTheSavedYEvenAt0AndStopsTheFall) {
    static std::vector<int32_t> tried;
    // The blocking answer moves the sprite on the way (a response pushing
    // it): the block puts it back at the y it had, 0 here.
    ProcessStepLinks.tryGravityMove = [](Sprite* sprite, int32_t x, int32_t y) {
        tried.push_back(x);
        tried.push_back(y);
        sprite->y += 5;
        return true;
    };
    struct Case {
        double elasticity;
        uint64_t options;
        double velY, y;  // after one step
    };
    const Case kCases[] = {
        {0, 0, 0, 0},
        {0.5, 0, 3, 3},
        {0, SpriteOptionBit(sprite_option::kBounce), 3, 3},
    };
    WorldGravity = 0.5;
    for (const Case& c : kCases) {
        tried.clear();
        Sprite* sprite = Place(7.5, 0);
        sprite->mass = 1;
        sprite->velY = 3;
        sprite->elasticity = c.elasticity;
        sprite->options = c.options;
        ASSERT_TRUE(Step());
        EXPECT_EQ(tried, (std::vector<int32_t>{7, 4})) << c.elasticity;
        EXPECT_DOUBLE_EQ(sprite->velY, c.velY) << c.elasticity;
        EXPECT_DOUBLE_EQ(sprite->y, c.y) << c.elasticity;
        EXPECT_EQ(sprite->savedYSet, 1);
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, TheBorderWrapBringsASpriteBackFromTheOppositeSide) {
    struct Case {
        double x, y, velX, velY;
        Rect collide;
        double wrappedX, wrappedY;
    };
    constexpr Case kCases[] = {
        {235, 100, 10, 0, {}, -9, 100},    // left 245 >= 240: 245 - 255 + 0 + 1
        {-5, 100, -10, 0, {}, 239, 100},   // right -5 <= 0: -15 - -15 + 240 - 1
        {100, 315, 0, 10, {}, 100, -9},    // top 325 >= 320: 325 - 335 + 0 + 1
        {100, -5, 0, -10, {}, 100, 319},   // bottom -5 <= 0: -15 - -15 + 320 - 1
        {100, 100, 10, 10, {}, 110, 110},  // inside: no wrap
        // A collision rectangle (2, 2, 8, 8): left 247 >= 240: 247 - 253 + 0 + 1.
        {235, 100, 10, 0, {2, 2, 8, 8}, -5, 100},
        // Its right 1 <= 0 only one step later: -17 + 2 - -17 + 240 - 1.
        {-3, 100, -14, 0, {2, 2, 8, 8}, 241, 100},
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(c.x, c.y);
        sprite->options = SpriteOptionBit(sprite_option::kWrap);
        sprite->collideRect = c.collide;
        sprite->velX = c.velX;
        sprite->velY = c.velY;
        ASSERT_TRUE(Step());
        EXPECT_DOUBLE_EQ(sprite->x, c.wrappedX) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(sprite->y, c.wrappedY) << c.x << "," << c.y;
        EXPECT_EQ(sprite->screenRect.left, static_cast<int32_t>(c.wrappedX));
        EXPECT_EQ(sprite->screenRect.top, static_cast<int32_t>(c.wrappedY));
        DeleteSprite(sprite);
    }
}

TEST_F(ProcessStepTest, WithoutTheWrapOptionASpriteLeavesTheBorder) {
    Sprite* sprite = Place(235, 100);
    sprite->velX = 10;
    ASSERT_TRUE(Step());
    EXPECT_DOUBLE_EQ(sprite->x, 245);
}

// A bouncing sprite (option 45) turns back where it passes the border
// moving out, and tells the game and itself with 1025 when gamecollide is
// on.
TEST_F(ProcessStepTest, ABouncingSpriteTurnsBackAtTheBorder) {
    const uint64_t bounce = SpriteOptionBit(sprite_option::kBounce) | SpriteOptionBit(sprite_option::kInGrid);
    struct Case {
        double x, y, velX, velY;
        uint64_t options;
        int32_t gameCollide;
        double afterVelX, afterVelY;
        bool events;
    };
    const Case kCases[] = {
        {228, 100, 4, 0, bounce, 1, -4, 0, true},    // right 242 >= 240
        {2, 100, -4, 0, bounce, 1, 4, 0, true},      // left -2 <= 0
        {100, 308, 0, 3, bounce, 1, 0, -3, true},    // bottom 321 >= 320
        {2, 2, -3, -3, bounce, 0, 3, 3, false},      // a corner; gamecollide off: no event
        {100, 100, 4, 4, bounce, 1, 4, 4, false},    // inside
        {-5, 100, 4, 0, bounce, 1, 4, 0, false},     // beyond the edge but coming back in
        {226, 100, 4, 0, bounce, 1, 4, 0, false},     // right 240 only touches the edge
        {228, 100, 4, 0, SpriteOptionBit(sprite_option::kInGrid), 1, 4, 0, false},
        {228, 100, 4, 0, SpriteOptionBit(sprite_option::kBounce), 1, -4, 0, true},  // out of the grid too
    };
    for (const Case& c : kCases) {
        GameCollide = c.gameCollide;
        Sprite* sprite = Place(c.x, c.y, "own");
        sprite->options = c.options;
        sprite->velX = c.velX;
        sprite->velY = c.velY;
        ASSERT_TRUE(Step());
        EXPECT_DOUBLE_EQ(sprite->velX, c.afterVelX) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(sprite->velY, c.afterVelY) << c.x << "," << c.y;
        EXPECT_EQ(Output(), c.events ? "game 1025 " + Word(sprite) + " 0\nsprite 1025 0 0\n" : "") << c.x << "," << c.y;
        DeleteSprite(sprite);
        Output();
    }
}

TEST_F(ProcessStepTest, TheOwnStepPeriodGatesMovementAndTheSpritesStepEvent) {
    Sprite* sprite = Place(10, 20, "own");
    sprite->options = SpriteOptionBit(sprite_option::kOwnAiSpeed);
    sprite->aiSpeed = 10;
    sprite->lastOwnStep = gNow;
    sprite->velX = 1;
    std::vector<double> xs;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Step());
        xs.push_back(sprite->x);
    }
    EXPECT_EQ(xs, (std::vector<double>{10, 11, 11, 12}));
    EXPECT_EQ(Output(), "sprite 275 11 20\nsprite 275 12 20\n");
    sprite->aiSpeed = -1;  // option 17 without a period: every step
    ASSERT_TRUE(Step());
    EXPECT_EQ(Output(), "sprite 275 13 20\n");
}

TEST_F(ProcessStepTest, WithoutOption17ASpriteMovesEveryStepAndHearsNoStepEvent) {
    Sprite* sprite = Place(10, 20, "own");
    sprite->aiSpeed = 10;
    sprite->velX = 1;
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_DOUBLE_EQ(sprite->x, 12);
    EXPECT_EQ(Output(), "");
}

TEST_F(ProcessStepTest, Option9StepsASpriteOnlyWhileItIsOnScreen) {
    Sprite* onScreen = Place(10, 20);
    Sprite* offScreen = Place(500, 20);
    Sprite* hidden = Place(10, 20);
    hidden->visible = 0;
    for (Sprite* sprite : {onScreen, offScreen, hidden}) {
        sprite->options = SpriteOptionBit(sprite_option::kStepOnScreen);
        sprite->velX = 1;
    }
    ASSERT_TRUE(Step());
    EXPECT_DOUBLE_EQ(onScreen->x, 11);
    EXPECT_DOUBLE_EQ(offScreen->x, 500);
    EXPECT_DOUBLE_EQ(hidden->x, 10);
}

TEST_F(ProcessStepTest, SpritesWithOptions12Or25OrNoCollideArePassedOver) {
    static PixelSurface strip{};
    struct Case {
        uint64_t options;
        uint8_t noCollide;
        bool animates, moves;
    };
    const Case kCases[] = {
        {0, 0, true, true},
        {SpriteOptionBit(sprite_option::kNoHits), 0, false, false},
        {0, 1, false, false},
        {SpriteOptionBit(sprite_option::kPlainCopy), 0, true, false},  // animated, not moved
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(10, 10, "own");
        sprite->options = c.options;
        sprite->noCollide = c.noCollide;
        sprite->image = &strip;
        sprite->lastFrame = 2;
        sprite->animSpeed = 5;
        sprite->animStamp = gNow;
        sprite->velX = 1;
        AddTimer(sprite, 1, 5);
        ASSERT_TRUE(Step());
        EXPECT_EQ(sprite->frame, c.animates ? 1 : 0) << c.options;
        EXPECT_DOUBLE_EQ(sprite->x, c.moves ? 11 : 10) << c.options;
        EXPECT_EQ(Output(), c.moves ? "sprite 1027 1 0\n" : "") << c.options;
        DeleteSprite(sprite);
        Output();
    }
}

TEST_F(ProcessStepTest, TheGamesStepEventFollowsItsPeriodAcrossTheWrap) {
    struct Case {
        int32_t period;
        uint32_t base;
        const char* steps;  // '1' where a step delivers 275, over six 5 ms steps
    };
    constexpr Case kCases[] = {
        {-1, 5000, "111111"},
        {10, 5000, "010101"},
        {15, 0xFFFFFFF0u, "001001"},
        {0, 5000, "111111"},
    };
    for (const Case& c : kCases) {
        StartClockAt(c.base);
        StepEventPeriod = c.period;
        std::string steps;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(Step());
            const std::string out = Output();
            steps += out == "game 275 0 0\n" ? '1' : out.empty() ? '0' : '?';
        }
        EXPECT_EQ(steps, c.steps) << c.period;
    }
}

TEST_F(ProcessStepTest, TheGamesStepEventReachesTheEventTableWhileTheAnswerIsNotZero) {
    StepEventPeriod = -1;
    (void)AddEventRecord(application, static_cast<WindowHandle>(GameWindow), 275, 0, Procedure(application, "own"));
    ASSERT_TRUE(Step());
    EXPECT_EQ(Output(), "game 275 0 0\nsprite 275 0 0\n");
}

// Sprites deleted by a handler during the pass are marked; the pass deletes
// one it has not reached yet, the next step the one it was visiting.
TEST_F(ProcessStepTest, DeletionsAskedForDuringThePassAreDeferred) {
    Sprite* first = Place(10, 10, "stepper");
    Sprite* second = Place(10, 10, "stepper");
    for (Sprite* sprite : {first, second}) sprite->options = SpriteOptionBit(sprite_option::kOwnAiSpeed);
    gVictim = second;
    ASSERT_TRUE(Step());
    // first (the oldest) asks for second: marked, then deleted as the pass
    // reaches it, without its step.
    EXPECT_EQ(Output(), "step " + Word(first) + "\ndeleted " + Word(second) + "\n");
    EXPECT_EQ(testing::ListOrders(), std::vector<int32_t>{1});
    gVictim = nullptr;
    ASSERT_TRUE(Step());
    // first deletes itself: still listed after its step, gone at the next.
    EXPECT_EQ(Output(), "step " + Word(first) + "\n");
    EXPECT_EQ(first->deletePending, 1);
    EXPECT_EQ(testing::ListOrders(), std::vector<int32_t>{1});
    ASSERT_TRUE(Step());
    EXPECT_EQ(Output(), "deleted " + Word(first) + "\n");
    EXPECT_EQ(SpriteListHead, nullptr);
}

// A handler that shuts graphics down stops the step at once: no later
// sprite, no game step event.
TEST_F(ProcessStepTest, AHandlerThatShutsGraphicsDownStopsTheStep) {
    StepEventPeriod = -1;
    Sprite* first = Place(10, 10, "shutter");
    Sprite* second = Place(10, 10, "own");
    AddTimer(first, 1, 5);
    AddTimer(second, 2, 5);
    EXPECT_FALSE(Step());
    EXPECT_EQ(Output(), "shut 1027\n");
    EXPECT_EQ(first->deletePending, 1);
    EXPECT_EQ(second->deletePending, 1);
}

TEST_F(ProcessStepTest, TheSecondLoopsStepRunsTimersAndStepEventsButMovesNothing) {
    StepEventPeriod = -1;
    Sprite* sprite = Place(10, 10, "own");
    sprite->options = SpriteOptionBit(sprite_option::kOwnAiSpeed);
    sprite->velX = 3;
    sprite->lifetime = 1;
    AddTimer(sprite, 4, 5, 6);
    gNow += 5;
    counter += 5 * kTicksPerMs;
    ASSERT_TRUE(ProcessGameStep2(counter, gNow));
    EXPECT_EQ(Output(), "sprite 1027 4 6\nsprite 275 10 10\ngame 275 0 0\n");
    EXPECT_DOUBLE_EQ(sprite->x, 10);
    EXPECT_EQ(sprite->deletePending, 0);
    EXPECT_EQ(StepMs, 5);
    EXPECT_EQ(LastStepCounter, counter);
}

// The collision stage after a move: only for a visible sprite kept in the
// grid whose whole-pixel position changed, with the position before the
// move; a sprite whose collisions end its life skips the border.
TEST_F(ProcessStepTest, CollisionsAfterAMoveGetThePositionBeforeIt) {
    struct Call {
        Sprite* sprite;
        int32_t oldX, oldY;
        double x;
    };
    static std::vector<Call> calls;
    static bool survive = true;
    ProcessStepLinks.collideAfterMove = [](Sprite* sprite, int32_t oldX, int32_t oldY) {
        calls.push_back({sprite, oldX, oldY, sprite->x});
        if (!survive) MarkSpriteDeleted(sprite);
        return survive;
    };
    const uint64_t inGrid = SpriteOptionBit(sprite_option::kInGrid);
    const uint64_t bounce = inGrid | SpriteOptionBit(sprite_option::kBounce);
    struct Case {
        uint64_t options;
        int32_t visible;
        double x, velX;
        bool survives, called;
        double afterVelX;
    };
    const Case kCases[] = {
        {inGrid, 1, 10.5, 2, true, true, 2},
        {inGrid, 0, 10.5, 2, true, false, 2},
        {0, 1, 10.5, 2, true, false, 2},
        {inGrid, 1, 10.5, 0.25, true, false, 0.25},  // no whole-pixel move
        {bounce, 1, 228, 4, true, true, -4},
        {bounce, 1, 228, 4, false, true, 4},           // ended by its collisions: no border
    };
    GameCollide = 1;
    for (const Case& c : kCases) {
        calls.clear();
        survive = c.survives;
        Sprite* sprite = Place(c.x, 20.75, "own");
        sprite->options = c.options;
        sprite->visible = c.visible;
        sprite->velX = c.velX;
        ASSERT_TRUE(Step());
        ASSERT_EQ(calls.size(), c.called ? 1u : 0u) << c.options << " " << c.visible << " " << c.velX;
        if (c.called) {
            EXPECT_EQ(calls[0].sprite, sprite);
            EXPECT_EQ(calls[0].oldX, static_cast<int32_t>(c.x));
            EXPECT_EQ(calls[0].oldY, 20);
            EXPECT_DOUBLE_EQ(calls[0].x, c.x + c.velX);
        }
        EXPECT_DOUBLE_EQ(sprite->velX, c.afterVelX);
        EXPECT_EQ(sprite->moved, 0);
        ClearSpritesNow(false);
        Output();
    }
}

TEST_F(ProcessStepTest, AMoveOffTheViewportAsksForANewDrawList) {
    Sprite* sprite = Place(235, 100);
    SceneDirty = 1;
    ASSERT_TRUE(Step());  // listed in the draw list by the step's refresh
    ASSERT_NE(sprite->drawNode, nullptr);
    sprite->velX = 10;
    SceneDirty = 0;
    ASSERT_TRUE(Step());
    EXPECT_EQ(SceneDirty, 1);
}

// Particles move before the sprites, the path walkers after the game's step
// event; the second loop's step runs neither.
TEST_F(ProcessStepTest, ParticlesAndPathsHaveTheirPlacesInTheStep) {
    static std::vector<std::string> log;
    static ProcessStepTest* test;
    test = this;
    ProcessStepLinks.moveParticles = [] { log.push_back("particles " + test->Heard()); };
    ProcessStepLinks.walkPaths = [] { log.push_back("paths " + test->Heard()); };
    StepEventPeriod = -1;
    Sprite* sprite = Place(0, 0, "own");
    AddTimer(sprite, 3, 5);
    struct Case {
        int32_t particlesMove;
        bool secondLoop;
        std::vector<std::string> log;
    };
    const Case kCases[] = {
        {1, false, {"particles ", "paths sprite 1027 3 0\ngame 275 0 0\n"}},
        {0, false, {"paths sprite 1027 3 0\ngame 275 0 0\n"}},
        {1, true, {}},
    };
    for (const Case& c : kCases) {
        log.clear();
        ParticlesMove = c.particlesMove;
        gNow += 5;
        counter += 5 * kTicksPerMs;
        ASSERT_TRUE(c.secondLoop ? ProcessGameStep2(counter, gNow) : ProcessGameStep(counter, gNow));
        EXPECT_EQ(log, c.log) << c.particlesMove << c.secondLoop;
        Output();
    }
    ParticlesMove = 1;
}

TEST_F(ProcessStepTest, AGameStepEventThatShutsGraphicsDownLeavesThePathsAlone) {
    static int walks = 0;
    walks = 0;
    ProcessStepLinks.walkPaths = [] { ++walks; };
    StepEventPeriod = -1;
    GameProcedure = Procedure(application, "shutter");
    EXPECT_FALSE(Step());
    EXPECT_EQ(Output(), "shut 275\n");
    EXPECT_EQ(walks, 0);
}

// A sprite that flies on for ever (or is thrown very fast) keeps its
// position; its rectangles stop a billion pixels out instead of overflowing.
TEST_F(ProcessStepTest, ASpriteFlyingFarOffKeepsRectanglesItCanCompute) {
    constexpr int32_t kFar = 1 << 30;
    struct Case {
        double velX, velY;
        Rect screen;
    };
    constexpr Case kCases[] = {
        {3e9, 0, {kFar, 10, kFar + 10, 20}},
        {0, -3e9, {10, -kFar, 20, -kFar + 10}},
        {1e300, -1e300, {kFar, -kFar, kFar + 10, -kFar + 10}},
    };
    for (const Case& c : kCases) {
        Sprite* sprite = Place(10, 10);
        sprite->velX = c.velX;
        sprite->velY = c.velY;
        ASSERT_TRUE(Step());
        ASSERT_TRUE(Step());
        EXPECT_DOUBLE_EQ(sprite->x, 10 + 2 * c.velX) << c.velX << " " << c.velY;
        EXPECT_DOUBLE_EQ(sprite->y, 10 + 2 * c.velY) << c.velX << " " << c.velY;
        EXPECT_EQ(sprite->screenRect, c.screen) << c.velX << " " << c.velY;
        DeleteSprite(sprite);
    }
}

}  // namespace
}  // namespace qob
