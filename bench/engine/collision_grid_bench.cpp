// bench/engine/collision_grid_bench.cpp
// Collisions found through the grid against a brute-force count over every
// pair in the same run: N moving 8 x 8 sprites (100, 1,000, 10,000), all of
// one class that collides with itself, spread over a square of 40 x sqrt(N)
// pixels a side (one sprite per 1,600 square pixels) on the default grid. Each
// step moves every sprite (re-entering the grid) and counts, for each
// sprite, the others its rectangle meets. Sprites turn back every 16 steps,
// so after one round trip every cell they pass has its entries: from then
// on a move must take free entries, never new ones. Compare collisions per
// second of the pair at the same N; "new entries when warm" must be 0. The
// run stops with an error when the two counts differ.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/collision/collision_grid.h"
#include "engine/collision/collision_queries.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/sprites/sprite_rect.h"
#include "platform/memory.h"

namespace {

using namespace qob;

constexpr int32_t kSize = 8;
constexpr double kRoomPerSprite = 40;  // the square's side grows with sqrt(N)
constexpr int32_t kLargestWorld = 3900;  // starts inside -1950 .. 1950; moves stay within 32 pixels of it
constexpr int32_t kTurnSteps = 16;

char* Text(const char* text) {
    const size_t size = std::char_traits<char>::length(text) + 1;
    auto* copy = static_cast<char*>(platform::AllocateBlock(size));
    std::char_traits<char>::copy(copy, text, size);
    return copy;
}

struct World {
    std::vector<Sprite*> sprites;
    std::mt19937 random{42};
    int64_t steps = 0;

    explicit World(int32_t count) {
        const int32_t side = std::min(kLargestWorld, static_cast<int32_t>(kRoomPerSprite * std::sqrt(count)));
        InstallCollisionLinks();
        (void)CreateCollisionGrid(32, 128, 128);
        for (int32_t i = 0; i < count; ++i) {
            Sprite* s = CreateSprite();
            s->width = s->height = kSize;
            s->x = static_cast<double>(random() % side) - side / 2;
            s->y = static_cast<double>(random() % side) - side / 2;
            s->velX = static_cast<double>(random() % 5) - 2;
            s->velY = static_cast<double>(random() % 5) - 2;
            s->options |= SpriteOptionBit(sprite_option::kInGrid);
            s->idText = Text("rock");
            s->idHash = HashLowerName("rock");
            s->collideText = Text("rock");
            ParseSpriteCollideList(s);
            RefreshSpriteRect(s);
            sprites.push_back(s);
        }
    }
    ~World() {
        ClearSpritesNow(false);
        FreeCollisionGrid();
    }

    // Moves every sprite one step; every kTurnSteps steps they all turn back.
    void Step() {
        const bool turn = ++steps % kTurnSteps == 0;
        for (Sprite* s : sprites) {
            if (turn) {
                s->velX = -s->velX;
                s->velY = -s->velY;
            }
            s->x += s->velX;
            s->y += s->velY;
            RefreshSpriteRect(s);
        }
    }

    int64_t CountThroughGrid() {
        int64_t count = 0;
        for (Sprite* s : sprites) {
            SpriteRefNode* hits = CheckSpriteCollisions(s, false);
            for (SpriteRefNode* n = hits; n; n = n->next) ++count;
            CullSpriteRefList(hits, 0);
        }
        return count;
    }

    int64_t CountAllPairs() const {
        int64_t count = 0;
        for (const Sprite* a : sprites)
            for (const Sprite* b : sprites) {
                if (a == b || !CollidesWithClass(*a, b->idHash)) continue;
                const Rect& r = a->hitRect;
                const Rect& o = b->hitRect;
                count += r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom;
            }
        return count;
    }
};

int32_t GridEntries() {
    int32_t entries = 0;
    for (int32_t row = 0; row < GameCollisionGrid.gridHeight; ++row)
        for (int32_t column = 0; column < GameCollisionGrid.gridWidth; ++column)
            for (const GridEntry* e = CellHead(column, row); e; e = e->next) ++entries;
    return entries;
}

void Counts(benchmark::internal::Benchmark* b) { b->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond); }

void BM_CollisionsThroughGrid(benchmark::State& state) {
    World world(static_cast<int32_t>(state.range(0)));
    // Warm: one whole round trip.
    for (int i = 0; i < 2 * kTurnSteps; ++i) world.Step();
    const int32_t warmEntries = GridEntries();
    int64_t collisions = 0;
    for (auto _ : state) {
        world.Step();
        const int64_t grid = world.CountThroughGrid();
        state.PauseTiming();
        if (grid != world.CountAllPairs()) state.SkipWithError("the grid and the brute force disagree");
        state.ResumeTiming();
        collisions += grid;
    }
    const int32_t grown = GridEntries() - warmEntries;
    state.counters["collisions/s"] = benchmark::Counter(static_cast<double>(collisions), benchmark::Counter::kIsRate);
    state.counters["new entries when warm"] = grown;
}
BENCHMARK(BM_CollisionsThroughGrid)->Apply(Counts);

void BM_CollisionsByAllPairs(benchmark::State& state) {
    World world(static_cast<int32_t>(state.range(0)));
    for (int i = 0; i < 2 * kTurnSteps; ++i) world.Step();
    int64_t collisions = 0;
    for (auto _ : state) {
        world.Step();
        collisions += world.CountAllPairs();
    }
    state.counters["collisions/s"] = benchmark::Counter(static_cast<double>(collisions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CollisionsByAllPairs)->Apply(Counts);

}  // namespace
