// engine/sprites/blit_surface.cpp
// BlitSurface: sets up the canvas (target, clip, blend, colour effect), picks
// the pixel core's plain, masked, scaled or rotated blit, and puts the canvas
// back as it found it.
#include "engine/sprites/blit_surface.h"

#include <algorithm>
#include <cmath>

#include "display/drawing.h"
#include "display/transformed_blits.h"
#include "engine/sprites/color_effect.h"
#include "engine/sprites/image_loading.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

constexpr double kDegreesPerRadian = 57.29577951307855;

// Everything a blit may change on the canvas, put back when it ends.
class SavedCanvas {
public:
    explicit SavedCanvas(Canvas* canvas)
        : canvas_(canvas),
          target_{canvas->target, canvas->clip},
          operator_(canvas->currentOperator),
          hadAlpha_(canvas->alphaOperator != nullptr),
          alphaLevel_(hadAlpha_ ? canvas->alphaOperator->level : 0),
          function_(canvas->functionOperator != nullptr ? canvas->functionOperator->function : nullptr) {}
    ~SavedCanvas() {
        CanvasRestoreTarget(canvas_, target_);
        canvas_->currentOperator = operator_;
        if (hadAlpha_) canvas_->alphaOperator->level = alphaLevel_;
        // A function operator made for this blit lets go of the effect.
        if (canvas_->functionOperator != nullptr) canvas_->functionOperator->function = function_;
    }
    SavedCanvas(const SavedCanvas&) = delete;
    SavedCanvas& operator=(const SavedCanvas&) = delete;

private:
    Canvas* canvas_;
    CanvasTargetState target_;
    PixelOperator* operator_;
    bool hadAlpha_;
    int32_t alphaLevel_;
    PixelFunction* function_;
};

// The colour effect switched off again whatever way the blit ends.
struct EffectInUse {
    ColorEffect& effect;
    ~EffectInUse() { effect.Reset(); }
};

bool MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Rect& rect) {
    if (!FitsInt32(left) || !FitsInt32(top) || !FitsInt32(right) || !FitsInt32(bottom)) return false;
    rect = Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                static_cast<int32_t>(bottom)};
    return true;
}

// The source rectangle: the given one when any of its words is non-zero (a
// width or height of 0 reaching to the source's edge), else the frame's, else
// the whole source. False when the frame is outside the table.
bool ChooseSourceRect(const PixelBuffer& source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                      int32_t sourceHeight, int32_t frame, const Rect* frameRects, Rect& from) {
    if (sourceX != 0 || sourceY != 0 || sourceWidth != 0 || sourceHeight != 0)
        return MakeRect(sourceX, sourceY, sourceWidth != 0 ? int64_t{sourceX} + sourceWidth : source.width,
                        sourceHeight != 0 ? int64_t{sourceY} + sourceHeight : source.height, from);
    if (frameRects == nullptr) {
        from = Rect{0, 0, source.width, source.height};
        return true;
    }
    if (frame < 0 || frame >= kMaxSpriteFrames) return false;
    from = frameRects[frame];
    return true;
}

// Narrows the canvas's clip to the sprite's clip offsets from (x, y); false
// when nothing of the canvas is left to draw into.
bool NarrowClip(Canvas* canvas, int32_t x, int32_t y, int32_t width, int32_t height, int32_t clipLeft,
                int32_t clipTop, int32_t clipRight, int32_t clipBottom) {
    PixelBuffer* buffer;
    Rect area;
    if (!GetCanvasArea(canvas, buffer, area)) return false;
    if (clipLeft == 0 && clipTop == 0 && clipRight == 0 && clipBottom == 0) return true;
    const int64_t left = std::max<int64_t>(int64_t{x} + clipLeft, area.left);
    const int64_t top = std::max<int64_t>(int64_t{y} + clipTop, area.top);
    const int64_t right = std::min<int64_t>(int64_t{x} + (clipRight != 0 ? clipRight : width), area.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + (clipBottom != 0 ? clipBottom : height), area.bottom);
    // An empty clip would mean "no clip" to the canvas: nothing is drawn instead.
    if (right <= left || bottom <= top) return false;
    CanvasSetClip(canvas, Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                               static_cast<int32_t>(bottom)});
    return true;
}

int32_t ClampLevel(int32_t level) { return std::clamp(level, 0, 255); }

// Configures the colour effect for the blit; false when none is wanted.
bool ConfigureEffect(ColorEffect& effect, const PixelSurface& source, int32_t effectColour, int32_t effectLevel,
                     int32_t shade, uint64_t options) {
    bool wanted = false;
    if (effectColour != -1) {
        effect.tint1Colour = static_cast<uint32_t>(effectColour) & 0xFFFF;
        effect.tint1Level = ClampLevel(effectLevel);
        wanted = true;
    }
    if (shade != -1) {
        effect.tint2Colour = 0;
        effect.tint2Level = ClampLevel(shade);
        wanted = true;
    }
    if (options & kBlitSmooth) {
        effect.averageRed = effect.averageGreen = effect.averageBlue = 0;
        effect.smooth = 1;
        wanted = true;
    }
    if (options & kBlitInvert) effect.invert = 1, wanted = true;
    if (options & kBlitGreyscale) effect.greyscale = 1, wanted = true;
    if (options & kBlitDither) {
        effect.dither = 1;
        effect.ditherToggle = 0;
        wanted = true;
    }
    if (!wanted) return false;
    // Only a keyed source has transparent pixels; the effect never treats a
    // colour of an unkeyed source as one.
    effect.keyColour = source.colorKey >= 0 ? (source.colorKey & 0xFFFF) : -1;
    effect.enabled = 1;
    return true;
}

// The source rectangle scaled plainly onto the whole of a new surface of the
// drawn size, keyed sources cleared to their key first. Null when the surface
// cannot be made.
PixelSurface* ScaleIntoTemporary(Canvas* canvas, const PixelSurface& source, const Rect& from, int32_t width,
                                 int32_t height) {
    PixelSurface* scratch = NewSurface(width, height);
    if (scratch == nullptr) return nullptr;
    scratch->colorKey = source.colorKey >= 0 ? source.colorKey : -1;
    PixelOperator* current = canvas->currentOperator;
    const CanvasTargetState previous = CanvasSwapTarget(canvas, scratch);
    CanvasResetOperator(canvas);
    CanvasClear(canvas, scratch->colorKey >= 0 ? static_cast<uint16_t>(scratch->colorKey) : 0);
    (void)CanvasBlitTransformed(canvas, Rect{0, 0, width, height}, &source, &from);
    CanvasRestoreTarget(canvas, previous);
    canvas->currentOperator = current;
    return scratch;
}

// The rotated draw: the source rectangle (and the alpha surface's) scaled to
// the drawn size, turned about the destination's centre.
void DrawRotated(Canvas* canvas, const PixelSurface& source, const Rect& from, const Rect& destination, float radians,
                 const PixelSurface* alphaSurface) {
    const int32_t width = destination.right - destination.left, height = destination.bottom - destination.top;
    const int32_t cx = destination.left + width / 2, cy = destination.top + height / 2;
    PixelSurface* colour = ScaleIntoTemporary(canvas, source, from, width, height);
    if (colour == nullptr) return;
    if (alphaSurface == nullptr) {
        (void)CanvasBlitRotated(canvas, cx, cy, radians, colour);
        FreeImageSurface(colour);
        return;
    }
    // The weights decide what shows through an alpha surface, not the key.
    colour->colorKey = -1;
    PixelSurface unkeyedAlpha = *alphaSurface;
    unkeyedAlpha.colorKey = -1;
    PixelSurface* weights = ScaleIntoTemporary(canvas, unkeyedAlpha, from, width, height);
    if (weights != nullptr) (void)CanvasBlitRotatedEx(canvas, cx, cy, radians, colour, weights);
    FreeImageSurface(weights);
    FreeImageSurface(colour);
}

void Draw(Canvas* canvas, const PixelSurface& source, const Rect& from, bool mirrored, const Rect& destination,
          double angle, const PixelSurface* alphaSurface) {
    if (angle != 0.0) {
        DrawRotated(canvas, source, from, destination, static_cast<float>(angle / kDegreesPerRadian), alphaSurface);
        return;
    }
    const bool sameSize = !mirrored && destination.right - destination.left == int64_t{from.right} - from.left &&
                          destination.bottom - destination.top == int64_t{from.bottom} - from.top;
    if (sameSize && alphaSurface != nullptr)
        (void)CanvasBlitMasked(canvas, destination.left, destination.top, &source, alphaSurface, &from);
    else if (sameSize)
        (void)CanvasBlit(canvas, destination.left, destination.top, &source, &from);
    else if (alphaSurface != nullptr)
        (void)CanvasBlitTransformedEx(canvas, destination, &source, alphaSurface, &from);
    else
        (void)CanvasBlitTransformed(canvas, destination, &source, &from);
}

}  // namespace

void BlitSurfaceSetUp(Canvas* canvas, const PixelSurface* source, PixelSurface* target, int32_t x, int32_t y,
                 int32_t width, int32_t height, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                 int32_t sourceHeight, int32_t frame, int32_t /*frameCount*/, const Rect* frameRects, double angle,
                 int32_t alpha, int32_t effectColour, int32_t effectLevel, int32_t shade, int32_t offsetX,
                 int32_t offsetY, int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom,
                 uint64_t options, const PixelSurface* alphaSurface) {
    if (canvas == nullptr || source == nullptr || source->buffer == nullptr || width <= 0 || height <= 0) return;
    if (!std::isfinite(angle)) return;
    Rect from, destination;
    if (!ChooseSourceRect(*source->buffer, sourceX, sourceY, sourceWidth, sourceHeight, frame, frameRects, from) ||
        IsRectEmpty(from))
        return;
    const int64_t left = int64_t{x} + offsetX, top = int64_t{y} + offsetY;
    if (!MakeRect(left, top, left + width, top + height, destination)) return;
    // A plain copy of a source rectangle or a whole surface at its own size.
    if (AsksOnlyACopy(target, angle, alpha, effectColour, shade, clipLeft, clipTop, clipRight, clipBottom, options,
                      alphaSurface) &&
        width == int64_t{from.right} - from.left && height == int64_t{from.bottom} - from.top) {
        (void)CanvasBlit(canvas, destination.left, destination.top, source, &from);
        return;
    }
    const bool mirrored = (options & (kBlitMirrorX | kBlitMirrorY)) != 0;
    if (options & kBlitMirrorX) std::swap(from.left, from.right);
    if (options & kBlitMirrorY) std::swap(from.top, from.bottom);

    SavedCanvas saved(canvas);
    if (target != nullptr) (void)CanvasSetTarget(canvas, target);
    if (!NarrowClip(canvas, x, y, width, height, clipLeft, clipTop, clipRight, clipBottom)) return;
    if (alpha >= 0 && alpha < 255 && CanvasSetBlend(canvas, alpha) == 0) return;
    ColorEffect& effect = SharedColorEffect();
    EffectInUse inUse{effect};
    if (ConfigureEffect(effect, *source, effectColour, effectLevel, shade, options)) {
        // The effect takes the canvas's operator, the blend's among them:
        // it blends its colour itself, at the level the blend would have.
        if (alpha >= 0 && alpha < 255 && (alpha & 0xFF) < 252) effect.blendLevel = alpha & 0xFF;
        if (CanvasSetPixelFunction(canvas, &effect) == 0) return;
    }
    Draw(canvas, *source, from, mirrored, destination, angle, alphaSurface);
}

}  // namespace qob
