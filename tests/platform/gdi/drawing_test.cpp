// tests/platform/gdi/drawing_test.cpp
// Fills, frames, inversions, focus rectangles, lines, pixels and block
// copies: every pixel of the surface is checked against the rule the test
// states, so a stray write anywhere (padding included) fails.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "gdi_test_support.h"

namespace qob::platform {
namespace {

using testing::Inside;
using testing::PatternPixel;
using testing::TestDC;
using testing::TestSurface;

// The same red in two forms: kDrawingRed is what a surface pixel holds, and kRedColor is what the
// drawing calls take.
constexpr uint32_t kDrawingRed = 0xFF0000;  // as a surface pixel
constexpr COLORREF kRedColor = RGB(255, 0, 0);

// Checks every pixel of the surface, padding included: expected(x, y)
// answers the pixel that should be there.
void ExpectPixels(TestSurface& target, const std::function<uint32_t(int, int)>& expected, const char* what) {
    // Columns up to the stride are visited, so padding that was written fails too. Only the first
    // five wrong pixels are reported, to keep the output short, but any wrong pixel fails the
    // test.
    int wrong = 0;
    for (int y = 0; y < target.surface.height; ++y)
        for (int x = 0; x < target.surface.stride; ++x)
            if (target.At(x, y) != expected(x, y) && ++wrong <= 5)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << target.At(x, y)
                              << ", expected " << expected(x, y);
}

struct RectCase {
    const char* name;
    RECT rect;    // logical
    POINT origin;  // the target's origin on the surface
    RECT clip;    // the target's clip on the surface
};

// A 20 x 16 surface with 4 pixels of padding per row.
constexpr RectCase kRectCases[] = {
    {"inside", {2, 3, 9, 7}, {0, 0}, {0, 0, 20, 16}},
    {"past every edge", {-5, -5, 40, 40}, {0, 0}, {0, 0, 20, 16}},
    {"moved by the origin", {0, 0, 5, 5}, {6, 4}, {0, 0, 20, 16}},
    {"negative logical, origin inside", {-3, -2, 2, 2}, {5, 5}, {0, 0, 20, 16}},
    {"narrow clip", {0, 0, 20, 16}, {0, 0}, {4, 5, 10, 8}},
    {"clip past the surface", {0, 0, 30, 30}, {0, 0}, {15, 10, 40, 40}},
    {"empty: right before left", {9, 3, 2, 7}, {0, 0}, {0, 0, 20, 16}},
    {"one pixel", {4, 4, 5, 5}, {0, 0}, {0, 0, 20, 16}},
    {"one pixel wide", {4, 2, 5, 12}, {0, 0}, {0, 0, 20, 16}},
    {"one pixel high", {1, 9, 15, 10}, {0, 0}, {0, 0, 20, 16}},
    {"outside the clip", {0, 0, 4, 4}, {0, 0}, {10, 10, 20, 16}},
};

// Whether surface pixel (x, y) may be touched by a DC of the case.
bool Drawable(const RectCase& c, int x, int y) {
    // The clip alone is not enough: x < 20 keeps the padding columns 20 to 23 out, even when the
    // clip reaches 40 as in "clip past the surface".
    return Inside(c.clip, x, y) && x < 20 && y < 16;
}

TEST(GdiDrawing, FillRectFillsTheRectangleWithinClipAndSurfaceOnly) {
    const HBRUSH brush = CreateSolidBrush(kRedColor);
    for (const RectCase& c : kRectCases) {
        TestSurface target(20, 16, 24);
        TestDC dc(target, c.origin, c.clip);
        EXPECT_NE(FillRect(dc.dc, &c.rect, brush), 0) << c.name;
        ExpectPixels(target, [&](int x, int y) {
            // Each surface pixel is taken back to logical space by subtracting the origin. For
            // "negative logical, origin inside", the rectangle -3..2 with origin x 5 covers
            // surface x 2 to 6, and y 3 to 6.
            const bool in = Inside(c.rect, x - c.origin.x, y - c.origin.y) && Drawable(c, x, y);
            return in ? kDrawingRed : PatternPixel(x, y);
        }, c.name);
    }
    DeleteObject(brush);
}

TEST(GdiDrawing, FrameRectDrawsOnePixelInsideTheRectangle) {
    const HBRUSH brush = CreateSolidBrush(kRedColor);
    for (const RectCase& c : kRectCases) {
        TestSurface target(20, 16, 24);
        TestDC dc(target, c.origin, c.clip);
        EXPECT_NE(FrameRect(dc.dc, &c.rect, brush), 0) << c.name;
        const RECT& r = c.rect;
        ExpectPixels(target, [&](int x, int y) {
            const int lx = x - c.origin.x, ly = y - c.origin.y;
            // The right and bottom sides are exclusive, so the frame's far edges are at right - 1
            // and bottom - 1. A one-pixel rectangle is all frame, and an empty one has no pixels
            // inside.
            const bool edge = lx == r.left || lx == r.right - 1 || ly == r.top || ly == r.bottom - 1;
            return Inside(r, lx, ly) && edge && Drawable(c, x, y) ? kDrawingRed : PatternPixel(x, y);
        }, c.name);
    }
    DeleteObject(brush);
}

TEST(GdiDrawing, FocusRectInvertsEveryOtherFramePixelAndASecondCallRestores) {
    for (const RectCase& c : kRectCases) {
        TestSurface target(20, 16, 24);
        TestDC dc(target, c.origin, c.clip);
        ASSERT_TRUE(DrawFocusRect(dc.dc, &c.rect)) << c.name;
        const RECT& r = c.rect;
        ExpectPixels(target, [&](int x, int y) {
            const int lx = x - c.origin.x, ly = y - c.origin.y;
            const bool edge = lx == r.left || lx == r.right - 1 || ly == r.top || ly == r.bottom - 1;
            // Dots alternate with the distance from the top-left corner, so the corner itself is
            // inverted and neighbours along an edge differ.
            const bool dot = ((lx - r.left) + (ly - r.top)) % 2 == 0;
            const bool inverted = Inside(r, lx, ly) && edge && dot && Drawable(c, x, y);
            return inverted ? PatternPixel(x, y) ^ 0xFFFFFF : PatternPixel(x, y);
        }, c.name);
        // The second call must choose the same dots, which puts every inverted pixel back to the
        // pattern.
        ASSERT_TRUE(DrawFocusRect(dc.dc, &c.rect)) << c.name;
        ExpectPixels(target, PatternPixel, c.name);
    }
}

TEST(GdiDrawing, InvertRectTwiceRestores) {
    for (const RectCase& c : kRectCases) {
        TestSurface target(20, 16, 24);
        TestDC dc(target, c.origin, c.clip);
        ASSERT_TRUE(InvertRect(dc.dc, &c.rect));
        ExpectPixels(target, [&](int x, int y) {
            const bool in = Inside(c.rect, x - c.origin.x, y - c.origin.y) && Drawable(c, x, y);
            return in ? PatternPixel(x, y) ^ 0xFFFFFF : PatternPixel(x, y);
        }, c.name);
        ASSERT_TRUE(InvertRect(dc.dc, &c.rect));
        ExpectPixels(target, PatternPixel, c.name);
    }
}

TEST(GdiDrawing, HollowBrushesDrawNothing) {
    TestSurface target(20, 16);
    TestDC dc(target);
    const RECT rect{0, 0, 20, 16};
    // A hollow brush still gives success from both calls, but no pixel may change.
    EXPECT_NE(FillRect(dc.dc, &rect, GetStockObject(NULL_BRUSH)), 0);
    EXPECT_NE(FrameRect(dc.dc, &rect, GetStockObject(NULL_BRUSH)), 0);
    ExpectPixels(target, PatternPixel, "hollow");
}

struct LineCase {
    const char* name;
    POINT from, to;
    std::vector<POINT> drawn;  // every pixel the line sets
};

TEST(GdiDrawing, LinesLeaveOutTheirEndPoint) {
    // The end point is never set. "leftwards" covers the same pixels as "horizontal", shifted one
    // place because each line starts at its own first point. "past the left edge" runs from x -3,
    // but only x 0 and 1 are on the surface.
    const std::vector<LineCase> cases = {
        {"horizontal", {2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"leftwards", {6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {"vertical", {1, 1}, {1, 4}, {{1, 1}, {1, 2}, {1, 3}}},
        {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {"shallow", {0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {"zero length", {5, 5}, {5, 5}, {}},
        {"past the left edge", {-3, 2}, {2, 2}, {{0, 2}, {1, 2}}},
    };
    const HPEN pen = CreatePen(PS_SOLID, 1, kRedColor);
    for (const LineCase& c : cases) {
        TestSurface target(10, 8);
        TestDC dc(target);
        SelectObject(dc.dc, pen);
        MoveToEx(dc.dc, c.from.x, c.from.y, nullptr);
        ASSERT_TRUE(LineTo(dc.dc, c.to.x, c.to.y));
        ExpectPixels(target, [&](int x, int y) {
            for (const POINT p : c.drawn)
                if (p.x == x && p.y == y) return kDrawingRed;
            return PatternPixel(x, y);
        }, c.name);
        POINT position{};
        // MoveToEx reports the position it replaces, which is where LineTo left the current
        // position.
        MoveToEx(dc.dc, 0, 0, &position);
        EXPECT_EQ(position.x, c.to.x) << c.name;  // the line ends at its end point
        EXPECT_EQ(position.y, c.to.y) << c.name;
    }
    DeleteObject(pen);
}

TEST(GdiDrawing, DashedWideAndNullPens) {
    TestSurface target(24, 8);
    TestDC dc(target);
    const HPEN dashed = CreatePen(PS_DASH, 1, kRedColor);
    SelectObject(dc.dc, dashed);
    MoveToEx(dc.dc, 0, 1, nullptr);
    // The line covers x 0 to 23, with 24 left out, so all 24 checked pixels belong to it.
    LineTo(dc.dc, 24, 1);
    // Four on, four off.
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(target.At(x, 1), (x / 4) % 2 == 0 ? kDrawingRed : PatternPixel(x, 1)) << x;

    const HPEN wide = CreatePen(PS_SOLID, 3, kRedColor);
    SelectObject(dc.dc, wide);
    MoveToEx(dc.dc, 2, 5, nullptr);
    LineTo(dc.dc, 6, 5);  // a 3-pixel square nib centred on x 2..5, y 5
    // The centred nib reaches one pixel to each side of the line. Rows 3 to 7 and columns 0 to 9
    // are checked, so only x 1 to 6 and y 4 to 6 may be red.
    for (int y = 3; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(target.At(x, y), (x >= 1 && x <= 6 && y >= 4 && y <= 6) ? kDrawingRed : PatternPixel(x, y)) << x << "," << y;

    SelectObject(dc.dc, GetStockObject(NULL_PEN));
    // The surface is reset to the pattern first, so the null-pen line must leave it exactly as the
    // pattern.
    target.FillPattern();
    MoveToEx(dc.dc, 0, 0, nullptr);
    LineTo(dc.dc, 20, 7);
    ExpectPixels(target, PatternPixel, "null pen");
    DeleteObject(dashed);
    DeleteObject(wide);
}

TEST(GdiDrawing, PolylineJoinsItsPoints) {
    TestSurface target(10, 10);
    TestDC dc(target);
    SelectObject(dc.dc, GetStockObject(BLACK_PEN));
    const POINT points[] = {{1, 1}, {4, 1}, {4, 4}};
    ASSERT_TRUE(Polyline(dc.dc, points, 3));
    ExpectPixels(target, [](int x, int y) {
        // The first segment leaves out (4,1), but the second starts there and draws it. Only the
        // last point, (4,4), is left undrawn.
        const bool drawn = (y == 1 && x >= 1 && x <= 3) || (x == 4 && y >= 1 && y <= 3);
        return drawn ? 0u : PatternPixel(x, y);
    }, "polyline");
    // A single point is not a line, so Polyline fails.
    EXPECT_FALSE(Polyline(dc.dc, points, 1));
}

TEST(GdiDrawing, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    const HBRUSH red = CreateSolidBrush(kRedColor);
    struct Case {
        const char* name;
        HGDIOBJ pen;
        HGDIOBJ brush;
    };
    const Case cases[] = {
        {"black pen, red brush", GetStockObject(BLACK_PEN), red},
        {"null pen", GetStockObject(NULL_PEN), red},
        {"hollow brush", GetStockObject(BLACK_PEN), GetStockObject(NULL_BRUSH)},
    };
    const RECT r{2, 2, 8, 7};
    for (const Case& c : cases) {
        TestSurface target(10, 10);
        TestDC dc(target);
        SelectObject(dc.dc, c.pen);
        SelectObject(dc.dc, c.brush);
        ASSERT_TRUE(Rectangle(dc.dc, r.left, r.top, r.right, r.bottom));
        const bool outlined = c.pen != GetStockObject(NULL_PEN);
        const bool filled = c.brush == red;
        ExpectPixels(target, [&](int x, int y) {
            if (!Inside(r, x, y)) return PatternPixel(x, y);
            // With a pen, the rectangle's edge pixels are black. With the null pen, the
            // expectation falls through to the fill, so the brush covers the whole rectangle,
            // edges included.
            const bool edge = x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1;
            if (edge && outlined) return 0u;
            return filled ? kDrawingRed : PatternPixel(x, y);
        }, c.name);
    }
    DeleteObject(red);
}

TEST(GdiDrawing, PixelsInsideTheClipOnly) {
    TestSurface target(10, 10);
    // Logical (0,0) is surface (2,2), and the clip allows surface x and y from 2 to 5.
    TestDC dc(target, {2, 2}, {2, 2, 6, 6});
    EXPECT_EQ(SetPixel(dc.dc, 0, 0, kRedColor), kRedColor);
    EXPECT_EQ(target.At(2, 2), kDrawingRed);
    EXPECT_EQ(GetPixel(dc.dc, 0, 0), kRedColor);
    // Logical (1,0) reads surface (3,2), and the surface pixel comes back as a COLORREF through
    // ColorFromPixel.
    EXPECT_EQ(GetPixel(dc.dc, 1, 0), ColorFromPixel(PatternPixel(3, 2)));
    for (const POINT p : {POINT{-1, 0}, POINT{0, -1}, POINT{4, 0}, POINT{0, 4}}) {
        // Logical -1 maps to surface 1 and logical 4 to surface 6, both outside the clip. Setting
        // and reading there both give CLR_INVALID.
        EXPECT_EQ(SetPixel(dc.dc, p.x, p.y, kRedColor), CLR_INVALID) << p.x << "," << p.y;
        EXPECT_EQ(GetPixel(dc.dc, p.x, p.y), CLR_INVALID) << p.x << "," << p.y;
    }
    // The one pixel set is put back, so the rest of the surface must still hold the pattern.
    target.At(2, 2) = PatternPixel(2, 2);
    ExpectPixels(target, PatternPixel, "pixels outside the clip");
}

TEST(GdiDrawing, BitBltCopiesBetweenDCsWithinBothClips) {
    TestSurface screen(16, 12);
    TestDC dc(screen, {1, 1}, {1, 1, 15, 11});
    const HDC memory = CreateCompatibleDC(dc.dc);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc.dc, 6, 5);
    ASSERT_NE(SelectObject(memory, bitmap), 0u);
    const RECT all{0, 0, 6, 5};
    const HBRUSH red = CreateSolidBrush(kRedColor);
    FillRect(memory, &all, red);
    SetPixel(memory, 0, 0, RGB(0, 0, 255));

    // From the bitmap's (-2, -1): the two columns and the row before it do
    // not exist, so only 6 x 5 pixels land, at logical (12, 8) onwards,
    // and the DC's clip cuts them at surface x 15 and y 11.
    ASSERT_TRUE(BitBlt(dc.dc, 10, 7, 10, 10, memory, -2, -1, SRCCOPY));
    ExpectPixels(screen, [](int x, int y) {
        // The blue bitmap pixel (0,0) lands at logical 10 + 2 = 12 and 7 + 1 = 8, which is surface
        // (13,9) after the origin (1,1).
        if (x == 13 && y == 9) return 0x0000FFu;
        return (x >= 13 && x < 15 && y >= 9 && y < 11) ? kDrawingRed : PatternPixel(x, y);
    }, "copy");

    // Back the other way, and an inverting copy.
    screen.FillPattern();
    // Bitmap (3,2) receives logical (3,2) of the DC, which is surface (4,3).
    ASSERT_TRUE(BitBlt(memory, 0, 0, 6, 5, dc.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(memory, 3, 2), ColorFromPixel(PatternPixel(4, 3)));
    ASSERT_TRUE(BitBlt(dc.dc, 0, 0, 6, 5, memory, 0, 0, SRCINVERT));
    // SRCINVERT XORs the bitmap onto the screen. At surface (4,3), the bitmap holds that same
    // pattern pixel, so the XOR leaves 0.
    EXPECT_EQ(screen.At(4, 3), 0u);

    EXPECT_FALSE(BitBlt(dc.dc, 0, 0, 4, 4, memory, 0, 0, 0x12345678));  // unknown operation
    DeleteDC(memory);
    DeleteObject(bitmap);
    DeleteObject(red);
}

TEST(GdiDrawing, BitBltWithinOneSurfaceReadsTheOldPixels) {
    struct Case {
        int dx, dy;
    };
    for (const Case c : {Case{1, 0}, Case{-1, 0}, Case{0, 1}, Case{0, -1}, Case{2, 3}}) {
        TestSurface target(12, 10);
        TestDC dc(target);
        // Source and destination overlap on one surface. The expected pixels are old pattern
        // values moved by (dx, dy), so in every direction each pixel must be read before it is
        // overwritten.
        ASSERT_TRUE(BitBlt(dc.dc, 3 + c.dx, 3 + c.dy, 5, 4, dc.dc, 3, 3, SRCCOPY));
        ExpectPixels(target, [&](int x, int y) {
            const bool moved = x >= 3 + c.dx && x < 8 + c.dx && y >= 3 + c.dy && y < 7 + c.dy;
            return moved ? PatternPixel(x - c.dx, y - c.dy) : PatternPixel(x, y);
        }, "overlap");
    }
}

// Fills longer than the runs the fill copies at once, whole rows and not.
TEST(GdiDrawing, LongFills) {
    const HBRUSH brush = CreateSolidBrush(kRedColor);
    // The four rectangles cover every row whole, all but the first and last columns, only the
    // middle row, and only the last 99 columns.
    for (const RECT rect : {RECT{0, 0, 4099, 3}, RECT{1, 0, 4098, 3}, RECT{0, 1, 4099, 2}, RECT{4000, 0, 4099, 3}}) {
        TestSurface target(4099, 3);
        TestDC dc(target);
        FillRect(dc.dc, &rect, brush);
        ExpectPixels(target, [&](int x, int y) { return Inside(rect, x, y) ? kDrawingRed : PatternPixel(x, y); }, "long fill");
    }
    DeleteObject(brush);
}

TEST(GdiDrawing, FillsWholeRowsOfASurfaceWithPadding) {
    // Rows as wide as the surface but not its stride: the padding stays.
    TestSurface target(8, 4, 11);
    TestDC dc(target);
    const RECT rect{0, 0, 8, 4};
    FillRect(dc.dc, &rect, GetStockObject(BLACK_BRUSH));
    ExpectPixels(target, [](int x, int y) { return x < 8 ? 0u : PatternPixel(x, y); }, "padding");
}

// Programs pass any numbers: coordinates at the ends of the 32-bit range
// neither overflow nor make a call walk the whole range.
TEST(GdiDrawing, CoordinatesAtTheEndsOfTheRange) {
    TestSurface target(16, 12);
    TestDC dc(target);
    const RECT everything{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    ASSERT_NE(FillRect(dc.dc, &everything, GetStockObject(BLACK_BRUSH)), 0);
    ExpectPixels(target, [](int x, int y) { return x < 16 ? 0u : PatternPixel(x, y); }, "fill everything");

    target.FillPattern();
    // The frame's edges all lie far outside the surface. The two inversions cancel, so the pattern
    // check below proves the frame touched nothing.
    ASSERT_NE(FrameRect(dc.dc, &everything, GetStockObject(BLACK_BRUSH)), 0);
    ASSERT_TRUE(InvertRect(dc.dc, &everything));
    ASSERT_TRUE(InvertRect(dc.dc, &everything));
    ExpectPixels(target, PatternPixel, "a frame far outside");

    // A focus rectangle whose top edge crosses the surface: every other
    // pixel of row 3, and back again.
    const RECT tall{INT_MIN, 3, INT_MAX, INT_MAX};
    ASSERT_TRUE(DrawFocusRect(dc.dc, &tall));
    int inverted = 0;
    for (int x = 0; x < 16; ++x) inverted += target.At(x, 3) != PatternPixel(x, 3);
    // Whatever the parity of the far left edge, alternate dots over 16 columns invert exactly 8 of
    // them.
    EXPECT_EQ(inverted, 8);
    ASSERT_TRUE(DrawFocusRect(dc.dc, &tall));
    ExpectPixels(target, PatternPixel, "focus rectangle far outside");

    // Lines between far ends still cross the surface where they should.
    MoveToEx(dc.dc, INT_MIN, 5, nullptr);
    ASSERT_TRUE(LineTo(dc.dc, INT_MAX, 5));
    MoveToEx(dc.dc, INT_MIN, INT_MIN, nullptr);
    ASSERT_TRUE(LineTo(dc.dc, INT_MAX, INT_MAX));
    // The horizontal line crosses row 5 and the diagonal passes through every (x, x). x < 16 keeps
    // the padding columns untouched.
    ExpectPixels(target, [](int x, int y) { return (y == 5 || x == y) && x < 16 ? 0u : PatternPixel(x, y); }, "far lines");

    target.FillPattern();
    ASSERT_TRUE(Rectangle(dc.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    EXPECT_EQ(target.At(7, 7), 0xFFFFFFu);  // the white brush inside, the outline far away
    // A copy between the far ends of the range only has to succeed; it covers no pixel of the
    // surface that is checked.
    EXPECT_TRUE(BitBlt(dc.dc, INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX, dc.dc, INT_MIN, INT_MIN, SRCCOPY));
    EXPECT_TRUE(BitBlt(dc.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, dc.dc, INT_MAX, INT_MAX, SRCCOPY));
    EXPECT_EQ(SetPixel(dc.dc, INT_MAX, INT_MIN, 0), CLR_INVALID);
    EXPECT_EQ(IntersectClipRect(dc.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX), SIMPLEREGION);
    // After the origin moves to INT_MAX, a fill of the whole range must still succeed without
    // overflowing.
    EXPECT_TRUE(SetViewportOrgEx(dc.dc, INT_MAX, INT_MAX, nullptr));
    EXPECT_NE(FillRect(dc.dc, &everything, GetStockObject(BLACK_BRUSH)), 0);
    EXPECT_TRUE(ExtTextOutW(dc.dc, INT_MIN, INT_MAX, ETO_OPAQUE, &everything, u"far", 3, nullptr));
    RECT box = everything;
    EXPECT_GT(DrawTextW(dc.dc, u"far\naway", -1, &box, DT_CENTER | DT_WORDBREAK), 0);
    box = everything;
    EXPECT_GT(DrawTextW(dc.dc, u"far", -1, &box, DT_CALCRECT | DT_RIGHT), 0);
    // DT_CALCRECT with DT_RIGHT must leave the box's left edge at INT_MIN.
    EXPECT_EQ(box.left, INT_MIN);
}

}  // namespace
}  // namespace qob::platform
