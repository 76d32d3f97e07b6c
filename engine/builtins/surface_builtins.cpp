// engine/builtins/surface_builtins.cpp
// Surfaces for programs: the calls over the pixel core and the game canvas,
// then their handlers.
#include "engine/builtins/surface_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "builtins/operators/operator_values.h"
#include "display/bitmap_file.h"
#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/state/graphics_state.h"
#include "platform/memory.h"
#include "runtime/values/number_rules.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// Zero for a null surface or for one with no pixel buffer, so sizes, copies and draws of a missing
// surface all come out empty.
int32_t SurfaceWidth(const PixelSurface* surface) {
    return surface && surface->buffer ? surface->buffer->width : 0;
}

int32_t SurfaceHeight(const PixelSurface* surface) {
    return surface && surface->buffer ? surface->buffer->height : 0;
}

// Draws through the game canvas into the surface for a moment, keeping the
// program's target and clip.
template <typename Draw>
void DrawInto(PixelSurface* surface, Draw draw) {
    // The saved state must be restored after the draw; without the restore, the program's render
    // target and clip would stay on this surface.
    const CanvasTargetState saved = CanvasSwapTarget(GameCanvas, surface);
    draw();
    CanvasRestoreTarget(GameCanvas, saved);
}

// Clears each reference the sprite holds to the surface, both the ownership field and the option
// bit, so the sprite never frees it later. Masks are freed and the sprite's screen rectangle is
// marked only when something was actually cleared.
void ForgetSurface(Sprite* sprite, const PixelSurface* surface) {
    bool changed = false;
    if (sprite->image == surface) {
        sprite->image = nullptr;
        sprite->ownsImage = 0;
        sprite->options &= ~SpriteOptionBit(sprite_option::kOwnsImage);
        changed = true;
    }
    if (sprite->alphaSurface == surface) {
        sprite->alphaSurface = nullptr;
        sprite->ownsAlpha = 0;
        sprite->options &= ~SpriteOptionBit(sprite_option::kOwnsAlpha);
        changed = true;
    }
    if (!changed) return;
    FreeSpriteMasks(sprite);
    MarkDirtyRect(sprite->screenRect);
}

// A name a program may save under: relative, not empty, and no component
// that climbs out of the runtime root.
bool NameStaysUnderRoot(std::string_view name) {
    // Absolute names fail at once. Both slash kinds separate components.
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    size_t start = 0;
    // The loop runs while start <= size, so the part after the final separator is also checked.
    // "a/../b" splits into "a", "..", "b" and fails. "..x" passes, and so does an empty part as in
    // "a//b".
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        // When end equals the size, start passes it and the loop ends.
        start = end + 1;
    }
    // A name ending in a separator, such as "pics/", fails here.
    return name.back() != '/' && name.back() != '\\';
}

// Builds, for example, "Error saving surface shot: no surface". The name is left out when it is
// null or empty.
void RaiseSaveError(SaveSurfaceResult result, const char* name) {
    std::string message = "Error saving surface";
    if (name && *name) message += std::string(" ") + name;
    if (result == SaveSurfaceResult::NoSurface) message += ": no surface";
    if (result == SaveSurfaceResult::BadName) message += ": the name must lie under the program's folder";
    if (result == SaveSurfaceResult::WriteFailed) message += ": the file cannot be written";
    RaiseRuntimeError(message.c_str(), 0);
}

// The arguments of a drawsurface family call, mapped onto BlitSurface.
struct SurfaceBlit {
    PixelSurface* source;
    PixelSurface* target;
    int32_t x, y, width, height;
    int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    double angle;
    int32_t alpha, effectColour, effectLevel, shade, offsetX, offsetY;
    int32_t clipLeft, clipTop, clipRight, clipBottom;
    uint64_t options;
    const PixelSurface* alphaSurface;
    bool refused;  // a target or alpha surface number that names no surface
};

// An optional surface argument (0: none) into the blit; a number naming no
// surface refuses the draw.
PixelSurface* PopOptionalSurface(SurfaceBlit& b) {
    // When PopSurfaceOrNone fails, the surface stays null but the draw is marked refused, so it is
    // skipped instead of falling back to no target.
    PixelSurface* surface = nullptr;
    if (!PopSurfaceOrNone(surface)) b.refused = true;
    return surface;
}

// What a draw marks: (x, y, x + width, y + height), together with the
// rectangle it is drawn on (moved by the offsets) and, for a turned draw,
// the square the turn can reach about that rectangle's centre (half side:
// half the diagonal of the drawn size, plus one), so that every pixel drawn
// is presented.
Rect DrawnMark(const SurfaceBlit& b) {
    // The arithmetic is done in int64 so that offsets and sizes cannot overflow int32. With x =
    // 10, offsetX = -4 and width 20, left is 6 and right is 30. If the draw is turned and the
    // height is 10, the radius is floor(sqrt(100 + 25) + 1) = 12 and cx = 16, so left becomes 4
    // and right stays 30.
    const int64_t drawnLeft = int64_t{b.x} + b.offsetX, drawnTop = int64_t{b.y} + b.offsetY;
    int64_t left = std::min<int64_t>(b.x, drawnLeft), top = std::min<int64_t>(b.y, drawnTop);
    int64_t right = std::max(int64_t{b.x}, drawnLeft) + b.width;
    int64_t bottom = std::max(int64_t{b.y}, drawnTop) + b.height;
    // A non-finite angle, or an empty size, marks only the unturned box.
    if (b.angle != 0.0 && std::isfinite(b.angle) && b.width > 0 && b.height > 0) {
        const double halfWidth = b.width / 2.0, halfHeight = b.height / 2.0;
        const int64_t radius = static_cast<int64_t>(std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight) + 1);
        const int64_t cx = drawnLeft + b.width / 2, cy = drawnTop + b.height / 2;
        left = std::min(left, cx - radius);
        top = std::min(top, cy - radius);
        right = std::max(right, cx + radius);
        bottom = std::max(bottom, cy + radius);
    }
    return Rect{HoldToInt32(left), HoldToInt32(top), HoldToInt32(right), HoldToInt32(bottom)};
}

// Draws and marks what it drew (above); nothing while graphics are off.
void DrawAndMark(const SurfaceBlit& b) {
    // Nothing is drawn or marked when graphics are not ready, there is no source, or an optional
    // surface argument was refused.
    if (!GraphicsReady() || !b.source || b.refused) return;
    BlitSurface(GameCanvas, b.source, b.target, b.x, b.y, b.width, b.height, b.sourceX, b.sourceY, b.sourceWidth,
                b.sourceHeight, 0, 1, nullptr, b.angle, b.alpha, b.effectColour, b.effectLevel, b.shade, b.offsetX,
                b.offsetY, b.clipLeft, b.clipTop, b.clipRight, b.clipBottom, b.options, b.alphaSurface);
    MarkDirtyRect(DrawnMark(b));
}

// The first ten arguments that drawsurface2, drawsurface3 and drawsurfaceex
// share, popped in reverse; no alpha, tint or shade.
SurfaceBlit PopPlacedBlit() {
    // Popped in reverse order: source height first, then the target and finally the source
    // surface. Angle, offsets, clip and options stay 0 from the value-initialisation.
    SurfaceBlit b{};
    b.sourceHeight = PopIntegerNumber();
    b.sourceWidth = PopIntegerNumber();
    b.sourceY = PopIntegerNumber();
    b.sourceX = PopIntegerNumber();
    b.height = PopIntegerNumber();
    b.width = PopIntegerNumber();
    b.y = PopIntegerNumber();
    b.x = PopIntegerNumber();
    b.target = PopOptionalSurface(b);
    b.source = PopSurface();
    b.alpha = b.effectColour = b.effectLevel = b.shade = -1;
    return b;
}

// Angles pass through single precision, as the blit's parameter holds them.
double SingleAngle(double angle) { return static_cast<double>(static_cast<float>(angle)); }

}  // namespace

PixelSurface* MakeGameSurface(int32_t width, int32_t height) {
    // The surface is cleared through the game canvas and the canvas's target is put back.
    // CanvasBeginScene is then called on the display and its result discarded.
    if (!GraphicsReady() || width <= 0 || height <= 0) return nullptr;
    PixelSurface* surface = NewSurface(width, height);
    if (!surface) return nullptr;
    DrawInto(surface, [] { CanvasClear(GameCanvas, 0); });
    (void)CanvasBeginScene(GameDisplay);
    return surface;
}

void FreeGameSurface(PixelSurface* surface) {
    // The back buffer is never freed. Every sprite, walked from SpriteListHead along the older
    // links, drops its references first, and the canvas is moved off the surface, so nothing is
    // left holding the freed surface.
    if (!surface || surface == BackBufferSurface) return;
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) ForgetSurface(sprite, surface);
    if (GameCanvas && GameCanvas->target == surface) (void)CanvasSetTarget(GameCanvas, BackBufferSurface);
    FreeSurface(surface);
}

PixelSurface* SetGameRenderTarget(PixelSurface* surface) {
    if (!GraphicsReady()) return nullptr;
    // A null surface changes nothing and answers the current target.
    if (!surface) return GameCanvas->target;
    // Only a switch to the back buffer is wrapped in a scene start and a display update.
    if (surface != BackBufferSurface) return CanvasSetTarget(GameCanvas, surface);
    (void)CanvasBeginScene(GameDisplay);
    PixelSurface* previous = CanvasSetTarget(GameCanvas, surface);
    (void)CanvasUpdate(GameDisplay, nullptr);
    return previous;
}

void CopyGameSurface(const PixelSurface* source, PixelSurface* destination) {
    if (!GraphicsReady() || !source || !destination) return;
    // The block is sized by the destination: a 64x64 destination takes the source's region from
    // (0, 0) to (64, 64).
    const Rect block{0, 0, SurfaceWidth(destination), SurfaceHeight(destination)};
    DrawInto(destination, [&] { (void)CanvasBlit(GameCanvas, 0, 0, source, &block); });
}

PixelSurface* CloneGameSurface(const PixelSurface* source) {
    // A null source gives size 0, which MakeGameSurface refuses, so the clone is null.
    PixelSurface* clone = MakeGameSurface(SurfaceWidth(source), SurfaceHeight(source));
    if (clone) DrawInto(clone, [&] { (void)CanvasBlit(GameCanvas, 0, 0, source, nullptr); });
    return clone;
}

PixelSurface* ResizeGameSurface(PixelSurface* source, int32_t width, int32_t height) {
    PixelSurface* resized = MakeGameSurface(width, height);
    if (!resized) return nullptr;
    if (source) {
        // Every pixel moves, the key's among them, and the key stays with
        // them: a keyed picture resized is still keyed.
        const int32_t key = source->colorKey;
        // With the key set to -1 during the blit, keyed pixels are copied too. The key is restored
        // before the source is freed.
        source->colorKey = -1;
        DrawInto(resized, [&] { (void)CanvasBlit(GameCanvas, 0, 0, source, nullptr); });
        source->colorKey = key;
        resized->colorKey = key;
    }
    FreeGameSurface(source);
    return resized;
}

SaveSurfaceResult SaveGameSurface(const PixelSurface* surface, const char* name) {
    // The surface is checked before the name, so a missing surface reports NoSurface even when the
    // name is bad.
    if (!surface || !surface->buffer) return SaveSurfaceResult::NoSurface;
    if (!name || !NameStaysUnderRoot(name)) return SaveSurfaceResult::BadName;
    return SaveSurfaceBitmap(surface, name) ? SaveSurfaceResult::Saved : SaveSurfaceResult::WriteFailed;
}

void Builtin_newsurface() {
    const int32_t height = PopIntegerNumber();
    const int32_t width = PopIntegerNumber();
    PushAddress(MakeGameSurface(width, height));
}

void Builtin_freesurface() {
    // Takes any number of arguments. Starting from the saved cell, it steps up one cell per
    // argument and reads each one's low 32 bits as an address. Only addresses IsScriptSurface
    // accepts are freed; the rest are ignored. The frame is dropped afterwards.
    const FrameArguments arguments = CloseFrameArguments();
    StackEntry* cell = arguments.saved;
    for (int64_t i = 0; i < arguments.count; ++i) {
        cell = cell->above;
        void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(StackEntryInteger(cell))));
        if (IsScriptSurface(address)) FreeGameSurface(static_cast<PixelSurface*>(address));
    }
    DropFrameArguments(arguments);
}

// A number naming no surface leaves the target as it is and answers 0.
void Builtin_setrendertarget() {
    PixelSurface* surface = nullptr;
    if (!PopSurfaceOrNone(surface)) {
        PushNumber(0);
        return;
    }
    // A 0 argument reaches SetGameRenderTarget as null and so answers the current target.
    PushAddress(SetGameRenderTarget(surface));
}

void Builtin_surfacewidth() { PushNumber(SurfaceWidth(PopSurface())); }

void Builtin_surfaceheight() { PushNumber(SurfaceHeight(PopSurface())); }

void Builtin_colormask() {
    const PixelSurface* surface = PopSurface();
    // A null surface answers -1, the value ResizeGameSurface sets to turn keying off.
    PushNumber(surface ? surface->colorKey : -1);
}

void Builtin_setcolormask() {
    const int32_t key = PopIntegerNumber();
    if (PixelSurface* surface = PopSurface()) surface->colorKey = key;
}

void Builtin_savesurface() {
    // The name is the last argument and is popped first. Any result other than Saved raises a
    // runtime error that names the cause.
    const char* name = PopTextArgument();
    const PixelSurface* surface = PopSurface();
    const SaveSurfaceResult result = SaveGameSurface(surface, name);
    if (result != SaveSurfaceResult::Saved) RaiseSaveError(result, name);
}

void Builtin_copysurface() {
    // The destination is rightmost, so it is popped before the source.
    PixelSurface* destination = PopSurface();
    const PixelSurface* source = PopSurface();
    CopyGameSurface(source, destination);
}

void Builtin_clonesurface() { PushAddress(CloneGameSurface(PopSurface())); }

void Builtin_resizesurface() {
    const int32_t height = PopIntegerNumber();
    const int32_t width = PopIntegerNumber();
    PixelSurface* surface = PopSurface();
    // A null surface answers null without making a new one.
    PushAddress(surface ? ResizeGameSurface(surface, width, height) : nullptr);
}

void Builtin_drawsurface() {
    // Draws the whole source at its own size, unturned and untinted. Its width and height are read
    // only after the source is popped.
    SurfaceBlit b{};
    b.sourceY = PopIntegerNumber();
    b.sourceX = PopIntegerNumber();
    b.y = PopIntegerNumber();
    b.x = PopIntegerNumber();
    b.target = PopOptionalSurface(b);
    b.source = PopSurface();
    b.width = b.sourceWidth = SurfaceWidth(b.source);
    b.height = b.sourceHeight = SurfaceHeight(b.source);
    b.alpha = b.effectColour = b.effectLevel = b.shade = -1;
    DrawAndMark(b);
}

void Builtin_drawsurface2() {
    // The alpha surface is the last argument, so it is popped first. A scratch blit catches its
    // refusal, which is merged in afterwards because PopPlacedBlit builds a fresh blit.
    SurfaceBlit alphaArgument{};
    const PixelSurface* alphaSurface = PopOptionalSurface(alphaArgument);
    SurfaceBlit b = PopPlacedBlit();
    b.refused = b.refused || alphaArgument.refused;
    b.alphaSurface = alphaSurface;
    DrawAndMark(b);
}

void Builtin_drawsurface3() {
    SurfaceBlit alphaArgument{};
    const PixelSurface* alphaSurface = PopOptionalSurface(alphaArgument);
    const double angle = PopNumber();
    SurfaceBlit b = PopPlacedBlit();
    b.refused = b.refused || alphaArgument.refused;
    b.angle = SingleAngle(angle);
    b.alphaSurface = alphaSurface;
    DrawAndMark(b);
}

void Builtin_drawsurfaceex() {
    SurfaceBlit alphaArgument{};
    const PixelSurface* alphaSurface = PopOptionalSurface(alphaArgument);
    const int32_t clipBottom = PopIntegerNumber();
    const int32_t clipRight = PopIntegerNumber();
    const int32_t clipTop = PopIntegerNumber();
    const int32_t clipLeft = PopIntegerNumber();
    (void)PopNumber();  // kept for the call's shape; nothing reads it
    // Any nonzero value sets kBlitMirrorX.
    const bool mirror = PopNumber() != 0;
    const int32_t offsetY = PopIntegerNumber();
    const int32_t offsetX = PopIntegerNumber();
    const int32_t shade = PopIntegerNumber();
    const int32_t effectLevel = PopIntegerNumber();
    const int32_t effectColour = PopIntegerNumber();
    const int32_t alpha = PopIntegerNumber();
    const double angle = PopNumber();
    // Fourteen values have been popped so far; the ten shared ones come next, making the 24
    // arguments.
    SurfaceBlit b = PopPlacedBlit();
    b.angle = SingleAngle(angle);
    b.alpha = alpha;
    b.effectColour = effectColour;
    b.effectLevel = effectLevel;
    b.shade = shade;
    b.offsetX = offsetX;
    b.offsetY = offsetY;
    b.options = mirror ? kBlitMirrorX : 0;
    b.clipLeft = clipLeft;
    b.clipTop = clipTop;
    b.clipRight = clipRight;
    b.clipBottom = clipBottom;
    b.alphaSurface = alphaSurface;
    b.refused = b.refused || alphaArgument.refused;
    DrawAndMark(b);
}

}  // namespace qob
