// tests/engine/loop/game_loop_test.cpp
// The game loop on the test clock: when frames and steps come for each
// period, limit and clock disturbance; how a pass pumps; what ends the loop;
// the fps value and text; the rectangles presented per dirty mode; and the
// idle policy left alone while the loop runs. Expected times are worked out
// by hand from the loop's rules: passes come 1 ms apart (each empty look
// moves the clock by 1 ms), a frame when the frame period has passed since
// the last, a step when the step period has passed since the last.

#include "engine/loop/game_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/display_test_support.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "game_loop_support.h"
#include "display/key_map.h"
#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/window_manager.h"
#include "runtime/vm/interpreter_lock.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"

namespace qob {
namespace {

// game: prints each event with the clock and DELTA%. quiet: answers 1.
constexpr const char* kGameLoopProcedures = R"(
FORCELINK FUNC game(w$, m$, a$, b$)
  showmessage("game ", m$, " ", tick(), " ", DELTA%);
  RETURN(1);
END;
FORCELINK FUNC quiet(w$, m$, a$, b$)
  RETURN(1);
END;
FORCELINK FUNC initatpaint(w$, m$, a$, b$)
  IF (m$ == 15)
    g_init(w$, 0, 240, 320, 0, 10, 0, 0);
  END;
  RETURN(1);
END;
FORCELINK FUNC initatstep(w$, m$, a$, b$)
  IF (m$ == 275)
    g_init(w$, 0, 240, 320, 0, 10, 0, 0);
  END;
  RETURN(1);
END;
FORCELINK FUNC loopatstep(w$, m$, a$, b$)
  IF (m$ == 275)
    g_mainloop(5);
  END;
  RETURN(1);
END;
)";

using testing::kStartMs;

class GameLoopTimingTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kGameLoopProcedures);
    }
    // The clock readings (ms after the start) the game printed for the
    // events with that message. A pass's events read the clock after the
    // pass's empty look moved it on by 1 ms: pass time + 1.
    std::vector<int64_t> Times(const std::vector<std::string>& lines, int32_t message) {
        std::vector<int64_t> times;
        for (const std::string& rest : LinesOf(lines, "game " + std::to_string(message) + " "))
            times.push_back(std::stoll(rest.substr(0, rest.find(' '))) - int64_t{kStartMs});
        return times;
    }
    // from, from + every, ... below to.
    static std::vector<int64_t> Every(int64_t from, int64_t to, int64_t every) {
        std::vector<int64_t> times;
        for (int64_t t = from; t < to; t += every) times.push_back(t);
        return times;
    }
    static std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

// The second loop: the same passes, frames and game step events, but its
// step moves no sprite; the main loop's step does.
TEST_F(GameLoopTimingTest, TheSecondLoopStepsWithoutMovingTheSprites) {
    struct Case {
        void (*loop)();
        bool moves;
    };
    for (const Case& c : {Case{RunGameLoop, true}, Case{RunGameLoop2, false}}) {
        SCOPED_TRACE(c.moves);
        StartGame("game", 10, 0);
        Sprite* sprite = CreateSprite();
        sprite->width = sprite->height = 4;
        sprite->velX = 2;
        RefreshSpriteRect(sprite);
        RunTimeLimit = 50;
        (void)Lines();
        c.loop();
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(Times(lines, 15), Every(1, 51, 1));
        EXPECT_EQ(Times(lines, 275), (std::vector<int64_t>{11, 21, 31, 41}));
        EXPECT_EQ(sprite->x != 0, c.moves) << sprite->x;
        StopGame();
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// One row per input: fps, step length, LIMITPPS%. Passes come 1 ms apart
// from 0. The first pass paints (LastFrameCounter starts at 0); with fps 60
// the period is 16.67 ms, so frames come 17 ms apart; LIMITPPS% 5 with a
// 10 ms step adds 5 ms from the first step on (21.67 ms: 22 ms apart). Steps
// every step length from the start. Printed times are pass times + 1.
TEST_F(GameLoopTimingTest, FramesAndStepsComeAtTheirPeriods) {
    struct Case {
        const char* what;
        int32_t fps, stepMs, limitPps;
        uint32_t limit;
        std::vector<int64_t> paints, steps;
    };
    const Case cases[] = {
        {"fps 0 paints every pass", 0, 10, 10, 50, Every(1, 51, 1), {11, 21, 31, 41}},
        {"fps 60", 60, 10, 10, 70, {1, 18, 35, 52, 69}, {11, 21, 31, 41, 51, 61}},
        {"fps 100", 100, 10, 10, 50, {1, 11, 21, 31, 41}, {11, 21, 31, 41}},
        {"step 5", 60, 5, 5, 50, {1, 18, 35}, Every(6, 50, 5)},
        {"LIMITPPS% below the step", 60, 10, 5, 70, {1, 23, 45, 67}, {11, 21, 31, 41, 51, 61}},
        {"limit 1: one pass", 0, 10, 10, 1, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartGame("game", c.stepMs, c.fps);
        Declare("LIMITPPS%", c.limitPps);
        RunTimeLimit = c.limit;
        (void)Lines();
        RunGameLoop();
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(Times(lines, 15), c.paints);
        EXPECT_EQ(Times(lines, 275), c.steps);
        EXPECT_EQ(LoopRunning, 0);
        StopGame();
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// A loop keeps the limit it was entered with whatever its events do: a new
// start of graphics (which clears the limit) or a shorter loop of their own
// (which sets another limit and start). The game's window is destroyed at
// the 1000th frame should the loop run on.
TEST_F(GameLoopTimingTest, EventsDoNotChangeTheLimitOfTheRunningLoop) {
    const char* const procedures[] = {"initatpaint", "initatstep", "loopatstep"};
    for (const char* procedure : procedures) {
        SCOPED_TRACE(procedure);
        StartGame(procedure, 10, 0);
        onFrame = [this](int32_t frame) {
            if (frame == 1000) (void)platform::DestroyWindow(window);
        };
        RunTimeLimit = 50;
        const uint32_t start = GetMilliseconds();
        RunGameLoop();
        const uint32_t ran = GetMilliseconds() - start;
        EXPECT_GE(ran, 50u);
        EXPECT_LE(ran, 52u);
        EXPECT_LT(framesPresented, 1000);
        EXPECT_EQ(LoopRunning, 0);
        onFrame = nullptr;
        StopGame();
        framesPresented = 0;
        if (!platform::IsWindow(window)) {
            window = platform::CreateWindowExW(0, u"QobLoopGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE,
                                               0, 0, 240, 320, 0, 0, 0, nullptr);
            ASSERT_NE(window, 0u);
        }
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// Within a pass the frame comes before the step.
TEST_F(GameLoopTimingTest, APassPaintsBeforeItSteps) {
    StartGame("game", 10, 100);
    RunTimeLimit = 11;
    (void)Lines();
    RunGameLoop();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 12), "game 15 1001");
    EXPECT_EQ(lines[1].substr(0, 12), "game 15 1011");
    EXPECT_EQ(lines[2].substr(0, 13), "game 275 1011");
}

// A clock jump of 300 ms at the second frame (pass 1): the next pass is at
// 302, whose step is 302 ms long, so DELTA% is held at DELTALIMIT% 10 and
// FrameExtra becomes (302 - 10) ms; frames wait for it until the next 10 ms
// step (pass 312) puts it back to 0, after that pass's own frame test.
TEST_F(GameLoopTimingTest, AClockJumpLimitsTheDeltaAndHoldsFramesBack) {
    StartGame("game", 10, 0);
    RunTimeLimit = 330;
    onFrame = [](int32_t frame) {
        if (frame == 2) platform::AdvanceTestClock(300'000'000);
    };
    (void)Lines();
    RunGameLoop();
    const std::vector<std::string> lines = Lines();
    const std::vector<std::string> steps = LinesOf(lines, "game 275 ");
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::to_string(kStartMs + 303) + " 10");
    EXPECT_EQ(steps[1], std::to_string(kStartMs + 313) + " 1");
    EXPECT_EQ(Times(lines, 15), Join({1, 2, 303}, Every(314, 331, 1)));
    EXPECT_EQ(FrameExtra, 0) << "steps of the period put it back";
}

// FrameExtra as the step leaves it: (StepMs - LIMITPPS%) ms, never negative.
TEST_F(GameLoopTimingTest, FrameExtraFollowsTheLastStep) {
    struct Case {
        int32_t stepMs, limitPps;
        int64_t extraMs;
    };
    const Case cases[] = {{25, 10, 15}, {8, 10, 0}, {10, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepMs);
        StartGame("quiet", c.stepMs, 0);
        Declare("LIMITPPS%", c.limitPps);
        RunTimeLimit = static_cast<uint32_t>(c.stepMs) + 1;  // exactly one step
        RunGameLoop();
        EXPECT_EQ(StepMs, c.stepMs);
        EXPECT_EQ(FrameExtra, c.extraMs * TicksPerMs);
        StopGame();
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// The counter goes back 500 ms at the third frame: both references restart
// there, so the next step comes one period later instead of after 510 ms.
TEST_F(GameLoopTimingTest, ACounterGoingBackRestartsBothPeriods) {
    StartGame("game", 10, 0);
    onFrame = [this](int32_t frame) {
        if (frame == 3) platform::SetTestClock(uint64_t{kStartMs - 500} * 1'000'000);
        if (frame == 40) platform::DestroyWindow(window);
    };
    (void)Lines();
    RunGameLoop();
    const std::vector<std::string> lines = Lines();
    // Passes 0, 1, 2 paint, then the clock stands at -500: that pass sees
    // the restarted references (0 ms), paints, and steps follow at -490,
    // -480, -470 (printed 1 ms later).
    EXPECT_EQ(Times(lines, 275), (std::vector<int64_t>{-489, -479, -469}));
    EXPECT_EQ(Times(lines, 15).at(3), -499);
    EXPECT_EQ(framesPresented, 40);
}

// GameState 3 waits for a message before each pass; a window timer of 10 ms
// brings one every 10 ms (the wait moves the clock to it), and each pass goes
// on to its frame and step at the time it read before the wait: passes at
// 0, 10, 20, 30, 40 (printed 10 ms later), frames 16.67 ms apart. With
// GameState 2 the passes only present the last frame again, by themselves.
TEST_F(GameLoopTimingTest, GameStatesThatWaitForMessages) {
    struct Case {
        int32_t state;
        std::vector<int64_t> paints, steps;
        int32_t presents;
    };
    const Case cases[] = {
        {3, {10, 30, 50}, {20, 30, 40, 50}, 3},
        {2, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        StartGame("game", 10, 60);
        (void)platform::ValidateRect(window, nullptr);  // no WM_PAINT to take first
        GameState = c.state;
        RunTimeLimit = 50;
        ASSERT_NE(platform::SetTimer(window, 1, 10, nullptr), 0u);
        (void)Lines();
        RunGameLoop();
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(Times(lines, 15), c.paints);
        EXPECT_EQ(Times(lines, 275), c.steps);
        EXPECT_EQ(framesPresented, c.presents) << "the paint passes' presents";
        (void)platform::KillTimer(window, 1);
        StopGame();
        framesPresented = 0;
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// A message taken by the look ends the pass: three queued messages take the
// first three passes, all at the start time, and the frames start after.
TEST_F(GameLoopTimingTest, QueuedMessagesTakeAPassEach) {
    StartGame("game", 10, 0);
    RunTimeLimit = 3;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::PostMessageW(window, platform::WM_USER + 1, 0, 0));
    (void)Lines();
    RunGameLoop();
    EXPECT_EQ(Times(Lines(), 15), (std::vector<int64_t>{1, 2, 3})) << "none in the passes at 0 that took a message";
}

// What ends the loop, each with no limit: the window destroyed by the test
// at a frame, the end-application message naming the game window, one
// naming the game's program with no window, the loop's program marked to
// end by another thread.
TEST_F(GameLoopTimingTest, TheLoopEndsWhenTheGameOrItsProgramGoes) {
    enum class Ending { DestroyWindow, EndMessageForWindow, EndMessageForProgram, MarkedByAThread };
    for (Ending ending : {Ending::DestroyWindow, Ending::EndMessageForWindow, Ending::EndMessageForProgram,
                          Ending::MarkedByAThread}) {
        SCOPED_TRACE(static_cast<int>(ending));
        StartGame("quiet", 10, 0);
        onFrame = [this, ending](int32_t frame) {
            if (frame != 5) return;
            if (ending == Ending::DestroyWindow) (void)platform::DestroyWindow(window);
            // What a script thread's killapp leaves while the loop runs: the
            // program marked to end, and no message.
            if (ending == Ending::MarkedByAThread) application->endPending = 1;
            const uintptr_t to = ending == Ending::EndMessageForWindow ? window : 0;
            if (ending == Ending::EndMessageForWindow || ending == Ending::EndMessageForProgram)
                (void)platform::PostMessageW(to, kEndApplicationMessage, 0,
                                             static_cast<platform::LPARAM>(reinterpret_cast<uintptr_t>(application)));
        };
        RunGameLoop();
        EXPECT_EQ(framesPresented, 5);
        EXPECT_EQ(LoopRunning, 0);
        onFrame = nullptr;
        StopFlag = false;
        if (IsLiveContext(application)) application->endPending = 0;
        EndingContext = nullptr;
        StopGame();
        framesPresented = 0;
        if (ending == Ending::DestroyWindow) {
            window = platform::CreateWindowExW(0, u"QobLoopGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE,
                                               0, 0, 240, 320, 0, 0, 0, nullptr);
            ASSERT_NE(window, 0u);
        }
    }
}

// A loop with no limit, on the idle policy Close and nothing scheduled:
// the empty looks must not close the game window under it. The test ends
// it at the 30th frame.
TEST_F(GameLoopTimingTest, TheIdlePolicyLeavesTheWindowsOfARunningLoop) {
    platform::SetIdlePolicy(platform::IdlePolicy::Close);
    StartGame("quiet", 10, 0);
    onFrame = [this](int32_t frame) {
        if (frame == 30) (void)platform::DestroyWindow(window);
    };
    RunGameLoop();
    EXPECT_EQ(framesPresented, 30);
    // Without a loop the same look closes the window again.
    window = platform::CreateWindowExW(0, u"QobLoopGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                       240, 320, 0, 0, 0, nullptr);
    (void)platform::ValidateRect(window, nullptr);
    platform::MSG message;
    EXPECT_FALSE(platform::PeekMessageW(&message, 0, 0, 0, platform::PM_REMOVE));
    ASSERT_TRUE(platform::PeekMessageW(&message, 0, 0, 0, platform::PM_REMOVE));
    EXPECT_EQ(message.message, platform::WM_CLOSE);
    platform::SetIdlePolicy(platform::IdlePolicy::Fail);
}

// A limit is compared as an unsigned number of ms: one that is negative
// but not -1 means practically never, so the window ends this loop.
TEST_F(GameLoopTimingTest, ANegativeLimitOtherThanNoneNeverEndsTheLoop) {
    StartGame("quiet", 10, 0);
    RunTimeLimit = static_cast<uint32_t>(-2);
    onFrame = [this](int32_t frame) {
        if (frame == 20) (void)platform::DestroyWindow(window);
    };
    RunGameLoop();
    EXPECT_EQ(framesPresented, 20);
}

// Script threads get the interpreter between passes: a thread that waits
// for the lock gets it while the loop runs (the loop holds it otherwise).
TEST_F(GameLoopTimingTest, TheLoopLetsOtherThreadsHaveTheInterpreter) {
    StartGame("quiet", 10, 60);
    std::atomic<bool> entered{false};
    std::thread other;
    int32_t framesAfterStart = 0;
    onFrame = [&](int32_t frame) {
        if (frame == 1) {
            other = std::thread([&entered] {
                InterpreterLockGuard hold;
                entered = true;
            });
            return;
        }
        ++framesAfterStart;
        // Far more frames than a fair share of the lock needs; the cap keeps
        // a loop that never lets go from running for ever.
        if (entered || framesAfterStart > 20'000) (void)platform::DestroyWindow(window);
    };
    AcquireInterpreterLock();
    RunGameLoop();
    const bool enteredWhileRunning = entered;  // the lock is held again: nobody enters now
    ReleaseInterpreterLock();
    other.join();
    EXPECT_TRUE(enteredWhileRunning);
}

// On the real clock, for a few hundred ms: the loop returns soon after its
// limit and paints no more often than its period allows.
TEST_F(GameLoopTimingTest, OnTheRealClockTheLoopKeepsItsLimitAndPeriod) {
    platform::ClearTestClock();
    StartGame("quiet", 10, 60);
    RunTimeLimit = 300;
    const auto start = std::chrono::steady_clock::now();
    RunGameLoop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 299) << "the limit counts whole milliseconds of the clock";
    EXPECT_LT(took.count(), 1300);
    EXPECT_LE(framesPresented, 300 / 16 + 1);
    EXPECT_GE(framesPresented, 1);
}

// --- the fps value and text ------------------------------------------------------

// Frames 17 ms apart (fps 60): from the 17th frame on the value is 16,000
// over the 16 intervals of the last 16 frames (272 ms): 58. The text is
// formatted at the first frame and again at the first frame a second
// later (start + 1,003 ms); only a value from 1 to 15,999 enters the
// history. The second row starts 500 ms before the millisecond clock wraps:
// the limit, the fps timer and the frame stamps count across it.
TEST_F(GameLoopTimingTest, TheFpsValueSpansSixteenFrames) {
    for (const uint32_t startMs : {kStartMs, 0xFFFFFFFFu - 499u}) {
        SCOPED_TRACE(startMs);
        platform::SetTestClock(uint64_t{startMs} * 1'000'000);
        StartGame("quiet", 10, 60);
        ShowFps = 1;
        RunTimeLimit = 1004;
        RunGameLoop();
        EXPECT_EQ(FpsValue, 58u);
        EXPECT_EQ(std::u16string(FpsText), u"58/10/1.00 fps");
        EXPECT_EQ(FpsTimer, startMs + 1003u);
        EXPECT_EQ(GetMilliseconds(), startMs + 1004u) << "the loop ended at its limit";
        EXPECT_EQ(FpsHistoryIndex, 1);
        EXPECT_EQ(FpsHistory[0], 58);
        EXPECT_EQ(StepHistory[0], 10);
        StopGame();
    }
}

// The first 16 frames count a divisor of 1.
TEST_F(GameLoopTimingTest, TheFirstSixteenFramesReportSixteenThousand) {
    StartGame("quiet", 10, 60);
    ShowFps = 1;
    RunTimeLimit = 17 * 15 + 1;  // frames 0 .. 15
    RunGameLoop();
    EXPECT_EQ(FrameNumber, 16u);
    EXPECT_EQ(FpsValue, 16000u);
    EXPECT_EQ(std::u16string(FpsText), u"0/0/1.00 fps") << "formatted at the first frame";
    EXPECT_EQ(FpsHistoryIndex, 0);
}

// --- presentation ----------------------------------------------------------------------

// One frame per row: the rectangles handed to the display by dirty mode.
TEST_F(GameLoopTimingTest, FramesArePresentedByDirtyMode) {
    const Rect whole{-1, -1, -1, -1};
    const Rect a{0, 0, 10, 10}, b{20, 20, 30, 30}, c{50, 0, 60, 5};
    struct Case {
        int32_t mode;
        std::vector<Rect> marks;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {0, {a, b}, {whole}},
        {1, {a, b, c}, {a, a, b, c}},
        {1, {}, {Rect{0, 0, 0, 0}}},
        {2, {a, b}, {Rect{0, 0, 30, 30}}},
        {2, {}, {Rect{0, 0, 0, 0}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mode);
        StartGame(nullptr, 10, 0);
        GameDirtyRects.mode = row.mode;
        for (const Rect& r : row.marks) AddDirtyRect(GameDirtyRects, {r.left, r.top, r.right, r.bottom});
        RunTimeLimit = 1;
        presented.clear();
        RunGameLoop();
        EXPECT_EQ(presented, row.expected);
        EXPECT_EQ(GameDirtyRects.count, 0);
        StopGame();
        platform::SetTestClock(uint64_t{kStartMs} * 1'000'000);
    }
}

// A frame drawn by the engine, read back from the screen: the map
// colour, a sprite filled with its colour, and the fps text with its shadow
// (colour 1, one pixel right and down) from the glyph bits of the font file,
// at the bottom left.
TEST_F(GameLoopTimingTest, AFrameShowsTheSpritesOverTheMapColourAndTheFpsText) {
    StartGame(nullptr, 10, 0);
    MapColour = 0x1234;
    ShowFps = 1;
    Sprite* sprite = CreateSprite();
    sprite->x = 10;
    sprite->y = 12;
    sprite->width = 20;
    sprite->height = 6;
    sprite->colour = 0x07E0;
    RefreshSpriteRect(sprite);
    UpdateNeedsFullDraw(sprite);
    SceneDirty = 1;
    RebuildDrawList = 1;
    RunTimeLimit = 1;
    RunGameLoop();
    ASSERT_EQ(framesPresented, 1);

    testing::Picture expected(240, 320, 0x1234);
    for (int32_t y = 12; y < 18; ++y)
        for (int32_t x = 10; x < 30; ++x) expected.At(x, y) = 0x07E0;
    const std::string text = "0/0/1.00 fps";
    auto drawText = [&](int32_t left, int32_t top, uint16_t colour) {
        for (size_t i = 0; i < text.size(); ++i)
            for (int32_t row = 0; row < 16; ++row) {
                const uint8_t bits = glyphs[size_t(static_cast<unsigned char>(text[i])) * 16 + size_t(row)];
                for (int32_t bit = 0; bit < 8; ++bit)
                    if (bits & (0x80 >> bit)) expected.Set(left + int32_t(i) * 8 + bit, top + row, colour);
            }
    };
    drawText(1, 320 - 17, 1);
    drawText(0, 320 - 18, static_cast<uint16_t>(FpsColour));

    // The game covers the whole screen (the task bar hidden).
    (void)platform::ComposeScreen();
    const platform::Surface32& screen = platform::ScreenSurface();
    ASSERT_EQ(screen.width, 240);
    ASSERT_EQ(screen.height, 320);
    testing::Picture shown(240, 320);
    for (int32_t y = 0; y < 320; ++y)
        for (int32_t x = 0; x < 240; ++x)
            shown.At(x, y) = platform::PixelTo565(screen.pixels[size_t(y) * size_t(screen.stride) + size_t(x)]);
    EXPECT_TRUE(testing::SamePicture(shown, expected));
}

// Graphics off (no display): passes only pump until the limit.
TEST_F(GameLoopTimingTest, WithGraphicsOffPassesOnlyPump) {
    StartGame("game", 10, 0);
    StopGame();
    GameWindow = window;  // a window and a game procedure, but no display
    GameOwnerContext = application;
    GameProcedure = Procedure(application, "game");
    RunTimeLimit = 30;
    (void)Lines();
    RunGameLoop();
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(framesPresented, 0);
    GameWindow = 0;
    GameProcedure = nullptr;
}

}  // namespace
}  // namespace qob
