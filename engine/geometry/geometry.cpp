// engine/geometry/geometry.cpp
// Distances, angles, colours, the viewport, the rate averages and display
// rotation of points. Conversions to integers go through the one saturating
// truncation, so NaN and huge values have defined results.
#include "engine/geometry/geometry.h"

#include <algorithm>
#include <cmath>

#include "display/display_canvas.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "platform/c_library.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// PointAngle adds these rounded constants to atan's result, so its angles carry their rounding
// rather than the double nearest to pi.
constexpr double kPi = 3.14159265359;
constexpr double kHalfPi = 1.570796326795;
constexpr double kThreeHalvesPi = 4.7123889803850005;
constexpr double kTwoPi = 6.28318530718;
constexpr double kDegreesPerRadian = 57.29577951307855;

int32_t Truncate(double value) { return platform::TruncateToInteger<int32_t>(value); }

// The sum is formed in 64 bits, where no two int32 values can overflow, and only then brought back
// through HoldToInt32.
int32_t SaturatingSum(int32_t a, int32_t b) { return HoldToInt32(int64_t{a} + b); }

// The first count entries of a history, count held to its size.
std::span<const int32_t> Filled(const int32_t (&history)[kHistorySize], int32_t count) {
    // A negative count gives an empty span, so its average is 0.
    return std::span<const int32_t>(history, static_cast<size_t>(std::clamp(count, 0, kHistorySize)));
}

// Axis directions come straight from the constants before any division, so dx 0 never divides;
// atan covers -pi/2 to pi/2, and the offsets below move each quadrant into 0 up to 2 pi.
double RadiansBetween(double dx, double dy) {
    if (dx == 0.0) return dy == 0.0 ? 0.0 : dy > 0.0 ? kHalfPi : kThreeHalvesPi;
    if (dy == 0.0) return dx > 0.0 ? 0.0 : kPi;
    // Left half-plane: pi is added, e.g. dx -1, dy -1 gives pi/4 + pi = 5 pi/4.
    if (dx < 0.0) return std::atan(dy / dx) + kPi;
    // Right half with dy negative: atan is negative, so 2 pi is added, e.g. dx 1, dy -1 gives 7
    // pi/4.
    if (dy < 0.0) return std::atan(dy / dx) + kTwoPi;
    return std::atan(dy / dx);
}

}  // namespace

double PointDistance(double x1, double y1, double x2, double y2, int32_t mode) {
    // Example: (0, 0) to (3, 4) gives 5 in mode 8 and 7 in every other mode.
    if (mode == kStraightDistance) return std::sqrt(std::pow(y2 - y1, 2.0) + std::pow(x2 - x1, 2.0));
    return std::fabs(x1 - x2) + std::fabs(y1 - y2);
}

double PointAngle(double x1, double y1, double x2, double y2, int32_t inDegrees) {
    const double radians = RadiansBetween(x2 - x1, y2 - y1);
    return inDegrees != 0 ? radians * kDegreesPerRadian : radians;
}

uint16_t ColorToRgb565(uint32_t colour) {
    // Red is the lowest byte. The top 5 bits of red go to bits 11-15, the top 6 of green to bits
    // 5-10 and the top 5 of blue to bits 0-4, so 0x0000FF gives 0xF800.
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

Rect ComputeViewportRect(double originX, double originY, int32_t screenWidth, int32_t screenHeight) {
    const int32_t left = Truncate(originX), top = Truncate(originY);
    // Origins truncate toward zero, so an origin x of -0.5 gives left 0.
    return Rect{left, top, SaturatingSum(left, screenWidth), SaturatingSum(top, screenHeight)};
}

int32_t ComputeHistoryAverage(std::span<const int32_t> history) {
    if (history.empty()) return 0;
    float sum = 0.0f;
    // Example: 30, 31 and 31 sum to 92; 92 / 3 is 30.67, truncated to 30.
    for (int32_t entry : history) sum += static_cast<float>(static_cast<uint32_t>(entry));
    return Truncate(sum / static_cast<float>(history.size()));
}

int32_t ComputeAverageFps() { return ComputeHistoryAverage(Filled(FpsHistory, FpsHistoryIndex)); }

int32_t ComputeAveragePps() { return ComputeHistoryAverage(Filled(StepHistory, StepHistoryIndex)); }

void RotatePointForOrientation(Point& point, int32_t orientation, int32_t width, int32_t height) {
    // In 64 bits, narrowed modulo 2^32: no overflow for any input.
    const int64_t x = point.x, y = point.y, w = width, h = height;
    switch (orientation) {
    // Example on a 240 x 320 screen: (10, 20) becomes (240 - 20 - 1, 10) = (219, 10).
    case 1: point = Point{static_cast<int32_t>(w - y - 1), static_cast<int32_t>(x)}; break;
    case 2: point = Point{static_cast<int32_t>(w - x - 1), static_cast<int32_t>(h - y - 1)}; break;
    case 3: point = Point{static_cast<int32_t>(y), static_cast<int32_t>(h - x - 1)}; break;
    default: break;
    }
}

void RotatePointForGameDisplay(platform::POINT* point) {
    if (point == nullptr || GameDisplay == nullptr || GameDisplay->display == nullptr) return;
    Point p{point->x, point->y};
    RotatePointForOrientation(p, GameDisplay->display->params.orientation, ScreenWidth, ScreenHeight);
    *point = platform::POINT{p.x, p.y};
}

}  // namespace qob
