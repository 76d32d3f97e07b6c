// engine/sprites/hit_tests.cpp
// Point and rectangle hit tests, and the window layer's view of sprites.
#include "engine/sprites/hit_tests.h"

#include "engine/sprites/bit_mask.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "windows/game_link.h"

namespace qob {

bool SpriteTakesHits(const Sprite& sprite, bool fromDrawList) {
    return !sprite.deletePending && !HasOption(sprite, sprite_option::kNoHits) && !sprite.noCollide &&
           (fromDrawList || sprite.visible);
}

bool SpriteHitAtPoint(const Sprite& sprite, int32_t x, int32_t y) {
    const Rect& r = sprite.screenRect;
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
    if (!HasOption(sprite, sprite_option::kPixelExact)) return true;
    // The frame is checked against frameCapacity before it indexes frameMasks, so a frame set
    // beyond the allocated tables counts as no hit rather than a read past them.
    if (sprite.frame < 0 || sprite.frame >= sprite.frameCapacity) return false;
    const BitMask* mask = sprite.frameMasks[sprite.frame];
    if (!mask) return false;
    // Mask coordinates are the point's offset inside screenRect, shifted by the clip origin: with
    // r.left 100, clipRect.left 8 and x 103, the mask column is 11.
    return BitMaskPixel(*mask, sprite.clipRect.left - r.left + x, sprite.clipRect.top - r.top + y);
}

namespace {

// Visits the walk's qualifying sprites in order.
template <typename Visit>
void WalkHits(bool useDrawList, Visit visit) {
    // The draw list runs back to front, so the last sprite visited is the one drawn on top.
    if (useDrawList) {
        for (SpriteRefNode* node = DrawListHead; node; node = node->next)
            if (node->sprite && SpriteTakesHits(*node->sprite, true)) visit(node->sprite);
        return;
    }
    // This walk starts at the tail (the oldest) and follows newer, so the last sprite visited is
    // the newest.
    for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer)
        if (SpriteTakesHits(*sprite, false)) visit(sprite);
}

}  // namespace

Sprite* FindTopSpriteAtPoint(int32_t x, int32_t y, bool useDrawList) {
    Sprite* found = nullptr;
    WalkHits(useDrawList, [&](Sprite* s) {
        // Each hit overwrites found and the walk never stops early, so the result is the last hit
        // in walk order.
        if (SpriteHitAtPoint(*s, x, y)) found = s;
    });
    return found;
}

Sprite* FindSpriteInRect(const Rect& rect, bool useDrawList) {
    Sprite* found = nullptr;
    WalkHits(useDrawList, [&](Sprite* s) {
        if (RectsMeet(s->screenRect, rect)) found = s;
    });
    return found;
}

std::vector<Sprite*> CollectSpritesAtPoint(int32_t x, int32_t y, bool useDrawList) {
    std::vector<Sprite*> found;
    WalkHits(useDrawList, [&](Sprite* s) {
        if (SpriteHitAtPoint(*s, x, y)) found.push_back(s);
    });
    return found;
}

std::vector<Sprite*> CollectSpritesInRect(const Rect& rect, bool useDrawList) {
    std::vector<Sprite*> found;
    WalkHits(useDrawList, [&](Sprite* s) {
        if (RectsMeet(s->screenRect, rect)) found.push_back(s);
    });
    return found;
}

namespace {

// Any non-zero mode selects the draw-list walk; zero walks every sprite.
void* SpriteUnderStylus(int32_t x, int32_t y, int32_t mode) { return FindTopSpriteAtPoint(x, y, mode != 0); }

bool ViewOfSprite(const void* address, SpriteView* view) {
    // The address is matched against the sprite list before anything is read, so an address that
    // is not a listed sprite returns false and leaves view unwritten.
    for (const Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) {
        if (sprite != address) continue;
        // A sprite marked for deletion (its lifetime ended, or delsprite) is
        // still answered for, but no longer remembered under the stylus.
        *view = SpriteView{sprite->x, sprite->y, sprite->options, sprite->procedure, sprite->owner,
                           sprite->deletePending != 0};
        return true;
    }
    return false;
}

}  // namespace

void FillSpriteWindowCalls() {
    FindSpriteAtPoint = SpriteUnderStylus;
    DescribeSprite = ViewOfSprite;
}

}  // namespace qob
