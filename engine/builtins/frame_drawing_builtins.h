// engine/builtins/frame_drawing_builtins.h
// The frame and drawing built-ins: primitives, pixels, flood fill and VGA
// text drawn into GameCanvas's target with the touched area marked dirty;
// single sprites; locks and device contexts of surfaces; and the frame
// operations (scene, present, one whole paint pass, the fps display, the
// autodraw switches and the step period). While graphics are off the drawing,
// scene and present built-ins do nothing, and those with a result push 0.
#pragma once

#include <cstdint>

#include "display/rect.h"

namespace qob {

struct Canvas;

// RGB565 of red, green and blue (0..255 each): the high bits of red and
// green fall away; a blue above 255 spills into green before the 16-bit cut.
[[nodiscard]] uint16_t PackRgb565(int32_t red, int32_t green, int32_t blue);

// What a flood fill filled: the smallest and largest x and y; empty (false)
// when it filled nothing.
struct FillExtent {
    bool filled = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Scan-line seed fill from (x, y) with the colour, over the pixels that
// have the seed's colour, on a fixed stack of 10,000 segments (a fill that
// outgrows it leaves parts unfilled). The window is the screen cut to the
// target's bounds and the canvas's clip. Nothing when the seed lies outside
// it or already has the colour. A pixel the canvas does not change (a blend)
// ends the fill there, so every fill ends.
FillExtent FloodFill(Canvas* canvas, int32_t x, int32_t y, uint16_t colour);

void Builtin_g_fillrect();     // left, top, right, bottom, colour
void Builtin_g_drawrect();     // left, top, right, bottom, colour
void Builtin_g_clear();        // colour
void Builtin_g_floodfill();    // x, y, red, green, blue
void Builtin_g_setpixel();     // x, y, colour
void Builtin_g_getpixel();     // x, y -> RGB565
void Builtin_g_line();         // x1, y1, x2, y2, colour
void Builtin_g_circle();       // cx, cy, radius, colour
void Builtin_g_setclipping();  // left, top, right, bottom
void Builtin_g_width();
void Builtin_g_height();
void Builtin_g_RGB();          // red, green, blue -> RGB565
void Builtin_g_textout();      // font, text, alignment, x, y, colour
void Builtin_g_textoutex();    // font, text, left, top, right, bottom, colour, wrap -> y below
void Builtin_drawsprite();     // sprite, target, x, y, frame, alpha, angle
void Builtin_g_lock();         // surface (0: the render target) -> lock record
void Builtin_g_unlock();       // lock record, surface, flag
void Builtin_g_getdc();        // surface -> device context
void Builtin_g_releasedc();    // surface, device context
void Builtin_g_beginscene();
void Builtin_g_update();
void Builtin_g_updaterect();   // left, top, right, bottom
void Builtin_g_draw();
void Builtin_g_drawfps();
void Builtin_g_updatefps();
void Builtin_fps();
void Builtin_avgfps();
void Builtin_avgpps();
void Builtin_g_autodraw();     // mode
void Builtin_g_speed();        // milliseconds

}  // namespace qob
