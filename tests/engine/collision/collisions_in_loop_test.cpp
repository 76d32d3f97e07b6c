// tests/engine/collision/collisions_in_loop_test.cpp
// The collision stages inside the process step, on the test clock, with the
// engine's own links: a sprite falling onto a blocking floor comes to rest,
// a bouncing sprite meets the border, two sprites meet elastically; every
// collision event is logged with its words and the T_COLLIDE% / S_COLLIDE%
// reports as the handler saw them. Also handlers that shut graphics down or
// clear the sprites under a collision event.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "collision_support.h"
#include "engine/collision/collision_side.h"
#include "engine/collision/step_collisions.h"
#include "engine/loop/process_step.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "runtime/registry/function_table.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

constexpr const char* kInLoopProcedures = R"(
FORCELINK FUNC game(w$, m$, a$, b$)
  testlog(w$, m$, a$, b$);
  RETURN(1);
END;
FORCELINK FUNC own(s$, m$, a$, b$)
  testlog(s$, m$, a$, b$);
  RETURN(1);
END;
FORCELINK FUNC shuts(w$, m$, a$, b$)
  testlog(w$, m$, a$, b$);
  testshutdown();
  RETURN(1);
END;
FORCELINK FUNC clears(w$, m$, a$, b$)
  testlog(w$, m$, a$, b$);
  testclear();
  RETURN(1);
END;
)";

constexpr uint32_t kGameWindow = 0x5000;
constexpr uint64_t kNsPerMs = 1'000'000;

std::vector<std::string> gLog;
std::map<int32_t, std::string> gNames;

std::string Name(int32_t handle) {
    if (handle == 0) return "0";
    if (handle == static_cast<int32_t>(kGameWindow)) return "game";
    const auto found = gNames.find(handle);
    return found == gNames.end() ? std::to_string(handle) : found->second;
}

std::string Words(const CollisionReport& r) {
    return std::to_string(r.side) + " " + std::to_string(r.angle) + " " + std::to_string(r.x) + " " +
           std::to_string(r.y);
}

// testlog(who, message, word1, word2): who heard what, and the two reports
// as the constants hold them at that moment.
void Builtin_testlog() {
    const int32_t word2 = PopInteger();
    const int32_t word1 = PopInteger();
    const int32_t message = PopInteger();
    const int32_t who = PopInteger();
    gLog.push_back(Name(who) + " " + std::to_string(message) + " " + Name(word1) + " " + Name(word2) + " | T " +
                   Words(ReadCollisionVariable("T_COLLIDE%")) + " | S " +
                   Words(ReadCollisionVariable("S_COLLIDE%")));
}

// What g_shut does under a running step: a new graphics epoch, every sprite
// freed at once, the grid gone.
void Builtin_inloopshutdown() {
    ++GraphicsEpoch;
    ClearSpritesNow(false);
    FreeCollisionGrid();
}

// What clearsprites does under a running step: every sprite marked.
void Builtin_testclear() { ClearSprites(); }

uint64_t InLoopOptions(std::initializer_list<int> options) {
    uint64_t word = 0;
    for (int option : options) word |= SpriteOptionBit(option);
    return word;
}

class CollisionsInLoopTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        ASSERT_GE(RegisterBuiltin("testlog", Builtin_testlog, 4, false), 0);
        ASSERT_GE(RegisterBuiltin("testshutdown", Builtin_inloopshutdown, 0, false), 0);
        ASSERT_GE(RegisterBuiltin("testclear", Builtin_testclear, 0, false), 0);
        testing::ResetSpriteWorld();
        InstallCollisionLinks();
        ASSERT_TRUE(CreateCollisionGrid(32, 128, 128));
        application = Load(kInLoopProcedures);
        ASSERT_NE(application, nullptr);
        (void)DeclareVariable("DELTA%", nullptr, 0, nullptr, 0);
        (void)DeclareVariable("DELTALIMIT%", nullptr, 10, nullptr, 0);
        (void)DeclareVariable("LIMITPPS%", nullptr, 0, nullptr, 0);
        DeclareCollisionVariables();
        ResetProcessStepLinks();
        FillCollisionStepLinks();
        // 5 ms steps on the test clock: a delta factor of exactly 1.
        platform::SetTestClock(1'000 * 1'000 * kNsPerMs);
        TicksPerMs = platform::QueryPerformanceFrequency() / 1000;
        StepPeriod = 5 * TicksPerMs;
        TakeStepPeriod();
        LastStepCounter = platform::QueryPerformanceCounter();
        AiPeriod1 = AiPeriod2 = -1;
        StepEventPeriod = 10'000'000;  // no game step event in these tests
        StepEventTime = platform::GetTickCount();
        WorldGravity = WorldFriction = 0;
        GameCollide = 1;
        BorderRect = {0, 0, 240, 320};
        GameWindow = kGameWindow;
        GameOwnerContext = application;
        GameProcedure = Procedure(application, "game");
        gLog.clear();
        gNames.clear();
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        FreeCollisionGrid();
        ResetProcessStepLinks();
        platform::ClearTestClock();
        GameProcedure = nullptr;
        GameOwnerContext = nullptr;
        GameWindow = 0;
        GameCollide = 0;
        BorderRect = {};
        WorldGravity = 0;
        StepEventPeriod = -1;
        AiPeriod1 = AiPeriod2 = 5;
        ScriptWindowsTest::TearDown();
    }

    // One step 5 ms after the last, at the test clock's readings.
    static bool Step() {
        platform::AdvanceTestClock(5 * kNsPerMs);
        return ProcessGameStep(platform::QueryPerformanceCounter(), platform::GetTickCount());
    }
    Sprite* Named(Sprite* s, const char* name, const char* procedure = nullptr) {
        gNames[SpriteHandle(s)] = name;
        s->owner = application;
        if (procedure) s->procedure = Procedure(application, procedure);
        return s;
    }
    // The log since the last call.
    static std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        heard.swap(gLog);
        return heard;
    }

    ProgramContext* application = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(CollisionsInLoopTest, AFallingSpriteComesToRestOnABlockingFloor) {
    Sprite* floor = Named(testing::GridSprite(0, 30, 100, 10, "floor"), "floor");
    floor->blocking = 1;
    floor->options |= InLoopOptions({37});  // stops what it blocks vertically
    Sprite* ball = Named(testing::GridSprite(10, 0, 10, 10, "ball", "floor"), "ball");
    ball->mass = 1;
    WorldGravity = 1;  // g = (1 + 1) x 1 x 1 = 2 a step
    // Steps 1-4 fall freely. Step 5: the gravity try at y 30 meets the floor
    // for the first time (a new partner set, so not blocked), velY 10 moves
    // the ball to 30, the hit's event runs, and the floor blocks it from
    // above: back to 20, velY 0. From step 6 the gravity try meets the same
    // partner set: blocked, the ball stays at 20 with velY 0.
    struct Row {
        double y, velY;
        Log log;
    };
    // The ball's box (10, 30)-(20, 40) meets the floor's (0, 30)-(100, 40):
    // contact at the middle of (10, 30)-(20, 40) in the floor's frame
    // (15, 5); from the floor's centre (50, 35) the ball's (15, 35) lies at
    // 180 degrees (the floor sees 360); it came from above (prevY 20 above
    // the floor's top): side 1 for the ball, 16 for the floor, whose words
    // are the contact plus |20 - 0| and |40 - 30|.
    const Row rows[] = {
        {2, 2, {}},
        {6, 4, {}},
        {12, 6, {}},
        {20, 8, {}},
        {20, 0, {"game 1025 ball floor | T 1 180 15 5 | S 16 360 35 15"}},
        {20, 0, {}},
        {20, 0, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(Step()) << i;
        EXPECT_EQ(ball->y, rows[i].y) << "step " << i + 1;
        EXPECT_EQ(ball->velY, rows[i].velY) << "step " << i + 1;
        EXPECT_EQ(Heard(), rows[i].log) << "step " << i + 1;
    }
    EXPECT_EQ(ball->x, 10);
    EXPECT_EQ(ball->hitRect.top, 20);
    EXPECT_EQ(ball->canMoveY, 0);
    EXPECT_EQ(floor->y, 30);
}

TEST_F(CollisionsInLoopTest, ABouncingSpriteMeetsTheBorderOnce) {
    Sprite* ball = Named(testing::GridSprite(4, 50, 10, 10, "ball"), "ball", "own");
    ball->options |= InLoopOptions({45});
    ball->velX = -3;
    // Against the border: its centre (120, 160); the ball's box at x -2 is
    // (-2, 50)-(8, 60), centre (3, 55), at trunc(atan(105 / 117) + 180) =
    // 221 degrees (the border sees 41). It overlapped the border vertically
    // before the move and came from x 1 to -2: side 4096 for the ball, 256
    // for the border, whose words are |8 - 0| + 120 and |60 - 0| + 160.
    const std::string sides = " | T 4096 221 120 160 | S 256 41 128 220";
    struct Row {
        double x, velX;
        Log log;
    };
    const Row rows[] = {
        {1, -3, {}},
        {-2, 3, {"game 1025 ball 0" + sides, "ball 1025 0 0" + sides}},  // past the edge: turned back
        {1, 3, {}},
        {4, 3, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(Step()) << i;
        EXPECT_EQ(ball->x, rows[i].x) << "step " << i + 1;
        EXPECT_EQ(ball->velX, rows[i].velX) << "step " << i + 1;
        EXPECT_EQ(Heard(), rows[i].log) << "step " << i + 1;
    }
    // With gamecollide off it still bounces, silently; without option 45 the
    // border is left alone.
    GameCollide = 0;
    Sprite* quiet = Named(testing::PlaceSprite(1, 100), "quiet", "own");
    quiet->options |= InLoopOptions({45});
    quiet->velX = -3;
    Sprite* bullet = Named(testing::PlaceSprite(1, 200), "bullet", "own");
    bullet->velX = -3;
    ASSERT_TRUE(Step());
    EXPECT_EQ(quiet->x, -2);
    EXPECT_EQ(quiet->velX, 3);
    EXPECT_EQ(bullet->x, -2);
    EXPECT_EQ(bullet->velX, -3);
    ASSERT_TRUE(Step());
    EXPECT_EQ(bullet->x, -5);
    EXPECT_EQ(Heard(), Log{});
}

TEST_F(CollisionsInLoopTest, TwoSpritesMeetElastically) {
    Sprite* b = Named(testing::GridSprite(30, 0, 10, 10, "ball"), "b");
    Sprite* a = Named(testing::GridSprite(0, 0, 10, 10, "ball", "ball"), "a");
    a->options |= InLoopOptions({6, 52});
    a->mass = b->mass = 1;
    a->velX = 8;
    // Step 3 moves a to 24: across, its box (24, 0)-(34, 10) meets b's
    // (30, 0)-(40, 10). Contact: the middle of (30, 0)-(34, 10) in b's frame,
    // (2, 5); b's centre (35, 5) sees a's (29, 5) at 180 degrees; a came
    // from the left at the same height: 256 for a, 4096 for b, b's words the
    // contact plus |34 - 30| and |10 - 0|. Equal masses on a horizontal
    // line of centres swap velocities: a 0, b 8; a goes back to 16. From
    // step 4 b (the older sprite, stepped first) moves on by 8 a step.
    struct Row {
        double ax, avx, bx, bvx;
        Log log;
    };
    const Row rows[] = {
        {8, 8, 30, 0, {}},
        {16, 8, 30, 0, {}},
        {16, 0, 30, 8, {"game 1025 a b | T 256 180 2 5 | S 4096 360 6 15"}},
        {16, 0, 38, 8, {}},
        {16, 0, 46, 8, {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(Step()) << i;
        EXPECT_EQ(a->x, rows[i].ax) << "step " << i + 1;
        EXPECT_EQ(a->velX, rows[i].avx) << "step " << i + 1;
        EXPECT_EQ(b->x, rows[i].bx) << "step " << i + 1;
        EXPECT_EQ(b->velX, rows[i].bvx) << "step " << i + 1;
        EXPECT_EQ(Heard(), rows[i].log) << "step " << i + 1;
    }
}

TEST_F(CollisionsInLoopTest, AHandlerShuttingGraphicsDownStopsTheStepUntouched) {
    Named(testing::GridSprite(0, 30, 100, 10, "floor"), "floor")->blocking = 1;
    Sprite* ball = Named(testing::GridSprite(10, 12, 10, 10, "ball", "floor"), "ball");
    ball->velY = 10;
    Sprite* newer = Named(testing::PlaceSprite(100, 100), "newer");
    newer->velX = 1;
    GameProcedure = Procedure(application, "shuts");
    // The ball reaches 22 and meets the floor: contact (15, 1), the middle of
    // (10, 30)-(20, 32) in the floor's frame; from (50, 35) the ball's centre
    // (15, 27) lies at trunc(atan(8 / 35) + 180) = 192 degrees (the floor
    // sees 12); from above. The handler frees every
    // sprite: the step stops at once, the newer sprite is not stepped and
    // no freed sprite is read (the sanitizer would tell).
    EXPECT_FALSE(Step());
    EXPECT_EQ(Heard(), Log{"game 1025 ball floor | T 1 192 15 1 | S 16 12 35 3"});
    EXPECT_EQ(SpriteListHead, nullptr);
}

TEST_F(CollisionsInLoopTest, AHandlerClearingTheSpritesEndsTheirStepAndTheNextStepDeletesThem) {
    Named(testing::GridSprite(0, 30, 100, 10, "floor"), "floor")->blocking = 1;
    Sprite* ball = Named(testing::GridSprite(10, 12, 10, 10, "ball", "floor"), "ball");
    ball->velY = 10;
    GameProcedure = Procedure(application, "clears");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Heard(), Log{"game 1025 ball floor | T 1 192 15 1 | S 16 12 35 3"});
    // Marked, not freed, while the pass ran; not answered either.
    ASSERT_NE(SpriteListHead, nullptr);
    EXPECT_TRUE(ball->deletePending);
    EXPECT_EQ(ball->y, 22);
    ASSERT_TRUE(Step());
    EXPECT_EQ(SpriteListHead, nullptr);
    EXPECT_EQ(Heard(), Log{});
}

}  // namespace
}  // namespace qob
