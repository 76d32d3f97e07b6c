// display/canvas.cpp
// Canvas records, their target, clip and operator, and the basic blit.
#include "display/canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "display/display_canvas.h"
#include "platform/memory.h"

namespace qob {
namespace {

Rect BufferBounds(const PixelSurface* surface) {
    if (surface == nullptr || surface->buffer == nullptr) return Rect{0, 0, 0, 0};
    return Rect{0, 0, surface->buffer->width, surface->buffer->height};
}

}  // namespace

Canvas* CreateSurfaceCanvas(PixelSurface* surface) {
    if (surface == nullptr) return nullptr;
    auto* canvas = static_cast<Canvas*>(platform::AllocateBlock(sizeof(Canvas)));
    if (canvas == nullptr) return nullptr;
    *canvas = Canvas{surface, BufferBounds(surface), &SharedCopyOperator(), nullptr, nullptr, nullptr};
    return canvas;
}

void DestroyCanvas(Canvas* canvas) {
    if (canvas == nullptr) return;
    if (canvas->display != nullptr) ReleaseDisplayCanvas(canvas->display);
    delete canvas->alphaOperator;
    delete canvas->functionOperator;
    canvas->alphaOperator = nullptr;
    canvas->functionOperator = nullptr;
    canvas->currentOperator = &SharedCopyOperator();
}

PixelSurface* CanvasSetTarget(Canvas* canvas, PixelSurface* surface) {
    PixelSurface* previous = canvas->target;
    canvas->target = surface;
    canvas->clip = BufferBounds(surface);
    return previous;
}

CanvasTargetState CanvasSwapTarget(Canvas* canvas, PixelSurface* surface) {
    const CanvasTargetState previous{canvas->target, canvas->clip};
    CanvasSetTarget(canvas, surface);
    return previous;
}

void CanvasRestoreTarget(Canvas* canvas, const CanvasTargetState& state) {
    canvas->target = state.target;
    canvas->clip = state.clip;
}

void CanvasSetClip(Canvas* canvas, const Rect& rect) {
    canvas->clip = BufferBounds(canvas->target);
    RectIntersect(canvas->clip, rect);
}

int CanvasSetBlend(Canvas* canvas, int32_t level) {
    const int32_t lowByte = level & 0xFF;
    if (lowByte >= 252) {
        CanvasResetOperator(canvas);
        return 1;
    }
    if (canvas->alphaOperator == nullptr) {
        canvas->alphaOperator = new (std::nothrow) AlphaOperator(lowByte);
        if (canvas->alphaOperator == nullptr) return 0;
    }
    canvas->alphaOperator->level = lowByte;
    canvas->currentOperator = canvas->alphaOperator;
    return 1;
}

void CanvasResetOperator(Canvas* canvas) { canvas->currentOperator = &SharedCopyOperator(); }

int CanvasSetPixelFunction(Canvas* canvas, PixelFunction* function) {
    if (function == nullptr) {
        CanvasResetOperator(canvas);
        return 1;
    }
    if (canvas->functionOperator == nullptr) {
        canvas->functionOperator = new (std::nothrow) PixelFunctionOperator(function);
        if (canvas->functionOperator == nullptr) return 0;
    }
    canvas->functionOperator->function = function;
    canvas->currentOperator = canvas->functionOperator;
    return 1;
}

bool GetCanvasArea(const Canvas* canvas, PixelBuffer*& buffer, Rect& area) {
    if (canvas == nullptr || canvas->target == nullptr || canvas->target->buffer == nullptr) return false;
    buffer = canvas->target->buffer;
    area = BufferBounds(canvas->target);
    if (!IsRectEmpty(canvas->clip)) RectIntersect(area, canvas->clip);
    return !IsRectEmpty(area);
}

namespace {

// The body of ClipBlit, inlined into CanvasBlit so that the point and the
// rectangle it finds stay in registers: written to memory in halves and read
// back whole by the caller, they stalled the blit of a small sprite for about
// as long as copying its pixels.
[[gnu::always_inline]] inline bool ClipBlitInline(const Rect& area, int64_t x, int64_t y, const PixelBuffer& source,
                                                 const PixelBuffer* mask, const Rect* sourceRect, Point& point,
                                                 Rect& clippedSource) {
    const Rect whole{0, 0, source.width, source.height};
    const Rect& wanted = sourceRect ? *sourceRect : whole;
    Rect bounds = whole;
    if (mask != nullptr) RectIntersect(bounds, Rect{0, 0, mask->width, mask->height});

    // The part of the source rectangle inside the source (and mask).
    const int64_t left = std::max(wanted.left, bounds.left), top = std::max(wanted.top, bounds.top);
    const int64_t right = std::min(wanted.right, bounds.right), bottom = std::min(wanted.bottom, bounds.bottom);
    if (right <= left || bottom <= top) return false;
    x += left - wanted.left;
    y += top - wanted.top;

    // The destination of that part, clipped to the area.
    const int64_t toLeft = std::max<int64_t>(x, area.left), toTop = std::max<int64_t>(y, area.top);
    const int64_t toRight = std::min<int64_t>(x + (right - left), area.right);
    const int64_t toBottom = std::min<int64_t>(y + (bottom - top), area.bottom);
    if (toRight <= toLeft || toBottom <= toTop) return false;

    point = Point{static_cast<int32_t>(toLeft), static_cast<int32_t>(toTop)};
    const int64_t fromLeft = left + (toLeft - x), fromTop = top + (toTop - y);
    clippedSource = Rect{static_cast<int32_t>(fromLeft), static_cast<int32_t>(fromTop),
                         static_cast<int32_t>(fromLeft + (toRight - toLeft)),
                         static_cast<int32_t>(fromTop + (toBottom - toTop))};
    return true;
}

}  // namespace

bool ClipBlit(const Rect& area, int64_t x, int64_t y, const PixelBuffer& source, const PixelBuffer* mask,
              const Rect* sourceRect, Point& point, Rect& clippedSource) {
    return ClipBlitInline(area, x, y, source, mask, sourceRect, point, clippedSource);
}

namespace {

// A new surface holding the rectangle of the buffer (inside it); null when
// memory ran out.
PixelSurface* CopyOfRect(const PixelBuffer& buffer, const Rect& rect) {
    PixelSurface* copy = NewSurface(rect.right - rect.left, rect.bottom - rect.top);
    if (copy == nullptr) return nullptr;
    for (int32_t row = rect.top; row < rect.bottom; ++row)
        std::memcpy(PixelAt(*copy->buffer, 0, row - rect.top), PixelAt(buffer, rect.left, row),
                    2 * size_t(rect.right - rect.left));
    return copy;
}

// CanvasBlit of a rectangle that may reach outside the source or the area
// the canvas draws in: cut to both first.
[[gnu::noinline]] int BlitCut(Canvas* canvas, int32_t x, int32_t y, const PixelSurface* source,
                              const Rect* sourceRect) {
    PixelBuffer& target = *canvas->target->buffer;
    const PixelBuffer& pixels = *source->buffer;
    // The area as GetCanvasArea finds it, worked out in place.
    Rect area{0, 0, target.width, target.height};
    const Rect clip = canvas->clip;
    if (!IsRectEmpty(clip))
        area = Rect{std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                    std::min(area.bottom, clip.bottom)};
    if (IsRectEmpty(area)) return 1;
    Point point;
    Rect from;
    if (!ClipBlitInline(area, x, y, pixels, nullptr, sourceRect, point, from)) return 1;
    // The operators other than the plain copy read and write pixel by pixel,
    // row after row: drawing a surface onto itself, they would read pixels
    // they have already written. They read a copy of the rectangle instead.
    PixelSurface* copy = nullptr;
    const PixelBuffer* read = &pixels;
    const size_t bytes = 2 * static_cast<size_t>(int64_t{from.right} - from.left);
    if ((source->colorKey >= 0 || canvas->currentOperator != &SharedCopyOperator()) &&
        SpansMeet(reinterpret_cast<const uint8_t*>(PixelAt(target, point.x, point.y)), target.pitch,
                  reinterpret_cast<const uint8_t*>(PixelAt(pixels, from.left, from.top)), pixels.pitch, bytes,
                  int64_t{from.bottom} - from.top)) {
        copy = CopyOfRect(pixels, from);
        if (copy != nullptr) {
            read = copy->buffer;
            from = Rect{0, 0, from.right - from.left, from.bottom - from.top};
        }
    }
    if (source->colorKey >= 0)
        canvas->currentOperator->CopyRectKeyed(target, point, *read, from, static_cast<uint16_t>(source->colorKey));
    else
        canvas->currentOperator->CopyRect(target, point, *read, from);
    if (copy != nullptr) {
        FreeSurface(copy);
    }
    return 1;
}

// CanvasBlit's answer after the copy, out of line so that CanvasBlit can
// end in a jump to it and keep nothing across a call.
[[gnu::noinline]] int CopyRowsDone(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t fromPitch,
                                   size_t bytes, int64_t rows) {
    CopyPixelRows(to, toPitch, from, fromPitch, bytes, rows);
    return 1;
}

}  // namespace

int CanvasBlit(Canvas* canvas, int32_t x, int32_t y, const PixelSurface* source, const Rect* sourceRect) {
    if (canvas == nullptr || canvas->target == nullptr || canvas->target->buffer == nullptr) return 0;
    if (source == nullptr || source->buffer == nullptr) return 0;
    // Most blits are plain copies of a rectangle inside the source to a place
    // inside the target and its clip: nothing to cut, and no call through the
    // operator's table. The tests are made one by one and every other case
    // handed on whole, so that few values are live at once: a small sprite's
    // copy is bound by stores, and every register saved on the stack is one
    // more.
    if (sourceRect == nullptr || source->colorKey >= 0 || canvas->currentOperator != &SharedCopyOperator())
        return BlitCut(canvas, x, y, source, sourceRect);
    const PixelBuffer& pixels = *source->buffer;
    const PixelBuffer& target = *canvas->target->buffer;
    const int64_t width = int64_t{sourceRect->right} - sourceRect->left;
    const int64_t height = int64_t{sourceRect->bottom} - sourceRect->top;
    if (sourceRect->left < 0 || sourceRect->top < 0 || width <= 0 || height <= 0 ||
        sourceRect->right > pixels.width || sourceRect->bottom > pixels.height)
        return BlitCut(canvas, x, y, source, sourceRect);
    if (x < 0 || y < 0 || x + width > target.width || y + height > target.height)
        return BlitCut(canvas, x, y, source, sourceRect);
    if (!IsRectEmpty(canvas->clip) && (x < canvas->clip.left || y < canvas->clip.top ||
                                       x + width > canvas->clip.right || y + height > canvas->clip.bottom))
        return BlitCut(canvas, x, y, source, sourceRect);
    return CopyRowsDone(reinterpret_cast<uint8_t*>(PixelAt(target, x, y)), target.pitch,
                        reinterpret_cast<const uint8_t*>(PixelAt(pixels, sourceRect->left, sourceRect->top)),
                        pixels.pitch, 2 * static_cast<size_t>(width), height);
}

}  // namespace qob
