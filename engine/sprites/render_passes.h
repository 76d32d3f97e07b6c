// engine/sprites/render_passes.h
// Drawing the scene's sprites into the game canvas: the screen-position rule,
// one sprite by the plain or the full path, the three passes by update mode
// and the tiled back sprite.
#pragma once

#include <cstdint>

#include "display/pixel_surface.h"
#include "display/rect.h"

namespace qob {

struct Sprite;

// The sprite being drawn, set by every pass (0 at its start); errorsprite.
extern Sprite* CurrentSprite;

// Where the sprite's top-left lies on the screen: its position less the
// origin (unless fixed to the screen by option 4 / 8 of its parent or
// itself), or less its scroll share of the origin.
[[nodiscard]] Point SpriteScreenPosition(const Sprite& sprite);

// Draws one sprite at (x, y) into target (null: the canvas's target) through
// the blitter: clipped to its parent with option 36, shaded by its light
// when there is ambient light, tiled, or filled with its colour when it has
// no image.
void DrawSprite(Sprite* sprite, PixelSurface* target, int32_t x, int32_t y, int32_t frame, int32_t alpha,
                int32_t offsetX, int32_t offsetY, double angle);

// Draws a sprite as a pass draws a listed one: the full path when it needs
// it, else the plain copy of its frame.
void RenderListedSprite(Sprite* sprite);

// rendersprites: the draw list by the update mode (1: sprites meeting a
// dirty rectangle, 2: sprites meeting the union, 0: all).
void RenderSprites();
void RenderDirtyRects();
void RenderDirtyUnion();

// renderspritesex: the listed sprites whose screenRect meets the rectangle.
void RenderSpritesInRect(const Rect& rect);

// drawbacksprite: the back sprite tiled over the screen from a cached
// surface, redrawn when BackSpriteDirty is set.
void DrawBackSprite();

// Frees the back sprite's cached surface (none left; the next draw makes it
// anew).
void ReleaseBackSpriteCache();

}  // namespace qob
