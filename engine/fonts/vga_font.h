// engine/fonts/vga_font.h
// The raw 8 x 16 bitmap font record: 16 bytes a character code, one byte a
// row (top row first, bit 7 the leftmost pixel), code 0 first.
#pragma once

#include <cstdint>

namespace qob {

struct VgaFont {
    uint8_t* data;        // the whole font file, owned; null when it could not be read
    int32_t cellWidth;    // advance per character
    int32_t cellHeight;   // line height
};

constexpr int32_t kVgaGlyphBytes = 16;

}  // namespace qob
