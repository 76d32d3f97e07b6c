// bench/engine/blit_surface_bench.cpp
// Speed of BlitSurface against peers measured in the same run: plain draws
// against memcpy of the same bytes, keyed draws and draws at alpha 128
// against SDL2's software blit of the same RGB565 pictures with a colour key
// or a surface alpha of 128. Sizes: a 32 x 32 frame of a strip drawn into a
// 240 x 320 screen, and whole 240 x 320 and 640 x 480 surfaces. Compare
// bytes per second of each pair. Then the sprite pass over N keyed 32 x 32
// sprites, as the sprites that fit one frame at 30 and at 60 frames a second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "display/canvas.h"
#include "display/drawing.h"
#include "display/pixel_operators.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"
#include "platform/memory.h"

#ifdef QOB_BENCH_WITH_SDL2
#include <SDL.h>
#endif

namespace {

using namespace qob;

constexpr int32_t kKey = 0xF81F;
constexpr int32_t kFrame = 32;

// Sizes: {width, height} of what is drawn; a 32 x 32 size is frame 1 of a
// strip of four, drawn into a 240 x 320 screen.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({32, 32})->Args({240, 320})->Args({640, 480}); }

bool IsFrameSize(const benchmark::State& state) { return state.range(0) == kFrame; }

// About one pixel in eight is the key colour, as sprites have holes.
std::vector<uint16_t> SourcePixels(int32_t width, int32_t height) {
    std::vector<uint16_t> pixels(size_t(width) * size_t(height));
    std::mt19937 random(7);
    for (uint16_t& pixel : pixels) pixel = (random() % 8 == 0) ? kKey : static_cast<uint16_t>(random() & 0xF7FF);
    return pixels;
}

// The drawing side: the source (the strip or the whole picture) and a target
// with a canvas over it.
struct Setup {
    int32_t width, height;              // drawn
    int32_t sourceWidth, targetWidth, targetHeight;
    std::vector<uint16_t> pixels;
    PixelSurface* source;
    PixelSurface* target;
    Canvas* canvas;
    std::array<Rect, kMaxSpriteFrames> frames{};

    explicit Setup(const benchmark::State& state) : Setup(int32_t(state.range(0)), int32_t(state.range(1))) {}
    Setup(int32_t drawnWidth, int32_t drawnHeight)
        : width(drawnWidth),
          height(drawnHeight),
          sourceWidth(drawnWidth == kFrame ? 4 * kFrame : drawnWidth),
          targetWidth(drawnWidth == kFrame ? 240 : drawnWidth),
          targetHeight(drawnWidth == kFrame ? 320 : drawnHeight),
          pixels(SourcePixels(sourceWidth, height)),
          source(NewSurface(sourceWidth, height)),
          target(NewSurface(targetWidth, targetHeight)),
          canvas(CreateSurfaceCanvas(target)) {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(PixelAt(*source->buffer, 0, y), &pixels[size_t(y) * size_t(sourceWidth)],
                        size_t(sourceWidth) * 2);
        std::memset(target->buffer->bits, 0, size_t(target->buffer->pitch) * size_t(targetHeight));
        for (int32_t f = 0; f < 4; ++f) frames[size_t(f)] = Rect{f * kFrame, 0, (f + 1) * kFrame, kFrame};
    }
    ~Setup() {
        DestroyCanvas(canvas);
        platform::FreeBlock(canvas);
        for (PixelSurface* surface : {source, target}) {
            SurfaceRelease(surface);
            platform::FreeBlock(surface);
        }
    }
    bool IsFrame() const { return width == kFrame; }
    int64_t Bytes() const { return int64_t{width} * height * 2; }
};

// The x of the frame's place on the screen: 100, or with LineStart the x
// nearest to it whose first row starts a 64-byte cache line. From 100 most
// rows of 64 bytes reach into a second line and one of each row's two
// 32-byte stores is split between lines, which no copy of the rows can
// avoid; a place on a line start shows what that costs.
int32_t FrameX(const Setup& s, bool lineStart) {
    if (!lineStart) return 100;
    const auto first = reinterpret_cast<uintptr_t>(PixelAt(*s.target->buffer, 0, 100));
    for (int32_t x = 100; x < 132; ++x)
        if ((first + 2 * uintptr_t(x)) % 64 == 0) return x;
    return 100;  // an odd buffer address: no x is on a line start
}

template <bool Keyed, int32_t Alpha, bool LineStart = false>
void BM_BlitSurface(benchmark::State& state) {
    Setup s(state);
    s.source->colorKey = Keyed ? kKey : -1;
    // The arguments are read from memory on every call, as the sprite pass
    // reads them from the sprite: the compiler may not fold the tests of the
    // inline front of BlitSurface away.
    struct Arguments {
        int32_t x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, frame, frameCount;
        const Rect* frames;
        double angle;
        int32_t alpha, effectColour, effectLevel, shade, offsetX, offsetY, clipLeft, clipTop, clipRight, clipBottom;
        uint64_t options;
        const PixelSurface* alphaSurface;
    } a{s.IsFrame() ? FrameX(s, LineStart) : 0, s.IsFrame() ? 100 : 0, s.width, s.height, 0, 0, 0, 0, 1, 4,
        s.IsFrame() ? s.frames.data() : nullptr, 0.0, Alpha, -1, 0, -1, 0, 0, 0, 0, 0, 0, 0, nullptr};
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        BlitSurface(s.canvas, s.source, nullptr, a.x, a.y, a.width, a.height, a.sourceX, a.sourceY, a.sourceWidth,
                    a.sourceHeight, a.frame, a.frameCount, a.frames, a.angle, a.alpha, a.effectColour, a.effectLevel,
                    a.shade, a.offsetX, a.offsetY, a.clipLeft, a.clipTop, a.clipRight, a.clipBottom, a.options,
                    a.alphaSurface);
        benchmark::ClobberMemory();
    }
    state.counters["x"] = a.x;
    state.SetBytesProcessed(state.iterations() * s.Bytes());
}
void BM_BlitSurfacePlain(benchmark::State& state) { BM_BlitSurface<false, -1>(state); }
void BM_BlitSurfaceKeyed(benchmark::State& state) { BM_BlitSurface<true, -1>(state); }
void BM_BlitSurfaceAlpha128(benchmark::State& state) { BM_BlitSurface<false, 128>(state); }
BENCHMARK(BM_BlitSurfacePlain)->Apply(Sizes);
BENCHMARK(BM_BlitSurfaceKeyed)->Apply(Sizes);
BENCHMARK(BM_BlitSurfaceAlpha128)->Apply(Sizes);
void BM_BlitSurfacePlainLineStart(benchmark::State& state) { BM_BlitSurface<false, -1, true>(state); }
BENCHMARK(BM_BlitSurfacePlainLineStart)->Args({32, 32});

// What of the plain draw's time is the pixel core's own blit of the same
// rectangle, without the blitter's set-up.
void BM_CanvasBlitPlain(benchmark::State& state) {
    Setup s(state);
    const Rect from = s.IsFrame() ? s.frames[1] : Rect{0, 0, s.width, s.height};
    const int32_t x = s.IsFrame() ? 100 : 0, y = s.IsFrame() ? 100 : 0;
    for (auto _ : state) {
        CanvasBlit(s.canvas, x, y, s.source, &from);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s.Bytes());
}
BENCHMARK(BM_CanvasBlitPlain)->Apply(Sizes);

// The floor under both: the copy operator's own row copy of the clipped
// rectangle, without the canvas's checks and clipping.
void BM_CopyOperatorPlain(benchmark::State& state) {
    Setup s(state);
    const Rect from = s.IsFrame() ? s.frames[1] : Rect{0, 0, s.width, s.height};
    const Point to = s.IsFrame() ? Point{100, 100} : Point{0, 0};
    for (auto _ : state) {
        SharedCopyOperator().CopyRect(*s.target->buffer, to, *s.source->buffer, from);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * s.Bytes());
}
BENCHMARK(BM_CopyOperatorPlain)->Apply(Sizes);

// The peer of the plain draw: one memcpy of the drawn bytes.
void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 2;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Apply(Sizes);

#if defined(__x86_64__)
// The floor of any copy of a frame's rows: each row of 64 bytes as two
// 256-bit loads and stores, nothing checked, at the same places as the plain
// draws above (argument 1: on a line start). No blit can beat it; what
// BlitSurface takes beyond it is its own work.
[[gnu::target("avx2"), gnu::noinline]] void CopyFrameRowsBare(uint8_t* to, int64_t toPitch, const uint8_t* from,
                                                               int64_t fromPitch, int64_t rows) {
    for (int64_t row = 0; row < rows; ++row, to += toPitch, from += fromPitch) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), tail);
    }
}
void BM_FrameRowsFloor(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    Setup s(kFrame, kFrame);
    const int32_t x = FrameX(s, state.range(0) != 0);
    auto* to = reinterpret_cast<uint8_t*>(PixelAt(*s.target->buffer, x, 100));
    const auto* from = reinterpret_cast<const uint8_t*>(PixelAt(*s.source->buffer, kFrame, 0));
    for (auto _ : state) {
        CopyFrameRowsBare(to, s.target->buffer->pitch, from, s.source->buffer->pitch, kFrame);
        benchmark::ClobberMemory();
    }
    state.counters["x"] = x;
    state.SetBytesProcessed(state.iterations() * s.Bytes());
}
BENCHMARK(BM_FrameRowsFloor)->Arg(0)->Arg(1);
#endif

#ifdef QOB_BENCH_WITH_SDL2
// The peer of the keyed and blended draws: SDL2's software blit of the same
// pixels between RGB565 surfaces.
template <bool Keyed, bool Alpha>
void BM_SdlBlit(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0)), height = int32_t(state.range(1));
    const bool frame = IsFrameSize(state);
    const int32_t sourceWidth = frame ? 4 * kFrame : width;
    const std::vector<uint16_t> pixels = SourcePixels(sourceWidth, height);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormat(0, sourceWidth, height, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Surface* target =
        SDL_CreateRGBSurfaceWithFormat(0, frame ? 240 : width, frame ? 320 : height, 16, SDL_PIXELFORMAT_RGB565);
    if (source == nullptr || target == nullptr) {
        state.SkipWithError("SDL surfaces could not be made");
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(source->pixels) + size_t(y) * size_t(source->pitch),
                    &pixels[size_t(y) * size_t(sourceWidth)], size_t(sourceWidth) * 2);
    std::memset(target->pixels, 0, size_t(target->pitch) * size_t(target->h));
    SDL_SetSurfaceBlendMode(source, Alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (Keyed) SDL_SetColorKey(source, SDL_TRUE, kKey);
    if (Alpha) SDL_SetSurfaceAlphaMod(source, 128);
    SDL_Rect from{frame ? kFrame : 0, 0, width, height};
    for (auto _ : state) {
        SDL_Rect to{frame ? 100 : 0, frame ? 100 : 0, width, height};
        SDL_BlitSurface(source, &from, target, &to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 2);
    SDL_FreeSurface(source);
    SDL_FreeSurface(target);
}
void BM_SdlBlitPlain(benchmark::State& state) { BM_SdlBlit<false, false>(state); }
void BM_SdlBlitKeyed(benchmark::State& state) { BM_SdlBlit<true, false>(state); }
void BM_SdlBlitAlpha128(benchmark::State& state) { BM_SdlBlit<false, true>(state); }
BENCHMARK(BM_SdlBlitPlain)->Apply(Sizes);
BENCHMARK(BM_SdlBlitKeyed)->Apply(Sizes);
BENCHMARK(BM_SdlBlitAlpha128)->Apply(Sizes);
#endif

// One painted frame of the sprites: the screen cleared, then every listed
// sprite drawn (update mode 0). N keyed 32 x 32 sprites at random places on
// a 240 x 320 screen, drawn by the plain frame copy, or by the full path at
// alpha 128. The counters give how many such sprites fit the time of one
// frame at 30 and at 60 frames a second, the clear included.
template <int32_t Alpha>
void BM_PaintPass(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Setup s(kFrame, kFrame);
    ScreenWidth = 240, ScreenHeight = 320, ScreenRect = {0, 0, 240, 320};
    SetViewportRect();
    GameCanvas = s.canvas;
    GameDirtyRects.mode = 0;
    std::mt19937 random(5);
    for (int32_t i = 0; i < count; ++i) {
        PixelSurface* image = NewSurface(4 * kFrame, kFrame);
        for (int32_t y = 0; y < kFrame; ++y)
            std::memcpy(PixelAt(*image->buffer, 0, y), PixelAt(*s.source->buffer, 0, y), size_t(4 * kFrame) * 2);
        image->colorKey = kKey;
        Sprite* sprite = CreateSprite();
        SetSpriteSurface(sprite, image, 4, 0);
        sprite->ownsImage = 1;
        sprite->frame = i & 3;
        sprite->alpha = Alpha;
        sprite->x = double(random() % (240 - kFrame));
        sprite->y = double(random() % (320 - kFrame));
        RefreshSpriteRect(sprite);
        UpdateNeedsFullDraw(sprite);
    }
    RebuildDrawList = 1;
    UpdateDrawList();
    for (auto _ : state) {
        CanvasClear(s.canvas, 0);
        RenderSprites();
        benchmark::ClobberMemory();
    }
    const double drawn = double(count) * double(state.iterations());
    state.counters["sprites_at_30fps"] = benchmark::Counter(drawn / 30.0, benchmark::Counter::kIsRate);
    state.counters["sprites_at_60fps"] = benchmark::Counter(drawn / 60.0, benchmark::Counter::kIsRate);
    ClearSpritesNow(false);
    FreeDrawList();
    GameCanvas = nullptr;
}
void BM_PaintPassPlain(benchmark::State& state) { BM_PaintPass<-1>(state); }
void BM_PaintPassAlpha128(benchmark::State& state) { BM_PaintPass<128>(state); }
BENCHMARK(BM_PaintPassPlain)->Arg(100)->Arg(1000);
BENCHMARK(BM_PaintPassAlpha128)->Arg(100)->Arg(1000);

}  // namespace
