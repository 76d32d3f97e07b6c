// engine/sprites/sprite_rect.h
// A sprite's screen and collision rectangles, its children's with it, and the
// refresh rules its setters share.
#pragma once

#include <cstdint>

#include "display/rect.h"

namespace qob {

struct Sprite;

// The sprite's new screen rectangle (callers store it in screenRect), from
// (x, y), or from its own position when both are 0: scrolled and moved with
// the origin by its options, cut by its clip, widened to its rotated box.
// Also sets extentW/extentH and hitRect, moves its children with it (a child
// already being updated further up is skipped, so parent cycles end), keeps
// its offsets in its parent's children list, re-enters the collision grid
// and marks the old and the new rectangle dirty.
[[nodiscard]] Rect UpdateSpriteRect(Sprite* sprite, int32_t x, int32_t y);

// screenRect := UpdateSpriteRect (sprite, 0, 0).
void RefreshSpriteRect(Sprite* sprite);

// Recomputes screenRect of every sprite that moves with the origin (options
// 4 or 8) or scrolls against it.
void RefreshSpriteRects();

// needsFullDraw := 0 when the plain frame copy draws the sprite as it is:
// no light, clip, tiles, angle, offsets, alpha, tint or drawing option, an
// image whose frame 0 has the drawn size; else 1.
void UpdateNeedsFullDraw(Sprite* sprite);

// After a sprite changed place or visibility: SceneDirty (and LightDirty)
// when it enters or leaves the draw list; SceneDirty always in isometric
// display.
void RaiseVisibilityFlags(const Sprite* sprite);

}  // namespace qob
