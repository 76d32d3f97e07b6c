// engine/geometry/geometry.h
// Small numeric services of the game engine: distances and angles between
// points, colours to RGB565, the viewport, the rate averages and the turning
// of stylus points for a rotated display.
#pragma once

#include <cstdint>
#include <span>

#include "display/rect.h"
#include "platform/surface.h"

namespace qob {

// Mode 8: the straight distance (each square through pow); any other mode:
// |x1 - x2| + |y1 - y2|.
constexpr int32_t kStraightDistance = 8;
[[nodiscard]] double PointDistance(double x1, double y1, double x2, double y2, int32_t mode);

// The direction from the first point to the second, y growing downward, in
// 0 up to 2 pi (radians) or 0 up to 360 (inDegrees non-zero). Equal points: 0.
[[nodiscard]] double PointAngle(double x1, double y1, double x2, double y2, int32_t inDegrees);

// A colour given as 0x00BBGGRR to RGB565.
[[nodiscard]] uint16_t ColorToRgb565(uint32_t colour);

// The screen's rectangle in the world: {trunc(origin x), trunc(origin y)} and
// the screen's size from there.
[[nodiscard]] Rect ComputeViewportRect(double originX, double originY, int32_t screenWidth, int32_t screenHeight);

// A rate history's entries (unsigned values) summed in single precision,
// divided by their number and truncated; 0 for an empty history.
[[nodiscard]] int32_t ComputeHistoryAverage(std::span<const int32_t> history);

// avgfps and avgpps: the averages of the game loop's histories so far. The
// step history holds milliseconds per step, so avgpps is milliseconds per
// step, not steps per second.
[[nodiscard]] int32_t ComputeAverageFps();
[[nodiscard]] int32_t ComputeAveragePps();

// A screen point of a display turned by orientation (1, 2, 3: a quarter,
// half and three quarters turn; others: unchanged) on a width x height
// screen, in place.
void RotatePointForOrientation(Point& point, int32_t orientation, int32_t width, int32_t height);

// The window layer's RotatePointForDisplay for pen input on a game form: the
// point turned by the orientation of the engine's display on its logical
// screen; unchanged while the engine has no display.
void RotatePointForGameDisplay(platform::POINT* point);

}  // namespace qob
