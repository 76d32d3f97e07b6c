// tests/engine/collision/collision_grid_test.cpp
// Cell ranges at the grid's edges, entry reuse, removals, areas, refused
// grid sizes, stale ranges after a grid change, the absent grid and collide
// lists.

#include "engine/collision/collision_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "collision_support.h"
#include "engine/collision/collision_queries.h"
#include "runtime/data/hash.h"

namespace qob {

// Checks the collision grid on its own: how a hit rectangle maps to a cell range, how cell entries
// are reused and freed, areas keyed by name hash, refused sizes, the effect of a new grid, the
// absent grid, and how collide texts are parsed into hashes. The fixture's grid has 32-pixel
// cells, 128 by 128, centred so each axis covers -2048 to 2047 and pixel 0 falls in cell 64. At
// enters a bare sprite by its hit rectangle, and RangeOf reads back the four stored cell bounds.
// This printer lets gtest show a CellRange in failure messages.
std::ostream& operator<<(std::ostream& out, const CellRange& r) {
    return out << "{" << r.firstColumn << "," << r.firstRow << "," << r.lastColumn << "," << r.lastRow << "}";
}

namespace {

using testing::CellSprites;
using testing::CountGridEntries;
using testing::GridSprite;

class CollisionGridTest : public testing::CollisionWorldTest {
protected:
    static Sprite* At(const Rect& hit) {
        Sprite* s = CreateSprite();
        s->hitRect = hit;
        EnterSpriteInGrid(s);
        return s;
    }
    static CellRange RangeOf(const Sprite* s) {
        return {s->gridRange[0], s->gridRange[1], s->gridRange[2], s->gridRange[3]};
    }
};

// First bounds above last make an empty range; a sprite outside the grid holds this.
constexpr CellRange kNowhere = {0, 0, -1, -1};

TEST_F(CollisionGridTest, RangesAtTheGridsEdges) {
    struct Case {
        Rect hit;
        CellRange range;
    };
    // Column is (x + 2048) / 32: -2017 gives 31 / 32 = 0, 2047 gives 127 and 0 gives 64. These
    // cases show a range dropped whole when its left, top or right edge falls outside 0..127, or
    // when its right cell comes before its left (40 is in cell 65, 5 in cell 64).
    const Case kCases[] = {
        {{-2048, -2048, -2017, -2017}, {0, 0, 0, 0}},
        {{-2048, -2048, -2016, -2017}, {0, 0, 1, 0}},  // the exclusive edge on a boundary reaches one cell on
        {{2016, 0, 2048, 31}, kNowhere},               // last column 128
        {{2016, 0, 2047, 31}, {127, 64, 127, 64}},
        {{-2049, 0, 10, 10}, kNowhere},                // one pixel left of the grid
        {{0, -2049, 10, 10}, kNowhere},                // one pixel above it
        {{2047, 2047, 2047, 2047}, {127, 127, 127, 127}},
        {{0, 0, 0, 0}, {64, 64, 64, 64}},
        {{40, 0, 5, 10}, kNowhere},                    // right end before its left, a cell apart
    };
    for (const Case& c : kCases) {
        Sprite* s = At(c.hit);
        EXPECT_EQ(RangeOf(s), c.range) << c.hit.left << "," << c.hit.top << "," << c.hit.right << "," << c.hit.bottom;
    }
}

TEST_F(CollisionGridTest, AFreeEntryIsTakenWithoutANewOne) {
    Sprite* a = At({0, 0, 10, 10});
    Sprite* b = At({0, 0, 10, 10});
    // A cell lists its newest entry first, so b comes ahead of a.
    EXPECT_EQ(CellSprites(64, 64), (std::vector<const Sprite*>{b, a}));
    RemoveSpriteFromGrid(a);  // the cell is [b, free]
    EXPECT_EQ(CountGridEntries().entries, 2);
    // c takes a's freed slot, so it appears after b, and no new entry is made.
    Sprite* c = At({5, 5, 8, 8});
    EXPECT_EQ(CountGridEntries().entries, 2);
    EXPECT_EQ(CountGridEntries().free, 0);
    EXPECT_EQ(CellSprites(64, 64), (std::vector<const Sprite*>{b, c}));
}

TEST_F(CollisionGridTest, AMovingSpriteAllocatesNothingOnceItsCellsHaveEntries) {
    Sprite* s = GridSprite(0, 0, 20, 20, "ship");
    // The first 40 moves give cells 64 and 65 their entries; after that, moving back and forth
    // only reuses them, so the count stays at its warm value.
    for (int step = 0; step < 40; ++step) {
        s->x = step % 2 ? 40 : 0;
        RefreshSpriteRect(s);
    }
    const int32_t warm = CountGridEntries().entries;
    for (int step = 0; step < 200; ++step) {
        s->x = step % 2 ? 40 : 0;
        RefreshSpriteRect(s);
    }
    EXPECT_EQ(CountGridEntries().entries, warm);
}

TEST_F(CollisionGridTest, RemovalLeavesOtherSpritesAndAreas) {
    Sprite* a = At({0, 0, 40, 10});
    Sprite* b = At({0, 0, 10, 10});
    AddGridArea(HashLowerName("water"), 0, 0, 40, 10);
    RemoveSpriteFromGrid(b);
    EXPECT_EQ(RangeOf(b), kNowhere);
    // Areas are listed as nullptr and freed entries are not listed; a still spans cells 64 and 65
    // beside the area.
    EXPECT_EQ(CellSprites(64, 64), (std::vector<const Sprite*>{nullptr, a}));
    EXPECT_EQ(CellSprites(65, 64), (std::vector<const Sprite*>{nullptr, a}));
    RemoveSpriteFromGrid(b);  // twice: nothing more
    // The second removal finds nothing, so only b's one entry in cell 64 is free.
    EXPECT_EQ(CountGridEntries().free, 1);
}

TEST_F(CollisionGridTest, AnAreaAddedTwiceIsDeletedOnePerCall) {
    const uint32_t key = HashLowerName("water");
    AddGridArea(key, 0, 0, 40, 10);
    AddGridArea(key, 0, 0, 40, 10);
    EXPECT_EQ(CellSprites(64, 64).size(), 2u);
    // A different key, and key 0, match neither area, so both copies remain.
    DeleteGridCellsRange(HashLowerName("lava"), 0, 0, 40, 10);
    DeleteGridCellsRange(0, 0, 0, 40, 10);
    EXPECT_EQ(CellSprites(64, 64).size(), 2u);
    // One matching area is removed per cell for each call.
    DeleteGridCellsRange(key, 0, 0, 40, 10);
    EXPECT_EQ(CellSprites(64, 64).size(), 1u);
    EXPECT_EQ(CellSprites(65, 64).size(), 1u);
    AddGridArea(key, -3000, 0, 10, 10);  // outside the grid: not added
    // Four is the two remaining areas plus the two entries freed by the deletion.
    EXPECT_EQ(CountGridEntries().entries, 4);
}

TEST_F(CollisionGridTest, ClearingCellsReleasesTheirEntries) {
    Sprite* s = At({0, 0, 40, 10});
    AddGridArea(HashLowerName("water"), 0, 0, 10, 10);
    // Clearing removes every entry in cell 64, the sprite's and the area's, but leaves s in cell
    // 65.
    ClearGridCellsRange(0, 0, 10, 10);
    EXPECT_TRUE(CellSprites(64, 64).empty());
    EXPECT_EQ(CellSprites(65, 64), (std::vector<const Sprite*>{s}));
    RemoveSpriteFromGrid(s);  // finds nothing in the cleared cell
    EXPECT_TRUE(CellSprites(65, 64).empty());
}

TEST_F(CollisionGridTest, BadGridSizesAreRefusedAndTheGridKept) {
    Sprite* s = At({0, 0, 10, 10});
    struct Case {
        uint32_t cellSize;
        int32_t width, height;
    };
    const Case kCases[] = {
        {0, 128, 128}, {32, 0, 128}, {32, 128, -1}, {32, INT32_MIN, 4},
        {1, 65536, 65536},          // cell count past 32 bits
        {0x80000000u, 4, 4},        // centre offset 2 x 2^31
        {0xFFFFFFFFu, 2, 2},        // a negative size read as unsigned: 1 x (2^32 - 1) fits
    };
    for (const Case& c : kCases) {
        // Only the last case is accepted; it replaces the grid, so the 32-pixel grid is made again
        // and s entered anew.
        const bool made = CreateCollisionGrid(c.cellSize, c.width, c.height);
        if (made) {
            EXPECT_EQ(c.cellSize, 0xFFFFFFFFu);
            ASSERT_TRUE(CreateCollisionGrid(32, 128, 128));
            s->hitRect = {0, 0, 10, 10};
            EnterSpriteInGrid(s);
            continue;
        }
        // A refused size must leave the old grid and its entries in place.
        EXPECT_EQ(GameCollisionGrid.cellSize, 32u) << c.cellSize << " " << c.width << "x" << c.height;
        EXPECT_EQ(GameCollisionGrid.gridWidth, 128);
        EXPECT_EQ(CellSprites(64, 64), (std::vector<const Sprite*>{s}));
    }
}

TEST_F(CollisionGridTest, ANewGridReentersVisibleSpritesAndForgetsOldRanges) {
    Sprite* hidden = GridSprite(100, 100, 10, 10, "rock");
    Sprite* shown = GridSprite(0, 0, 10, 10, "rock");
    Sprite* plain = CreateSprite();  // no class: not re-entered
    plain->hitRect = {0, 0, 10, 10};
    EnterSpriteInGrid(plain);
    hidden->visible = 0;
    AddGridArea(HashLowerName("water"), 0, 0, 10, 10);
    // At 16-pixel cells pixel 0 falls in cell (0 + 32) / 16 = 2; the invisible sprite and the
    // classless one are not re-entered.
    ASSERT_TRUE(CreateCollisionGrid(16, 4, 4));  // covers -32 .. 31
    EXPECT_EQ(RangeOf(hidden), kNowhere);
    EXPECT_EQ(RangeOf(plain), kNowhere);
    EXPECT_EQ(RangeOf(shown), (CellRange{2, 2, 2, 2}));
    EXPECT_EQ(CountGridEntries().entries, 1);  // the area went with the old grid
    // A range left from a larger grid is cut to this one.
    plain->gridRange[0] = plain->gridRange[1] = 60;
    plain->gridRange[2] = plain->gridRange[3] = 70;
    RemoveSpriteFromGrid(plain);
    EXPECT_EQ(RangeOf(plain), kNowhere);
    EXPECT_EQ(CellSprites(2, 2), (std::vector<const Sprite*>{shown}));
}

TEST_F(CollisionGridTest, WithoutAGridEveryOperationDoesNothing) {
    Sprite* a = GridSprite(0, 0, 10, 10, "ship", "rock");
    Sprite* b = GridSprite(5, 5, 10, 10, "rock");
    FreeCollisionGrid();
    EXPECT_FALSE(GridPresent());
    EXPECT_EQ(GameCollisionGrid.cellSize, 0u);
    a->x = 3;
    // Every operation below must return without effect or crash, and every query must find
    // nothing.
    RefreshSpriteRect(a);  // removal of a range the grid no longer has, then entry
    EXPECT_EQ(RangeOf(a), kNowhere);
    RemoveSpriteFromGrid(b);
    AddGridArea(1, 0, 0, 10, 10);
    DeleteGridCellsRange(1, 0, 0, 10, 10);
    ClearGridCellsRange(0, 0, 10, 10);
    EXPECT_EQ(CheckSpriteCollisions(a, false), nullptr);
    EXPECT_EQ(SpriteCollidesAt(a, 5, 5, true), nullptr);
    EXPECT_EQ(SpriteRectCollides(a, 0, 0, 20, 20, false), nullptr);
    DeleteSprite(b);
}

TEST_F(CollisionGridTest, CollideTextsBecomeHashesInReverseOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;  // list order
    };
    // Pieces are trimmed and lower-cased, and the list holds them last piece first. An empty piece
    // between commas is kept, a trailing comma adds nothing, and a text of only a comma or only
    // spaces gives one empty piece.
    const std::vector<Case> kCases = {
        {"enemy, wall ,,Coin", {"coin", "", "wall", "enemy"}},
        {"enemy,", {"enemy"}},
        {",", {""}},
        {"  ", {""}},
        {"a,b", {"b", "a"}},
        {"\xC9t\xC9", {"\xC9t\xC9"}},  // bytes above 127 are not lower-cased and hash as signed
    };
    for (const Case& c : kCases) {
        Sprite* s = CreateSprite();
        testing::SetCollideText(s, c.text);
        std::vector<uint32_t> got, want;
        for (const CollideHashNode* n = s->collideHashes; n; n = n->next) got.push_back(n->hash);
        for (const std::string& piece : c.pieces) want.push_back(HashName(piece.data(), piece.size()));
        EXPECT_EQ(got, want) << c.text;
    }
    EXPECT_EQ(HashLowerName("\xC9"), (uint32_t{0} - 55u) & 0x7FFFFFFFu);  // the byte read as -55
}

// A 3000-character piece is hashed whole; in the reversed list the later piece, wall, comes first.
TEST_F(CollisionGridTest, ACollideTextOfAnyLengthIsParsedWhole) {
    std::string text(3000, 'x');
    text += ",Wall";
    Sprite* s = CreateSprite();
    testing::SetCollideText(s, text.c_str());
    ASSERT_NE(s->collideHashes, nullptr);
    EXPECT_EQ(s->collideHashes->hash, HashLowerName("wall"));
    ASSERT_NE(s->collideHashes->next, nullptr);
    EXPECT_EQ(s->collideHashes->next->hash, HashLowerName(std::string(3000, 'x')));
}

}  // namespace
}  // namespace qob
