// engine/sprites/blit_surface.h
// The engine's one routine for drawing a surface, or one frame of a sprite's
// image strip: plain, keyed, through an alpha surface, blended, scaled,
// mirrored, rotated, and through the colour effect.
#pragma once

#include <cstdint>

#include "display/canvas.h"
#include "display/pixel_surface.h"
#include "display/rect.h"

namespace qob {

// Option bits of a sprite's 64-bit option word that the blitter reads.
constexpr uint64_t kBlitDither = uint64_t{1} << 5;
constexpr uint64_t kBlitMirrorX = uint64_t{1} << 28;  // left to right
constexpr uint64_t kBlitMirrorY = uint64_t{1} << 32;  // top to bottom
constexpr uint64_t kBlitSmooth = uint64_t{1} << 40;
constexpr uint64_t kBlitInvert = uint64_t{1} << 44;
constexpr uint64_t kBlitGreyscale = uint64_t{1} << 48;

// The number of frame rectangles a sprite has room for.
constexpr int32_t kMaxSpriteFrames = 512;

// Every draw but the commonest: the set-up of the canvas and the choice of
// blit, out of line.
void BlitSurfaceSetUp(Canvas* canvas, const PixelSurface* source, PixelSurface* target, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                     int32_t sourceHeight, int32_t frame, int32_t frameCount, const Rect* frameRects, double angle,
                     int32_t alpha, int32_t effectColour, int32_t effectLevel, int32_t shade, int32_t offsetX,
                     int32_t offsetY, int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                     uint64_t options, const PixelSurface* alphaSurface);

// Whether a draw asks for nothing but a copy into the canvas's own target:
// no turn, alpha surface, blend, tint, shade, effect, mirror or clip. The
// canvas then needs no set-up, and nothing is to be put back.
inline bool AsksOnlyACopy(const PixelSurface* target, double angle, int32_t alpha, int32_t effectColour,
                          int32_t shade, int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                          uint64_t options, const PixelSurface* alphaSurface) {
    constexpr uint64_t kNotACopy = kBlitDither | kBlitSmooth | kBlitInvert | kBlitGreyscale | kBlitMirrorX | kBlitMirrorY;
    return target == nullptr && angle == 0.0 && alphaSurface == nullptr && (alpha < 0 || alpha >= 255) &&
           effectColour == -1 && shade == -1 && (options & kNotACopy) == 0 &&
           (clipLeft | clipTop | clipRight | clipBottom) == 0;
}

// Draws through the canvas and leaves it as it was found: target, clip,
// operator, blend level and pixel function.
// - target: null draws into the canvas's current target.
// - (x, y), width x height: where and how large the sprite is drawn; the
//   picture goes to (x + offsetX, y + offsetY).
// - source x, y, width, height: a source rectangle when any is non-zero (a
//   width or height of 0 reaching to the source's right or bottom edge); all
//   0: the frame rectangle of frame (frameRects given), else the whole source.
//   A frame outside 0..511 draws nothing.
// - angle: degrees, 0 = none. alpha: 0..254 blends at that level (0 draws
//   nothing visible), -1 or 255 opaque.
// - effectColour with effectLevel: a tint toward that RGB565 colour (-1: none);
//   shade: a darkening toward black (-1: none); levels are held to 0..255.
// - clip: the sprite's clip offsets {left, top, right, bottom} from (x, y),
//   a right or bottom of 0 meaning the drawn width or height; all four 0: no
//   clip. The clip only narrows the canvas's own.
// - options: the sprite's option word (the kBlit bits above), 0 for a surface.
// - alphaSurface: per-pixel weights read at the source pixel's position; null
//   for none.
// Nothing is drawn for a null canvas or source, a width or height <= 0, or
// when a temporary surface of a rotated draw cannot be made.
// The commonest draw, a frame copied at its own size and place with nothing
// else asked, is tested where BlitSurface is called and goes straight to the
// pixel core's blit: passing all the arguments cost about as much as copying
// a small sprite's pixels.
inline void BlitSurface(Canvas* canvas, const PixelSurface* source, PixelSurface* target, int32_t x, int32_t y,
                        int32_t width, int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                        int32_t sourceHeight, int32_t frame, int32_t frameCount, const Rect* frameRects,
                        double angle, int32_t alpha, int32_t effectColour, int32_t effectLevel, int32_t shade,
                        int32_t offsetX, int32_t offsetY, int32_t clipLeft, int32_t clipTop, int32_t clipRight,
                        int32_t clipBottom, uint64_t options, const PixelSurface* alphaSurface) {
    if (AsksOnlyACopy(target, angle, alpha, effectColour, shade, clipLeft, clipTop, clipRight, clipBottom, options,
                      alphaSurface) &&
        (sourceX | sourceY | sourceWidth | sourceHeight | offsetX | offsetY) == 0 && frameRects != nullptr &&
        frame >= 0 && frame < kMaxSpriteFrames && width == int64_t{frameRects[frame].right} - frameRects[frame].left &&
        height == int64_t{frameRects[frame].bottom} - frameRects[frame].top && width > 0 && height > 0) {
        if (canvas != nullptr && source != nullptr) (void)CanvasBlit(canvas, x, y, source, &frameRects[frame]);
        return;
    }
    BlitSurfaceSetUp(canvas, source, target, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, frame,
                     frameCount, frameRects, angle, alpha, effectColour, effectLevel, shade, offsetX, offsetY, clipLeft,
                     clipTop, clipRight, clipBottom, options, alphaSurface);
}

}  // namespace qob
