// engine/sprites/sprite_rect.cpp
// Screen and collision rectangles of sprites and their children.
#include "engine/sprites/sprite_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

constexpr double kTwoPi = 6.28318530718;
// Past this many radians adding 2 pi no longer changes the value; such angles
// are reduced with fmod first.
constexpr double kLargeAngle = 1e6;

// Rectangles are built from positions held within a billion pixels of the
// origin, so that adding a size, clip or offset never overflows 32 bits (a
// sprite flying off for minutes, a position set far away).
constexpr int64_t kFarthestPosition = int64_t{1} << 30;
int32_t HoldPosition(int64_t position) {
    return static_cast<int32_t>(std::clamp(position, -kFarthestPosition, kFarthestPosition));
}

// Set while a sprite moves its children: they keep their offsets.
int32_t gChildUpdateDepth = 0;

// Sums of positions, sizes and clip words set by programs can pass 32 bits:
// they are made in 64 bits and held to the 32-bit range.
Rect HeldRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {HoldToInt32(left), HoldToInt32(top), HoldToInt32(right), HoldToInt32(bottom)};
}

Rect RotatedBox(const Rect& base, double degrees) {
    double radians = degrees * 0.017453292519944444;
    if (radians < -kLargeAngle) radians = std::fmod(radians, kTwoPi);
    while (radians < 0) radians += kTwoPi;
    const double w = static_cast<double>(base.right) - base.left;
    const double h = static_cast<double>(base.bottom) - base.top;
    const double c = std::fabs(std::cos(radians));
    const double s = std::fabs(std::sin(radians));
    const int64_t hx = TruncateToInt32(std::ceil(c * w + s * h) * 0.5);
    const int64_t hy = TruncateToInt32(std::ceil(s * w + c * h) * 0.5);
    const int64_t cx = TruncateToInt32(base.left + w * 0.5);
    const int64_t cy = TruncateToInt32(base.top + h * 0.5);
    return HeldRect(cx - hx, cy - hy, cx + hx, cy + hy);
}

Rect CollisionRect(const Sprite& sprite, const Rect& rect) {
    const Rect& c = sprite.collideRect;
    const int64_t right = c.right ? int64_t{rect.left} + c.right
                          : sprite.tileX ? rect.right + (int64_t{sprite.tileX} - 1) * sprite.width
                                         : rect.right;
    const int64_t bottom = c.bottom ? int64_t{rect.top} + c.bottom
                           : sprite.tileY ? rect.bottom + (int64_t{sprite.tileY} - 1) * sprite.height
                                          : rect.bottom;
    return HeldRect(int64_t{rect.left} + c.left, int64_t{rect.top} + c.top, right, bottom);
}

bool InGrid(const Sprite& sprite) { return sprite.gridRange[2] != -1 || sprite.gridRange[3] != -1; }

void FollowGrid(Sprite* sprite, bool hitRectChanged) {
    const bool gridOption = sprite->visible && HasOption(*sprite, sprite_option::kInGrid);
    if (hitRectChanged) {
        if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
        if (gridOption && (sprite->idText || sprite->collideText)) SpriteLinks.enterInGrid(sprite);
        return;
    }
    if (InGrid(*sprite) && !(gridOption && (sprite->idHash || sprite->collideHashes)))
        SpriteLinks.removeFromGrid(sprite);
}

void MoveChildren(Sprite* sprite, int32_t x, int32_t y) {
    ++gChildUpdateDepth;
    for (SpriteRefNode* node = sprite->children; node; node = node->next) {
        Sprite* child = node->sprite;
        if (!child || child->updatingRect) continue;
        if (!HasOption(*sprite, sprite_option::kFixedX)) child->x = static_cast<double>(node->words[0]) + x;
        if (!HasOption(*sprite, sprite_option::kFixedY)) child->y = static_cast<double>(node->words[1]) + y;
        child->screenRect = UpdateSpriteRect(child, 0, 0);
    }
    --gChildUpdateDepth;
}

}  // namespace

Rect UpdateSpriteRect(Sprite* sprite, int32_t x, int32_t y) {
    MarkDirtyRect(sprite->screenRect);
    sprite->rectChanged = 1;
    sprite->updatingRect = 1;
    if (x == 0 && y == 0) {
        x = HoldPosition(TruncateToInt32(sprite->x));
        y = HoldPosition(TruncateToInt32(sprite->y));
    }
    // Children follow the world position, before scrolling and the origin.
    const int32_t worldX = HoldPosition(x);
    const int32_t worldY = HoldPosition(y);
    int64_t screenX = worldX;
    int64_t screenY = worldY;
    if (sprite->autoScrollX != 0) screenX -= TruncateToInt32(sprite->autoScrollX * WorldOriginX - WorldOriginX);
    if (sprite->autoScrollY != 0) screenY -= TruncateToInt32(sprite->autoScrollY * WorldOriginY - WorldOriginY);
    const uint64_t options = sprite->parent ? sprite->parent->options : sprite->options;
    if (options & SpriteOptionBit(sprite_option::kFixedX)) screenX += TruncateToInt32(WorldOriginX);
    if (options & SpriteOptionBit(sprite_option::kFixedY)) screenY += TruncateToInt32(WorldOriginY);
    x = HoldPosition(screenX);
    y = HoldPosition(screenY);
    const Rect& clip = sprite->clipRect;
    Rect rect;
    if (clip == Rect{0, 0, 0, 0})
        rect = HeldRect(x, y, int64_t{x} + sprite->width, int64_t{y} + sprite->height);
    else
        rect = HeldRect(int64_t{x} + clip.left, int64_t{y} + clip.top,
                        int64_t{x} + (clip.right ? clip.right : sprite->width),
                        int64_t{y} + (clip.bottom ? clip.bottom : sprite->height));
    if (sprite->angle != 0) rect = RotatedBox(rect, sprite->angle);
    sprite->extentW = HoldToInt32(int64_t{rect.right} - rect.left);
    sprite->extentH = HoldToInt32(int64_t{rect.bottom} - rect.top);
    if (sprite->children) MoveChildren(sprite, worldX, worldY);
    if (Sprite* parent = sprite->parent) {
        if (HasOption(*sprite, sprite_option::kParentClip)) RectIntersect(rect, parent->screenRect);
        if (gChildUpdateDepth == 0)
            for (SpriteRefNode* node = parent->children; node; node = node->next)
                if (node->sprite == sprite) {
                    node->words[0] = TruncateToInt32(sprite->x - parent->x);
                    node->words[1] = TruncateToInt32(sprite->y - parent->y);
                }
    }
    const Rect hit = CollisionRect(*sprite, rect);
    const bool hitChanged = !(hit == sprite->hitRect);
    sprite->hitRect = hit;
    FollowGrid(sprite, hitChanged);
    MarkDirtyRect(rect);
    sprite->updatingRect = 0;
    return rect;
}

void RefreshSpriteRect(Sprite* sprite) { sprite->screenRect = UpdateSpriteRect(sprite, 0, 0); }

void RefreshSpriteRects() {
    const uint64_t followsOrigin = SpriteOptionBit(sprite_option::kFixedX) | SpriteOptionBit(sprite_option::kFixedY);
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older)
        if ((sprite->options & followsOrigin) || sprite->autoScrollX != 0 || sprite->autoScrollY != 0)
            RefreshSpriteRect(sprite);
}

void UpdateNeedsFullDraw(Sprite* sprite) {
    using namespace sprite_option;
    constexpr int kFullPathOptions[] = {kDither, kMirrorX, kMirrorY, kParentClip, kSmooth, kInvert, kGreyscale};
    bool plain = AmbientLight == 0 && sprite->light == -1 && sprite->clipRect == Rect{0, 0, 0, 0} &&
                 sprite->tileX == 0 && sprite->tileY == 0 && sprite->angle == 0 && sprite->offsetX == 0 &&
                 sprite->offsetY == 0 && sprite->autoOffsetX == 0 && sprite->autoOffsetY == 0 && sprite->image &&
                 sprite->alpha == -1 && sprite->effectColour == -1;
    const Rect& first = sprite->frameRects[0];
    plain = plain && !(first == Rect{0, 0, 0, 0}) && sprite->width == first.right - first.left &&
            sprite->height == first.bottom - first.top;
    for (int option : kFullPathOptions) plain = plain && !HasOption(*sprite, option);
    sprite->needsFullDraw = plain ? 0 : 1;
}

void RaiseVisibilityFlags(const Sprite* sprite) {
    if (IsoDisplay) {
        SceneDirty = 1;
        return;
    }
    if ((sprite->drawNode != nullptr) != SpriteOnViewport(*sprite)) {
        SceneDirty = 1;
        LightDirty = 1;
    }
}

}  // namespace qob
