// tests/engine/layers/layers_new_game_test.cpp
// The layers belong to one game: a second start of graphics begins without
// the old game's layers, and the shut-down frees them.

#include <gtest/gtest.h>

#include "display/display.h"
#include "engine/engine_registrations.h"
#include "engine/layers/layers.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/graphics_state.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/shell.h"
#include "platform/window_manager.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

// Hands every message to the default handling, because the test only needs a window to exist for
// StartGraphics.
platform::LRESULT PlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

class LayersNewGameTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        // Fixes the test clock at a set reading so graphics start from a known time.
        platform::SetTestClock(1'000'000'000'000);
        ResetDisplayStatics();
        platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
        FillEngineRuntimeHooks();
        platform::WNDCLASSW windowClass;
        windowClass.lpfnWndProc = &PlainProcedure;
        windowClass.lpszClassName = u"QobLayersGame";
        ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
        platform::StartShell();
        window = platform::CreateWindowExW(0, u"QobLayersGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE,
                                           0, 0, 100, 100, 0, 0, 0, nullptr);
        // Empties the layer list, so layers left in this process by earlier tests don't show up at
        // LayerListHead.
        FreeLayers();
    }
    void TearDown() override {
        // Graphics are shut down first, and the game contexts are cleared before the base
        // fixture's own teardown runs.
        ShutdownGraphics(false);
        GameOwnerContext = nullptr;
        GameInitContext = nullptr;
        ScriptWindowsTest::TearDown();
        ResetDisplayStatics();
        // Pairs with StartShell in SetUp.
        platform::ForgetShell();
    }
    platform::HWND window = 0;
};

TEST_F(LayersNewGameTest, ASecondStartBeginsWithoutTheOldLayers) {
    // Arguments: the window, no procedure, a 240 x 320 screen, 0, a 5 ms step and 60 frames per
    // second.
    StartGraphics(window, nullptr, 240, 320, 0, 5, 60);
    ASSERT_TRUE(GraphicsReady());
    SetLayer(1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    SetLayer(2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    // A second start is made with no shutdown in between. It must still drop layers 1 and 2.
    StartGraphics(window, nullptr, 240, 320, 0, 5, 60);
    EXPECT_EQ(LayerListHead, nullptr);
    EXPECT_EQ(FindLayer(1), nullptr);
    SetLayer(3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    // Head equal to tail means the new layer 3 is the only record.
    EXPECT_EQ(LayerListHead, LayerListTail);
    ShutdownGraphics(false);
    EXPECT_EQ(LayerListHead, nullptr);
}

}  // namespace
}  // namespace qob
