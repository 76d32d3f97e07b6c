// engine/sprites/hit_tests.h
// Which sprites lie at a point or in a rectangle: the draw list's (topmost
// last) or every sprite's (oldest to newest).
#pragma once

#include <cstdint>
#include <vector>

#include "display/rect.h"

namespace qob {

struct Sprite;

// Whether the sprite takes part in hit tests: not marked for deletion, no
// option 12, collisions not switched off (and visible, for the all-sprites
// walk).
[[nodiscard]] bool SpriteTakesHits(const Sprite& sprite, bool fromDrawList);

// Whether the point hits the sprite: inside its screenRect and, with option
// 20, on a set bit of its current frame's mask. A missing mask, a frame
// outside 0..511 or a point outside the mask is no hit.
[[nodiscard]] bool SpriteHitAtPoint(const Sprite& sprite, int32_t x, int32_t y);

// The last qualifying sprite of the walk (topmost drawn / newest), or null.
// The window layer's FindSpriteAtPoint call is this one.
[[nodiscard]] Sprite* FindTopSpriteAtPoint(int32_t x, int32_t y, bool useDrawList);
[[nodiscard]] Sprite* FindSpriteInRect(const Rect& rect, bool useDrawList);

// Every qualifying sprite in walk order.
[[nodiscard]] std::vector<Sprite*> CollectSpritesAtPoint(int32_t x, int32_t y, bool useDrawList);
[[nodiscard]] std::vector<Sprite*> CollectSpritesInRect(const Rect& rect, bool useDrawList);

// Points the window layer's sprite calls (the sprite under the stylus and a
// sprite's view) at these.
void FillSpriteWindowCalls();

}  // namespace qob
