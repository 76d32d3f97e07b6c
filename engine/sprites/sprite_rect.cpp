// engine/sprites/sprite_rect.cpp
// Screen and collision rectangles of sprites and their children.
#include "engine/sprites/sprite_rect.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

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

// Steps 1 to 7 and 9 to 12 of the rectangle update: the sprite's own
// rectangle from its position (x = y = 0: its own), without its children.
// worldX and worldY receive the world position its children follow.
Rect UpdateOwnRect(Sprite* sprite, int32_t x, int32_t y, int32_t& worldX, int32_t& worldY) {
    MarkDirtyRect(sprite->screenRect);
    sprite->rectChanged = 1;
    if (x == 0 && y == 0) {
        x = HoldPosition(TruncateToInt32(sprite->x));
        y = HoldPosition(TruncateToInt32(sprite->y));
    }
    // Children follow the world position, before scrolling and the origin.
    worldX = HoldPosition(x);
    worldY = HoldPosition(y);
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
    if (Sprite* parent = sprite->parent)
        if (HasOption(*sprite, sprite_option::kParentClip)) RectIntersect(rect, parent->screenRect);
    const Rect hit = CollisionRect(*sprite, rect);
    const bool hitChanged = !(hit == sprite->hitRect);
    sprite->hitRect = hit;
    FollowGrid(sprite, hitChanged);
    MarkDirtyRect(rect);
    return rect;
}

// Every descendant follows the moved sprite, depth first in list order,
// with a stack of its own rather than the C stack (a chain of parents can
// be as deep as there are sprites). Descendants keep their offsets. Their
// new rectangles are stored once all are computed: a child clipped to its
// parent is cut to the parent's rectangle of before, as the parent's own
// caller stores the parent's new one only afterwards.
struct Level {
    Sprite* parent;
    SpriteRefNode* next;
    int32_t x, y;
};

// The stacks of MoveDescendants, kept between moves so that moving a large
// family every step does not fault in fresh pages every time. No script runs
// inside a move, so it is never re-entered.
std::vector<Level> gLevels;
std::vector<std::pair<Sprite*, Rect>> gMoved;

void MoveDescendants(Sprite* root, int32_t rootX, int32_t rootY) {
    std::vector<Level>& levels = gLevels;
    std::vector<std::pair<Sprite*, Rect>>& moved = gMoved;
    levels.clear();
    moved.clear();
    levels.push_back({root, root->children, rootX, rootY});
    root->updatingRect = 1;
    while (!levels.empty()) {
        SpriteRefNode* node = levels.back().next;
        if (!node) {
            levels.pop_back();
            continue;
        }
        const Level level = levels.back();
        levels.back().next = node->next;
        Sprite* child = node->sprite;
        if (!child || child->updatingRect) continue;
        child->updatingRect = 1;
        if (!HasOption(*level.parent, sprite_option::kFixedX)) child->x = static_cast<double>(node->words[0]) + level.x;
        if (!HasOption(*level.parent, sprite_option::kFixedY)) child->y = static_cast<double>(node->words[1]) + level.y;
        int32_t x = 0, y = 0;
        moved.emplace_back(child, UpdateOwnRect(child, 0, 0, x, y));
        if (child->children) levels.push_back({child, child->children, x, y});
    }
    for (const auto& [sprite, rect] : moved) {
        sprite->screenRect = rect;
        sprite->updatingRect = 0;
    }
    root->updatingRect = 0;
}

}  // namespace

Rect UpdateSpriteRect(Sprite* sprite, int32_t x, int32_t y) {
    int32_t worldX = 0, worldY = 0;
    const Rect rect = UpdateOwnRect(sprite, x, y, worldX, worldY);
    if (sprite->children && !sprite->updatingRect) MoveDescendants(sprite, worldX, worldY);
    if (const Sprite* parent = sprite->parent; parent && sprite->parentNode) {
        sprite->parentNode->words[0] = TruncateToInt32(sprite->x - parent->x);
        sprite->parentNode->words[1] = TruncateToInt32(sprite->y - parent->y);
    }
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
    const Rect first = sprite->frameCapacity > 0 ? sprite->frameRects[0] : Rect{0, 0, 0, 0};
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
