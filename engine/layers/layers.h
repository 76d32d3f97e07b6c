// engine/layers/layers.h
// Layers: named settings that every sprite carrying the layer's number takes
// over (visibility, draw order, automatic offsets and scroll factors), with
// one-off moves and wrapping scrolls of their drawing offsets.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// One layer; zero-filled, in one process-wide list appended at the tail.
struct Layer {
    int32_t id;                       // the number sprites carry in their layer field
    int32_t zOrder;                   // given to the layer's sprites when non-zero
    int32_t visible;                  // copied into each sprite's visible
    double autoOffsetX, autoOffsetY;  // copied into the sprites' automatic offsets
    double autoScrollX, autoScrollY;  // copied into the sprites' scroll factors
    Layer* prev;
    Layer* next;
};

extern Layer* LayerListHead;
extern Layer* LayerListTail;

// A zeroed layer appended at the tail (the head too when the list is empty);
// null when memory runs out.
Layer* NewLayer();

// The first layer with this id, or null.
[[nodiscard]] Layer* FindLayer(int32_t id);

// setlayer's work: finds or makes the layer, stores its settings, and moves,
// scrolls and updates every sprite on it, newest first; then raises the
// render flags when an order or a scroll factor asks for it and marks the
// whole screen dirty.
void SetLayer(int32_t id, int32_t zOrder, int32_t dx, int32_t dy, int32_t scrollX, int32_t scrollY,
              int32_t visible, double autoOffsetX, double autoOffsetY, double autoScrollX, double autoScrollY);

// Copies the layer's visibility, automatic offsets and scroll factors into
// the sprite and marks the whole screen dirty.
void SetSpriteLayerData(const Layer* layer, Sprite* sprite);

// A drawing offset after a scroll, wrapped into 0 .. extent as repeated
// subtraction or addition of the extent would leave it (an offset equal to
// the extent stays). With an extent of 0 or less the offset does not move.
[[nodiscard]] int32_t ScrollWrappedOffset(int32_t offset, int32_t scroll, int32_t extent);

// Frees every layer and empties the list (graphics shut-down, a new game).
void FreeLayers();

}  // namespace qob
