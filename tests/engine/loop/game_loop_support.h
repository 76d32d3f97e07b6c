// tests/engine/loop/game_loop_support.h
// A game on the test clock for the loop tests: a 240 x 320 game window with
// its display canvas and drawing canvas, the engine's timing as a start of
// graphics leaves it, QOB procedures that print the events they get with
// the test clock's milliseconds, and a count of the frames presented.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/rect.h"
#include "windows/script_windows_support.h"

namespace qob::testing {

// 1,000 ms into the test clock: the clock's start in the fixture.
constexpr uint32_t kStartMs = 1000;

class GameLoopTest : public ScriptWindowsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts graphics over the window as g_init does, in the application,
    // with the game procedure (null: none), the step in ms and the frames per
    // second. The window is no window of the application's records.
    void StartGame(const char* procedure, int32_t stepMs, int32_t fps);
    // Frees the canvases and clears the engine's state.
    void StopGame();

    // The lines printed since the last call, one string each.
    std::vector<std::string> Lines();
    // The lines that start with the prefix, the prefix cut off.
    std::vector<std::string> LinesOf(const std::vector<std::string>& lines, const std::string& prefix);

    // The display observer's work.
    void NotePresent(const Rect* rect);

    // Called with the number of the frame (from 1) at each present; the
    // rectangles of every present are recorded.
    std::function<void(int32_t frame)> onFrame;
    std::vector<Rect> presented;      // the rectangles handed to the display ({-1,...}: the whole screen)
    int32_t framesPresented = 0;      // counts paint passes (the first present of each)

    // A predefined number as start-up declares it.
    static void Declare(const char* name, double value);
    static double ConstantValue(const char* name);

    ProgramContext* application = nullptr;
    uintptr_t window = 0;
    std::vector<uint8_t> glyphs;      // the font file: code c's row r is (c * 7 + r * 13) | 0x81
};

}  // namespace qob::testing
