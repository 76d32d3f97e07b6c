// engine/layers/layers.cpp
// The layer list and setlayer's pass over the sprites of a layer.
#include "engine/layers/layers.h"

#include <new>

#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/state/graphics_state.h"

namespace qob {

Layer* LayerListHead = nullptr;
Layer* LayerListTail = nullptr;

Layer* NewLayer() {
    Layer* layer = new (std::nothrow) Layer{};
    if (!layer) return nullptr;
    layer->prev = LayerListTail;
    if (LayerListTail) LayerListTail->next = layer;
    else LayerListHead = layer;
    LayerListTail = layer;
    return layer;
}

Layer* FindLayer(int32_t id) {
    for (Layer* layer = LayerListHead; layer; layer = layer->next)
        if (layer->id == id) return layer;
    return nullptr;
}

int32_t ScrollWrappedOffset(int32_t offset, int32_t scroll, int32_t extent) {
    // Repeated subtraction would never end on an extent of 0 or less, and
    // would take billions of rounds for a large scroll over a small extent:
    // the same result comes from the remainder.
    if (extent <= 0) return offset;
    const int64_t moved = int64_t{offset} + scroll;
    if (moved > extent) return static_cast<int32_t>((moved - 1) % extent + 1);
    if (moved < 0) {
        const int64_t rest = moved % extent;
        return static_cast<int32_t>(rest < 0 ? rest + extent : rest);
    }
    return static_cast<int32_t>(moved);
}

namespace {

void CopyLayerData(const Layer& layer, Sprite& sprite) {
    sprite.visible = layer.visible;
    sprite.autoOffsetX = layer.autoOffsetX;
    sprite.autoOffsetY = layer.autoOffsetY;
    sprite.autoScrollX = layer.autoScrollX;
    sprite.autoScrollY = layer.autoScrollY;
}

}  // namespace

void SetSpriteLayerData(const Layer* layer, Sprite* sprite) {
    if (!layer || !sprite) return;
    CopyLayerData(*layer, *sprite);
    MarkDirtyRect(ScreenRect);
}

void SetLayer(int32_t id, int32_t zOrder, int32_t dx, int32_t dy, int32_t scrollX, int32_t scrollY,
              int32_t visible, double autoOffsetX, double autoOffsetY, double autoScrollX, double autoScrollY) {
    // A rebuild already asked for happens before the sprites change.
    if (RebuildDrawList) UpdateDrawList();
    Layer* layer = FindLayer(id);
    if (!layer) layer = NewLayer();
    if (!layer) return;
    layer->id = id;
    layer->zOrder = zOrder;
    layer->visible = visible;
    layer->autoOffsetX = autoOffsetX;
    layer->autoOffsetY = autoOffsetY;
    layer->autoScrollX = autoScrollX;
    layer->autoScrollY = autoScrollY;

    bool orderChanged = false;
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) {
        if (sprite->layer != id) continue;
        if (zOrder != 0) {
            sprite->zOrder = zOrder;
            orderChanged = true;
        }
        if (dx != 0) sprite->x += dx;
        if (dy != 0) sprite->y += dy;
        if (scrollX != 0) sprite->offsetX = ScrollWrappedOffset(sprite->offsetX, scrollX, sprite->extentW);
        if (scrollY != 0) sprite->offsetY = ScrollWrappedOffset(sprite->offsetY, scrollY, sprite->extentH);
        CopyLayerData(*layer, *sprite);
    }
    // A new order shows only after a full rebuild of the draw list. The
    // whole screen is marked once for every sprite changed above.
    if (orderChanged || autoScrollX != 0 || autoScrollY != 0) {
        SceneDirty = 1;
        RebuildDrawList = 1;
    }
    MarkDirtyRect(ScreenRect);
}

void FreeLayers() {
    Layer* layer = LayerListHead;
    LayerListHead = LayerListTail = nullptr;
    while (layer) {
        Layer* next = layer->next;
        delete layer;
        layer = next;
    }
}

}  // namespace qob
