// engine/sprites/viewport.h
// The viewport: the screen's rectangle in world coordinates, which the draw
// list, the light pass and the visibility tests compare sprites with.
#pragma once

#include "display/rect.h"

namespace qob {

extern Rect ViewportRect;

// ViewportRect := the screen at the world origin; setoriginx, setoriginy and
// graphics start-up run it.
void SetViewportRect();

// Whether the two rectangles share a pixel (right and bottom exclusive).
[[nodiscard]] constexpr bool RectsMeet(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace qob
