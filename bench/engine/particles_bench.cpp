// bench/engine/particles_bench.cpp
// Particles per frame: P particles of a keyed 8 x 8 frame (a strip of four)
// on a 240 x 320 screen, one step and one drawing of them all, against the
// plain keyed blits of the same frames at the same places in the same run.
// Compare the times per iteration of each pair of the same P; the counters
// give how many particles fit the time of one frame at 30 and at 60 frames
// a second on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "display/canvas.h"
#include "engine/particles/particle.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "platform/memory.h"
#include "windows/game_link.h"

namespace {

using namespace qob;

constexpr int32_t kKey = 0xF81F;
constexpr int32_t kFrame = 8;

struct Scene {
    PixelSurface* target = NewSurface(240, 320);
    Canvas* canvas = CreateSurfaceCanvas(target);
    Sprite* sprite = nullptr;
    std::vector<Rect> frames;

    explicit Scene(int32_t count) {
        ScreenWidth = 240, ScreenHeight = 320, ScreenRect = {0, 0, 240, 320};
        SetViewportRect();
        GameCanvas = canvas;
        GameDirtyRects.mode = 0;
        DeltaFactor = 1.0;
        PixelSurface* image = NewSurface(4 * kFrame, kFrame);
        std::mt19937 random(7);
        for (int32_t y = 0; y < kFrame; ++y)
            for (int32_t x = 0; x < 4 * kFrame; ++x)
                *PixelAt(*image->buffer, x, y) = (random() % 8 == 0) ? kKey : uint16_t(random() & 0xF7FF);
        image->colorKey = kKey;
        sprite = CreateSprite();
        SetSpriteSurface(sprite, image, 4, 0);
        sprite->ownsImage = 1;
        sprite->animSpeed = 0;
        sprite->x = -1000;
        RefreshSpriteRect(sprite);
        for (int32_t f = 0; f < 4; ++f) frames.push_back(Rect{f * kFrame, 0, (f + 1) * kFrame, kFrame});
        for (int32_t i = 0; i < count; ++i) {
            // Slow drifts that loop every 200 steps, so every particle stays
            // on the screen and alive.
            const double x = double(random() % (240 - 3 * kFrame)) + kFrame;
            const double y = double(random() % (320 - 3 * kFrame)) + kFrame;
            const double velX = double(int32_t(random() % 9) - 4) / 100.0;
            const double velY = double(int32_t(random() % 9) - 4) / 100.0;
            (void)CreateParticle(1, sprite, x, y, 0, 0, velX, velY, 200, 1, -1, 1, 0);
        }
    }
    ~Scene() {
        ShutdownParticles(false);
        ClearSpritesNow(false);
        GameCanvas = nullptr;
        DestroyCanvas(canvas);
        platform::FreeBlock(canvas);
        SurfaceRelease(target);
        platform::FreeBlock(target);
    }
};

void Counters(benchmark::State& state, int32_t count) {
    const double drawn = double(count) * double(state.iterations());
    state.counters["particles_at_30fps"] = benchmark::Counter(drawn / 30.0, benchmark::Counter::kIsRate);
    state.counters["particles_at_60fps"] = benchmark::Counter(drawn / 60.0, benchmark::Counter::kIsRate);
}

// The baseline: the same frames blitted at the particles' places.
void BM_PlainBlitsOfTheFrames(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Scene scene(count);
    for (auto _ : state) {
        for (const Particle* p = ParticleListHead; p; p = p->older)
            CanvasBlit(scene.canvas, int32_t(p->x), int32_t(p->y), scene.sprite->image,
                       &scene.frames[size_t(p->index & 3)]);
        benchmark::ClobberMemory();
    }
    Counters(state, count);
}
BENCHMARK(BM_PlainBlitsOfTheFrames)->Arg(100)->Arg(1000)->Arg(10000);

// One step and one drawing of every particle.
void BM_StepAndDrawParticles(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Scene scene(count);
    for (auto _ : state) {
        ProcessParticles(0);
        RenderParticles(0);
        benchmark::ClobberMemory();
    }
    Counters(state, count);
}
BENCHMARK(BM_StepAndDrawParticles)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
