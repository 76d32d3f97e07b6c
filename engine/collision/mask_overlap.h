// engine/collision/mask_overlap.h
// Operations over frame masks: clearing, filling, the three overlap tests
// (any, first point, area) and OR-drawing one mask into another.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/sprites/bit_mask.h"

namespace qob {

// Every word 0.
void ClearBitMask(BitMask* mask);
// Every byte of the word array 0xFF, the bits right of width included.
void FillBitMask(BitMask* mask);

// Offsets place b's top-left pixel at (xoff, yoff) of a. A null mask, or one
// without words, overlaps nothing.

// Whether a set bit of b lies on a set bit of a.
[[nodiscard]] int32_t BitMaskOverlap(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff);

// The same, and on a hit the first overlapping pixel in a's coordinates:
// b's strips in order; for each, the rows of the a strip under it top to
// bottom, then (misaligned) the rows of the next a strip; the lowest set
// bit of the first non-zero word gives the column.
[[nodiscard]] int32_t BitMaskOverlapPoint(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff,
                                          int32_t* outX, int32_t* outY);

// The number of overlapping pixels.
[[nodiscard]] int32_t BitMaskOverlapArea(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff);

// ORs b into a at the offset, clipped to a (bits right of a's width stay 0).
void BitMaskDraw(BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff);

[[nodiscard]] inline int32_t CountBits(uint32_t word) { return std::popcount(word); }

}  // namespace qob
