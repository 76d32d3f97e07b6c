// tests/engine/loop/game_loop_support.cpp
// The game-loop fixture.

#include "game_loop_support.h"

#include <fstream>
#include <sstream>

#include "display/canvas.h"
#include "display/display.h"
#include "display/display_canvas.h"
#include "display/key_map.h"
#include "engine/fonts/vga_font.h"
#include "engine/loop/game_loop.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_test_support.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/event_calls.h"
#include "windows/game_link.h"

namespace qob::testing {
namespace {

// The present observer is a captureless lambda and reaches the running fixture through this
// pointer. It is set in SetUp and cleared in TearDown.
GameLoopTest* gCurrent = nullptr;

platform::LRESULT PlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void GameLoopTest::SetUp() {
    ScriptWindowsTest::SetUp();
    ResetSpriteWorld();
    ResetDisplayStatics();
    ResetMilliseconds();
    platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
    // These four script variables are declared with 0 so the loop finds them when the game starts.
    for (const char* name : {"DELTA%", "DELTALIMIT%", "LIMITPPS%", "BUFFER%"}) Declare(name, 0);
    platform::WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &PlainProcedure;
    windowClass.lpszClassName = u"QobLoopGame";
    ASSERT_NE(platform::RegisterClassW(&windowClass), 0);
    window = platform::CreateWindowExW(0, u"QobLoopGame", u"game", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0,
                                       240, 320, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    // The default font the game loads from the root folder.
    glyphs.resize(256 * kVgaGlyphBytes);
    // This fills 256 glyphs of kVgaGlyphBytes rows each. The OR with 0x81 keeps every row byte
    // non-zero, so each glyph draws some pixels.
    for (int32_t c = 0; c < 256; ++c)
        for (int32_t r = 0; r < kVgaGlyphBytes; ++r)
            glyphs[size_t(c * kVgaGlyphBytes + r)] = static_cast<uint8_t>((c * 7 + r * 13) | 0x81);
    std::ofstream(root.Path() + "/Vgarom.fnt", std::ios::binary)
        .write(reinterpret_cast<const char*>(glyphs.data()), static_cast<std::streamsize>(glyphs.size()));
    gCurrent = this;
    // Every presented frame is passed to NotePresent while a fixture is running.
    GamePresentObserver = [](const Rect* rect) {
        if (gCurrent) gCurrent->NotePresent(rect);
    };
}

void GameLoopTest::TearDown() {
    // The observer is cleared before StopGame, so frames presented during shutdown are not
    // recorded.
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
    CurrentContext = application;
    if (application) LocalVariableList = application->globalHead;
    EventResult = 1;
    // A procedure name is looked up in the application, and null starts the game with no
    // procedure. The screen is always 240 x 320.
    StartGraphics(window, procedure ? Procedure(application, procedure) : nullptr, 240, 320, 0, stepMs, fps);
    ASSERT_TRUE(GraphicsReady());
}

void GameLoopTest::StopGame() {
    // After shutdown, the timing and frame globals go back to their start values, so the next game
    // counts from frame 0 with a delta factor of 1.
    ShutdownGraphics();
    GameState = 0;
    ShowFps = 0;
    FpsTimer = 0;
    FpsValue = 0;
    FrameNumber = 0;
    FpsText[0] = 0;
    FpsHistoryIndex = StepHistoryIndex = 0;
    StepMs = 0;
    DeltaFactor = 1.0;
    RunTimeLimit = kNoRunTimeLimit;
}

void GameLoopTest::NotePresent(const Rect* rect) {
    // A null rectangle is recorded as all -1. The count is raised before onFrame, so the callback
    // sees this frame's number.
    presented.push_back(rect ? *rect : Rect{-1, -1, -1, -1});
    ++framesPresented;
    if (onFrame) onFrame(framesPresented);
}

std::vector<std::string> GameLoopTest::Lines() {
    std::vector<std::string> lines;
    // Splits the captured output into lines at each newline.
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
    // -12345 marks a constant that was not found.
    return constant ? constant->value : -12345.0;
}

}  // namespace qob::testing
