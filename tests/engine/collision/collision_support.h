// tests/engine/collision/collision_support.h
// What the collision tests share: the sprite world with the grid calls
// installed and a default grid (32-pixel cells, 128 x 128), sprites with a
// class and a collide list, and the grid's entries counted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/collision/collision_grid.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "platform/memory.h"
#include "../sprites/sprite_test_support.h"

namespace qob::testing {

inline char* HeapText(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(platform::AllocateBlock(size));
    std::memcpy(copy, text, size);
    return copy;
}

// The class and collide list of a sprite, as setspriteid / setspritecollide
// leave them (the grid follows at the next rectangle change).
inline void SetClass(Sprite* s, const char* id) {
    platform::FreeBlock(s->idText);
    s->idText = HeapText(id);
    s->idHash = HashLowerName(id);
}
inline void SetCollideText(Sprite* s, const char* text) {
    platform::FreeBlock(s->collideText);
    FreeCollideHashes(s);
    s->collideText = HeapText(text);
    ParseSpriteCollideList(s);
}

// A visible sprite kept in the grid (option 24) of that class and list.
inline Sprite* GridSprite(double x, double y, int32_t w, int32_t h, const char* id, const char* collides = "") {
    Sprite* s = CreateSprite();
    s->x = x;
    s->y = y;
    s->width = w;
    s->height = h;
    s->options |= SpriteOptionBit(sprite_option::kInGrid);
    SetClass(s, id);
    if (*collides) SetCollideText(s, collides);
    RefreshSpriteRect(s);
    return s;
}

struct GridCount {
    int32_t entries = 0, free = 0;
};
inline GridCount CountGridEntries() {
    GridCount count;
    if (!GridPresent()) return count;
    for (int32_t row = 0; row < GameCollisionGrid.gridHeight; ++row)
        for (int32_t column = 0; column < GameCollisionGrid.gridWidth; ++column)
            for (const GridEntry* e = CellHead(column, row); e; e = e->next) {
                ++count.entries;
                count.free += e->free;
            }
    return count;
}

// The sprites (null for an area) listed in a cell, head first, free ones skipped.
inline std::vector<const Sprite*> CellSprites(int32_t column, int32_t row) {
    std::vector<const Sprite*> listed;
    for (const GridEntry* e = CellHead(column, row); e; e = e->next)
        if (!e->free) listed.push_back(e->sprite);
    return listed;
}

inline std::vector<Sprite*> HitSprites(SpriteRefNode* hits) {
    std::vector<Sprite*> sprites;
    for (const SpriteRefNode* n = hits; n; n = n->next) sprites.push_back(n->sprite);
    CullSpriteRefList(hits, 0);
    return sprites;
}

class CollisionWorldTest : public SpriteWorldTest {
protected:
    void SetUp() override {
        SpriteWorldTest::SetUp();
        InstallCollisionLinks();
        ASSERT_TRUE(CreateCollisionGrid(32, 128, 128));
    }
    void TearDown() override {
        SpriteWorldTest::TearDown();
        FreeCollisionGrid();
    }
};

}  // namespace qob::testing
