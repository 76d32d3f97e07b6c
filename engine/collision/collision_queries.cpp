// engine/collision/collision_queries.cpp
// The candidate walk over grid cells and the hit rules for sprite and area
// entries.
#include "engine/collision/collision_queries.h"

#include <algorithm>

#include "engine/collision/collision_grid.h"
#include "engine/collision/mask_overlap.h"
#include "engine/collision/sprite_masks.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// The result list; its fourth data word is kept in the node's key.
struct HitList {
    // head and last are both kept so each Add appends in turn, and the list keeps the order the
    // hits were found in.
    SpriteRefNode* head = nullptr;
    SpriteRefNode* last = nullptr;

    void Add(Sprite* sprite, const Rect& words) {
        SpriteRefNode* node = AppendSpriteRef(head, last);
        // When no node can be had, this hit is dropped and the search goes on.
        if (!node) return;
        node->sprite = sprite;
        node->words[0] = words.left;
        node->words[1] = words.top;
        node->words[2] = words.right;
        node->key = words.bottom;
        last = node;
    }
    [[nodiscard]] bool Holds(const Sprite* sprite) const {
        for (const SpriteRefNode* node = head; node; node = node->next)
            if (node->sprite == sprite) return true;
        return false;
    }
};

bool Meet(const Rect& r, const Rect& s, Rect& both) {
    both = {std::max(r.left, s.left), std::max(r.top, s.top), std::min(r.right, s.right), std::min(r.bottom, s.bottom)};
    return both.left < both.right && both.top < both.bottom;
}

// Whether b is hit; contact receives the contact point.
bool SpriteHit(Sprite* a, Sprite* b, const Rect& r, const HitList& found, bool firstOnly, Rect& contact) {
    Rect both;
    // The cheap rejections come first; `both` is the intersection reused for the contact point.
    if (b == a || HasOption(*b, sprite_option::kNoHits) || b->noCollide || !Meet(r, b->hitRect, both)) return false;
    if (!firstOnly && found.Holds(b)) return false;
    // Only a's collide list is read, matched against b's idHash; b's own list plays no part.
    if (!CollidesWithClass(*a, b->idHash)) return false;
    contact = {0, 0, 0, 0};
    if (HasOption(*a, sprite_option::kPixelExact) && HasOption(*b, sprite_option::kPixelExact)) {
        const BitMask* aMask = SpriteFrameMask(a, a->frame);
        const BitMask* bMask = SpriteFrameMask(b, b->frame);
        // b's offset from the test rectangle's top-left places the two masks; the point written is
        // the one BitMaskOverlapPoint finds.
        return BitMaskOverlapPoint(aMask, bMask, b->hitRect.left - r.left, b->hitRect.top - r.top, &contact.left,
                                   &contact.top) != 0;
    }
    // With b's left at 100 and the intersection spanning 104 to 110, contact x is 6 * 0.5 + 4 = 7.
    contact.left = TruncateToInt32((both.right - both.left) * 0.5 + (both.left - b->hitRect.left));
    contact.top = TruncateToInt32((both.bottom - both.top) * 0.5 + (both.top - b->hitRect.top));
    return true;
}

SpriteRefNode* Collect(Sprite* a, const Rect& r, CellRange range, bool firstOnly) {
    HitList found;
    // A sprite with no collide hashes finds nothing. A range whose first column or row is negative
    // is refused rather than clipped.
    if (!a || !a->collideHashes || !GridPresent() || range.firstColumn < 0 || range.firstRow < 0) return nullptr;
    // Only the last column and row are clipped. A first one beyond the grid makes the loops below
    // run zero times.
    range.lastColumn = std::min(range.lastColumn, GameCollisionGrid.gridWidth - 1);
    range.lastRow = std::min(range.lastRow, GameCollisionGrid.gridHeight - 1);
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            for (GridEntry* entry = CellHead(column, row); entry; entry = entry->next) {
                if (entry->free) continue;
                Rect words;
                if (Sprite* b = entry->sprite) {
                    if (!SpriteHit(a, b, r, found, firstOnly, words)) continue;
                    found.Add(b, words);
                } else {
                    Rect both;
                    // Area entries skip the Holds check, so the same area reappears for each cell
                    // it shares with the range.
                    if (!Meet(r, entry->areaRect, both) || !CollidesWithClass(*a, entry->areaKey)) continue;
                    found.Add(nullptr, entry->areaRect);
                }
                // With firstOnly the walk stops at the first hit, so the list has one node.
                if (firstOnly && found.head) return found.head;
            }
    return found.head;
}

}  // namespace

SpriteRefNode* CheckSpriteCollisions(Sprite* a, bool firstOnly) {
    if (!a) return nullptr;
    // Uses the range stored at the last grid entry, not one computed from the current hitRect.
    return Collect(a, a->hitRect, {a->gridRange[0], a->gridRange[1], a->gridRange[2], a->gridRange[3]}, firstOnly);
}

SpriteRefNode* SpriteCollidesAt(Sprite* a, int32_t x, int32_t y, bool firstOnly) {
    if (!a) return nullptr;
    // The size is computed in 64 bits so a very wide rectangle does not overflow before being
    // added to x and y.
    const int64_t width = int64_t{a->hitRect.right} - a->hitRect.left;
    const int64_t height = int64_t{a->hitRect.bottom} - a->hitRect.top;
    const Rect r{x, y, static_cast<int32_t>(x + width), static_cast<int32_t>(y + height)};
    return Collect(a, r, ComputeCellRange(r), firstOnly);
}

SpriteRefNode* SpriteRectCollides(Sprite* a, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  bool firstOnly) {
    if (!a) return nullptr;
    const Rect r{left, top, right, bottom};
    return Collect(a, r, ComputeCellRange(r), firstOnly);
}

Rect HitWords(const SpriteRefNode& hit) { return {hit.words[0], hit.words[1], hit.words[2], hit.key}; }

}  // namespace qob
