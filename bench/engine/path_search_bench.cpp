// bench/engine/path_search_bench.cpp
// What one step of the path pass can cost. A 10 x 10 walker on a 240 x 320
// border plans with all eight directions at a step of 10 pixels among N
// sprites (30 or 100; sprites of another class make up the number): round a
// wall (reached), and to a target walled in by a ring (unreachable: the
// search runs to the field's edge, as it does again at every step while the
// target stays out of reach). A field 100 times the border's size shows the
// cost of the node limit. Report: searches per second and path length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/collision/collision_grid.h"
#include "engine/paths/path_finding.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/graphics_state.h"
#include "platform/memory.h"

namespace {

using namespace qob;

char* Text(const char* text) {
    const size_t size = std::char_traits<char>::length(text) + 1;
    auto* copy = static_cast<char*>(platform::AllocateBlock(size));
    std::char_traits<char>::copy(copy, text, size);
    return copy;
}

Sprite* Place(int32_t x, int32_t y, const char* id, const char* collides) {
    Sprite* s = CreateSprite();
    s->x = x;
    s->y = y;
    s->width = s->height = 10;
    s->idText = Text(id);
    s->idHash = HashLowerName(id);
    if (*collides) {
        s->collideText = Text(collides);
        ParseSpriteCollideList(s);
    }
    RefreshSpriteRect(s);
    return s;
}

enum Layout { kWall = 0, kRing = 1 };

// Walls (a column at x 100, or a ring round the target) then filler sprites
// of another class up to N sprites in all.
void SearchBench(benchmark::State& state) {
    const auto layout = static_cast<Layout>(state.range(0));
    const auto count = static_cast<int32_t>(state.range(1));
    const auto field = static_cast<int32_t>(state.range(2));
    InstallCollisionLinks();
    BorderRect = {0, 0, 240 * field, 320 * field};
    Sprite* walker = Place(20, 150, "walker", "wall");
    int32_t placed = 1;
    if (layout == kWall) {
        for (int32_t y = 60; y <= 240; y += 10, ++placed) Place(100, y, "wall", "");
    } else {
        for (int32_t i = -2; i <= 2; ++i, placed += 4) {
            Place(180 + i * 10, 130, "wall", "");
            Place(180 + i * 10, 170, "wall", "");
            Place(160, 150 + i * 10, "wall", "");
            Place(200, 150 + i * 10, "wall", "");
        }
    }
    for (int32_t i = 0; placed < count; ++i, ++placed) Place((i * 37) % 230, 300 + (i % 2), "leaf", "");
    PathRecord* record = NewPath(walker, 180, 150, 10, " nw n ne e se s sw w ");
    int64_t nodes = 0;
    bool reached = false;
    for (auto _ : state) {
        reached = FindPath(record);
        for (const PathNode* n = record->currentNode; n; n = n->link) ++nodes;
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["path nodes"] = static_cast<double>(nodes) / static_cast<double>(state.iterations());
    state.counters["reached"] = reached ? 1 : 0;
    ClearPaths();
    ClearSpritesNow(false);
}

BENCHMARK(SearchBench)
    ->ArgNames({"ring", "sprites", "field"})
    ->Args({kWall, 30, 1})
    ->Args({kWall, 100, 1})
    ->Args({kRing, 30, 1})
    ->Args({kRing, 100, 1})
    ->Args({kRing, 30, 100})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
