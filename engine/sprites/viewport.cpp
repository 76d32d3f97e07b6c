// engine/sprites/viewport.cpp
// The viewport rectangle.
#include "engine/sprites/viewport.h"

#include "engine/geometry/geometry.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"

namespace qob {

Rect ViewportRect = {0, 0, 0, 0};

// Callers must rerun this after the origin or screen size changes, or visibility tests use an
// outdated rectangle.
void SetViewportRect() { ViewportRect = ComputeViewportRect(WorldOriginX, WorldOriginY, ScreenWidth, ScreenHeight); }

}  // namespace qob
