// engine/collision/collision_grid.cpp
// The collision grid: its cells, sprite and area entries, and collide lists.
#include "engine/collision/collision_grid.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/collision/sprite_masks.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"

namespace qob {

// Every function in this file reads this one grid. Zero-initialised, its null cells and cellSize 0
// mean there is no grid until CreateCollisionGrid succeeds.
CollisionGrid GameCollisionGrid = {};

namespace {

// First column and row 0 with last ones -1 make an inverted range. Loops over it visit nothing,
// and RemoveSpriteFromGrid stops early on it because firstRow 0 > lastRow -1.
constexpr CellRange kNoCells = {0, 0, -1, -1};

// With cellSize 32 and 10 columns, originX is 160: pixel 0 gives column 5, pixel -160 gives 0,
// pixel 159 gives 9, and pixel 160 gives 10, past the grid.
int32_t CellOf(int32_t pixel, uint32_t origin) {
    return static_cast<int32_t>((static_cast<uint32_t>(pixel) + origin) / GameCollisionGrid.cellSize);
}

// gridRange is stored as {first column, first row, last column, last row}, the order
// RemoveSpriteFromGrid and the queries read it back in.
void StoreRange(Sprite* sprite, const CellRange& range) {
    sprite->gridRange[0] = range.firstColumn;
    sprite->gridRange[1] = range.firstRow;
    sprite->gridRange[2] = range.lastColumn;
    sprite->gridRange[3] = range.lastRow;
}

// Takes the first free entry of the cell, or pushes a new one at its head.
GridEntry* TakeEntry(GridEntry*& head) {
    // The first free entry found wins, so a cell's list never shrinks and only grows when no free
    // entry is left.
    for (GridEntry* entry = head; entry; entry = entry->next)
        if (entry->free) {
            entry->free = 0;
            return entry;
        }
    // Value-initialised, so free, areaKey and prev are 0 and sprite is null; the caller fills in
    // the rest.
    auto* entry = new (std::nothrow) GridEntry{};
    // On allocation failure the caller skips this cell only, so the sprite or area is missing
    // there but present in the other cells of its range.
    if (!entry) return nullptr;
    entry->next = head;
    if (head) head->prev = entry;
    head = entry;
    return entry;
}

// The entry stays linked in its cell. Clearing sprite and key keeps it from matching a later
// sprite removal or key search.
void MarkFree(GridEntry* entry) {
    entry->free = 1;
    entry->sprite = nullptr;
    entry->areaKey = 0;
}

void FreeCellList(GridEntry*& head) {
    for (GridEntry* entry = head; entry;) {
        GridEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    head = nullptr;
}

// Rows outer, columns inner, both bounds inclusive. There is no bounds check, so callers check or
// clip the range first.
template <typename Visit>
void ForEachCell(const CellRange& range, Visit visit) {
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column) visit(CellHead(column, row));
}

}  // namespace

bool GridPresent() { return GameCollisionGrid.cells != nullptr && GameCollisionGrid.cellSize != 0; }

CellRange ComputeCellRange(const Rect& rect) {
    if (!GridPresent()) return kNoCells;
    const CollisionGrid& g = GameCollisionGrid;
    return {CellOf(rect.left, g.originX), CellOf(rect.top, g.originY), CellOf(rect.right, g.originX),
            CellOf(rect.bottom, g.originY)};
}

// Only the edges are checked, not first <= last, so an inverted range passes. EnterSpriteInGrid
// tests that separately.
bool RangeInsideGrid(const CellRange& r) {
    return GridPresent() && r.firstColumn >= 0 && r.firstRow >= 0 && r.lastColumn < GameCollisionGrid.gridWidth &&
           r.lastRow < GameCollisionGrid.gridHeight;
}

// Row-major index row * gridWidth + column, returned as a reference so TakeEntry and FreeCellList
// can replace the head.
GridEntry*& CellHead(int32_t column, int32_t row) {
    return GameCollisionGrid.cells[static_cast<size_t>(row) * static_cast<size_t>(GameCollisionGrid.gridWidth) +
                                   static_cast<size_t>(column)];
}

bool CreateCollisionGrid(uint32_t cellSize, int32_t width, int32_t height) {
    if (cellSize == 0 || width <= 0 || height <= 0) return false;
    // Computed in 64 bits so that columns x rows cannot overflow before the INT32_MAX check.
    const int64_t cellCount = int64_t{width} * height;
    // Truncation: 7 columns give halfWidth 3, so world x 0 falls in column 3.
    const int32_t halfWidth = static_cast<int32_t>(width * 0.5);
    const int32_t halfHeight = static_cast<int32_t>(height * 0.5);
    const uint64_t originX = uint64_t{static_cast<uint32_t>(halfWidth)} * cellSize;
    const uint64_t originY = uint64_t{static_cast<uint32_t>(halfHeight)} * cellSize;
    if (cellCount > INT32_MAX || originX > UINT32_MAX || originY > UINT32_MAX) return false;
    // The heads are null-initialised. They are allocated before the old grid is freed, so a
    // failure leaves the current grid in place.
    auto** cells = new (std::nothrow) GridEntry*[static_cast<size_t>(cellCount)]();
    if (!cells) return false;
    FreeCollisionGrid();
    GameCollisionGrid = {cellSize, width, height, halfWidth, halfHeight, static_cast<uint32_t>(originX),
                         static_cast<uint32_t>(originY), cells};
    // Ranges of the old grid mean nothing in this one.
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) StoreRange(sprite, kNoCells);
    // Walked from the tail along newer links. Each sprite entered later is pushed ahead of earlier
    // ones in every cell they share.
    for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer)
        if (sprite->visible && (sprite->idText || sprite->collideText)) EnterSpriteInGrid(sprite);
    return true;
}

void FreeCollisionGrid() {
    CollisionGrid& g = GameCollisionGrid;
    if (g.cells) {
        // The count uses the old sizes, read before the reset below zeroes them.
        const size_t count = static_cast<size_t>(g.gridWidth) * static_cast<size_t>(g.gridHeight);
        for (size_t i = 0; i < count; ++i) FreeCellList(g.cells[i]);
        delete[] g.cells;
    }
    g = CollisionGrid{};
}

void EnterSpriteInGrid(Sprite* sprite) {
    if (!sprite) return;
    const CellRange range = ComputeCellRange(sprite->hitRect);
    // A sprite only partly inside the grid is in no cell at all. Its kNoCells range then makes
    // CheckSpriteCollisions visit nothing for it.
    if (!RangeInsideGrid(range) || range.firstColumn > range.lastColumn || range.firstRow > range.lastRow) {
        StoreRange(sprite, kNoCells);
        return;
    }
    // Existing entries are not removed first: entering a sprite twice without removal leaves two
    // entries per cell.
    ForEachCell(range, [&](GridEntry*& head) {
        if (GridEntry* entry = TakeEntry(head)) entry->sprite = sprite;
    });
    StoreRange(sprite, range);
}

void RemoveSpriteFromGrid(Sprite* sprite) {
    if (!sprite) return;
    CellRange range{sprite->gridRange[0], sprite->gridRange[1], sprite->gridRange[2], sprite->gridRange[3]};
    // The range is emptied before the walk, so a second removal returns at once.
    StoreRange(sprite, kNoCells);
    if (range.firstRow > range.lastRow || !GridPresent()) return;
    // A range recorded under another grid is cut to this one.
    range.firstColumn = std::max(range.firstColumn, 0);
    range.firstRow = std::max(range.firstRow, 0);
    range.lastColumn = std::min(range.lastColumn, GameCollisionGrid.gridWidth - 1);
    range.lastRow = std::min(range.lastRow, GameCollisionGrid.gridHeight - 1);
    // Only the first entry of the sprite per cell is freed.
    ForEachCell(range, [&](GridEntry*& head) {
        for (GridEntry* entry = head; entry; entry = entry->next)
            if (entry->sprite == sprite) {
                MarkFree(entry);
                break;
            }
    });
}

void AddGridArea(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const CellRange range = ComputeCellRange({left, top, right, bottom});
    if (!RangeInsideGrid(range)) return;
    // Each covered cell keeps the whole area rectangle, which the queries test against, not the
    // cell's part.
    ForEachCell(range, [&](GridEntry*& head) {
        GridEntry* entry = TakeEntry(head);
        if (!entry) return;
        entry->sprite = nullptr;
        entry->areaKey = key;
        entry->areaRect = {left, top, right, bottom};
    });
}

void DeleteGridCellsRange(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const CellRange range = ComputeCellRange({left, top, right, bottom});
    // Key 0 is refused because free entries and sprite entries carry key 0 and would match.
    if (key == 0 || !RangeInsideGrid(range)) return;
    ForEachCell(range, [&](GridEntry*& head) {
        for (GridEntry* entry = head; entry; entry = entry->next)
            if (!entry->free && entry->areaKey == key) {
                MarkFree(entry);
                break;
            }
    });
}

void ClearGridCellsRange(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const CellRange range = ComputeCellRange({left, top, right, bottom});
    if (!RangeInsideGrid(range)) return;
    // Sprite entries are deleted too, while those sprites keep a gridRange over these cells. A
    // later removal simply finds nothing there.
    ForEachCell(range, [](GridEntry*& head) { FreeCellList(head); });
}

uint32_t HashLowerName(std::string_view name) {
    uint32_t h = 0;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Each byte is sign-extended, so bytes of 0x80 and up add a negative amount and the sum
        // wraps. For example "Ab" gives 97 * 65599 + 98 = 6363201.
        h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
    // The top bit is cleared, so keys lie in 0 to 2^31 - 1.
    return h & 0x7FFFFFFFu;
}

namespace {

// Only spaces are cut, not tabs or other blanks.
uint32_t HashPiece(std::string_view piece) {
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    return HashLowerName(piece);
}

}  // namespace

void ParseSpriteCollideList(Sprite* sprite) {
    if (!sprite || !sprite->collideText || !*sprite->collideText) return;
    const std::string_view text(sprite->collideText);
    size_t start = 0;
    // "player, wall" yields the hashes of "player" and then "wall", leaving "wall" at the list
    // head.
    for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', start)) {
        AddCollideHash(sprite, HashPiece(text.substr(start, comma - start)));
        start = comma + 1;
    }
    if (start < text.size()) AddCollideHash(sprite, HashPiece(text.substr(start)));
}

void AddCollideHash(Sprite* sprite, uint32_t hash) {
    // On allocation failure the hash is dropped without notice. Duplicates are not checked, so a
    // name may be listed twice.
    auto* node = static_cast<CollideHashNode*>(platform::AllocateZeroedBlock(sizeof(CollideHashNode)));
    if (!node) return;
    node->hash = hash;
    node->next = sprite->collideHashes;
    sprite->collideHashes = node;
}

void FreeCollideHashes(Sprite* sprite) {
    if (!sprite) return;
    for (CollideHashNode* node = sprite->collideHashes; node;) {
        CollideHashNode* next = node->next;
        // Released through platform::FreeBlock, the counterpart of the AllocateZeroedBlock in
        // AddCollideHash.
        platform::FreeBlock(node);
        node = next;
    }
    sprite->collideHashes = nullptr;
}

bool CollidesWithClass(const Sprite& sprite, uint32_t hash) {
    // A linear scan of the list; the first equal hash answers true.
    for (const CollideHashNode* node = sprite.collideHashes; node; node = node->next)
        if (node->hash == hash) return true;
    return false;
}

void InstallCollisionLinks() {
    SpriteLinks.removeFromGrid = RemoveSpriteFromGrid;
    SpriteLinks.enterInGrid = EnterSpriteInGrid;
    SpriteLinks.buildMasks = BuildSpriteMasks;
    SpriteLinks.parseCollideList = ParseSpriteCollideList;
}

}  // namespace qob
