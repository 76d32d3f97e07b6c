// bench/engine/sprite_scaling_bench.cpp
// How the sprite list's work grows with the number of sprites: deleting N
// sprites (all at once, or the marked ones), moving a parent with N children
// or the root of a chain N deep, and a frame's draw-list update over N listed
// sprites with one clone or one change of order a frame. Items are sprites,
// so a flat rate of items per second is linear growth. Also the cost of
// looking a sprite handle up among N live sprites, as every sprite built-in
// does first.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/builtins/sprite_properties.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"

namespace {

using namespace qob;

void SetUpScreen() {
    ScreenWidth = 240;
    ScreenHeight = 320;
    ScreenRect = BorderRect = {0, 0, 240, 320};
    SetViewportRect();
}

// N small sprites spread over the screen, each with its rectangle.
std::vector<Sprite*> MakeSprites(int64_t count) {
    std::vector<Sprite*> sprites;
    sprites.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        Sprite* sprite = CreateSprite();
        sprite->x = static_cast<double>(i % 230);
        sprite->y = static_cast<double>((i / 230) % 310);
        sprite->width = sprite->height = 8;
        RefreshSpriteRect(sprite);
        sprites.push_back(sprite);
    }
    return sprites;
}

void ClearAll() {
    ClearSpritesNow(false);
    FreeDrawList();
}

void DeleteAllSprites(benchmark::State& state) {
    SetUpScreen();
    for (auto _ : state) {
        state.PauseTiming();
        (void)MakeSprites(state.range(0));
        RebuildDrawList = 1;
        UpdateDrawList();
        state.ResumeTiming();
        ClearSpritesNow(false);
    }
    FreeDrawList();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DeleteAllSprites)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void FlushMarkedSprites(benchmark::State& state) {
    SetUpScreen();
    for (auto _ : state) {
        state.PauseTiming();
        for (Sprite* sprite : MakeSprites(state.range(0))) MarkSpriteDeleted(sprite);
        RebuildDrawList = 1;
        UpdateDrawList();
        state.ResumeTiming();
        benchmark::DoNotOptimize(FlushSprites());
    }
    FreeDrawList();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FlushMarkedSprites)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One parent with N children: each iteration moves the parent, and every
// child follows.
void MoveParentOfChildren(benchmark::State& state) {
    SetUpScreen();
    Sprite* parent = CreateSprite();
    parent->width = parent->height = 8;
    for (Sprite* child : MakeSprites(state.range(0))) SetSpriteParent(child, parent);
    for (auto _ : state) {
        parent->x = parent->x + 1 > 200 ? 0 : parent->x + 1;
        RefreshSpriteRect(parent);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ClearAll();
}
BENCHMARK(MoveParentOfChildren)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// A chain N deep: each iteration moves the root, and the whole chain
// follows (no recursion, so no depth is too deep).
void MoveChainRoot(benchmark::State& state) {
    SetUpScreen();
    std::vector<Sprite*> chain = MakeSprites(state.range(0) + 1);
    for (size_t i = 1; i < chain.size(); ++i) SetSpriteParent(chain[i], chain[i - 1]);
    for (auto _ : state) {
        chain[0]->x = chain[0]->x + 1 > 200 ? 0 : chain[0]->x + 1;
        RefreshSpriteRect(chain[0]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ClearAll();
}
BENCHMARK(MoveChainRoot)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// A frame's draw-list work over N listed sprites with one clone made (and
// one deleted, to keep N) each frame.
void ClonePerFrame(benchmark::State& state) {
    SetUpScreen();
    std::vector<Sprite*> sprites = MakeSprites(state.range(0));
    RebuildDrawList = 1;
    UpdateDrawList();
    Sprite* clone = nullptr;
    for (auto _ : state) {
        DeleteSpriteNow(clone);
        clone = CloneSprite(sprites[static_cast<size_t>(state.iterations()) % sprites.size()]);
        SceneDirty = 1;
        UpdateDrawList();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ClearAll();
}
BENCHMARK(ClonePerFrame)->Arg(1'000)->Arg(4'000)->Arg(10'000);

// A frame's draw-list work over N listed sprites with one sprite's order
// changed each frame: a rebuild in the same order as inserting one by one.
void ReorderPerFrame(benchmark::State& state) {
    SetUpScreen();
    std::vector<Sprite*> sprites = MakeSprites(state.range(0));
    for (size_t i = 0; i < sprites.size(); ++i) sprites[i]->zOrder = static_cast<int32_t>(i % 7);
    RebuildDrawList = 1;
    UpdateDrawList();
    int32_t order = 0;
    for (auto _ : state) {
        sprites[static_cast<size_t>(order) % sprites.size()]->zOrder = order % 11;
        ++order;
        RebuildDrawList = 1;
        SceneDirty = 1;
        UpdateDrawList();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ClearAll();
}
BENCHMARK(ReorderPerFrame)->Arg(1'000)->Arg(4'000)->Arg(10'000);

// One handle looked up among N live sprites, and one number that names none.
void LookUpSpriteHandle(benchmark::State& state) {
    SetUpScreen();
    std::vector<Sprite*> sprites = MakeSprites(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SpriteFromHandle(SpriteHandle(sprites[i])));
        benchmark::DoNotOptimize(SpriteFromHandle(12345));
        i = i + 1 == sprites.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations() * 2);
    ClearAll();
}
BENCHMARK(LookUpSpriteHandle)->Arg(1'000)->Arg(100'000);

}  // namespace
