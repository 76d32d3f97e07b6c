// engine/sprites/render_passes.cpp
// The sprite passes, one sprite's drawing and the back sprite.
#include "engine/sprites/render_passes.h"

#include <cmath>

#include "display/canvas.h"
#include "display/drawing.h"
#include "display/pixel_operators.h"
#include "display/transformed_blits.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"
#include "windows/game_link.h"

namespace qob {

Sprite* CurrentSprite = nullptr;

Point SpriteScreenPosition(const Sprite& sprite) {
    int32_t x = TruncateToInt32(sprite.x);
    int32_t y = TruncateToInt32(sprite.y);
    if (sprite.autoScrollX != 0) x -= TruncateToInt32(sprite.autoScrollX * WorldOriginX);
    if (sprite.autoScrollY != 0) y -= TruncateToInt32(sprite.autoScrollY * WorldOriginY);
    if (sprite.autoScrollX == 0 && sprite.autoScrollY == 0) {
        const uint64_t options = sprite.parent ? sprite.parent->options : sprite.options;
        if (!(options & SpriteOptionBit(sprite_option::kFixedX))) x -= TruncateToInt32(WorldOriginX);
        if (!(options & SpriteOptionBit(sprite_option::kFixedY))) y -= TruncateToInt32(WorldOriginY);
    }
    return {x, y};
}

namespace {

void BlitFrame(const Sprite& sprite, PixelSurface* target, int32_t x, int32_t y, int32_t frame, int32_t alpha,
               int32_t offsetX, int32_t offsetY, double angle, int32_t shade) {
    const Rect& clip = sprite.clipRect;
    BlitSurface(GameCanvas, sprite.image, target, x, y, sprite.width, sprite.height, 0, 0, 0, 0, frame,
                sprite.frameCount, sprite.frameRects, angle, alpha, sprite.effectColour, sprite.effectLevel, shade,
                offsetX, offsetY, clip.left, clip.top, clip.right, clip.bottom, sprite.options, sprite.alphaSurface);
}

// Tiles: columns across, rows down, each one drawn area apart; with option
// 56 the rows are staggered as isometric tiles (odd rows half a tile left,
// rows half a tile apart). A count of 0 with the other one set is one tile.
void BlitTiles(const Sprite& sprite, PixelSurface* target, int32_t x, int32_t y, int32_t frame, int32_t alpha,
               int32_t offsetX, int32_t offsetY, double angle, int32_t shade) {
    const int32_t columns = sprite.tileX > 0 ? sprite.tileX : 1;
    const int32_t rows = sprite.tileY > 0 ? sprite.tileY : 1;
    const bool stagger = HasOption(sprite, sprite_option::kIsoStagger);
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            int32_t dx = i * sprite.extentW;
            int32_t dy = j * sprite.extentH;
            if (stagger) {
                dx = (i - 1) * sprite.extentW - (j % 2 != 0 ? sprite.extentW / 2 : 0);
                dy = TruncateToInt32(sprite.extentH * 0.5) * (j - 2);
            }
            BlitFrame(sprite, target, x + dx, y + dy, frame, alpha, offsetX, offsetY, angle, shade);
        }
}

}  // namespace

void DrawSprite(Sprite* sprite, PixelSurface* target, int32_t x, int32_t y, int32_t frame, int32_t alpha,
                int32_t offsetX, int32_t offsetY, double angle) {
    if (!sprite || !GameCanvas) return;
    const Rect savedClip = GameCanvas->clip;
    const bool parentClip = HasOption(*sprite, sprite_option::kParentClip) && sprite->parent;
    if (parentClip) CanvasSetClip(GameCanvas, sprite->parent->screenRect);
    const int32_t shade = AmbientLight != 0 ? HoldToInt32(255 - int64_t{sprite->effectiveLight}) : -1;
    if (sprite->image && (sprite->tileX || sprite->tileY)) {
        BlitTiles(*sprite, target, x, y, frame, alpha, offsetX, offsetY, angle, shade);
    } else if (sprite->image) {
        BlitFrame(*sprite, target, x, y, frame, alpha, offsetX, offsetY, angle, shade);
    } else {
        const bool blend = alpha >= 1 && alpha < 255;
        CanvasTargetState saved{};
        if (target) saved = CanvasSwapTarget(GameCanvas, target);
        // The blend the program set (g_setblend) holds again afterwards.
        PixelOperator* const savedOperator = GameCanvas->currentOperator;
        const int32_t savedLevel = GameCanvas->alphaOperator ? GameCanvas->alphaOperator->level : 0;
        if (blend) CanvasSetBlend(GameCanvas, alpha);
        FillRectangle(GameCanvas, x, y, HoldToInt32(int64_t{x} + sprite->extentW),
                      HoldToInt32(int64_t{y} + sprite->extentH), static_cast<uint16_t>(sprite->colour));
        if (blend) {
            GameCanvas->currentOperator = savedOperator;
            if (GameCanvas->alphaOperator) GameCanvas->alphaOperator->level = savedLevel;
        }
        if (target) CanvasRestoreTarget(GameCanvas, saved);
    }
    if (parentClip) GameCanvas->clip = savedClip;
}

void RenderListedSprite(Sprite* sprite) {
    if (!sprite || !GameCanvas) return;
    CurrentSprite = sprite;
    const Point at = SpriteScreenPosition(*sprite);
    if (sprite->needsFullDraw && !HasOption(*sprite, sprite_option::kPlainCopy)) {
        const int32_t offsetX =
            sprite->autoOffsetX != 0 ? TruncateToInt32(sprite->autoOffsetX * WorldOriginX) : sprite->offsetX;
        const int32_t offsetY =
            sprite->autoOffsetY != 0 ? TruncateToInt32(sprite->autoOffsetY * WorldOriginY) : sprite->offsetY;
        DrawSprite(sprite, nullptr, at.x, at.y, sprite->frame, sprite->alpha, offsetX, offsetY, sprite->angle);
        return;
    }
    if (!sprite->image || sprite->frame < 0 || sprite->frame >= kMaxSpriteFrames) return;
    const Rect* frame = &sprite->frameRects[sprite->frame];
    if (sprite->alphaSurface)
        (void)CanvasBlitMasked(GameCanvas, at.x, at.y, sprite->image, sprite->alphaSurface, frame);
    else
        (void)CanvasBlit(GameCanvas, at.x, at.y, sprite->image, frame);
}

namespace {

template <typename Wanted>
void RenderListed(Wanted wanted) {
    if (!GameCanvas) return;
    CurrentSprite = nullptr;
    for (SpriteRefNode* node = DrawListHead; node; node = node->next)
        if (node->sprite && wanted(*node->sprite)) RenderListedSprite(node->sprite);
}

Rect DirtyRect(int32_t i) {
    const platform::RECT& r = GameDirtyRects.rects[i];
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

void RenderDirtyRects() {
    if (GameDirtyRects.count <= 0) return;
    RenderListed([](const Sprite& sprite) {
        for (int32_t i = 0; i < GameDirtyRects.count && i < kMaxDirtyRects; ++i)
            if (RectsMeet(sprite.screenRect, DirtyRect(i))) return true;
        return false;
    });
}

void RenderDirtyUnion() {
    if (GameDirtyRects.count <= 0) return;
    const Rect all = DirtyRect(0);
    RenderListed([&](const Sprite& sprite) { return RectsMeet(sprite.screenRect, all); });
}

void RenderSprites() {
    switch (GameDirtyRects.mode) {
        case 1: RenderDirtyRects(); break;
        case 2: RenderDirtyUnion(); break;
        default: RenderListed([](const Sprite&) { return true; }); break;
    }
}

void RenderSpritesInRect(const Rect& rect) {
    RenderListed([&](const Sprite& sprite) { return RectsMeet(sprite.screenRect, rect); });
}

namespace {

// Tiles the back sprite over the cache, the tiles shifted by what the origin
// has moved past a whole tile.
void TileBackSprite(const Sprite& back) {
    const int32_t w = back.extentW;
    const int32_t h = back.extentH;
    int32_t columns = static_cast<int32_t>(std::ceil(static_cast<float>(ScreenWidth) / static_cast<float>(w)));
    int32_t rows = static_cast<int32_t>(std::ceil(static_cast<float>(ScreenHeight) / static_cast<float>(h)));
    if (IsoDisplay) {
        columns += 3;
        rows = (rows + 2) * 2;
    }
    const int32_t originX = TruncateToInt32(WorldOriginX);
    const int32_t originY = TruncateToInt32(WorldOriginY);
    const int32_t shiftX = originX / w * w - originX;
    const int32_t shiftY = originY / h * h - originY;
    for (int32_t c = -2; c < columns; ++c)
        for (int32_t r = -1; r <= rows; ++r) {
            int32_t x = (c + 1) * w;
            int32_t y = r * h;
            if (IsoDisplay) {
                x = c * w - (r % 2 != 0 ? w / 2 : 0);
                y = TruncateToInt32(h * 0.5) * (r - 2);
            }
            BlitSurface(GameCanvas, back.image, BackSpriteCache, x + shiftX, y + shiftY, back.width, back.height, 0,
                        0, 0, 0, back.frame, back.frameCount, back.frameRects, 0, -1, -1, 0, -1, 0, 0, 0, 0, 0, 0,
                        0, nullptr);
        }
}

}  // namespace

void DrawBackSprite() {
    if (!GameCanvas || !BackSprite) return;
    if (BackSpriteDirty || !BackSpriteCache) {
        BackSpriteDirty = 0;
        ReleaseBackSpriteCache();
        BackSpriteCache = NewSurface(ScreenWidth, ScreenHeight);
        if (!BackSpriteCache) return;
        const CanvasTargetState saved = CanvasSwapTarget(GameCanvas, BackSpriteCache);
        CanvasClear(GameCanvas, 0);
        CanvasRestoreTarget(GameCanvas, saved);
        // A back sprite without an image or without a drawn size tiles
        // nothing: the cache stays clear.
        if (BackSprite->image && BackSprite->extentW > 0 && BackSprite->extentH > 0) TileBackSprite(*BackSprite);
    }
    (void)CanvasBlit(GameCanvas, 0, 0, BackSpriteCache, nullptr);
}

void ReleaseBackSpriteCache() {
    FreeImageSurface(BackSpriteCache);
    BackSpriteCache = nullptr;
}

}  // namespace qob
