// bench/engine/game_loop_bench.cpp
// Speed of the game loop's own work. PaintFrame: one paint pass (clear, the
// sprites drawn, the fps text, the whole screen presented through the
// desktop display) over N 16 x 16 sprites on a 240 x 320 screen; a frame of
// 60 a second has 16.7 ms. IdlePasses: passes of a loop with nothing due
// (an empty look, the two period tests, the interpreter lock given up and
// taken again), counted over 1,000 ms of the test clock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/display.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/fonts/vga_font.h"
#include "engine/loop/game_loop.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/window_manager.h"
#include "runtime/vm/interpreter_lock.h"

namespace {

using namespace qob;

platform::LRESULT PlainProcedure(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

// A game window with graphics started and no game procedure (the engine
// draws every frame).
uintptr_t StartGame() {
    platform::ResetWindowManager();
    ResetDisplayStatics();
    platform::SelectDisplayDevice(platform::DesktopDisplayProfile());
    platform::WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &PlainProcedure;
    windowClass.lpszClassName = u"QobBenchGame";
    (void)platform::RegisterClassW(&windowClass);
    const uintptr_t window = platform::CreateWindowExW(0, u"QobBenchGame", u"game",
                                                       platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, 240, 320, 0,
                                                       0, 0, nullptr);
    (void)InitGraphics(window, nullptr, 240, 320, 0);
    return window;
}

void PaintFrame(benchmark::State& state) {
    (void)StartGame();
    static std::vector<uint8_t> glyphs(256 * kVgaGlyphBytes, 0x5A);
    static VgaFont font{glyphs.data(), 8, 16};
    DefaultVgaFont = &font;
    ShowFps = 1;
    std::mt19937 random(7);
    for (int64_t i = 0; i < state.range(0); ++i) {
        PixelSurface* surface = NewSurface(16, 16);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) *PixelAt(*surface->buffer, x, y) = static_cast<uint16_t>(random());
        surface->colorKey = 0;
        Sprite* sprite = CreateSprite();
        SetSpriteSurface(sprite, surface, 1, 0);
        sprite->ownsImage = 1;
        sprite->x = static_cast<double>(random() % 224);
        sprite->y = static_cast<double>(random() % 304);
        RefreshSpriteRect(sprite);
    }
    SceneDirty = 1;
    RebuildDrawList = 1;
    uint32_t now = 1000;
    for (auto _ : state) benchmark::DoNotOptimize(PaintGameFrame(now++));
    state.SetItemsProcessed(state.iterations());
    DefaultVgaFont = nullptr;
    ShutdownGraphics(false);
}
BENCHMARK(PaintFrame)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void IdlePasses(benchmark::State& state) {
    (void)StartGame();
    FramePeriod = StepPeriod = int64_t{1} << 50;  // never due
    TakeStepPeriod();
    AcquireInterpreterLock();
    int64_t passes = 0;
    for (auto _ : state) {
        platform::SetTestClock(1'000'000'000);
        RunTimeLimit = 1000;  // one pass a ms of the test clock
        RunGameLoop();
        passes += 1000;
    }
    ReleaseInterpreterLock();
    platform::ClearTestClock();
    state.counters["passes_per_s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    ShutdownGraphics(false);
}
BENCHMARK(IdlePasses)->Unit(benchmark::kMillisecond);

}  // namespace
