// engine/sprites/draw_list.cpp
// The draw list in z or isometric order, the proximity switch, the light
// pass and the dirty marks.
#include "engine/sprites/draw_list.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/geometry/geometry.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"
#include "windows/game_link.h"

namespace qob {

SpriteRefNode* DrawListHead = nullptr;
SpriteRefNode* DrawListTail = nullptr;
uint8_t LightDirty = 0;
uint8_t SceneDirty = 0;
uint8_t RebuildDrawList = 0;

void MarkDirtyRect(const Rect& rect) {
    // The list clips to the screen the engine runs at.
    GameDirtyRects.screen = {0, 0, ScreenWidth, ScreenHeight};
    AddDirtyRect(GameDirtyRects, {rect.left, rect.top, rect.right, rect.bottom});
}

Point SpriteCentre(const Sprite& sprite) {
    return {TruncateToInt32(sprite.x + sprite.extentW * 0.5), TruncateToInt32(sprite.y + sprite.extentH * 0.5)};
}

bool SpriteOnViewport(const Sprite& sprite) { return sprite.visible && RectsMeet(sprite.screenRect, ViewportRect); }

namespace {

// Whether a is drawn after b: by zOrder when either has one, else by
// creationOrder. It orders sprites as the pair (zOrder, creationOrder when
// zOrder is 0), so it is a strict weak order.
bool DrawnAfter(const Sprite& a, const Sprite& b) {
    if (a.zOrder != 0 || b.zOrder != 0) return a.zOrder > b.zOrder;
    return a.creationOrder > b.creationOrder;
}

}  // namespace

// The list is in drawing order (every builder and every insert keeps it so;
// a change of order asks for a rebuild), so the first node drawn after the
// sprite is the one that follows the last node that is not. It is looked for
// from the tail, where a new sprite (the latest made) belongs: adding the
// sprites of a frame one by one then costs what they are, not the list.
SpriteRefNode* InsertSpriteByZ(SpriteRefNode*& list, Sprite* sprite, SpriteRefNode*& tail) {
    if (!tail) tail = LastSpriteRef(list);
    SpriteRefNode* before = nullptr;
    for (SpriteRefNode* node = tail; node && DrawnAfter(*node->sprite, *sprite); node = node->previous) before = node;
    if (before) {
        SpriteRefNode* added = InsertSpriteRefBefore(list, before);
        if (added) added->sprite = sprite;
        return added;
    }
    SpriteRefNode* added = AppendSpriteRef(list, tail);
    if (!added) return nullptr;
    added->sprite = sprite;
    tail = added;
    return added;
}

void FreeDrawList() {
    for (SpriteRefNode* node = DrawListHead; node; node = node->next)
        if (node->sprite && node->sprite->drawNode == node) node->sprite->drawNode = nullptr;
    CullSpriteRefList(DrawListHead, 0);
    DrawListTail = nullptr;
}

namespace {

bool HasSwitch(const Sprite& sprite) { return sprite.altActive != 0 || sprite.altRadius != 0; }

void Unlist(Sprite* sprite) {
    SpriteRefNode* node = sprite->drawNode;
    sprite->drawNode = nullptr;
    if (DrawListTail == node) DrawListTail = node->previous;
    RemoveSpriteRef(DrawListHead, node);
}

}  // namespace

// Inserting each sprite, oldest first, before the first listed one drawn
// after it keeps equal keys in insertion order: the same order as a stable
// sort of the sprites, oldest first, which takes N log N instead of N^2.
uint8_t BuildDrawList(Sprite* oldest) {
    FreeDrawList();
    uint8_t switches = 0;
    std::vector<Sprite*> listed;
    for (Sprite* sprite = oldest; sprite; sprite = sprite->newer) {
        sprite->drawNode = nullptr;
        if (!SpriteOnViewport(*sprite)) continue;
        if (HasSwitch(*sprite)) switches = 1;
        listed.push_back(sprite);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Sprite* a, const Sprite* b) { return DrawnAfter(*b, *a); });
    for (Sprite* sprite : listed) {
        SpriteRefNode* node = AppendSpriteRef(DrawListHead, DrawListTail);
        if (!node) break;
        node->sprite = sprite;
        sprite->drawNode = DrawListTail = node;
    }
    return switches;
}

uint8_t UpdateDrawListIncremental(Sprite* oldest) {
    DrawListTail = LastSpriteRef(DrawListHead);
    uint8_t switches = 0;
    for (Sprite* sprite = oldest; sprite; sprite = sprite->newer) {
        if (!SpriteOnViewport(*sprite)) {
            if (sprite->drawNode) Unlist(sprite);
            continue;
        }
        if (HasSwitch(*sprite)) switches = 1;
        if (!sprite->drawNode) sprite->drawNode = InsertSpriteByZ(DrawListHead, sprite, DrawListTail);
    }
    return switches;
}

uint8_t BuildIsoDrawList(Sprite* oldest) {
    FreeDrawList();
    uint8_t switches = 0;
    const int32_t originY = TruncateToInt32(WorldOriginY);
    for (Sprite* sprite = oldest; sprite; sprite = sprite->newer) {
        sprite->drawNode = nullptr;
        if (!SpriteOnViewport(*sprite)) continue;
        if (HasSwitch(*sprite)) switches = 1;
        SpriteRefNode* node = AppendSpriteRef(DrawListHead, DrawListTail);
        if (!node) continue;
        DrawListTail = node;
        node->sprite = sprite;
        const int32_t top = sprite->isoHeight ? sprite->hitRect.bottom - sprite->isoHeight : sprite->hitRect.top;
        node->key = top - originY + (sprite->zOrder > 0 ? sprite->zOrder * 1000 : 0);
        sprite->drawNode = node;
    }
    // Exchange sort: the sprites and keys move between the nodes.
    for (SpriteRefNode* a = DrawListHead; a; a = a->next)
        for (SpriteRefNode* b = a->next; b; b = b->next)
            if (a->key > b->key) {
                std::swap(a->sprite, b->sprite);
                std::swap(a->key, b->key);
            }
    // Each sprite's drawNode names the node that holds it now, so that the
    // node is the one removed when the sprite leaves the list.
    for (SpriteRefNode* node = DrawListHead; node; node = node->next) node->sprite->drawNode = node;
    return switches;
}

void UpdateDrawList() {
    SceneDirty = 0;
    MarkDirtyRect(ScreenRect);
    uint8_t switches;
    if (IsoDisplay) {
        switches = BuildIsoDrawList(SpriteListTail);
    } else if (RebuildDrawList) {
        RebuildDrawList = 0;
        switches = BuildDrawList(SpriteListTail);
    } else {
        switches = UpdateDrawListIncremental(SpriteListTail);
    }
    if (switches) ApplyProximitySwitch();
}

void ApplyProximitySwitch() {
    for (SpriteRefNode* node = DrawListHead; node; node = node->next) {
        Sprite& sprite = *node->sprite;
        if (!sprite.altActive) continue;
        if (sprite.altAlpha) {
            sprite.alpha = sprite.savedAlpha;
            sprite.needsFullDraw = 1;
        }
        if (sprite.altIndex) sprite.frame = sprite.savedFrame;
        sprite.altActive = 0;
    }
    for (SpriteRefNode* node = DrawListHead; node; node = node->next) {
        const Sprite& source = *node->sprite;
        if (!source.altRadius) continue;
        const Point centre = SpriteCentre(source);
        for (SpriteRefNode* other = node->next; other; other = other->next) {
            Sprite& near = *other->sprite;
            // A sprite switched already keeps the frame and alpha it saved.
            if ((!near.altAlpha && !near.altIndex) || near.altActive) continue;
            const Point at = SpriteCentre(near);
            if (PointDistance(centre.x, centre.y, at.x, at.y, kStraightDistance) > source.altRadius) continue;
            if (near.altAlpha) {
                near.savedAlpha = near.alpha;
                near.alpha = near.altAlpha;
                near.needsFullDraw = 1;
            }
            if (near.altIndex) {
                near.savedFrame = near.frame;
                near.frame = near.altIndex;
            }
            near.altActive = 1;
        }
    }
}

void UpdateSpriteLighting() {
    LightDirty = 0;
    bool ownLight = false;
    for (SpriteRefNode* node = DrawListHead; node; node = node->next) {
        Sprite& sprite = *node->sprite;
        if (sprite.light == -1) {
            sprite.effectiveLight = AmbientLight;
            continue;
        }
        sprite.effectiveLight = sprite.light;
        MarkDirtyRect(sprite.screenRect);
        LightDirty = 1;
        ownLight = true;
    }
    if (!ownLight) return;
    for (SpriteRefNode* node = DrawListHead; node; node = node->next) {
        const Sprite& source = *node->sprite;
        // A radius of 0 or less lights nothing (and divides by nothing).
        if (source.light == -1 || source.lightRadius <= 0 || !SpriteOnViewport(source)) continue;
        const Point centre = SpriteCentre(source);
        for (SpriteRefNode* other = DrawListHead; other; other = other->next) {
            Sprite& lit = *other->sprite;
            if (&lit == &source) continue;
            const Point at = SpriteCentre(lit);
            const int32_t d = TruncateToInt32(PointDistance(centre.x, centre.y, at.x, at.y, 0));
            if (d > source.lightRadius) continue;
            const float share = static_cast<float>(source.lightRadius - d) / static_cast<float>(source.lightRadius);
            const int32_t added = TruncateToInt32(static_cast<double>(share * static_cast<float>(source.light)));
            // A light of its own is taken as the program set it, so the sum
            // can pass 32 bits.
            const int64_t level = int64_t{lit.effectiveLight} + added;
            lit.effectiveLight = static_cast<int32_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
            MarkDirtyRect(lit.screenRect);
        }
    }
}

}  // namespace qob
