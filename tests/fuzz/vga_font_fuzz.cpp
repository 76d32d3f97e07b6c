// tests/fuzz/vga_font_fuzz.cpp
// Raw 8 x 16 font data of any length from a memory block, then every code
// drawn with it: drawing must stay inside the font's glyph data.

#include <algorithm>
#include <array>
#include <cstring>

#include "display/canvas.h"
#include "display/drawing.h"
#include "display/pixel_surface.h"
#include "engine/fonts/vga_font_loading.h"
#include "fuzz_support.h"
#include "platform/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qob;
    auto* block = static_cast<uint8_t*>(platform::AllocateBlock(size));
    if (!block) return 0;
    if (size) std::memcpy(block, data, size);
    VgaFont* font = LoadVgaFontFromBlock(block, 8, 16);
    platform::FreeBlock(block);
    if (!font) return 0;
    PixelSurface* surface = NewSurface(64, 32);
    Canvas* canvas = surface ? CreateSurfaceCanvas(surface) : nullptr;
    if (canvas && font->data) {
        std::array<uint16_t, 256> codes{};
        for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint16_t>(i);
        DrawBuiltinFontText(canvas, font->data, codes, 0, 0, 0, 0xFFFF, 1);
    }
    if (canvas) {
        DestroyCanvas(canvas);
        platform::FreeBlock(canvas);
    }
    if (surface) {
        SurfaceRelease(surface);
        platform::FreeBlock(surface);
    }
    FreeVgaFont(font);
    return 0;
}
