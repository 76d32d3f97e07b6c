// engine/fonts/gdi_font.h
// Fonts made once from a system face: every glyph is drawn through the
// window layer's text calls into one strip surface, and text is then drawn
// by keyed blits of strip slices, without calling the text engine again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qob {

struct Canvas;
struct PixelSurface;

struct GdiGlyph {
    int32_t x;      // offset of the glyph's slot in the strip
    int32_t width;  // advance in pixels
};

struct GdiFont {
    int32_t penY;           // top of the last line the boxed drawing placed
    PixelSurface* strip;    // all glyphs side by side, keyed; null for a font without glyphs
    GdiGlyph* glyphs;       // glyphCount entries, code 0 first
    int32_t height;         // text height of the whole glyph set
    int32_t gap;            // the same height, added to each slot for overhangs
    int32_t tabWidth;       // a tab advances by this many space widths
    int32_t glyphCount;     // how many glyphs the font was made with
};

// Style bits of LoadGdiFont.
enum : int32_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4, kFontStrikeOut = 8 };

// The key colour -1 stands for.
constexpr uint32_t kDefaultFontKey = 0xFF00FF;
// The key of surfaces made by CacheFontText (magenta in RGB565).
constexpr uint16_t kCachedTextKey = 0xF81F;
// Glyph counts above this select nothing more: UTF-16 codes stop there.
constexpr int32_t kMaxFontGlyphs = 65536;

// How many glyphs a font rasterised through the window system receives; set
// at registration, before any font is made.
extern int32_t GdiFontGlyphCount;

// The engine-wide glyph count set by a script: any value is taken, counts
// above kMaxFontGlyphs are clamped (counts <= 0 make fonts without glyphs).
void SetFontGlyphCount(int32_t count);

// A new font of the current glyph count (low memory, so scripts can hold its
// address); null when the strip cannot be made. colour and key are 0x00BBGGRR.
[[nodiscard]] GdiFont* LoadGdiFont(std::u16string_view face, int32_t size, uint32_t colour, int32_t style,
                                   uint32_t key);
// Frees the strip, the glyph table and the record. A record made by
// LoadGdiFont stops being live at once and its address is not given to a new
// font for a while, so that a number a program still holds is refused.
void FreeGdiFont(GdiFont* font);

// Whether the address is a font LoadGdiFont made and FreeGdiFont has not freed.
[[nodiscard]] bool IsLiveGdiFont(const void* address);

// The glyph a code selects: its own below both the engine's count and the
// font's, else glyph 0; null for a font without glyphs.
[[nodiscard]] const GdiGlyph* FindGlyph(const GdiFont* font, uint32_t code);

// One line from (x, y), no wrapping.
void DrawFontText(const GdiFont* font, Canvas* canvas, int32_t x, int32_t y, std::span<const uint16_t> text);

// Words wrapped into the box (wrap non-zero) and clipped to it; bottom -1
// sets no lower limit. Answers the top of the last line placed (also kept in
// the font's penY); a null canvas places the lines without drawing them.
int32_t DrawFontTextEx(GdiFont* font, Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       std::span<const uint16_t> text, int32_t wrap);

// Sum of the glyph advances.
[[nodiscard]] int32_t FontTextWidth(const GdiFont* font, std::span<const uint16_t> text);

// A new surface of the size holding the text wrapped in it on a background of
// kCachedTextKey, which is its key. Drawn through the canvas's target for a
// moment (its target and clip are put back), or through a canvas of its own
// when canvas is null. Null for a size <= 0 or when the surface cannot be made.
[[nodiscard]] PixelSurface* CacheFontText(GdiFont* font, Canvas* canvas, std::span<const uint16_t> text,
                                          int32_t width, int32_t height);

}  // namespace qob
