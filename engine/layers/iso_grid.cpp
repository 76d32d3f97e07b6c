// engine/layers/iso_grid.cpp
// Grid snapping and drawing. The staggered row and the reciprocal sizes of
// the origin shift are single precision, as the grid has always been worked
// out, so points near row edges snap the same way everywhere.
#include "engine/layers/iso_grid.h"

#include <cmath>

#include "display/drawing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// trunc of a single-precision value, saturated to 32 bits.
int32_t TruncateFloat(float value) { return TruncateToInt32(static_cast<double>(value)); }

// The first horizontal line sits at the origin's whole tiles times h minus the truncated origin.
// For example, origin y 25 and h 10 give 2 x 10 - 25 = -5, so lines fall at -5, 5, 15 and on.
// height / h + 1 lines cover the partial tile at the end.
void DrawStraightGrid(int32_t w, int32_t h, uint16_t colour) {
    const int64_t width = ScreenWidth;
    const int64_t height = ScreenHeight;
    const int64_t firstY = int64_t{TruncateToInt32(WorldOriginY / h)} * h - TruncateToInt32(WorldOriginY);
    for (int64_t k = 0; k <= height / h; ++k) {
        const int64_t y = firstY + k * h;
        // k x h is worked out in 64 bits; a line whose place does not fit 32 bits is skipped
        // rather than wrapped.
        if (!FitsInt32(y)) continue;
        const auto row = static_cast<int32_t>(y);
        DrawLine(GameCanvas, 0, row, static_cast<int32_t>(width), row, colour);
    }
    const int64_t firstX = int64_t{TruncateToInt32(WorldOriginX / w)} * w - TruncateToInt32(WorldOriginX);
    for (int64_t k = 0; k <= width / w; ++k) {
        const int64_t x = firstX + k * w;
        if (!FitsInt32(x)) continue;
        const auto column = static_cast<int32_t>(x);
        DrawLine(GameCanvas, column, 0, column, static_cast<int32_t>(height - 1), colour);
    }
}

void DrawIsoGrid(int32_t w, int32_t h, uint16_t colour) {
    const int64_t halfW = TruncateToInt32(w * 0.5);
    const int64_t halfH = TruncateToInt32(h * 0.5);
    // The reciprocal is divided in float and only then widened, so it keeps float rounding, as
    // AdjustGridXY's rows do.
    const double inverseW = 1.0f / static_cast<float>(w);
    const double inverseH = 1.0f / static_cast<float>(h);
    const int64_t shiftX = int64_t{TruncateToInt32(WorldOriginX * inverseW)} * w - TruncateToInt32(WorldOriginX);
    const int64_t shiftY = int64_t{TruncateToInt32(WorldOriginY * inverseH)} * h - TruncateToInt32(WorldOriginY);
    // Two extra columns and rows, with the inclusive loops, reach the diamonds that straddle the
    // right and bottom edges.
    const int64_t columns = ScreenWidth / w + 2;
    const int64_t rows = ScreenHeight / h + 2;
    for (int64_t i = 0; i <= columns; ++i) {
        for (int64_t j = 0; j <= rows; ++j) {
            if (!FitsInt32(i * w) || !FitsInt32(j * h)) continue;
            // Each tile corner is snapped with the staggered rule, then moved by the origin shift.
            // The diamond's top is that point, its side corners lie half a tile across at mid
            // height, and its bottom lies h below.
            int32_t gx = static_cast<int32_t>(i * w);
            int32_t gy = static_cast<int32_t>(j * h);
            (void)AdjustGridXY(gx, gy, w, h, 1);
            const int64_t px = gx + shiftX;
            const int64_t py = gy + shiftY;
            // A diamond with a corner beyond 32 bits lies far off the screen.
            if (!FitsInt32(px - halfW) || !FitsInt32(px + halfW) || !FitsInt32(py) || !FitsInt32(py + h)) continue;
            const auto x = static_cast<int32_t>(px);
            const auto y = static_cast<int32_t>(py);
            const auto right = static_cast<int32_t>(px + halfW);
            const auto left = static_cast<int32_t>(px - halfW);
            const auto middle = static_cast<int32_t>(py + halfH);
            const auto bottom = static_cast<int32_t>(py + h);
            DrawLine(GameCanvas, x, y, right, middle, colour);
            DrawLine(GameCanvas, right, middle, x, bottom, colour);
            DrawLine(GameCanvas, x, bottom, left, middle, colour);
            DrawLine(GameCanvas, left, middle, x, y, colour);
        }
    }
}

}  // namespace

bool AdjustGridXY(int32_t& x, int32_t& y, int32_t w, int32_t h, int32_t iso) {
    if (w <= 0 || h <= 0) return false;
    x = x / w * w;
    if (iso == 0) {
        y = y / h * h;
        return true;
    }
    // Example: w 64, h 32, point (100, 40): x = 64, row = trunc(40 / 16) = 2, y = 32, and the row
    // is even so x stays. With y 20 instead: row 1, y 16 and x = 64 + 32 = 96.
    const int32_t row = TruncateFloat(static_cast<float>(y) / (static_cast<float>(h) * 0.5f));
    y = TruncateToInt32(static_cast<double>(row) * h * 0.5);
    // For a negative odd row, row % 2 is -1, so that row shifts too. w / 2 is integer division, so
    // w 65 adds 32.
    if (row % 2 != 0) x = TruncateToInt32(static_cast<double>(x) + w / 2);
    return true;
}

IsoPosition TileToIso(int32_t column, int32_t row, int32_t w, int32_t h) {
    double x = static_cast<double>(column) * w;
    // Same stagger as AdjustGridXY: column 2, row 3, w 64, h 32 gives x = 128 + 32 = 160 and y =
    // 48.
    if (row % 2 != 0) x += w / 2;
    return {x, std::trunc(static_cast<double>(row) * h * 0.5)};
}

void DrawGrid(int32_t w, int32_t h, uint16_t colour, int32_t iso) {
    // The sizes are checked here, so neither drawing helper divides by a size of 0.
    if (!GameCanvas || w <= 0 || h <= 0) return;
    if (iso == 0) DrawStraightGrid(w, h, colour);
    else DrawIsoGrid(w, h, colour);
}

}  // namespace qob
