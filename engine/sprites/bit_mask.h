// engine/sprites/bit_mask.h
// A one-bit mask per sprite frame: solid pixels of the frame for pixel-exact
// hit tests and collisions.
#pragma once

#include <cstdint>

namespace qob {

// Pixel (x, y) is bit (x & 31) of word (x >> 5) x height + y: strips 32
// pixels wide, each stored top to bottom, the strips left to right.
struct BitMask {
    int32_t width;
    int32_t height;
    uint32_t* bits;  // ((width - 1) >> 5) + 1 strips of height words
};

// A zero-filled mask from low memory, or null when either block cannot be had.
[[nodiscard]] BitMask* CreateBitMask(int32_t width, int32_t height);

// Frees the word array, then the record; null does nothing.
void FreeBitMask(BitMask* mask);

// Whether the pixel's bit is set; a pixel outside the mask is not.
[[nodiscard]] bool BitMaskPixel(const BitMask& mask, int32_t x, int32_t y);

}  // namespace qob
