// engine/layers/iso_grid.h
// Tile-grid arithmetic: snapping a point to a rectangular or a staggered
// isometric grid, tile coordinates to pixels, and the grid drawn over the view.
#pragma once

#include <cstdint>

namespace qob {

// Snaps (x, y) in place to a grid of w x h tiles. iso 0: to the tile's
// top-left corner (integer division truncating toward zero). Otherwise to a
// staggered grid whose rows are half a tile high and whose odd rows are
// shifted right by half a tile. Sizes of 0 or less leave the point as it is
// and answer false.
bool AdjustGridXY(int32_t& x, int32_t& y, int32_t w, int32_t h, int32_t iso);

// The pixel position of tile (column, row) of a staggered grid of w x h
// tiles: x = column x w, plus trunc(w / 2) on odd rows; y = trunc(row x h / 2).
struct IsoPosition {
    double x, y;
};
[[nodiscard]] IsoPosition TileToIso(int32_t column, int32_t row, int32_t w, int32_t h);

// Draws the grid of w x h tiles in the RGB565 colour into the game's canvas
// over the screen, following the world origin: straight lines when iso is 0,
// else one diamond per tile of the staggered grid. Nothing without a canvas
// or with a size of 0 or less.
void DrawGrid(int32_t w, int32_t h, uint16_t colour, int32_t iso);

}  // namespace qob
