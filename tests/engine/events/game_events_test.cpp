// tests/engine/events/game_events_test.cpp
// Game events through their four stages and EventResult between them; the
// context events run in when no context holds the game window; handlers
// that shut graphics down or end the game's program while the loop runs.

#include "engine/events/game_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/loop/game_loop.h"
#include "engine/sprites/sprite.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"
#include "windows/message_loop.h"
#include "../loop/game_loop_support.h"

namespace qob {
namespace {

// Each prints its name and the four values it gets, and answers by its name.
constexpr const char* kGameEventProcedures = R"(
FORCELINK FUNC ans0(w$, m$, a$, b$)
  showmessage("ans0 ", m$, " ", a$, " ", b$);
  RETURN(0);
END;
FORCELINK FUNC ans1(w$, m$, a$, b$)
  showmessage("ans1 ", m$, " ", a$, " ", b$);
  RETURN(1);
END;
FORCELINK FUNC ans7(w$, m$, a$, b$)
  showmessage("ans7 ", m$, " ", a$, " ", b$);
  RETURN(7);
END;
FORCELINK FUNC paint(w$, m$, a$, b$)
  showmessage("paint ", m$);
  RETURN(1);
END;
FORCELINK FUNC shut(w$, m$, a$, b$)
  showmessage("shut ", m$);
  IF (m$ == 15) g_shut(0); END;
  RETURN(1);
END;
)";

class GameEventsTest : public testing::GameLoopTest {
protected:
    void SetUp() override {
        GameLoopTest::SetUp();
        application = Load(kGameEventProcedures);
    }
    Instruction* Proc(const char* name) { return name ? Procedure(application, name) : nullptr; }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "; ";
        return text;
    }
};

// The paint event: stage 1 (the paint procedure when set, but only while
// a game procedure is set), stage 2 (the table for the game window) only
// while EventResult is not 0; the last answer stays in EventResult.
TEST_F(GameEventsTest, ThePaintEventPassesEventResultBetweenItsStages) {
    struct Case {
        const char* what;
        const char* game;
        const char* paint;
        const char* table;  // a record for the game window and message 15
        int32_t resultBefore;
        std::string heard;
        int32_t resultAfter;
    };
    const Case cases[] = {
        {"game answers 1, table runs", "ans1", nullptr, "ans7", 1, "ans1 15 0 0; ans7 15 0 0; ", 7},
        {"game answers 0, table skipped", "ans0", nullptr, "ans7", 1, "ans0 15 0 0; ", 0},
        {"no game procedure keeps 0", nullptr, nullptr, "ans7", 0, "", 0},
        {"no game procedure keeps 1", nullptr, nullptr, "ans7", 1, "ans7 15 0 0; ", 7},
        {"paint procedure instead of game", "ans0", "paint", nullptr, 1, "paint 15; ", 1},
        {"paint procedure without game never runs", nullptr, "paint", nullptr, 5, "", 5},
        {"empty table keeps the answer", "ans7", nullptr, nullptr, 1, "ans7 15 0 0; ", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartGame(c.game, 10, 0);
        PaintProcedure = Proc(c.paint);
        if (c.table) (void)AddEventRecord(application, GameWindow, kPaintEvent, 0, Proc(c.table));
        EventResult = c.resultBefore;
        (void)Lines();
        EXPECT_TRUE(DeliverGameStages(kPaintEvent, 0, 0));
        EXPECT_EQ(Joined(Lines()), c.heard);
        EXPECT_EQ(EventResult, c.resultAfter);
        RemoveOwnerEvents(nullptr);
        StopGame();
    }
}

// A sprite's event in four stages: the game's with (sprite, 0), then, while
// the answer is not 0, the sprite's own with (0, 0) and the table for the
// sprite.
TEST_F(GameEventsTest, ASpriteEventGoesToTheGameThenToTheSprite) {
    struct Case {
        const char* game;
        const char* own;
        const char* table;  // a record for the sprite
        std::string heard;
    };
    StartGame(nullptr, 10, 0);
    Sprite* sprite = CreateSprite();
    sprite->owner = application;
    const std::string handle = std::to_string(SpriteHandle(sprite));
    const Case cases[] = {
        {"ans1", "ans1", "ans7", "ans1 1031 " + handle + " 0; ans1 1031 0 0; ans7 1031 0 0; "},
        {"ans0", "ans1", "ans7", "ans0 1031 " + handle + " 0; "},
        {"ans1", "ans0", "ans7", "ans1 1031 " + handle + " 0; ans0 1031 0 0; "},
        {nullptr, "ans7", nullptr, "ans7 1031 0 0; "},
    };
    for (const Case& c : cases) {
        GameProcedure = Proc(c.game);
        sprite->procedure = Proc(c.own);
        if (c.table) (void)AddEventRecord(application, static_cast<WindowHandle>(SpriteHandle(sprite)),
                                          kAnimationEndEvent, 0, Proc(c.table));
        EventResult = 1;
        (void)Lines();
        EXPECT_TRUE(DeliverGameEvent(sprite, kAnimationEndEvent));
        EXPECT_EQ(Joined(Lines()), c.heard);
        RemoveOwnerEvents(nullptr);
    }
}

// Events of the sprite's stages alone (timers, its step) start at its own
// procedure whatever the last answer was.
TEST_F(GameEventsTest, SpriteStagesAloneDoNotWaitForTheLastAnswer) {
    StartGame(nullptr, 10, 0);
    Sprite* sprite = CreateSprite();
    sprite->owner = application;
    sprite->procedure = Proc("ans1");
    EventResult = 0;
    (void)Lines();
    EXPECT_TRUE(DeliverSpriteStages(sprite, kTimerEvent, 4, 9));
    EXPECT_EQ(Joined(Lines()), "ans1 1027 4 9; ");
}

// The game window is no window of the program's records, so no context
// holds it: events run in the context that called g_init.
TEST_F(GameEventsTest, EventsRunInTheStartingContextWhenNoneHoldsTheWindow) {
    StartGame("ans1", 10, 0);
    ASSERT_EQ(GameOwnerContext, nullptr);
    ASSERT_EQ(GameInitContext, application);
    RunTimeLimit = 2;
    (void)Lines();
    RunGameLoop();
    EXPECT_EQ(Joined(Lines()), "ans1 15 0 0; ans1 15 0 0; ");
}

// A paint procedure that shuts graphics down: the paint pass stops at once
// (no fps text, no present on the freed display), and the loop then only
// pumps until its limit.
TEST_F(GameEventsTest, APaintHandlerThatShutsGraphicsDownEndsThePassAtOnce) {
    StartGame("shut", 10, 0);
    ShowFps = 1;
    RunTimeLimit = 20;
    (void)Lines();
    RunGameLoop();
    EXPECT_EQ(Joined(Lines()), "shut 15; ");
    EXPECT_EQ(framesPresented, 0);
    EXPECT_EQ(GameWindow, 0u);
    EXPECT_EQ(GameCanvas, nullptr);
    EXPECT_EQ(FrameNumber, 0u) << "the frame was not counted after the shut-down";
}

// The end-application message for the program that holds the game window,
// while another program runs the loop: ending it shuts graphics down, which
// clears GameWindow, and the loop still ends, whether the message names the
// game window (as it was) or no window.
TEST_F(GameEventsTest, EndingTheGamesProgramEndsTheLoop) {
    for (bool toWindow : {true, false}) {
        SCOPED_TRACE(toWindow);
        ProgramContext* game = Load(kGameEventProcedures);
        application = Load(kGameEventProcedures);  // runs the loop
        StartGame("ans1", 10, 0);
        GameOwnerContext = game;
        RunTimeLimit = 500;
        const uintptr_t gameWindow = window;
        onFrame = [game, gameWindow, toWindow](int32_t frame) {
            if (frame == 3)
                (void)platform::PostMessageW(toWindow ? gameWindow : 0, kEndApplicationMessage, 0,
                                             static_cast<platform::LPARAM>(reinterpret_cast<uintptr_t>(game)));
        };
        const uint32_t start = platform::GetTickCount();
        RunGameLoop();
        EXPECT_FALSE(IsLiveContext(game));
        EXPECT_EQ(GameWindow, 0u);
        EXPECT_LT(platform::GetTickCount() - start, 10u) << "the loop ended with the message";
        onFrame = nullptr;
        StopGame();
        framesPresented = 0;
    }
}

}  // namespace
}  // namespace qob
