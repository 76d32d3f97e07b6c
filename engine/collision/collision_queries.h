// engine/collision/collision_queries.h
// What a sprite hits: other sprites and named areas found through the grid,
// at its place, at a trial position or in a given rectangle.
#pragma once

#include <cstdint>

#include "display/rect.h"

namespace qob {

struct Sprite;
struct SpriteRefNode;

// A query answers a list of SpriteRefNode in the order the hits were found
// (the caller frees it with CullSpriteRefList(list, 0)). A sprite hit holds
// the other sprite and its contact point in words 0 and 1; an area hit holds
// no sprite and the area's rectangle (HitRect below).
//
// Frames of reference of the contact point: when both sprites are
// pixel-exact (option 20) it is the first overlapping mask pixel, relative
// to the test rectangle's top-left; otherwise it is the centre of the two
// rectangles' intersection, relative to the other sprite's rectangle.
//
// Hits of a sprite entry b for the test rectangle R of sprite a: not a
// itself, not b with option 12 or noCollide, R meeting b's hitRect, b's class
// in a's collide list, and when both are pixel-exact their masks of the
// current frames overlapping (a frame without a mask overlaps nothing).
// Without firstOnly each sprite is listed once; an area is listed once per
// cell visited. With firstOnly the list ends at the first hit.

// At the sprite's own hitRect, through the cells of its gridRange.
[[nodiscard]] SpriteRefNode* CheckSpriteCollisions(Sprite* a, bool firstOnly);
// As if its hitRect, unchanged in size, had its top-left at (x, y).
[[nodiscard]] SpriteRefNode* SpriteCollidesAt(Sprite* a, int32_t x, int32_t y, bool firstOnly);
// For the rectangle, judged with a's collide list and masks.
[[nodiscard]] SpriteRefNode* SpriteRectCollides(Sprite* a, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                                bool firstOnly);

// The four data words of a hit: contact x, contact y, 0, 0 for a sprite; the
// area's rectangle for an area.
[[nodiscard]] Rect HitWords(const SpriteRefNode& hit);

}  // namespace qob
