// engine/fonts/vga_font_loading.h
// Making and freeing raw 8 x 16 fonts from a file or a memory block.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/fonts/vga_font.h"

namespace qob {

// The glyph data of every font: 256 codes of kVgaGlyphBytes. Shorter data is
// padded with blank glyphs, longer data is cut, so drawing never reads past it.
constexpr int32_t kVgaFontDataBytes = 256 * kVgaGlyphBytes;

// A font record (low memory) with the given cells. Its glyph data is the
// file's (found without regard to case), or null when the file cannot be
// read; null only when memory ran out.
[[nodiscard]] VgaFont* LoadVgaFontFile(std::string_view path, int32_t cellWidth, int32_t cellHeight);

// The same from the bytes of a memory block (as many as the block's
// allocation size; none for an address that starts no block).
[[nodiscard]] VgaFont* LoadVgaFontFromBlock(const void* block, int32_t cellWidth, int32_t cellHeight);

// Frees the glyph data and the record. A record made here stops being live
// at once and its address is not given to a new font for a while, so that a
// number a program still holds is refused; null does nothing.
void FreeVgaFont(VgaFont* font);

// Whether the address is a font made here and not yet freed.
[[nodiscard]] bool IsLiveVgaFont(const void* address);

}  // namespace qob
