// engine/fonts/gdi_font.cpp
// Making glyph strips through the window layer's text calls, and drawing and
// measuring text from them.
#include "engine/fonts/gdi_font.h"

#include <algorithm>
#include <vector>

#include "display/canvas.h"
#include "display/drawing.h"
#include "display/pixel_surface.h"
#include "engine/geometry/geometry.h"
#include "engine/sprites/image_loading.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "runtime/memory/live_records.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// Copied into each new font's tabWidth.
constexpr int32_t kTabSpaces = 3;
// Sizes are in points; DescribeLogicalFont converts them to pixels with the DC's vertical dots per
// inch.
constexpr int32_t kPointsPerInch = 72;
constexpr uint32_t kColourBits = 0x00FFFFFF;  // a script colour's 0x00BBGGRR part

// The window layer's text calls, for one font selected into one DC, undone
// in reverse order when it goes.
struct SelectedFont {
    platform::HDC dc;
    platform::HFONT font;
    // The object SelectObject returned; when the selection failed it is null and the destructor
    // puts nothing back.
    platform::HGDIOBJ previous;
    SelectedFont(platform::HDC dc, platform::HFONT font)
        : dc(dc), font(font), previous(platform::SelectObject(dc, font)) {}
    ~SelectedFont() {
        if (previous) (void)platform::SelectObject(dc, previous);
    }
    // Copying is deleted so the previous object is put back exactly once.
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;
};

platform::LOGFONTW DescribeLogicalFont(platform::HDC dc, std::u16string_view face, int32_t size, int32_t style) {
    platform::LOGFONTW description{};
    const int64_t dpi = platform::GetDeviceCaps(dc, platform::LOGPIXELSY);
    // Negative height asks the font mapper for character height rather than cell height. For
    // example, 96 dpi and size 12 give -(96 * 12 / 72) = -16; integer division truncates, so size
    // 10 gives -13.
    description.lfHeight = static_cast<int32_t>(-(dpi * size / kPointsPerInch));
    description.lfWeight = (style & kFontBold) ? platform::FW_BOLD : platform::FW_NORMAL;
    description.lfItalic = (style & kFontItalic) ? 1 : 0;
    description.lfUnderline = (style & kFontUnderline) ? 1 : 0;
    description.lfStrikeOut = (style & kFontStrikeOut) ? 1 : 0;
    // Without smoothing, each strip pixel is either the text colour or the key, so a keyed blit
    // drops the whole background.
    description.lfQuality = platform::NONANTIALIASED_QUALITY;
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed last slot always ends the name.
    const size_t length = std::min<size_t>(face.size(), platform::LF_FACESIZE - 1);
    std::copy_n(face.data(), length, description.lfFaceName);
    return description;
}

// Height and glyph table from the font's own extents; the strip width (the
// running x rounded up to even), or -1 when it does not fit a surface side.
int64_t MeasureGlyphs(platform::HDC dc, GdiFont* font) {
    const int32_t count = font->glyphCount;
    // At least one entry, so data() is valid when the count is 0; glyph i is always made from code
    // i.
    std::vector<char16_t> codes(static_cast<size_t>(std::max(count, 1)));
    for (int32_t i = 0; i < count; ++i) codes[static_cast<size_t>(i)] = static_cast<char16_t>(i);
    platform::SIZE extent{};
    (void)platform::GetTextExtentExPointW(dc, codes.data(), count, 0, nullptr, nullptr, &extent);
    font->height = extent.cy;
    // Each slot gets a whole text height of extra room, so pixels a glyph draws past its advance
    // stay inside its slot.
    font->gap = extent.cy;
    int64_t runningX = 0;
    for (int32_t i = 0; i < count; ++i) {
        platform::SIZE one{};
        (void)platform::GetTextExtentExPointW(dc, &codes[static_cast<size_t>(i)], 1, 0, nullptr, nullptr, &one);
        font->glyphs[i] = {static_cast<int32_t>(runningX), one.cx};
        // Slots are laid out left to right, each width + gap + 1 wide. For example, widths 5 and 7
        // with gap 16 put the slots at 0 and 22, and the strip is 46 wide.
        runningX += int64_t{one.cx} + font->gap + 1;
        // The test leaves room for the round-up to even to still fit an int32.
        if (runningX > INT32_MAX - 1) return -1;
    }
    return (runningX + 1) & ~int64_t{1};
}

// Fills the strip with the key colour and draws every glyph at its slot.
bool RenderStrip(GdiFont* font, const platform::LOGFONTW& description, uint32_t colour, uint32_t key) {
    // A null DC fails the whole font; the caller frees it.
    const uintptr_t dc = SurfaceGetDC(font->strip, 1);
    if (!dc) return false;
    const platform::HFONT handle = platform::CreateFontIndirectW(&description);
    // The key-coloured fill makes every pixel that no glyph draws transparent once the strip is
    // keyed.
    const platform::HBRUSH brush = platform::CreateSolidBrush(key);
    const platform::RECT whole{0, 0, font->strip->buffer->width, font->strip->buffer->height};
    (void)platform::FillRect(dc, &whole, brush);
    (void)platform::SetTextColor(dc, colour);
    (void)platform::SetBkColor(dc, key);
    {
        // The scope puts the previous font back before the handle is deleted below.
        SelectedFont selected(dc, handle);
        for (int32_t i = 0; i < font->glyphCount; ++i) {
            const char16_t code = static_cast<char16_t>(i);
            (void)platform::ExtTextOutW(dc, font->glyphs[i].x, 0, 0, nullptr, &code, 1, nullptr);
        }
    }
    (void)platform::DeleteObject(brush);
    (void)platform::DeleteObject(handle);
    (void)SurfaceReleaseDC(font->strip, dc);
    return true;
}

// Word-wrapping state for DrawFontTextEx. The pen's y lives in the font, so it is still readable
// after the drawing.
class BoxedText {
public:
    BoxedText(GdiFont* font, Canvas* canvas, int32_t left, int32_t right, int32_t bottom, bool visible)
        : font_(font), canvas_(canvas), left_(left), right_(right), bottom_(bottom), visible_(visible), penX_(left) {}

    // Places the collected word; false when the drawing stops.
    bool EndWord(bool wrap) {
        const int32_t width = FontTextWidth(font_, word_);
        // 64-bit sums keep pen plus width from overflowing. For example, left 0, right 100, pen at
        // 80 and a word 30 wide: 110 passes the edge, but 30 fits, so the word starts a new line.
        if (wrap && int64_t{penX_} + width > right_) {
            // A word wider than the whole box stops the drawing rather than wrapping forever.
            if (int64_t{left_} + width > right_) return false;
            NewLine();
            // With a lower edge, the drawing stops when the new line would reach past it.
            if (bottom_ != -1 && int64_t{font_->penY} + font_->height > bottom_) return false;
        }
        // Invisible boxes still advance the pen, so the answer is the same whether or not anything
        // is drawn.
        if (visible_) DrawFontText(font_, canvas_, penX_, font_->penY, word_);
        penX_ += width;
        word_.clear();
        return true;
    }

    void NewLine() {
        penX_ = left_;
        font_->penY += font_->height;
    }

    void Tab() {
        const uint16_t space = u' ';
        // For example, a space 4 pixels wide and tabWidth 3 move the pen 12 pixels. A font without
        // glyphs moves it 0.
        penX_ += FontTextWidth(font_, std::span(&space, 1)) * font_->tabWidth;
    }

    void Add(uint16_t code) { word_.push_back(code); }

private:
    GdiFont* font_;
    Canvas* canvas_;
    int32_t left_, right_, bottom_;
    bool visible_;
    int32_t penX_;
    std::vector<uint16_t> word_;
};

}  // namespace

int32_t GdiFontGlyphCount = 0;

// Only the top is clamped; negative counts are stored and become 0 when LoadGdiFont reads them.
void SetFontGlyphCount(int32_t count) { GdiFontGlyphCount = std::min(count, kMaxFontGlyphs); }

namespace {

constexpr size_t kFontReuseDelay = 65536;

// The registry is built on first use and is separate from the raw fonts' registry, so neither
// liveness check accepts the other's records.
LiveRecords& Fonts() {
    static LiveRecords records(kFontReuseDelay);
    return records;
}

}  // namespace

GdiFont* LoadGdiFont(std::u16string_view face, int32_t size, uint32_t colour, int32_t style, uint32_t key) {
    // The masks drop the high byte, leaving plain 0x00BBGGRR values for the window layer.
    colour &= kColourBits;
    key &= kColourBits;
    // Allocating from the registry is what lets IsLiveGdiFont recognise the record later.
    auto* font = static_cast<GdiFont*>(Fonts().allocate(sizeof(GdiFont)));
    if (!font) return nullptr;
    font->tabWidth = kTabSpaces;
    // The engine count is read once here; later changes do not resize this font.
    font->glyphCount = std::clamp(GdiFontGlyphCount, 0, kMaxFontGlyphs);
    font->glyphs = static_cast<GdiGlyph*>(
        platform::AllocateZeroedBlock(sizeof(GdiGlyph) * static_cast<size_t>(std::max(font->glyphCount, 1))));
    // Measuring needs no screen: a memory DC answers the same metrics.
    const platform::HDC dc = platform::CreateCompatibleDC(0);
    const platform::LOGFONTW description = DescribeLogicalFont(dc, face, size, style);
    int64_t stripWidth = -1;
    // If the glyph table or the DC could not be made, stripWidth stays -1 and the font is freed
    // below.
    if (font->glyphs && dc) {
        const platform::HFONT handle = platform::CreateFontIndirectW(&description);
        {
            SelectedFont selected(dc, handle);
            stripWidth = MeasureGlyphs(dc, font);
        }
        (void)platform::DeleteObject(handle);
    }
    (void)platform::DeleteDC(dc);
    if (stripWidth < 0) {
        // Failures go through FreeGdiFont so the record is retired like any other.
        FreeGdiFont(font);
        return nullptr;
    }
    // A font without glyphs gets no strip; drawing then returns at the null strip, and widths come
    // out 0.
    if (font->glyphCount == 0) return font;
    font->strip = NewSurface(static_cast<int32_t>(stripWidth), font->height);
    if (!font->strip || !font->strip->buffer || !RenderStrip(font, description, colour, key)) {
        FreeGdiFont(font);
        return nullptr;
    }
    // The key is stored in the strip's RGB565 form, matching the pixels the fill left.
    font->strip->colorKey = ColorToRgb565(key);
    return font;
}

void FreeGdiFont(GdiFont* font) {
    if (!font) return;
    // The fields are cleared, so a retired record holds no pointers to freed memory.
    FreeImageSurface(font->strip);
    platform::FreeBlock(font->glyphs);
    font->strip = nullptr;
    font->glyphs = nullptr;
    font->glyphCount = 0;
    // When the registry does not take the record back, its block is freed directly.
    if (!Fonts().retire(font)) platform::FreeBlock(font);
}

bool IsLiveGdiFont(const void* address) { return Fonts().contains(address); }

const GdiGlyph* FindGlyph(const GdiFont* font, uint32_t code) {
    if (!font || font->glyphCount <= 0) return nullptr;
    // For example, a font made with 128 glyphs, after the engine count drops to 64, draws code 100
    // with glyph 0.
    const int64_t limit = std::min<int64_t>(GdiFontGlyphCount, font->glyphCount);
    return &font->glyphs[code < limit ? code : 0];
}

void DrawFontText(const GdiFont* font, Canvas* canvas, int32_t x, int32_t y, std::span<const uint16_t> text) {
    if (!font || !font->strip) return;
    int64_t penX = x;
    for (const uint16_t code : text) {
        const GdiGlyph* glyph = FindGlyph(font, code);
        // The slot includes the gap, so overhanging pixels are copied, while the pen moves only by
        // the advance. A font with a strip always has glyphs, so the glyph is never null here.
        const Rect slot{glyph->x, 0, glyph->x + glyph->width + font->gap, font->height};
        // Glyphs whose x is outside the int32 range are skipped but still move the pen.
        if (penX >= INT32_MIN && penX <= INT32_MAX)
            (void)CanvasBlit(canvas, static_cast<int32_t>(penX), y, font->strip, &slot);
        penX += glyph->width;
    }
}

int32_t FontTextWidth(const GdiFont* font, std::span<const uint16_t> text) {
    int64_t width = 0;
    for (const uint16_t code : text)
        if (const GdiGlyph* glyph = FindGlyph(font, code)) width += glyph->width;
    // The sum is kept in 64 bits so long text cannot overflow before it is narrowed.
    return HoldToInt32(width);
}

int32_t DrawFontTextEx(GdiFont* font, Canvas* canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       std::span<const uint16_t> text, int32_t wrap) {
    if (!font) return 0;
    font->penY = top;
    // Without a canvas the lines are still placed (and the answer given).
    const Rect savedClip = canvas ? canvas->clip : Rect{};
    // Without a lower edge the box reaches down to the target's bottom.
    const int32_t clipBottom = bottom == -1 ? INT32_MAX : bottom;
    // The clip is set to the box here and put back before returning.
    if (canvas) CanvasSetClip(canvas, Rect{left, top, right, clipBottom});
    // An empty clip would mean the whole target to the canvas, so a box that
    // misses the target draws nothing.
    BoxedText box(font, canvas, left, right, bottom, canvas && !IsRectEmpty(canvas->clip));
    for (size_t i = 0; i < text.size(); ++i) {
        const uint16_t code = text[i];
        // Line feed, tab and carriage return end a word without joining it; carriage return does
        // nothing else.
        const bool control = code == 10 || code == 9 || code == 13;
        if (!control) box.Add(code);
        // A space joins its word before ending it, so the space's advance counts toward the word's
        // fit. The last character always ends the final word.
        if (control || code == u' ' || i + 1 == text.size()) {
            // Once placement stops, penY stays at the last line placed.
            if (!box.EndWord(wrap != 0)) break;
        }
        // The line break and the tab act after the word before them is placed.
        if (code == 10) box.NewLine();
        if (code == 9) box.Tab();
    }
    if (canvas) canvas->clip = savedClip;
    return font->penY;
}

PixelSurface* CacheFontText(GdiFont* font, Canvas* canvas, std::span<const uint16_t> text, int32_t width,
                            int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    PixelSurface* surface = NewSurface(width, height);
    if (!surface) return nullptr;
    // Every failure path frees the new surface before returning null.
    if (!surface->buffer) {
        FreeImageSurface(surface);
        return nullptr;
    }
    Canvas* own = canvas ? nullptr : CreateSurfaceCanvas(surface);
    if (!canvas && !own) {
        FreeImageSurface(surface);
        return nullptr;
    }
    Canvas* target = canvas ? canvas : own;
    // The given canvas draws into the surface only until its saved target is restored below.
    const CanvasTargetState saved = CanvasSwapTarget(target, surface);
    // The key-coloured background leaves every pixel no glyph touches transparent.
    CanvasClear(target, kCachedTextKey);
    (void)DrawFontTextEx(font, target, 0, 0, width, height, text, 1);
    if (own) {
        DestroyCanvas(own);
        platform::FreeBlock(own);
    } else {
        CanvasRestoreTarget(canvas, saved);
    }
    // The key is set so blitting the cached text drops its background.
    surface->colorKey = kCachedTextKey;
    return surface;
}

}  // namespace qob
