// tests/engine/fonts/gdi_font_test.cpp
// Glyph-strip fonts checked against the window layer's own answers for the
// same logical font (so nothing depends on the rasteriser's version): the
// strip layout, glyph table and key, drawn pixels against strip slices, the
// glyph count rules, boxed text placed word by word, and cached text.
#include "engine/fonts/gdi_font.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "display/display_test_support.h"
#include "display/drawing.h"
#include "engine/engine_state.h"
#include "platform/gdi.h"

namespace qob {
namespace {

using testing::OwnedSurface;
using testing::Picture;
using testing::SamePicture;
using testing::TestCanvas;

// Fill colour for every target surface, distinct from the text colour and the strip keys.
constexpr uint16_t kGdiBackground = 0x1234;
constexpr uint32_t kTextColour = 0x0000FF;  // red as 0x00BBGGRR

// The engine-wide count, put back after each test.
class GlyphCount {
public:
    explicit GlyphCount(int32_t count) : saved_(GdiFontGlyphCount) { GdiFontGlyphCount = count; }
    ~GlyphCount() { GdiFontGlyphCount = saved_; }

private:
    int32_t saved_;
};

// Lets FontPtr free fonts through FreeGdiFont, so an early ASSERT return still releases them.
struct FontDeleter {
    void operator()(GdiFont* font) const { FreeGdiFont(font); }
};
using FontPtr = std::unique_ptr<GdiFont, FontDeleter>;

// Every font here is drawn in kTextColour; only face, size, style and key vary.
FontPtr MakeFont(std::u16string_view face, int32_t size, int32_t style = 0, uint32_t key = kDefaultFontKey) {
    return FontPtr(LoadGdiFont(face, size, kTextColour, style, key));
}

// What the window layer answers for the font the strip is made from.
struct Reference {
    // Height of one extent taken over the whole code range at once.
    int32_t height = 0;
    // Advance of each code, measured one code at a time, indexed by code.
    std::vector<int32_t> widths;
};

Reference Measure(std::u16string_view face, int32_t size, int32_t style, int32_t count) {
    const platform::HDC dc = platform::CreateCompatibleDC(0);
    platform::LOGFONTW description{};
    // A negative height asks the window layer for character height in pixels; at 96 DPI, size 10
    // gives -(960 / 72) = -13, the division truncating.
    description.lfHeight = -(platform::ScreenDpi() * size / 72);
    description.lfWeight = (style & kFontBold) ? 700 : 400;
    description.lfItalic = (style & kFontItalic) ? 1 : 0;
    description.lfUnderline = (style & kFontUnderline) ? 1 : 0;
    description.lfStrikeOut = (style & kFontStrikeOut) ? 1 : 0;
    // Without smoothing the rendered glyphs hold only text and background colours, which the
    // two-colour strip check relies on.
    description.lfQuality = platform::NONANTIALIASED_QUALITY;
    // The description was zero-filled, so a face shorter than the array stays terminated; the
    // empty face leaves the default.
    std::copy(face.begin(), face.end(), description.lfFaceName);
    const platform::HFONT font = platform::CreateFontIndirectW(&description);
    const platform::HGDIOBJ previous = platform::SelectObject(dc, font);
    std::u16string codes;
    // Codes 0 to count-1 in one string, the same range the font's glyph table covers.
    for (int32_t i = 0; i < count; ++i) codes.push_back(static_cast<char16_t>(i));
    Reference reference;
    platform::SIZE size2{};
    EXPECT_TRUE(platform::GetTextExtentExPointW(dc, codes.data(), count, 0, nullptr, nullptr, &size2));
    reference.height = size2.cy;
    for (int32_t i = 0; i < count; ++i) {
        platform::SIZE one{};
        EXPECT_TRUE(platform::GetTextExtentExPointW(dc, &codes[size_t(i)], 1, 0, nullptr, nullptr, &one));
        reference.widths.push_back(one.cx);
    }
    (void)platform::SelectObject(dc, previous);
    (void)platform::DeleteObject(font);
    (void)platform::DeleteDC(dc);
    return reference;
}

Picture SurfacePixels(const PixelSurface* surface) {
    Picture picture(surface->buffer->width, surface->buffer->height);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) picture.At(x, y) = *PixelAt(*surface->buffer, x, y);
    return picture;
}

// The text as the strip says it looks: each glyph's slot copied where its
// pixels are not the key, the pen moving by the glyph's width.
void PaintReference(Picture& picture, const GdiFont* font, int32_t x, int32_t y, std::u16string_view text,
                    const Rect& clip) {
    // Each glyph copies width + gap columns from its slot but advances the pen only by its width,
    // so pixels past the advance can overhang the next glyph.
    const Picture strip = SurfacePixels(font->strip);
    for (const char16_t code : text) {
        const GdiGlyph* glyph = FindGlyph(font, code);
        for (int32_t row = 0; row < font->height; ++row)
            for (int32_t column = 0; column < glyph->width + font->gap; ++column) {
                const int64_t sx = glyph->x + column;
                // Columns past the strip's right edge are skipped.
                if (sx >= strip.width) continue;
                const uint16_t pixel = strip.At(sx, row);
                const int64_t dx = x + column, dy = y + row;
                // Key pixels are transparent; the key test runs before the clip test, and either
                // skip leaves the target pixel as it was.
                if (pixel == font->strip->colorKey) continue;
                if (dx < clip.left || dx >= clip.right || dy < clip.top || dy >= clip.bottom) continue;
                picture.Set(dx, dy, pixel);
            }
        x += glyph->width;
    }
}

std::vector<uint16_t> Units(std::u16string_view text) { return {text.begin(), text.end()}; }

TEST(GdiFont, StripLayoutFollowsTheWindowLayersExtents) {
    GlyphCount count(255);
    struct Case {
        std::u16string_view face;
        int32_t size, style;
        uint32_t key;
        uint16_t key565;
    };
    // Each key is given as 0x00BBGGRR together with the 16-bit value the strip must store; one
    // case has an empty face.
    const Case cases[] = {
        {u"Tahoma", 10, 0, kDefaultFontKey, 0xF81F},
        {u"Courier New", 12, kFontBold, 0x00FF00, 0x07E0},
        {u"", 9, kFontItalic | kFontUnderline, 0x102030, 0x3102},
        {u"Times New Roman", 14, kFontStrikeOut, kDefaultFontKey, 0xF81F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face.begin(), c.face.end()));
        const FontPtr font = MakeFont(c.face, c.size, c.style, c.key);
        ASSERT_NE(font, nullptr);
        const Reference reference = Measure(c.face, c.size, c.style, 255);
        EXPECT_GT(reference.height, 0);
        EXPECT_EQ(font->height, reference.height);
        // The gap between slots equals the line height.
        EXPECT_EQ(font->gap, reference.height);
        EXPECT_EQ(font->tabWidth, 3);
        EXPECT_EQ(font->glyphCount, 255);
        int64_t runningX = 0;
        for (int32_t i = 0; i < 255; ++i) {
            EXPECT_EQ(font->glyphs[i].x, runningX) << i;
            EXPECT_EQ(font->glyphs[i].width, reference.widths[size_t(i)]) << i;
            // Each slot is the glyph's width plus height spare columns plus one more, e.g. width 6
            // at height 13 moves the next slot 20 along.
            runningX += reference.widths[size_t(i)] + reference.height + 1;
        }
        // Strip width is the slots' total rounded up to even: 1001 gives 1002, 1000 stays 1000.
        EXPECT_EQ(font->strip->buffer->width, (runningX + 1) / 2 * 2);
        EXPECT_EQ(font->strip->buffer->height, reference.height);
        EXPECT_EQ(font->strip->colorKey, c.key565);
        // Each slot's spare column stays key: nothing is drawn between slots.
        const Picture strip = SurfacePixels(font->strip);
        // glyphs[1].x - 1 is the last, extra column of slot 0.
        for (int32_t y = 0; y < strip.height; ++y) EXPECT_EQ(strip.At(font->glyphs[1].x - 1, y), c.key565);
    }
}

TEST(GdiFont, MonoFaceHasEqualAdvancesAndTwoColours) {
    GlyphCount count(255);
    const FontPtr font = MakeFont(u"DejaVu Sans Mono", 12);
    ASSERT_NE(font, nullptr);
    // In a fixed-pitch face every printable ASCII code from 33 to 126 advances as far as the
    // space.
    for (int32_t code = 33; code < 127; ++code) EXPECT_EQ(font->glyphs[code].width, font->glyphs[32].width) << code;
    EXPECT_GT(font->glyphs['A'].width, 0);
    std::set<uint16_t> colours;
    const Picture strip = SurfacePixels(font->strip);
    for (const uint16_t pixel : strip.pixels) colours.insert(pixel);
    // The strip holds only two values: the text colour and the default key.
    EXPECT_EQ(colours, (std::set<uint16_t>{0xF800, 0xF81F}));
}

TEST(GdiFont, DrawnTextEqualsTheStripsSlices) {
    GlyphCount count(255);
    const FontPtr font = MakeFont(u"Tahoma", 11, kFontItalic);
    ASSERT_NE(font, nullptr);
    struct Case {
        std::u16string_view text;
        int32_t x, y;
    };
    // Cases cover negative x and y that cut glyphs at the edge, codes above 255 that select glyph
    // zero, and empty text.
    const Case cases[] = {{u"Hello, World", 3, 2}, {u"jqy|", -4, 5}, {u"A\u0100\uFFFF", 10, -3}, {u"", 0, 0}};
    for (const Case& c : cases) {
        OwnedSurface target(Picture(120, 30, kGdiBackground));
        TestCanvas canvas(target);
        const std::vector<uint16_t> units = Units(c.text);
        DrawFontText(font.get(), canvas, c.x, c.y, units);
        Picture expected(120, 30, kGdiBackground);
        PaintReference(expected, font.get(), c.x, c.y, c.text, Rect{0, 0, 120, 30});
        EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    }
    // Something was drawn at all: the reference is not the background alone.
    OwnedSurface target(Picture(120, 30, kGdiBackground));
    TestCanvas canvas(target);
    const std::vector<uint16_t> word = Units(u"Hello");
    DrawFontText(font.get(), canvas, 0, 0, word);
    EXPECT_NE(target.Pixels(), Picture(120, 30, kGdiBackground));
}

// The font is built with 128 glyphs; a code selects its own glyph only if it is below both the
// engine count and the font's own count, otherwise glyph zero.
TEST(GdiFont, CodesPastEitherCountSelectGlyphZero) {
    GlyphCount count(128);
    const FontPtr font = MakeFont(u"Tahoma", 10);
    ASSERT_NE(font, nullptr);
    const int32_t zero = font->glyphs[0].width;
    const int32_t a = font->glyphs['A'].width;
    struct Case {
        int32_t engineCount;
        uint16_t code;
        int32_t glyph;
    };
    // Raising the count afterwards must not reach past the font's own table.
    const Case cases[] = {{128, 'A', 'A'}, {128, 127, 127}, {128, 128, 0}, {128, 0x4E00, 0},
                          {60, 'A', 0},    {66, 'A', 'A'},  {65, 'A', 0},  {1000, 200, 0}, {65536, 0xFFFF, 0}};
    for (const Case& c : cases) {
        GdiFontGlyphCount = c.engineCount;
        EXPECT_EQ(FindGlyph(font.get(), c.code), &font->glyphs[c.glyph]) << c.engineCount << " " << c.code;
    }
    GdiFontGlyphCount = 128;
    // é (233) and U+4E00 both fall past 128, so each measures as glyph zero.
    const std::vector<uint16_t> text = Units(u"A\u00E9\u4E00");
    EXPECT_EQ(FontTextWidth(font.get(), text), a + zero + zero);
}

TEST(GdiFont, FontsWithoutGlyphsDrawNothingAndMeasureZero) {
    // Zero and negative counts both build a font that has no strip and no glyphs.
    for (const int32_t engineCount : {0, -5}) {
        GlyphCount count(engineCount);
        const FontPtr font = MakeFont(u"Tahoma", 10);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->glyphCount, 0);
        EXPECT_EQ(font->strip, nullptr);
        EXPECT_EQ(FindGlyph(font.get(), 0), nullptr);
        const std::vector<uint16_t> text = Units(u"abc");
        EXPECT_EQ(FontTextWidth(font.get(), text), 0);
        GdiFontGlyphCount = 255;  // a later count cannot give the font glyphs it never had
        EXPECT_EQ(FontTextWidth(font.get(), text), 0);
        OwnedSurface target(Picture(20, 10, kGdiBackground));
        TestCanvas canvas(target);
        DrawFontText(font.get(), canvas, 0, 0, text);
        // Boxed text with no glyphs returns 0 here, which is also the top passed in.
        EXPECT_EQ(DrawFontTextEx(font.get(), canvas, 0, 0, 20, 10, text, 1), 0);
        EXPECT_EQ(target.Pixels(), Picture(20, 10, kGdiBackground));
    }
}

TEST(GdiFont, GlyphCountsAreClampedToUtf16) {
    GlyphCount count(0);
    const struct {
        int32_t given, kept;
    } cases[] = {{255, 255}, {-3, -3}, {65536, 65536}, {65537, 65536}, {INT32_MAX, 65536}};
    for (const auto& c : cases) {
        SetFontGlyphCount(c.given);
        EXPECT_EQ(GdiFontGlyphCount, c.kept) << c.given;
    }
}

// Boxed text in a fixed-pitch face, where every word's place is worked out
// from the advance a and the line height h.
TEST(GdiFont, BoxedTextPlacesWordsByTheRules) {
    GlyphCount count(255);
    const FontPtr font = MakeFont(u"DejaVu Sans Mono", 9);
    ASSERT_NE(font, nullptr);
    const int32_t a = font->glyphs['a'].width, h = font->height;
    ASSERT_GT(a, 0);
    struct Placed {
        std::u16string_view word;
        // Column counts in advances of a; line counts in multiples of h.
        int32_t column, line;  // in advances and lines
    };
    struct Case {
        const char* name;
        std::u16string_view text;
        int32_t columns, lines;  // box size; lines -1: no bottom
        int32_t wrap;
        // The line the returned pen y should be on.
        int32_t penLine;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        {"wraps the word that does not fit", u"ab cd", 4, -1, 1, 1, {{u"ab ", 0, 0}, {u"cd", 0, 1}}},
        {"no wrap runs on, clipped", u"ab cd", 4, -1, 0, 0, {{u"ab ", 0, 0}, {u"cd", 3, 0}}},
        {"a word wider than the box stops", u"abcdef gh", 4, -1, 1, 0, {}},
        {"stops at a later too-wide word", u"ab abcdef", 4, -1, 1, 0, {{u"ab ", 0, 0}}},
        {"a tab is three spaces", u"a\tb", 10, -1, 1, 0, {{u"a", 0, 0}, {u"b", 4, 0}}},
        {"a line feed starts a line", u"ab\ncd", 10, -1, 1, 1, {{u"ab", 0, 0}, {u"cd", 0, 1}}},
        {"a return ends a word only", u"ab\rcd", 10, -1, 1, 0, {{u"ab", 0, 0}, {u"cd", 2, 0}}},
        {"the bottom stops the next line", u"ab cd ef", 4, 1, 1, 1, {{u"ab ", 0, 0}}},
        {"the bottom lets a line that fits", u"ab cd", 4, 2, 1, 1, {{u"ab ", 0, 0}, {u"cd", 0, 1}}},
        {"empty lines", u"\n\na", 4, -1, 1, 2, {{u"a", 0, 2}}},
    };
    constexpr int32_t kLeft = 3, kTop = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is wider and taller than any box, so the box edge, not the target edge,
        // clips.
        const int32_t width = 14 * a, height = 4 * h;
        const int32_t right = kLeft + c.columns * a;
        // -1 is passed through as "no bottom".
        const int32_t bottom = c.lines < 0 ? -1 : kTop + c.lines * h;
        OwnedSurface target(Picture(width, height, kGdiBackground));
        TestCanvas canvas(target);
        // The clip before the call must be the clip after it.
        const Rect before = canvas->clip;
        const std::vector<uint16_t> units = Units(c.text);
        EXPECT_EQ(DrawFontTextEx(font.get(), canvas, kLeft, kTop, right, bottom, units, c.wrap), kTop + c.penLine * h);
        // The font also records the final pen y in penY.
        EXPECT_EQ(font->penY, kTop + c.penLine * h);
        EXPECT_EQ(canvas->clip, before);
        Picture expected(width, height, kGdiBackground);
        // With no bottom, the reference is clipped at the target's height instead.
        const Rect box{kLeft, kTop, right, bottom == -1 ? height : bottom};
        for (const Placed& p : c.placed)
            PaintReference(expected, font.get(), kLeft + p.column * a, kTop + p.line * h, p.word, box);
        EXPECT_TRUE(SamePicture(target.Pixels(), expected));
    }
}

TEST(GdiFont, BoxedTextOutsideTheTargetDrawsNothing) {
    GlyphCount count(255);
    const FontPtr font = MakeFont(u"DejaVu Sans Mono", 9);
    ASSERT_NE(font, nullptr);
    const std::vector<uint16_t> text = Units(u"abc def");
    struct Box {
        int32_t left, top, right, bottom;
    };
    // An empty clip would mean the whole target, so these must stay blank.
    const Box boxes[] = {{50, 0, 90, 20}, {0, 40, 40, 60}, {10, 5, 10, 20}, {-30, 0, -1, 20}};
    for (const Box& b : boxes) {
        OwnedSurface target(Picture(40, 30, kGdiBackground));
        TestCanvas canvas(target);
        (void)DrawFontTextEx(font.get(), canvas, b.left, b.top, b.right, b.bottom, text, 0);
        EXPECT_EQ(target.Pixels(), Picture(40, 30, kGdiBackground)) << b.left << " " << b.top;
    }
}

TEST(GdiFont, CachedTextIsKeyedMagentaAndLeavesTheCanvasAlone) {
    GlyphCount count(255);
    const FontPtr font = MakeFont(u"Tahoma", 10);
    ASSERT_NE(font, nullptr);
    const std::vector<uint16_t> text = Units(u"one two three four");
    OwnedSurface screen(Picture(30, 30, kGdiBackground));
    TestCanvas canvas(screen);
    CanvasSetClip(canvas, Rect{2, 3, 20, 25});
    // Zero or negative width or height gives no cached surface.
    for (const auto& [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {5, -1}})
        EXPECT_EQ(CacheFontText(font.get(), canvas, text, w, h), nullptr) << w << " " << h;
    // Caching through a canvas and through no canvas must give the same pixels.
    for (Canvas* through : {canvas.canvas, static_cast<Canvas*>(nullptr)}) {
        PixelSurface* cached = CacheFontText(font.get(), through, text, 60, 2 * font->height + 3);
        ASSERT_NE(cached, nullptr);
        EXPECT_EQ(canvas->target, screen.surface);
        EXPECT_EQ(canvas->clip, (Rect{2, 3, 20, 25}));
        EXPECT_EQ(cached->colorKey, kCachedTextKey);
        // The same text drawn boxed on a cleared surface of that size.
        OwnedSurface reference(Picture(60, 2 * font->height + 3, kCachedTextKey));
        TestCanvas referenceCanvas(reference);
        (void)DrawFontTextEx(font.get(), referenceCanvas, 0, 0, 60, 2 * font->height + 3, text, 1);
        EXPECT_TRUE(SamePicture(SurfacePixels(cached), reference.Pixels()));
        EXPECT_NE(reference.Pixels(), Picture(60, 2 * font->height + 3, kCachedTextKey));
        FreeSurface(cached);
    }
    // No call above may have drawn on the screen surface.
    EXPECT_EQ(screen.Pixels(), Picture(30, 30, kGdiBackground));
}

TEST(GdiFont, AStripThatCannotBeMadeGivesNoFont) {
    // Thousands of glyphs of a huge size make a strip larger than any surface.
    GlyphCount count(3000);
    EXPECT_EQ(LoadGdiFont(u"Tahoma", 300, kTextColour, 0, kDefaultFontKey), nullptr);
    // The same count at a small size is made.
    const FontPtr small = MakeFont(u"Tahoma", 6);
    ASSERT_NE(small, nullptr);
    // A count above 255 is kept in full when the strip can be made.
    EXPECT_EQ(small->glyphCount, 3000);
}

}  // namespace
}  // namespace qob
