// bench/engine/process_step_bench.cpp
// Speed of the process step over N sprites without procedures: each moves
// by its velocity under world gravity and friction, wraps at the border and
// walks its animation. Reports sprites stepped per second; the loop runs a
// step every 5 ms, so a step's time over 5 ms is the share of the game's
// time the step takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/loop/process_step.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"

namespace {

using namespace qob;

constexpr int64_t kTicksPerMs = 1'000'000;

void StepSprites(benchmark::State& state) {
    static PixelSurface strip{};
    ScreenWidth = 240;
    ScreenHeight = 320;
    ScreenRect = BorderRect = {0, 0, 240, 320};
    SetViewportRect();
    TicksPerMs = kTicksPerMs;
    StepPeriod = 5 * kTicksPerMs;
    TakeStepPeriod();
    AiPeriod1 = AiPeriod2 = -1;
    StepEventPeriod = -1;
    WorldGravity = 0.01;
    WorldFriction = 0.001;
    std::mt19937 random(7);
    for (int64_t i = 0; i < state.range(0); ++i) {
        Sprite* sprite = CreateSprite();
        sprite->x = static_cast<double>(random() % 240);
        sprite->y = static_cast<double>(random() % 320);
        sprite->width = sprite->height = 16;
        sprite->velX = static_cast<double>(random() % 200) / 50.0 - 2.0;
        sprite->velY = static_cast<double>(random() % 200) / 50.0 - 2.0;
        sprite->mass = 1;
        sprite->options = SpriteOptionBit(sprite_option::kWrap);
        sprite->image = &strip;
        sprite->lastFrame = 7;
        sprite->animSpeed = 20;
        RefreshSpriteRect(sprite);
    }
    int64_t counter = 1'000'000 * kTicksPerMs;
    uint32_t now = 1'000'000;
    LastStepCounter = counter;
    // The first steps put every sprite into the draw list; time the steps
    // after that.
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        counter += 5 * kTicksPerMs;
        now += 5;
        (void)ProcessGameStep(counter, now);
    }
    for (auto _ : state) {
        counter += 5 * kTicksPerMs;
        now += 5;
        benchmark::DoNotOptimize(ProcessGameStep(counter, now));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ClearSpritesNow(false);
    FreeDrawList();
}
BENCHMARK(StepSprites)->Arg(100)->Arg(1'000)->Arg(10'000);

}  // namespace
