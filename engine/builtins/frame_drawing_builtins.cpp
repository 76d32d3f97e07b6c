// engine/builtins/frame_drawing_builtins.cpp
// Thin handlers of the frame and drawing built-ins: pop (rightmost argument
// first), draw on GameCanvas, mark what was touched, push.
#include "engine/builtins/frame_drawing_builtins.h"

#include <algorithm>
#include <span>

#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "display/key_map.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/events/game_events.h"
#include "engine/fonts/vga_font.h"
#include "engine/fonts/vga_font_loading.h"
#include "engine/geometry/geometry.h"
#include "engine/loop/game_loop.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "platform/page_populate.h"
#include "platform/window_manager.h"
#include "runtime/data/wide_text.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/number_rules.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"

namespace qob {
namespace {

// Keeps the low 16 bits of the number, so 0x1F800 becomes 0xF800 and -1 becomes 0xFFFF.
uint16_t PopColour() { return static_cast<uint16_t>(PopIntegerNumber()); }

// The render target's size; 0 x 0 without a target or buffer.
Rect TargetBounds() {
    // Right and bottom are the buffer's width and height, one past the last pixel.
    const PixelSurface* target = GameCanvas ? GameCanvas->target : nullptr;
    if (!target || !target->buffer) return Rect{0, 0, 0, 0};
    return Rect{0, 0, target->buffer->width, target->buffer->height};
}

// A rectangle from two corners in any order.
Rect Ordered(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // Taking int64 lets callers add a width or 1 to an int32 coordinate without overflow; each
    // edge is then held to the int32 range.
    return Rect{HoldToInt32(std::min(x1, x2)), HoldToInt32(std::min(y1, y2)), HoldToInt32(std::max(x1, x2)),
                HoldToInt32(std::max(y1, y2))};
}

// The font of a text built-in: the one given, else (0) the default font;
// null when that has no glyphs or the number names no raw font.
const VgaFont* FontOrDefault(const void* handle) {
    // A nonzero handle that is not a live raw font fails here instead of falling back to the
    // default; a live font without glyph data does fall back.
    if (handle && !IsLiveVgaFont(handle)) return nullptr;
    const auto* font = static_cast<const VgaFont*>(handle);
    if (font && font->data) return font;
    return DefaultVgaFont && DefaultVgaFont->data ? DefaultVgaFont : nullptr;
}

// An 8-bit text as UTF-16 units, undecodable bytes as their escape units
// (which the VGA drawing maps back to the byte). The copy is freed when the
// calling procedure returns, so a fault while drawing loses nothing.
std::span<const uint16_t> Units(const char* text) {
    // A failed conversion gives an empty span; otherwise the length runs to the first zero unit.
    uint16_t* units = AnsiToWide(text);
    if (!units) return {};
    TrackCallBlock(units);
    size_t length = 0;
    while (units[length] != 0) ++length;
    return {units, length};
}

// Where DrawBuiltinFontText starts a line of n characters by its alignment.
int64_t AlignedStart(int32_t alignment, int32_t x, size_t n) {
    // Spare is the room left when n characters of 9 pixels end at the target's right edge; e.g.
    // 640 wide and 10 characters give 551, so centred text (2) starts at 275 and right-aligned
    // text (3) at 551, while alignment 1 and unknown values start at 0.
    const int64_t spare = int64_t{TargetBounds().right} + 1 - 9 * static_cast<int64_t>(n);
    switch (alignment) {
    case 0: return x;
    case 2: return spare >> 1;
    case 3: return spare;
    default: return 0;
    }
}

// The fill's segments: {y, left x, right x, dy}.
struct Segment {
    // Each entry is a run left..right on row y that is already known; the row to scan next is y +
    // dy.
    int16_t y, left, right, dy;
};
constexpr int32_t kFillStackSize = 10000;
// Fixed storage for 10000 segments; a push past the end is dropped.
QOB_LARGE_ZEROED Segment FillStack[kFillStackSize];

// The three steps of presenting: mode 0 the whole screen, 1 the rectangles,
// 2 the union; any other mode nothing.
void PresentByMode() {
    const int32_t mode = GameDirtyRects.mode;
    if (mode >= 0 && mode <= 2) PresentFrame();
}

// The fps text drawn and the frame counted, its stamp kept as the last
// frame's time.
void DrawAndCountFps(uint32_t now) {
    DrawFpsText();
    LastFrameMs = now;
    StampFrame(now);
    MarkFpsText();
}

}  // namespace

uint16_t PackRgb565(int32_t red, int32_t green, int32_t blue) {
    // Keeps the top 5 bits of red and 6 of green and shifts blue down 3; e.g. (255, 128, 64) gives
    // 0xF800 | 0x400 | 8 = 0xFC08.
    const uint32_t r = static_cast<uint32_t>(red) & 0xF8;
    const uint32_t g = static_cast<uint32_t>(green) & 0xFC;
    return static_cast<uint16_t>((r << 8) | (g << 3) | (static_cast<uint32_t>(blue) >> 3));
}

FillExtent FloodFill(Canvas* canvas, int32_t seedX, int32_t seedY, uint16_t colour) {
    FillExtent extent;
    if (!canvas || !canvas->target || !canvas->target->buffer) return extent;
    const PixelBuffer& buffer = *canvas->target->buffer;
    // Clip right and bottom are exclusive, so the last fillable column is the smallest of the
    // screen, buffer and clip widths minus 1; e.g. 640, 800 and 600 give 599.
    const int32_t right = std::min({ScreenWidth, buffer.width, canvas->clip.right}) - 1;
    const int32_t bottom = std::min({ScreenHeight, buffer.height, canvas->clip.bottom}) - 1;
    const int32_t left = std::max(0, canvas->clip.left);
    const int32_t top = std::max(0, canvas->clip.top);
    // A seed outside the fillable box returns an empty extent, and so does a seed already in the
    // fill colour, which would otherwise be found and refilled again and again.
    if (seedX < left || seedX > right || seedY < top || seedY > bottom) return extent;
    const uint16_t old = GetPixel565(canvas, seedX, seedY);
    if (old == colour) return extent;

    int32_t count = 0;
    auto push = [&](int32_t y, int32_t l, int32_t r, int32_t dy) {
        // A segment is kept only while the row it leads to, y + dy, lies within top..bottom and
        // the stack has room.
        if (count < kFillStackSize && y + dy >= top && y + dy <= bottom)
            FillStack[count++] = Segment{static_cast<int16_t>(y), static_cast<int16_t>(l), static_cast<int16_t>(r),
                                         static_cast<int16_t>(dy)};
    };
    bool stuck = false;
    // Sets one pixel; a pixel that keeps the old colour (a blending canvas)
    // would be found again and again, so the fill stops.
    auto fill = [&](int32_t x, int32_t y) {
        SetPixel565(canvas, x, y, colour);
        if (GetPixel565(canvas, x, y) == old) {
            stuck = true;
            return;
        }
        // The extent grows to the bounding box of every pixel that took the colour.
        if (!extent.filled) {
            extent = FillExtent{true, x, y, x, y};
        } else {
            extent.minX = std::min(extent.minX, x);
            extent.minY = std::min(extent.minY, y);
            extent.maxX = std::max(extent.maxX, x);
            extent.maxY = std::max(extent.maxY, y);
        }
    };
    auto isOld = [&](int32_t x, int32_t y) { return GetPixel565(canvas, x, y) == old; };

    // The seed goes in as two segments: one leading down to seedY + 1, kept only when that row is
    // in bounds, and one leading from seedY + 1 back to the seed row, which is popped and scanned
    // first.
    push(seedY, seedX, seedX, 1);
    push(seedY + 1, seedX, seedX, -1);
    while (count > 0 && !stuck) {
        const Segment s = FillStack[--count];
        const int32_t y = s.y + s.dy;
        const int32_t l = s.left, r = s.right, dy = s.dy;
        int32_t x = l;
        // Walks left from l over old pixels, filling them; x ends one left of the last pixel
        // filled.
        for (; x >= left && isOld(x, y) && !stuck; --x) fill(x, y);
        int32_t start = 0;
        // When the pixel at l was not old, nothing was filled and the run search starts at l;
        // otherwise the run began at start, and any part left of l leaks back and is queued in the
        // opposite direction.
        bool skip = x >= l;
        if (!skip) {
            start = x + 1;
            if (start < l) push(y, start, l - 1, -dy);
            x = l + 1;
        }
        do {
            if (!skip) {
                // Fills right from x, then queues the run for the next row in the same direction,
                // and its overhang past r + 1 for the row it came from.
                for (; x <= right && isOld(x, y) && !stuck; ++x) fill(x, y);
                push(y, start, x - 1, dy);
                if (x > r + 1) push(y, r + 1, x - 1, -dy);
            }
            skip = false;
            // Skips pixels that are not old, up to r, to find where the next run in this segment
            // begins.
            for (++x; x <= r && !isOld(x, y); ++x) {}
            start = x;
        } while (x <= r && !stuck);
    }
    return extent;
}

// --- primitives -------------------------------------------------------------------

void Builtin_g_fillrect() {
    const uint16_t colour = PopColour();
    const Rect rect = PopRectArguments();
    if (!GraphicsReady()) return;
    // The rectangle is marked as popped, not as drawn after any clipping.
    FillRectangle(GameCanvas, rect.left, rect.top, rect.right, rect.bottom, colour);
    MarkDirtyRect(rect);
}

void Builtin_g_drawrect() {
    const uint16_t colour = PopColour();
    Rect rect = PopRectArguments();
    if (!GraphicsReady()) return;
    // Bottom is held to the target's height for both drawing and marking; e.g. 10000 on a 480-line
    // target becomes 480.
    rect.bottom = std::min(rect.bottom, TargetBounds().bottom);
    DrawRectangle(GameCanvas, rect.left, rect.top, rect.right, rect.bottom, colour);
    MarkDirtyRect(rect);
}

void Builtin_g_clear() {
    const uint16_t colour = PopColour();
    if (GraphicsReady()) CanvasClear(GameCanvas, colour);
}

void Builtin_g_floodfill() {
    const int32_t blue = PopIntegerNumber();
    const int32_t green = PopIntegerNumber();
    const int32_t red = PopIntegerNumber();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    if (!GraphicsReady()) return;
    const FillExtent extent = FloodFill(GameCanvas, x, y, PackRgb565(red, green, blue));
    if (extent.filled)
        MarkDirtyRect(Rect{extent.minX, extent.minY, extent.maxX + 1, extent.maxY + 1});
}

void Builtin_g_setpixel() {
    const uint16_t colour = PopColour();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    if (!GraphicsReady()) return;
    SetPixel565(GameCanvas, x, y, colour);
    MarkDirtyRect(Ordered(x, y, int64_t{x} + 1, int64_t{y} + 1));
}

void Builtin_g_getpixel() {
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    PushNumber(GraphicsReady() ? GetPixel565(GameCanvas, x, y) : 0);
}

void Builtin_g_line() {
    const uint16_t colour = PopColour();
    const int32_t y2 = PopIntegerNumber();
    const int32_t x2 = PopIntegerNumber();
    const int32_t y1 = PopIntegerNumber();
    const int32_t x1 = PopIntegerNumber();
    if (!GraphicsReady()) return;
    DrawLine(GameCanvas, x1, y1, x2, y2, colour);
    // Endpoints are inclusive, hence the +1 on the larger coordinates.
    MarkDirtyRect(Ordered(std::min(x1, x2), std::min(y1, y2), int64_t{std::max(x1, x2)} + 1,
                          int64_t{std::max(y1, y2)} + 1));
}

void Builtin_g_circle() {
    const uint16_t colour = PopColour();
    const int32_t radius = PopIntegerNumber();
    const int32_t cy = PopIntegerNumber();
    const int32_t cx = PopIntegerNumber();
    if (!GraphicsReady()) return;
    DrawCircle(GameCanvas, cx, cy, radius, colour);
    // A negative radius marks the same square as its positive.
    const int64_t r = radius < 0 ? -int64_t{radius} : int64_t{radius};
    // e.g. centre (10, 10) and radius 3 mark {7, 7, 14, 14}.
    MarkDirtyRect(Ordered(cx - r, cy - r, cx + r + 1, cy + r + 1));
}

void Builtin_g_setclipping() {
    const Rect rect = PopRectArguments();
    if (GraphicsReady()) CanvasSetClip(GameCanvas, rect);
}

void Builtin_g_width() { PushNumber(ScreenWidth); }
void Builtin_g_height() { PushNumber(ScreenHeight); }

void Builtin_g_RGB() {
    const int32_t blue = PopIntegerNumber();
    const int32_t green = PopIntegerNumber();
    const int32_t red = PopIntegerNumber();
    PushNumber(PackRgb565(red, green, blue));
}

// --- text -------------------------------------------------------------------------

void Builtin_g_textout() {
    const uint16_t colour = PopColour();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    const int32_t alignment = PopIntegerNumber();
    const char* text = PopTextArgument();
    const void* handle = PopAddress();
    if (!GraphicsReady()) return;
    // The font is resolved only once graphics are ready; a bad handle or a default without glyphs
    // draws and marks nothing.
    const VgaFont* font = FontOrDefault(handle);
    if (!font) return;
    const std::span<const uint16_t> units = Units(text);
    DrawBuiltinFontText(GameCanvas, font->data, units, alignment, x, y, colour, font->cellWidth);
    // The line's own place: alignments 1 to 3 start elsewhere than x.
    const int64_t start = AlignedStart(alignment, x, units.size());
    // The marked width is the character count times the font's cell width, measured from the
    // aligned start.
    MarkDirtyRect(Ordered(start, y, start + static_cast<int64_t>(units.size()) * font->cellWidth,
                          int64_t{y} + font->cellHeight));
}

void Builtin_g_textoutex() {
    const int32_t wrap = PopIntegerNumber();
    const uint16_t colour = PopColour();
    const Rect box = PopRectArguments();
    const char* text = PopTextArgument();
    const void* handle = PopAddress();
    const VgaFont* font = GraphicsReady() ? FontOrDefault(handle) : nullptr;
    // Without glyphs the cells still lay the text out: a default font whose
    // file is missing measures as 8 x 16 and draws nothing.
    if (!font && GraphicsReady()) font = handle ? static_cast<const VgaFont*>(handle) : DefaultVgaFont;
    // No usable font, or graphics not ready, pushes 0 and leaves the clip untouched.
    if (!font) {
        PushNumber(0);
        return;
    }
    // A bottom of -1 lets the text run without a vertical limit; -2 only measures, drawing and
    // marking nothing.
    constexpr int32_t kNoLimit = -1;
    constexpr int32_t kMeasureOnly = -2;
    const int64_t cellWidth = font->cellWidth;
    const int64_t cellHeight = font->cellHeight;
    // The caller's clip is saved here and restored after the loop, so the box clips only this
    // call's drawing.
    const Rect savedClip = GameCanvas->clip;
    // Without a vertical limit the box reaches to the target's bottom.
    Rect clip = box;
    if (box.bottom == kNoLimit) clip.bottom = TargetBounds().bottom;
    CanvasSetClip(GameCanvas, clip);

    const std::span<const uint16_t> units = Units(text);
    int64_t x = box.left;
    int64_t y = box.top;
    // The word: its characters lie together in the text, the control
    // character that ends it (not stored) right after them.
    size_t wordStart = 0;
    size_t wordLength = 0;
    // Ends a word; false when the output stops.
    auto endWord = [&]() {
        const std::span<const uint16_t> word = units.subspan(wordStart, wordLength);
        const int64_t width = static_cast<int64_t>(word.size()) * cellWidth;
        // With wrap on, a word that would pass box.right moves to the next line, unless it is
        // wider than the whole box, which stops the output.
        if (wrap != 0 && x + width > box.right) {
            if (box.left + width > box.right) return false;
            x = box.left;
            y += cellHeight;
        }
        // Measuring advances x without any bottom check; a limited box stops at the first line
        // whose cells would pass box.bottom.
        if (box.bottom == kMeasureOnly) {
            x += width;
        } else if (box.bottom != kNoLimit && y + cellHeight > box.bottom) {
            return false;
        } else {
            // A font without glyph data still advances x, so the layout is worked out but nothing
            // appears.
            if (font->data)
                DrawBuiltinFontText(GameCanvas, font->data, word, 0, static_cast<int32_t>(x),
                                    static_cast<int32_t>(y), colour, font->cellWidth);
            x += width;
        }
        return true;
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t unit = units[i];
        // Line feed, tab and carriage return end a word and are not counted in it; with wrap on, a
        // space also ends a word but is counted, so it is drawn as the word's last cell.
        const bool control = unit == 10 || unit == 9 || unit == 13;
        if (!control) ++wordLength;
        // The last unit always ends the word in progress. E.g. "ab cd" with wrap, 8-pixel cells
        // and an unlimited box from 0 to 30: "ab " ends at x 24, "cd" needs 16 and would reach 40,
        // so it moves to the next line and ends at x 16.
        if (!((wrap != 0 && unit == ' ') || control || i + 1 == units.size())) continue;
        if (!endWord()) break;
        wordStart = i + 1;
        wordLength = 0;
        // After the word, a line feed returns to box.left one cell lower and a tab adds two cells;
        // a carriage return only ends the word.
        if (unit == 10) {
            x = box.left;
            y += cellHeight;
        } else if (unit == 9) {
            x += 2 * cellWidth;
        }
    }
    CanvasSetClip(GameCanvas, savedClip);
    const int64_t below = y + cellHeight;
    // A limited box marks itself; an unlimited one marks down to the bottom of the last line.
    if (box.bottom != kMeasureOnly)
        MarkDirtyRect(Ordered(box.left, box.top, box.right, box.bottom == kNoLimit ? below : box.bottom));
    // The result is the y just below the last line; empty text gives box.top plus one cell height.
    PushNumber(static_cast<double>(below));
}

// --- sprites, locks and device contexts -------------------------------------------

void Builtin_drawsprite() {
    const auto angle = static_cast<double>(PopIntegerNumber());
    const int32_t alpha = PopIntegerNumber();
    const int32_t frame = PopIntegerNumber();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    PixelSurface* target = nullptr;
    const bool targetValid = PopSurfaceOrNone(target);
    Sprite* sprite = PopSprite();
    // A nonzero target that names no live surface stops the call, as does a handle that names no
    // sprite; a target of 0 reaches DrawSprite as null.
    if (!GraphicsReady() || !sprite || !targetValid) return;
    DrawSprite(sprite, target, x, y, frame, alpha, 0, 0, angle);
    const Rect& screen = sprite->screenRect;
    // The marked size is read from sprite->screenRect after DrawSprite and placed at x, y.
    MarkDirtyRect(Ordered(x, y, int64_t{x} + (int64_t{screen.right} - screen.left),
                          int64_t{y} + (int64_t{screen.bottom} - screen.top)));
}

void Builtin_g_lock() {
    PixelSurface* surface = nullptr;
    // A surface of 0 locks GameCanvas's own target; an unknown number, graphics not ready or a
    // failed allocation pushes 0.
    if (!PopSurfaceOrNone(surface) || !GraphicsReady()) {
        PushNumber(0);
        return;
    }
    if (!surface) surface = GameCanvas->target;
    auto* record = static_cast<SurfaceLockRecord*>(platform::AllocateBlock(sizeof(SurfaceLockRecord)));
    if (!record) {
        PushNumber(0);
        return;
    }
    (void)SurfaceLock(surface, *record, nullptr);
    // The record is registered and pushed whatever SurfaceLock returns, and Builtin_g_unlock frees
    // it.
    RegisterValueBlock(record);
    PushAddress(record);
}

void Builtin_g_unlock() {
    (void)PopIntegerNumber();  // the flag: the lock keeps no copy to write back
    PixelSurface* surface = nullptr;
    // Popped in reverse: flag, surface, then record; an invalid nonzero surface returns before the
    // record is touched.
    const bool surfaceValid = PopSurfaceOrNone(surface);
    void* record = PopAddress();
    if (!surfaceValid) return;
    // The record is unregistered before platform::FreeBlock, the reverse of Builtin_g_lock; a 0
    // record skips this and the surface is still unlocked.
    if (record) {
        UnregisterValueBlock(record);
        platform::FreeBlock(record);
    }
    if (!surface && GameCanvas) surface = GameCanvas->target;
    if (surface) (void)SurfaceUnlock(surface);
}

void Builtin_g_getdc() {
    PixelSurface* surface = PopSurface();
    // The device context is pushed truncated to 32 bits, like the other handles.
    PushNumber(GraphicsReady() && surface ? static_cast<double>(static_cast<uint32_t>(SurfaceGetDC(surface, 0))) : 0);
}

void Builtin_g_releasedc() {
    const auto dc = static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger()));
    PixelSurface* surface = PopSurface();
    // A 0 context is ignored; otherwise it is released through the platform, and the surface's own
    // release follows when a live surface was given.
    if (!dc) return;
    (void)platform::ReleaseDC(0, dc);
    if (surface) (void)SurfaceReleaseDC(surface, dc);
}

// --- frames -------------------------------------------------------------------------

void Builtin_g_beginscene() {
    if (GraphicsReady()) (void)CanvasBeginScene(GameDisplay);
}

void Builtin_g_update() {
    if (GraphicsReady()) PresentByMode();
}

void Builtin_g_updaterect() {
    const Rect rect = PopRectArguments();
    if (!GraphicsReady()) return;
    // The observer sees the rectangle before CanvasUpdate presents it.
    if (GamePresentObserver) GamePresentObserver(&rect);
    (void)CanvasUpdate(GameDisplay, &rect);
}

void Builtin_g_draw() {
    if (!GraphicsReady()) return;
    // One time reading serves the fps check and the frame stamp, so both refer to the same moment.
    const uint32_t now = GetMilliseconds();
    RefreshScene();
    (void)CanvasBeginScene(GameDisplay);
    // The fps text is reformatted only when ShowFps is on and at least 1000 ms have passed since
    // FpsTimer.
    if (ShowFps && now - FpsTimer >= 1000) FormatFpsText(now);
    if (EngineDrawsFrame) DrawScene();
    if (PaintEventEnabled && PaintProcedure) {
        // The watch and GraphicsReady are checked after each script call; if the watch reports a
        // move or graphics are no longer ready, the frame ends with no fps text and no present.
        const GraphicsEpochWatch watch;
        const auto window = static_cast<int32_t>(static_cast<uint32_t>(GameWindow));
        EventResult = RunWindowEventProcedure(GameEventContext(), PaintProcedure, window,
                                              static_cast<int32_t>(kPaintEvent), 0, 0);
        if (watch.Moved() || !GraphicsReady()) return;
        // A nonzero EventResult passes the paint event on to the event table as well.
        if (EventResult != 0 && EventTable)
            EventResult = DispatchEvent(static_cast<uint32_t>(window), kPaintEvent, 0, 0);
        if (watch.Moved() || !GraphicsReady()) return;
    }
    if (ShowFps) DrawAndCountFps(now);
    // Presenting comes last, after the scene, the paint procedure and the fps text have been
    // drawn.
    PresentByMode();
}

void Builtin_g_drawfps() {
    if (GraphicsReady()) DrawAndCountFps(GetMilliseconds());
}

// Runs whether or not graphics are ready, unlike Builtin_g_drawfps.
void Builtin_g_updatefps() { FormatFpsText(GetMilliseconds()); }

void Builtin_fps() { PushNumber(FpsValue); }
void Builtin_avgfps() { PushNumber(ComputeAverageFps()); }
// Its samples are StepMs values, so this is the average step length in
// milliseconds rather than a rate.
void Builtin_avgpps() { PushNumber(ComputeAveragePps()); }

void Builtin_g_autodraw() {
    const int32_t mode = PopIntegerNumber();
    AutoDrawMode = mode;
    // Mode 0 turns both off, 2 keeps only the paint event, and 3 keeps only the engine's drawing;
    // 1 and any other value turn both on.
    EngineDrawsFrame = mode != 0 && mode != 2;
    PaintEventEnabled = mode != 0 && mode != 3;
}

void Builtin_g_speed() {
    const int64_t ms = PopIntegerNumber();
    // The product is taken in unsigned 64-bit arithmetic and cast back; e.g. 16 ms at 1000 ticks
    // per ms gives 16000.
    StepPeriod = static_cast<int64_t>(static_cast<uint64_t>(ms) * static_cast<uint64_t>(TicksPerMs));
}

}  // namespace qob
