// engine/sprites/bit_mask.cpp
// Frame masks: creation, freeing and the bit of one pixel.
#include "engine/sprites/bit_mask.h"

#include "platform/memory.h"

namespace qob {

BitMask* CreateBitMask(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* mask = static_cast<BitMask*>(platform::AllocateZeroedBlock(sizeof(BitMask)));
    if (!mask) return nullptr;
    // Strips of 32 pixels, rounded up, times the height: a width of 33 and a height of 10 give 2
    // strips of 10, so 20 words.
    const size_t words = static_cast<size_t>(((width - 1) >> 5) + 1) * static_cast<size_t>(height);
    mask->bits = static_cast<uint32_t*>(platform::AllocateZeroedBlock(words * sizeof(uint32_t)));
    if (!mask->bits) {
        // The record is freed as well, so a failed word array leaves nothing allocated.
        platform::FreeBlock(mask);
        return nullptr;
    }
    mask->width = width;
    mask->height = height;
    return mask;
}

void FreeBitMask(BitMask* mask) {
    if (!mask) return;
    platform::FreeBlock(mask->bits);
    platform::FreeBlock(mask);
}

bool BitMaskPixel(const BitMask& mask, int32_t x, int32_t y) {
    if (!mask.bits || x < 0 || y < 0 || x >= mask.width || y >= mask.height) return false;
    // Pixel (40, 3) of a mask 10 high is in strip 1, word 1 x 10 + 3 = 13, bit 40 & 31 = 8.
    const size_t word = static_cast<size_t>(x >> 5) * static_cast<size_t>(mask.height) + static_cast<size_t>(y);
    return (mask.bits[word] >> (x & 31)) & 1u;
}

}  // namespace qob
