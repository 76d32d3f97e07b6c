// tests/engine/collision/mask_overlap_test.cpp
// The overlap tests and the OR-draw against the same answers worked out one
// pixel at a time, on hand-picked offsets and on seeded random masks.

#include "engine/collision/mask_overlap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qob {
namespace {

// Lets unique_ptr hand masks back through FreeBitMask, so each test's masks are released on every
// exit path, including an ASSERT that returns early.
struct MaskDeleter {
    void operator()(BitMask* mask) const { FreeBitMask(mask); }
};
using MaskPtr = std::unique_ptr<BitMask, MaskDeleter>;

// Words are laid out strip by strip, each strip one word per row, so pixel (40, 3) of a mask 10
// high is bit 8 of word 1 * 10 + 3 = 13. There is no bounds check, so callers keep x and y inside
// the mask.
void SetPixel(BitMask& mask, int32_t x, int32_t y) {
    mask.bits[static_cast<size_t>(x >> 5) * mask.height + y] |= 1u << (x & 31);
}

// Coordinates outside the mask read as clear, so the reference loops can probe shifted positions
// without clipping them first. The 64-bit arguments keep x + xoff from overflowing at the
// INT32_MIN and INT32_MAX offsets.
bool Pixel(const BitMask& mask, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return false;
    return (mask.bits[static_cast<size_t>(x >> 5) * mask.height + y] >> (x & 31)) & 1u;
}

MaskPtr MakeMask(int32_t width, int32_t height, const std::vector<std::pair<int32_t, int32_t>>& pixels) {
    MaskPtr mask(CreateBitMask(width, height));
    for (auto [x, y] : pixels) SetPixel(*mask, x, y);
    return mask;
}

// Sets only the pixels inside width x height, so bits right of the width in the last strip stay as
// CreateBitMask left them, unlike FillBitMask below.
MaskPtr FullMask(int32_t width, int32_t height) {
    MaskPtr mask(CreateBitMask(width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) SetPixel(*mask, x, y);
    return mask;
}

// Each pixel is set with a chance of density percent. All draws come from the caller's seeded
// engine, so a round's masks and offsets repeat from run to run.
MaskPtr RandomMask(std::mt19937& random, int32_t width, int32_t height, int density) {
    MaskPtr mask(CreateBitMask(width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (static_cast<int>(random() % 100) < density) SetPixel(*mask, x, y);
    return mask;
}

// Pixel-by-pixel answers. b's pixel (bx, by) lies on a's (bx + xoff, by + yoff).
int32_t ReferenceArea(const BitMask& a, const BitMask& b, int32_t xoff, int32_t yoff) {
    int32_t count = 0;
    // Only b's pixels are walked, since any b pixel that falls off a adds nothing.
    for (int64_t y = 0; y < b.height; ++y)
        for (int64_t x = 0; x < b.width; ++x) count += Pixel(b, x, y) && Pixel(a, x + xoff, y + yoff);
    return count;
}

// The first point in the documented order, with x offset >= 0: b's strips in
// order; for each the a strip under its start, then the next a strip; rows
// top to bottom; in a row the leftmost column.
bool ReferencePointAligned(const BitMask& a, const BitMask& b, int64_t xoff, int64_t yoff, int64_t& outX,
                           int64_t& outY) {
    // s is the a strip under the start of b's strip 0. With xoff 40, s is 1: b's strip 0 covers
    // a's columns 40..63 in strip 1, then 64..71 in strip 2.
    const int64_t s = xoff >> 5;
    for (int64_t i = 0; i * 32 < b.width; ++i)
        for (int64_t aStrip : {s + i, s + i + 1}) {
            // An offset that is a multiple of 32 puts each b strip wholly inside one a strip, so
            // the second strip is skipped.
            if (aStrip == s + i + 1 && (xoff & 31) == 0) continue;
            for (int64_t y = 0; y < a.height; ++y)
                for (int64_t x = aStrip * 32; x < aStrip * 32 + 32; ++x) {
                    const int64_t bx = x - xoff;
                    // Only columns of the current b strip count, so a hit comes from the strip
                    // pair being scanned and the order matches the one described above.
                    if (bx < i * 32 || bx >= i * 32 + 32) continue;
                    if (Pixel(a, x, y) && Pixel(b, bx, y - yoff)) {
                        outX = x;
                        outY = y;
                        return true;
                    }
                }
        }
    return false;
}

// For a negative x offset the roles swap: a lies on b at (-xoff, -yoff), and the point found in
// b's coordinates is moved back into a's. With a's pixel (2, 9), b's (7, 6) and offset (-5, 3),
// the swapped search finds (7, 6), and 7 - 5, 6 + 3 gives (2, 9).
bool ReferencePoint(const BitMask& a, const BitMask& b, int32_t xoff, int32_t yoff, int32_t& outX,
                    int32_t& outY) {
    int64_t x = 0, y = 0;
    bool hit;
    if (xoff >= 0) {
        hit = ReferencePointAligned(a, b, xoff, yoff, x, y);
    } else {
        // Negating in 64 bits keeps an offset of INT32_MIN from overflowing.
        hit = ReferencePointAligned(b, a, -int64_t{xoff}, -int64_t{yoff}, x, y);
        x += xoff;
        y += yoff;
    }
    outX = static_cast<int32_t>(x);
    outY = static_cast<int32_t>(y);
    return hit;
}

// Checks the area, the yes/no test and the first point against the pixel-by-pixel answers, and
// also that the reported point is set in both masks.
void ExpectAgreesWithReference(const BitMask& a, const BitMask& b, int32_t xoff, int32_t yoff) {
    const int32_t area = ReferenceArea(a, b, xoff, yoff);
    EXPECT_EQ(BitMaskOverlapArea(&a, &b, xoff, yoff), area);
    EXPECT_EQ(BitMaskOverlap(&a, &b, xoff, yoff), area > 0 ? 1 : 0);
    int32_t x = -1, y = -1, wantX = -1, wantY = -1;
    const bool want = ReferencePoint(a, b, xoff, yoff, wantX, wantY);
    // The reference point and the reference area must agree, which checks the reference itself.
    EXPECT_EQ(want, area > 0);
    // ASSERT stops here when the hit answer is wrong, so the coordinates, still -1, are never
    // compared.
    ASSERT_EQ(BitMaskOverlapPoint(&a, &b, xoff, yoff, &x, &y), want ? 1 : 0);
    if (!want) return;
    EXPECT_EQ(x, wantX);
    EXPECT_EQ(y, wantY);
    EXPECT_TRUE(Pixel(a, x, y)) << x << "," << y;
    EXPECT_TRUE(Pixel(b, int64_t{x} - xoff, int64_t{y} - yoff)) << x << "," << y;
}

TEST(MaskOverlapTest, OffsetsAtAndPastEachEdge) {
    const MaskPtr a = FullMask(40, 20);
    const MaskPtr b = FullMask(33, 10);
    struct Case {
        int32_t xoff, yoff, area;
    };
    // a is 40x20 and b is 33x10. At (-5, 3), b's columns 5..32 fall on a's 0..27, which is 28
    // wide, for all 10 rows. At (8, 15), 32 of b's columns fit into a's 8..39, and 5 rows fit into
    // a's 15..19.
    const Case kCases[] = {
        {40, 0, 0},    // a.width: right of a
        {0, 20, 0},    // a.height: below a
        {0, -10, 0},   // -b.height: above a
        {0, -9, 33},   // one row of b meets a's top row
        {39, 0, 10},   // one column
        {-32, 0, 10},  // b's last column on a's first
        {-33, 0, 0},   // b wholly left of a
        {0, 0, 330},
        {7, 5, 330},   // shifted: b's strips meet two a strips
        {8, 15, 32 * 5},
        {-5, 3, 28 * 10},
        {INT32_MIN, 0, 0},
        {INT32_MAX, 0, 0},
        {0, INT32_MIN, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.xoff << "," << c.yoff);
        EXPECT_EQ(BitMaskOverlapArea(a.get(), b.get(), c.xoff, c.yoff), c.area);
        ExpectAgreesWithReference(*a, *b, c.xoff, c.yoff);
    }
}

TEST(MaskOverlapTest, StripsOfOneAndOfThirtyThreePixels) {
    const MaskPtr one = FullMask(1, 1);
    // The 33-wide mask's only pixel is in its second strip, which is one column wide. An offset of
    // 31 misses it by one column, and (-32, -1) is the same placement seen from the 1x1 mask.
    const MaskPtr wide = MakeMask(33, 2, {{32, 1}});
    EXPECT_EQ(BitMaskOverlap(wide.get(), one.get(), 32, 1), 1);  // the second strip's only pixel
    EXPECT_EQ(BitMaskOverlap(wide.get(), one.get(), 31, 1), 0);
    EXPECT_EQ(BitMaskOverlap(one.get(), wide.get(), -32, -1), 1);
}

TEST(MaskOverlapTest, APointFoundWithRolesSwappedIsInTheFirstMasksCoordinates) {
    const MaskPtr a = MakeMask(20, 20, {{2, 9}});
    const MaskPtr b = MakeMask(20, 20, {{7, 6}});  // b's (7, 6) lies on a's (2, 9)
    int32_t x = 0, y = 0;
    ASSERT_EQ(BitMaskOverlapPoint(a.get(), b.get(), -5, 3, &x, &y), 1);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 9);
}

TEST(MaskOverlapTest, AMisalignedColumnReachesTheNextStrip) {
    // At offset 40, b's strip spans a's columns 40..71, crossing from a strip 1 into strip 2, so
    // b's column 30 lands on a's 70. At 39 it lands on 69, which is clear.
    const MaskPtr a = MakeMask(80, 4, {{70, 2}});
    const MaskPtr b = MakeMask(32, 4, {{30, 2}});
    int32_t x = 0, y = 0;
    ASSERT_EQ(BitMaskOverlapPoint(a.get(), b.get(), 40, 0, &x, &y), 1);
    EXPECT_EQ(x, 70);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(BitMaskOverlap(a.get(), b.get(), 39, 0), 0);
}

TEST(MaskOverlapTest, TwoFullSquaresMeetAtTheOrigin) {
    const MaskPtr a = FullMask(32, 32);
    const MaskPtr b = FullMask(32, 32);
    int32_t x = -1, y = -1;
    ASSERT_EQ(BitMaskOverlapPoint(a.get(), b.get(), 0, 0, &x, &y), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // 32 x 32 counts every bit of 32 full words, and the first point in the order is the top-left
    // corner.
    EXPECT_EQ(BitMaskOverlapArea(a.get(), b.get(), 0, 0), 1024);
}

TEST(MaskOverlapTest, SeededRandomMasksAgreeWithThePixelByPixelAnswers) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        const int32_t aw = 1 + static_cast<int32_t>(random() % 100), ah = 1 + static_cast<int32_t>(random() % 40);
        const int32_t bw = 1 + static_cast<int32_t>(random() % 100), bh = 1 + static_cast<int32_t>(random() % 40);
        // Every third round uses 2% density, so many pairs touch in few pixels or none.
        const int density = round % 3 == 0 ? 2 : 30;
        const MaskPtr a = RandomMask(random, aw, ah, density);
        const MaskPtr b = RandomMask(random, bw, bh, density);
        // The offset falls in [-bw - 1, aw], reaching one step past each edge, so both touching
        // and missing placements occur.
        const int32_t xoff = static_cast<int32_t>(random() % (aw + bw + 2)) - bw - 1;
        const int32_t yoff = static_cast<int32_t>(random() % (ah + bh + 2)) - bh - 1;
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << aw << "x" << ah << " / " << bw << "x" << bh
                                          << " at " << xoff << "," << yoff);
        ExpectAgreesWithReference(*a, *b, xoff, yoff);
    }
}

TEST(MaskOverlapTest, DrawOrsTheSecondMaskInClippedToTheFirst) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        const int32_t aw = 1 + static_cast<int32_t>(random() % 80), ah = 1 + static_cast<int32_t>(random() % 30);
        const int32_t bw = 1 + static_cast<int32_t>(random() % 80), bh = 1 + static_cast<int32_t>(random() % 30);
        const MaskPtr a = RandomMask(random, aw, ah, 20);
        const MaskPtr b = RandomMask(random, bw, bh, 40);
        const int32_t xoff = static_cast<int32_t>(random() % (aw + bw + 2)) - bw - 1;
        const int32_t yoff = static_cast<int32_t>(random() % (ah + bh + 2)) - bh - 1;
        // The expected pixels are worked out before the draw, because the draw changes a.
        std::vector<bool> want;
        for (int32_t y = 0; y < ah; ++y)
            for (int32_t x = 0; x < aw; ++x)
                want.push_back(Pixel(*a, x, y) || Pixel(*b, int64_t{x} - xoff, int64_t{y} - yoff));
        BitMaskDraw(a.get(), b.get(), xoff, yoff);
        size_t i = 0;
        for (int32_t y = 0; y < ah; ++y)
            for (int32_t x = 0; x < aw; ++x) ASSERT_EQ(Pixel(*a, x, y), want[i++]) << x << "," << y;
        // Nothing right of the width was set.
        const int32_t last = (aw - 1) >> 5;
        // The shift drops columns up to aw - 1 and leaves only bits right of the width: for aw 40
        // it is 8, so bits 8..31 (columns 40..63) must be 0. It is split into two shifts because
        // shifting a 32-bit value by 32 at once is undefined.
        for (int32_t y = 0; y < ah; ++y)
            EXPECT_EQ(a->bits[static_cast<size_t>(last) * ah + y] >> 1 >> ((aw - 1) & 31), 0u);
    }
}

TEST(MaskOverlapTest, ClearFillAndCountBits) {
    const MaskPtr mask = FullMask(40, 3);
    FillBitMask(mask.get());
    // Word 3 is strip 1, row 0 of a mask 3 high, covering columns 32..63, though only 8 of them
    // lie within the width.
    EXPECT_EQ(mask->bits[3], 0xFFFFFFFFu);  // right of the width as well
    ClearBitMask(mask.get());
    EXPECT_EQ(BitMaskOverlapArea(mask.get(), FullMask(40, 3).get(), 0, 0), 0);
    EXPECT_EQ(CountBits(0), 0);
    EXPECT_EQ(CountBits(0x80000001u), 2);
    EXPECT_EQ(CountBits(0xFFFFFFFFu), 32);
}

TEST(MaskOverlapTest, MissingMasksOverlapNothing) {
    const MaskPtr a = FullMask(4, 4);
    EXPECT_EQ(BitMaskOverlap(a.get(), nullptr, 0, 0), 0);
    EXPECT_EQ(BitMaskOverlapPoint(nullptr, a.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(BitMaskOverlapArea(nullptr, nullptr, 0, 0), 0);
    // With no second mask, the draw call only has to return.
    BitMaskDraw(a.get(), nullptr, 0, 0);
}

}  // namespace
}  // namespace qob
