// engine/sprites/render_passes.cpp
// The sprite passes, one sprite's drawing and the back sprite.
#include "engine/sprites/render_passes.h"

#include <algorithm>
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
    // A frame past the sprite's tables has an empty rectangle: nothing to draw.
    if (!SpriteFrameRect(sprite, frame)) return;
    const Rect& clip = sprite.clipRect;
    BlitSurface(GameCanvas, sprite.image, target, x, y, sprite.width, sprite.height, 0, 0, 0, 0, frame,
                sprite.frameCount, sprite.frameRects, angle, alpha, sprite.effectColour, sprite.effectLevel, shade,
                offsetX, offsetY, clip.left, clip.top, clip.right, clip.bottom, sprite.options, sprite.alphaSurface);
}

// The indices k in [0, count) whose tile, drawn at base + k * step and
// touching [base + k * step + reach.low, base + k * step + reach.high), meets
// [areaLow, areaHigh); first > last when none does. Tiles that all lie at one
// place (step 0) give that place once.
struct Reach {
    int64_t low, high;
};
struct IndexRange {
    int64_t first, last;
};
int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }
IndexRange TilesMeeting(int64_t base, int64_t step, int64_t count, Reach reach, int64_t areaLow, int64_t areaHigh) {
    // A tile meets the area when below < k * step < above.
    const int64_t above = areaHigh - base - reach.low;
    const int64_t below = areaLow - base - reach.high;
    if (count <= 0 || reach.high <= reach.low) return {0, -1};
    if (step == 0) return below < 0 && 0 < above ? IndexRange{0, 0} : IndexRange{0, -1};
    const int64_t size = step > 0 ? step : -step;
    const int64_t low = step > 0 ? below : -above;
    const int64_t high = step > 0 ? above : -below;
    return {std::max<int64_t>(0, FloorDivide(low, size) + 1),
            std::min<int64_t>(count - 1, -FloorDivide(-high, size) - 1)};
}

// What one tile's blit can touch across one axis, from the point it is drawn
// at: its drawn span moved by the offset (widened for a turn, which stays
// within half the sum of the sizes around the centre, give or take a pixel
// of rounding), cut to the sprite's clip.
Reach TileReach(int32_t size, int32_t otherSize, int32_t offset, bool turned, bool clipped, int32_t clipLow,
                int32_t clipHigh) {
    if (size <= 0 || otherSize <= 0) return {0, 0};
    const int64_t widen = turned ? int64_t{size} + otherSize + 2 : 0;
    Reach reach{int64_t{offset} - widen, int64_t{offset} + size + widen};
    if (clipped) {
        reach.low = std::max<int64_t>(reach.low, clipLow);
        reach.high = std::min<int64_t>(reach.high, clipHigh != 0 ? clipHigh : size);
    }
    return reach;
}

// The part of the target a blit onto it may draw into: the whole of a given
// surface (the blit resets the clip for it), else the canvas's clipped area.
bool DrawnArea(PixelSurface* target, Rect& area) {
    if (target) {
        if (!target->buffer) return false;
        area = Rect{0, 0, target->buffer->width, target->buffer->height};
        return !IsRectEmpty(area);
    }
    PixelBuffer* buffer = nullptr;
    return GetCanvasArea(GameCanvas, buffer, area);
}

// Tiles: columns across, rows down, each one drawn area apart; with option
// 56 the rows are staggered as isometric tiles (odd rows half a tile left,
// rows half a tile apart). A count of 0 with the other one set is one tile.
// Only the tiles that can touch the target are drawn, in the order the whole
// tiling would draw them, so a frame costs what the screen holds whatever
// the counts.
void BlitTiles(const Sprite& sprite, PixelSurface* target, int32_t x, int32_t y, int32_t frame, int32_t alpha,
               int32_t offsetX, int32_t offsetY, double angle, int32_t shade) {
    Rect area;
    if (!DrawnArea(target, area)) return;
    const int64_t columns = sprite.tileX > 0 ? sprite.tileX : 1;
    const int64_t rows = sprite.tileY > 0 ? sprite.tileY : 1;
    const bool stagger = HasOption(sprite, sprite_option::kIsoStagger);
    const Rect& clip = sprite.clipRect;
    const bool clipped = !(clip == Rect{0, 0, 0, 0});
    const bool turned = angle != 0;
    const Reach across = TileReach(sprite.width, sprite.height, offsetX, turned, clipped, clip.left, clip.right);
    const Reach down = TileReach(sprite.height, sprite.width, offsetY, turned, clipped, clip.top, clip.bottom);
    const int64_t stepX = sprite.extentW;
    const int64_t stepY = stagger ? TruncateToInt32(sprite.extentH * 0.5) : sprite.extentH;
    const int64_t halfW = sprite.extentW / 2;
    // Column i of row j is drawn at left + i * stepX less the stagger's shift
    // on odd rows; the columns of both kinds of row are walked.
    const int64_t left = stagger ? int64_t{x} - stepX : x;
    const int64_t top = stagger ? int64_t{y} - 2 * stepY : y;
    const IndexRange evenColumns = TilesMeeting(left, stepX, columns, across, area.left, area.right);
    const IndexRange oddColumns =
        stagger ? TilesMeeting(left - halfW, stepX, columns, across, area.left, area.right) : evenColumns;
    IndexRange rowRange = TilesMeeting(top, stepY, rows, down, area.top, area.bottom);
    // Staggered rows at one place still differ by their shift.
    if (stagger && stepY == 0 && rowRange.first <= rowRange.last) rowRange.last = std::min<int64_t>(1, rows - 1);
    const int64_t firstColumn = std::min(evenColumns.first, oddColumns.first);
    const int64_t lastColumn = std::max(evenColumns.last, oddColumns.last);
    for (int64_t i = firstColumn; i <= lastColumn; ++i)
        for (int64_t j = rowRange.first; j <= rowRange.last; ++j) {
            const int64_t tileX = left + i * stepX - (stagger && j % 2 != 0 ? halfW : 0);
            const int64_t tileY = top + j * stepY;
            if (!FitsInt32(tileX) || !FitsInt32(tileY)) continue;
            BlitFrame(sprite, target, static_cast<int32_t>(tileX), static_cast<int32_t>(tileY), frame, alpha, offsetX,
                      offsetY, angle, shade);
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
    const Rect* frame = SpriteFrameRect(*sprite, sprite->frame);
    if (!sprite->image || !frame) return;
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
    if (!SpriteFrameRect(back, back.frame)) return;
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
