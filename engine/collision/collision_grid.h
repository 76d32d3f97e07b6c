// engine/collision/collision_grid.h
// The process-wide uniform grid whose cells list the sprites and named areas
// covering them, and the sprite's collide list of class-name hashes.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/rect.h"

namespace qob {

struct Sprite;

// One sprite or area in one cell. Entries are never freed on removal, only
// marked free and taken again by the next entry into the same cell.
struct GridEntry {
    Sprite* sprite;      // null for an area entry or a free entry
    uint32_t areaKey;    // area entry: HashName of its lower-cased name; 0 for a sprite
    Rect areaRect;       // area entry: its rectangle in world pixels
    uint8_t free;        // 1: holds nothing and may be taken again
    GridEntry* next;
    GridEntry* prev;
};

// Cell of a pixel: (px + originX) / cellSize as unsigned 32-bit arithmetic,
// then read as signed, so a pixel left of or above the grid lands on a
// column or row far outside it.
struct CollisionGrid {
    uint32_t cellSize;              // 0 while there is no grid
    int32_t gridWidth, gridHeight;  // columns and rows
    int32_t halfWidth, halfHeight;
    uint32_t originX, originY;      // pixel offsets putting world (0, 0) at the centre
    GridEntry** cells;              // gridWidth x gridHeight heads, row by row; null: no grid
};

extern CollisionGrid GameCollisionGrid;

// The range of cells {first column, first row, last column, last row} a
// rectangle covers; the last ones come from the exclusive right and bottom
// edges, so a rectangle ending on a cell boundary reaches one cell further.
struct CellRange {
    int32_t firstColumn, firstRow, lastColumn, lastRow;
    bool operator==(const CellRange&) const = default;
};

[[nodiscard]] bool GridPresent();
[[nodiscard]] CellRange ComputeCellRange(const Rect& rect);
// Whether every cell of the range is a cell of the grid (and it has one).
[[nodiscard]] bool RangeInsideGrid(const CellRange& range);
// The list head of a cell of the grid.
[[nodiscard]] GridEntry*& CellHead(int32_t column, int32_t row);

// setcollisiongrid: a new grid of that cell size and columns x rows, every
// entry of the old one (areas included) discarded, and the visible sprites
// with an id or collide text entered anew. Refused, keeping the current grid,
// for a cell size of 0, columns or rows <= 0, sizes whose cell count or
// centre offsets do not fit 32 bits, or when memory runs out; answers whether
// the grid was made.
bool CreateCollisionGrid(uint32_t cellSize, int32_t width, int32_t height);

// Frees every entry and the heads; the grid is absent (sizes 0) until the
// next CreateCollisionGrid. Sprites keep their gridRange, which removal
// clips to whatever grid there is then.
void FreeCollisionGrid();

// Enters the sprite into every cell its hitRect covers and records the range;
// a rectangle not wholly inside the grid (or no grid) leaves it in no cell.
void EnterSpriteInGrid(Sprite* sprite);

// Frees the sprite's entries in the cells of its range and empties the range.
void RemoveSpriteFromGrid(Sprite* sprite);

// setgridcells / delgridcells / cleargridcells cores. An area is listed in
// every cell its rectangle covers, when the rectangle lies inside the grid;
// the same area added twice has two entries per cell.
void AddGridArea(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom);
// In each covered cell the first entry of that key is freed (key 0: nothing).
void DeleteGridCellsRange(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Every entry of every covered cell released and the cells emptied; sprites
// listed there keep their range and re-enter at their next rectangle change.
void ClearGridCellsRange(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The key of a name: HashName of its ASCII lower-cased bytes.
[[nodiscard]] uint32_t HashLowerName(std::string_view name);

// Pushes one hash of every comma-separated piece of collideText (trailing,
// then leading blanks cut, lower-cased) at the head of collideHashes, so the
// list is in reverse text order. An empty piece between commas gives the
// hash of the empty text; a trailing comma adds nothing. Existing hashes are
// not freed first.
void ParseSpriteCollideList(Sprite* sprite);
void AddCollideHash(Sprite* sprite, uint32_t hash);
void FreeCollideHashes(Sprite* sprite);

// Whether the sprite's collide list names the class hash.
[[nodiscard]] bool CollidesWithClass(const Sprite& sprite, uint32_t hash);

// Points the sprites' grid and mask calls here.
void InstallCollisionLinks();

}  // namespace qob
