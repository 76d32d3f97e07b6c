// engine/collision/sprite_masks.cpp
// Frame masks drawn through the blitter into a scratch surface.
#include "engine/collision/sprite_masks.h"

#include <algorithm>

#include "display/canvas.h"
#include "display/drawing.h"
#include "display/pixel_buffer.h"
#include "engine/sprites/bit_mask.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/sprite.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// Computed once per build and shared by every frame mask of the sprite.
struct MaskGeometry {
    int32_t width, height;        // of every frame's mask
    int32_t left, top;            // scan window, clipped to the mask
    int32_t right, bottom;        // exclusive
};

// A tile count of 0 means untiled: extentW 24 with tileX 3 gives 72, and with tileX 0 gives 24.
int64_t TimesTiles(int64_t size, int32_t tiles) { return tiles != 0 ? size * tiles : size; }

// A rotated sprite is measured by its screenRect, not its extent. The tiled product is taken in 64
// bits and clamped to 0..INT32_MAX.
MaskGeometry Measure(const Sprite& sprite) {
    int64_t width = sprite.extentW, height = sprite.extentH;
    if (sprite.angle != 0) {
        width = int64_t{sprite.screenRect.right} - sprite.screenRect.left;
        height = int64_t{sprite.screenRect.bottom} - sprite.screenRect.top;
    }
    width = std::clamp<int64_t>(TimesTiles(width, sprite.tileX), 0, INT32_MAX);
    height = std::clamp<int64_t>(TimesTiles(height, sprite.tileY), 0, INT32_MAX);
    const Rect& c = sprite.collideRect;
    // The window is set freely by programs: anything outside the mask is cut.
    auto clip = [](int64_t value, int64_t size) { return static_cast<int32_t>(std::clamp<int64_t>(value, 0, size)); };
    // A zero right or bottom in collideRect means the full size; with width 72 and collideRect {4,
    // 0, 0, 0} the window is columns 4..72 and all rows.
    MaskGeometry g{static_cast<int32_t>(width), static_cast<int32_t>(height), clip(c.left, width), clip(c.top, height),
                   clip(c.right ? c.right : width, width), clip(c.bottom ? c.bottom : height, height)};
    // A right below left gives an empty window, not an inverted one, so the scan loops run zero
    // times.
    g.right = std::max(g.right, g.left);
    g.bottom = std::max(g.bottom, g.top);
    return g;
}

// Words are laid out strip-major: strip x >> 5 holds one word per row. With height 10, x = 37 and
// y = 2 set bit 5 of word 1 * 10 + 2 = 12.
void SetBit(BitMask& mask, int32_t x, int32_t y) {
    mask.bits[static_cast<size_t>(x >> 5) * static_cast<size_t>(mask.height) + static_cast<size_t>(y)] |=
        1u << (x & 31);
}

int32_t FrameLimit(const Sprite& sprite) { return std::min(sprite.frameCount, sprite.frameCapacity); }

// Every window pixel is solid here. maskMaxX and maskMaxY take the exclusive right and bottom,
// while ScanFrame stores the largest solid coordinate. Existing masks are kept, and a failed
// CreateBitMask leaves its slot null for a later build to retry.
void BuildFilledMasks(Sprite* sprite, const MaskGeometry& g) {
    for (int32_t f = 0; f < FrameLimit(*sprite); ++f) {
        if (sprite->frameMasks[f]) continue;
        BitMask* mask = CreateBitMask(g.width, g.height);
        if (!mask) continue;
        for (int32_t y = g.top; y < g.bottom; ++y)
            for (int32_t x = g.left; x < g.right; ++x) SetBit(*mask, x, y);
        sprite->frameMasks[f] = mask;
        sprite->maskMaxX[f] = g.right;
        sprite->maskMaxY[f] = g.bottom;
    }
}

// What a pixel of the scratch surface must be to count as solid.
struct SolidTest {
    uint16_t value;
    bool equal;         // solid when equal to value, else when different
    uint16_t clearTo;   // a background that is never solid
    [[nodiscard]] bool Solid(uint16_t pixel) const { return equal ? pixel == value : pixel != value; }
};

// With the white-mask option, only 0xFFFF pixels are solid. Any other alpha surface counts every
// non-zero pixel as solid. Without an alpha surface, a pixel is solid when it differs from the low
// 16 bits of the image's colour key, and the scratch surface is cleared to that key so untouched
// background stays empty.
SolidTest ChooseSolidTest(const Sprite& sprite) {
    if (sprite.alphaSurface && HasOption(sprite, sprite_option::kWhiteMask)) return {0xFFFF, true, 0};
    if (sprite.alphaSurface) return {0, false, 0};
    const auto key = static_cast<uint16_t>(sprite.image->colorKey & 0xFFFF);
    return {key, false, key};
}

// Frame f as the sprite drawer puts it, its rotated box or its first tile
// at (0, 0) of the scratch surface.
void DrawFrame(Canvas* canvas, const Sprite& sprite, PixelSurface* scratch, int32_t frame) {
    const PixelSurface* source = sprite.alphaSurface ? sprite.alphaSurface : sprite.image;
    // A rotated frame is centred in the extent box: extentW 40 and width 30 give x0 5.
    const int32_t x0 = sprite.angle != 0 ? sprite.extentW / 2 - sprite.width / 2 : 0;
    const int32_t y0 = sprite.angle != 0 ? sprite.extentH / 2 - sprite.height / 2 : 0;
    const int32_t columns = sprite.tileX > 0 ? sprite.tileX : 1;
    const int32_t rows = sprite.tileY > 0 ? sprite.tileY : 1;
    // With ambient light on, the shade is 255 minus the sprite's effectiveLight; without it, -1 is
    // passed.
    const int32_t shade = AmbientLight != 0 ? HoldToInt32(255 - int64_t{sprite.effectiveLight}) : -1;
    // Tiles are drawn at multiples of the extent, matching the width that TimesTiles gave Measure.
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j)
            BlitSurface(canvas, source, scratch, x0 + i * sprite.extentW, y0 + j * sprite.extentH, sprite.width,
                        sprite.height, 0, 0, 0, 0, frame, sprite.frameCount, sprite.frameRects, sprite.angle,
                        sprite.alpha, sprite.effectColour, sprite.effectLevel, shade, 0, 0, 0, 0, 0, 0,
                        sprite.options, nullptr);
}

void ScanFrame(Sprite* sprite, const MaskGeometry& g, const PixelBuffer& pixels, const SolidTest& test,
               BitMask& mask, int32_t f) {
    // Reset first, so a frame with no solid pixel reports 0.
    sprite->maskMaxX[f] = sprite->maskMaxY[f] = 0;
    for (int32_t y = g.top; y < g.bottom; ++y) {
        const uint16_t* row = PixelRow(pixels, y);
        for (int32_t x = g.left; x < g.right; ++x) {
            if (!test.Solid(row[x])) continue;
            SetBit(mask, x, y);
            sprite->maskMaxX[f] = std::max(sprite->maskMaxX[f], x);
            sprite->maskMaxY[f] = std::max(sprite->maskMaxY[f], y);
        }
    }
}

void BuildDrawnMasks(Sprite* sprite, const MaskGeometry& g) {
    // The scratch surface lives only for this call; every return after this point frees it.
    PixelSurface* scratch = NewSurface(g.width, g.height);
    if (!scratch) return;
    if (!scratch->buffer) return FreeImageSurface(scratch);
    // Without the game's canvas (masks asked for before graphics start-up)
    // a canvas of its own draws into the scratch surface.
    Canvas* own = GameCanvas ? nullptr : CreateSurfaceCanvas(scratch);
    Canvas* canvas = GameCanvas ? GameCanvas : own;
    if (!canvas) return FreeImageSurface(scratch);
    const SolidTest test = ChooseSolidTest(*sprite);
    for (int32_t f = 0; f < FrameLimit(*sprite); ++f) {
        if (sprite->frameMasks[f]) continue;
        BitMask* mask = CreateBitMask(g.width, g.height);
        if (!mask) continue;
        // The clear must reach the scratch surface even when the game's canvas targets another
        // surface, so the target is swapped for the clear and then restored; BlitSurface is given
        // the scratch surface directly.
        const CanvasTargetState previous = CanvasSwapTarget(canvas, scratch);
        CanvasClear(canvas, test.clearTo);
        CanvasRestoreTarget(canvas, previous);
        DrawFrame(canvas, *sprite, scratch, f);
        ScanFrame(sprite, g, *scratch->buffer, test, *mask, f);
        sprite->frameMasks[f] = mask;
    }
    // Only a canvas made here is destroyed and freed; the game's canvas is left as it was.
    if (own) {
        DestroyCanvas(own);
        platform::FreeBlock(own);
    }
    FreeImageSurface(scratch);
}

}  // namespace

void BuildSpriteMasks(Sprite* sprite) {
    if (!sprite || !sprite->image || sprite->frameCount < 1) return;
    // If the frame slots cannot be reserved, no masks are built.
    if (!ReserveSpriteFrames(sprite, sprite->frameCount)) return;
    const MaskGeometry g = Measure(*sprite);
    // A size clamped to 0, for example by a negative tile count, builds nothing.
    if (g.width <= 0 || g.height <= 0) return;
    if (!HasOption(*sprite, sprite_option::kPixelExact)) return BuildFilledMasks(sprite, g);
    BuildDrawnMasks(sprite, g);
}

const BitMask* SpriteFrameMask(Sprite* sprite, int32_t frame) {
    if (frame < 0 || frame >= sprite->frameCount || frame >= kMaxSpriteFrames) return nullptr;
    // A missing or unreserved slot triggers a build, which fills only null slots, so masks that
    // already exist are not redrawn.
    if (frame >= sprite->frameCapacity || !sprite->frameMasks[frame]) BuildSpriteMasks(sprite);
    // Capacity is checked again because the build may have returned before reserving, and the slot
    // may still be null if the build failed.
    return frame < sprite->frameCapacity ? sprite->frameMasks[frame] : nullptr;
}

}  // namespace qob
