// tests/engine/loop/game_loop_support.cpp
// The game-loop fixture.

#include "game_loop_support.h"

#include <sstream>

#include "display/canvas.h"
#include "display/display.h"
#include "display/display_canvas.h"
#include "display/key_map.h"
#include "engine/loop/game_loop.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/sprite.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "engine/sprites/sprite_test_support.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"

namespace qob::testing {
namespace {

GameLoopTest* gCurrent = nullptr;

platform::LRESULT PlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

void FreeCanvas(Canvas*& canvas) {
    if (!canvas) return;
    DestroyCanvas(canvas);
    platform::FreeBlock(canvas);
    canvas = nullptr;
}

}  // namespace

void GameLoopTest::SetUp() {
    ScriptWindowsTest::SetUp();
    ResetSpriteWorld();
    ResetDisplayStatics();
    ResetMilliseconds();
    platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
    for (const char* name : {"DELTA%", "DELTALIMIT%", "LIMITPPS%", "BUFFER%"}) Declare(name, 0);
    platform::WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &PlainProcedure;
    windowClass.lpszClassName = u"QobLoopGame";
    ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
    window = platform::CreateWindowExW(0, u"QobLoopGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                       240, 320, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    glyphs.resize(256 * kVgaGlyphBytes);
    for (int32_t c = 0; c < 256; ++c)
        for (int32_t r = 0; r < kVgaGlyphBytes; ++r)
            glyphs[size_t(c * kVgaGlyphBytes + r)] = static_cast<uint8_t>((c * 7 + r * 13) | 0x81);
    font = VgaFont{glyphs.data(), 8, 16};
    gCurrent = this;
    GamePresentObserver = [](const Rect* rect) {
        if (gCurrent) gCurrent->NotePresent(rect);
    };
}

void GameLoopTest::TearDown() {
    GamePresentObserver = nullptr;
    gCurrent = nullptr;
    StopGame();
    ResetSpriteWorld();
    ResetDisplayStatics();
    ResetMilliseconds();
    StopFlag = false;
    ScriptWindowsTest::TearDown();
}

void GameLoopTest::StartGame(const char* procedure, int32_t stepMs, int32_t fps) {
    TicksPerMs = platform::QueryPerformanceFrequency() / 1000;
    DisplayParams params{0, 0, 0, 1};
    GameDisplay = CreateDisplayCanvas(window, &params);
    ASSERT_NE(GameDisplay, nullptr);
    BackBufferSurface = CanvasBeginScene(GameDisplay);
    ASSERT_NE(BackBufferSurface, nullptr);
    GameCanvas = CreateSurfaceCanvas(BackBufferSurface);
    ASSERT_NE(GameCanvas, nullptr);
    ScreenWidth = 240;
    ScreenHeight = 320;
    ScreenRect = {0, 0, 240, 320};
    BorderRect = ScreenRect;
    GameDirtyRects = {};
    GameDirtyRects.screen = {0, 0, 240, 320};
    GameWindow = window;
    GameOwnerContext = application;
    GameInitContext = application;
    GameProcedure = procedure ? Procedure(application, procedure) : nullptr;
    PaintProcedure = nullptr;
    AutoDrawMode = procedure ? 2 : 1;
    EngineDrawsFrame = procedure ? 0 : 1;
    PaintEventEnabled = 1;
    const int64_t c0 = platform::QueryPerformanceCounter();
    LastStepCounter = LastFrameCounter = c0;
    StepEventPeriod = -1;
    StepEventTime = GetMilliseconds();
    AiPeriod1 = AiPeriod2 = 5;
    FrameExtra = 0;
    RunTimeLimit = kNoRunTimeLimit;
    GameState = 0;
    MapColour = 0;
    StepPeriod = stepMs * TicksPerMs;
    FramePeriod = fps != 0 ? static_cast<int64_t>(static_cast<double>(TicksPerMs) * 1000.0 / fps) : 0;
    DefaultVgaFont = &font;
    Declare("LIMITPPS%", stepMs);
    Declare("DELTALIMIT%", 10.0);
    GraphicsStarted = 1;
    ++GraphicsEpoch;
}

void GameLoopTest::StopGame() {
    FreeCanvas(GameCanvas);
    FreeCanvas(GameDisplay);
    BackBufferSurface = nullptr;
    DefaultVgaFont = nullptr;
    GameWindow = 0;
    GameOwnerContext = GameInitContext = nullptr;
    GameProcedure = PaintProcedure = nullptr;
    GameState = 0;
    ShowFps = 0;
    FpsTimer = 0;
    FpsValue = 0;
    FrameNumber = 0;
    FpsText[0] = 0;
    FpsHistoryIndex = StepHistoryIndex = 0;
    StepMs = 0;
    DeltaFactor = 1.0;
    GraphicsStarted = 0;
    ++GraphicsEpoch;
}

void GameLoopTest::NotePresent(const Rect* rect) {
    presented.push_back(rect ? *rect : Rect{-1, -1, -1, -1});
    ++framesPresented;
    if (onFrame) onFrame(framesPresented);
}

std::vector<std::string> GameLoopTest::Lines() {
    std::vector<std::string> lines;
    std::istringstream text(Output());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> GameLoopTest::LinesOf(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

void GameLoopTest::Declare(const char* name, double value) { (void)DeclareVariable(name, nullptr, value, nullptr, 0); }

double GameLoopTest::ConstantValue(const char* name) {
    const VariableRecord* constant = FindNamedItem(ConstantList, name);
    return constant ? constant->value : -12345.0;
}

}  // namespace qob::testing
