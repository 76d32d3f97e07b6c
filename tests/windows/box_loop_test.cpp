// tests/windows/box_loop_test.cpp
// The system boxes' modal loop as the window layer runs it: a box is
// answered as usual, an end-application message posted meanwhile ends its
// application, and the box gives up, unanswered, when the run is ending or
// the program that asked for it is being ended (which then stops).

#include "windows/box_loop.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/controls/standard_controls.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/system_boxes.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "script_windows_support.h"
#include "windows/message_loop.h"

namespace qob {
namespace {

using platform::HWND;

class BoxLoopTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        InstallBoxLoop();
        StopFlag = false;
        asking = Load("FORCELINK FUNC nothing() RETURN(0); END;");
    }
    void TearDown() override {
        platform::SetModalLoopHost(nullptr);
        StopFlag = false;
        QuitRequested = false;
        ScriptWindowsTest::TearDown();
    }

    static int ShowBox() {
        return platform::ShowMessageBoxWindow(u"Go on?", u"Question", platform::MB_OKCANCEL, 0);
    }

    ProgramContext* asking = nullptr;
};

// Something happens at the third tick of a timer that keeps the loop busy.
void (*gAtThirdTick)() = nullptr;
int gTicks = 0;

void Tick(HWND, platform::UINT, uintptr_t, uint32_t) {
    if (++gTicks == 3) gAtThirdTick();
}

TEST_F(BoxLoopTest, TheBoxIsAnsweredAndAnEndMessageMeanwhileEndsItsApplication) {
    static ProgramContext* other;
    other = Load("FORCELINK FUNC idle() RETURN(0); END;");
    CurrentContext = asking;
    gTicks = 0;
    gAtThirdTick = [] {
        (void)platform::PostMessageW(0, kEndApplicationMessage, 0, reinterpret_cast<platform::LPARAM>(other));
        platform::InjectKey(platform::VK_RETURN);
    };
    const uintptr_t timer = platform::SetTimer(0, 0, 10, Tick);
    EXPECT_EQ(ShowBox(), platform::IDOK);
    platform::KillTimer(0, timer);
    EXPECT_FALSE(IsLiveContext(other));
    EXPECT_TRUE(IsLiveContext(asking));
    EXPECT_FALSE(StopFlag);
}

TEST_F(BoxLoopTest, TheBoxGivesUpWhenTheRunOrItsProgramIsEnding) {
    struct Case {
        const char* what;
        void (*end)();
        bool stops;
    };
    static ProgramContext* waiting;
    waiting = asking;
    const Case cases[] = {
        {"quit requested", [] { QuitRequested = true; }, false},
        {"its program ending", [] { waiting->endPending = 1; }, true},
    };
    for (const Case& c : cases) {
        CurrentContext = asking;
        gTicks = 0;
        gAtThirdTick = c.end;
        // Something is always due, so only the end of the run ends the box.
        const uintptr_t timer = platform::SetTimer(0, 0, 10, Tick);
        EXPECT_EQ(ShowBox(), 0) << c.what;
        platform::KillTimer(0, timer);
        EXPECT_EQ(gTicks, 3) << c.what;
        EXPECT_EQ(StopFlag, c.stops) << c.what;
        EXPECT_EQ(platform::GetModalInputWindow(), 0u) << c.what;
        QuitRequested = false;
        asking->endPending = 0;
        StopFlag = false;
    }
}

}  // namespace
}  // namespace qob
