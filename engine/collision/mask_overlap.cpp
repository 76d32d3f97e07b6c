// engine/collision/mask_overlap.cpp
// The overlap tests walk the two masks a 32-pixel word at a time: aligned
// strips are ANDed directly, misaligned ones against two neighbouring strips
// of the first mask.
#include "engine/collision/mask_overlap.h"

#include <algorithm>
#include <cstring>

namespace qob {
namespace {

size_t StripCount(const BitMask& mask) { return static_cast<size_t>(((mask.width - 1) >> 5) + 1); }

size_t WordCount(const BitMask& mask) { return StripCount(mask) * static_cast<size_t>(mask.height); }

uint32_t Word(const BitMask& mask, int64_t strip, int64_t row) {
    return mask.bits[static_cast<size_t>(strip) * static_cast<size_t>(mask.height) + static_cast<size_t>(row)];
}

bool Usable(const BitMask* mask) { return mask && mask->bits && mask->width > 0 && mask->height > 0; }

bool Rejected(const BitMask& a, const BitMask& b, int64_t xoff, int64_t yoff) {
    return xoff >= a.width || yoff >= a.height || yoff <= -int64_t{b.height};
}

// The pair as the walk sees it: after a negative x offset the roles swap, so
// that the walk's x offset is never negative.
struct Placement {
    const BitMask* a;
    const BitMask* b;
    int64_t xoff, yoff;
    bool swapped;
};

bool Place(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff, Placement& placed) {
    if (!Usable(a) || !Usable(b) || Rejected(*a, *b, xoff, yoff)) return false;
    placed = {a, b, xoff, yoff, false};
    if (xoff >= 0) return true;
    placed = {b, a, -int64_t{xoff}, -int64_t{yoff}, true};
    return !Rejected(*b, *a, placed.xoff, placed.yoff);
}

// Calls visit(aStrip, aRow, a word AND b word) for every word pair the two
// masks share, in the order of the point test, until visit answers true.
template <typename Visit>
bool Walk(const Placement& p, Visit visit) {
    const BitMask& a = *p.a;
    const BitMask& b = *p.b;
    const int64_t aRow0 = std::max<int64_t>(p.yoff, 0);
    const int64_t bRow0 = std::max<int64_t>(-p.yoff, 0);
    const int64_t rows = p.yoff >= 0 ? std::min<int64_t>(b.height, a.height - p.yoff)
                                     : std::min<int64_t>(b.height + p.yoff, a.height);
    const int64_t s = p.xoff >> 5;
    const int shift = static_cast<int>(p.xoff & 31);
    auto step = [&](int64_t aStrip, int64_t bStrip, int direction) {
        for (int64_t r = 0; r < rows; ++r) {
            uint32_t bWord = Word(b, bStrip, bRow0 + r);
            if (direction > 0) bWord <<= shift;
            if (direction < 0) bWord >>= 32 - shift;
            if (visit(aStrip, aRow0 + r, Word(a, aStrip, aRow0 + r) & bWord)) return true;
        }
        return false;
    };
    if (shift == 0) {
        const int64_t last = (std::min<int64_t>(b.width, a.width - p.xoff) - 1) >> 5;
        for (int64_t i = 0; i <= last; ++i)
            if (step(s + i, i, 0)) return true;
        return false;
    }
    const int64_t n = ((a.width - 1) >> 5) - s;
    const int64_t m = ((b.width - 1) >> 5) + 1;
    for (int64_t i = 0; i < m && i <= n; ++i) {
        if (step(s + i, i, 1)) return true;
        if (i < n && step(s + i + 1, i, -1)) return true;
    }
    return false;
}

// The 32 bits of a row of b from column c on (c may be negative or past
// the edge: missing columns read 0).
uint32_t BitsFrom(const BitMask& b, int64_t c, int64_t row) {
    const int64_t strips = static_cast<int64_t>(StripCount(b));
    const int64_t strip = c >> 5;  // arithmetic: floors for negative columns
    const int shift = static_cast<int>(c & 31);
    auto word = [&](int64_t i) { return i >= 0 && i < strips ? Word(b, i, row) : 0u; };
    if (shift == 0) return word(strip);
    return (word(strip) >> shift) | (word(strip + 1) << (32 - shift));
}

}  // namespace

void ClearBitMask(BitMask* mask) {
    if (Usable(mask)) std::memset(mask->bits, 0, WordCount(*mask) * sizeof(uint32_t));
}

void FillBitMask(BitMask* mask) {
    if (Usable(mask)) std::memset(mask->bits, 0xFF, WordCount(*mask) * sizeof(uint32_t));
}

int32_t BitMaskOverlap(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff) {
    Placement placed;
    if (!Place(a, b, xoff, yoff, placed)) return 0;
    return Walk(placed, [](int64_t, int64_t, uint32_t both) { return both != 0; }) ? 1 : 0;
}

int32_t BitMaskOverlapPoint(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff, int32_t* outX,
                            int32_t* outY) {
    Placement placed;
    if (!Place(a, b, xoff, yoff, placed)) return 0;
    int64_t x = 0, y = 0;
    const bool hit = Walk(placed, [&](int64_t strip, int64_t row, uint32_t both) {
        if (both == 0) return false;
        x = strip * 32 + std::countr_zero(both);
        y = row;
        return true;
    });
    if (!hit) return 0;
    if (placed.swapped) {
        x += xoff;
        y += yoff;
    }
    if (outX) *outX = static_cast<int32_t>(x);
    if (outY) *outY = static_cast<int32_t>(y);
    return 1;
}

int32_t BitMaskOverlapArea(const BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff) {
    Placement placed;
    if (!Place(a, b, xoff, yoff, placed)) return 0;
    int32_t count = 0;
    (void)Walk(placed, [&](int64_t, int64_t, uint32_t both) {
        count += CountBits(both);
        return false;
    });
    return count;
}

void BitMaskDraw(BitMask* a, const BitMask* b, int32_t xoff, int32_t yoff) {
    if (!Usable(a) || !Usable(b) || Rejected(*a, *b, xoff, yoff)) return;
    const int64_t aRow0 = std::max<int64_t>(yoff, 0);
    const int64_t aRowEnd = std::min<int64_t>(int64_t{yoff} + b->height, a->height);
    const int64_t strips = static_cast<int64_t>(StripCount(*a));
    for (int64_t strip = 0; strip < strips; ++strip) {
        // Keep the bits right of a's width clear.
        const int64_t past = int64_t{a->width} - strip * 32;
        const uint32_t keep = past >= 32 ? ~0u : ((1u << past) - 1u);
        uint32_t* column = a->bits + static_cast<size_t>(strip) * static_cast<size_t>(a->height);
        for (int64_t row = aRow0; row < aRowEnd; ++row)
            column[row] |= BitsFrom(*b, strip * 32 - xoff, row - yoff) & keep;
    }
}

}  // namespace qob
