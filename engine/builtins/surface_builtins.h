// engine/builtins/surface_builtins.h
// Surfaces for programs: making, copying, resizing, keying, saving and
// freeing them, switching the render target, and drawing them; the C++ calls
// first, the handlers after.
#pragma once

#include <cstdint>

#include "display/pixel_surface.h"

namespace qob {

// A new surface cleared to 0, drawn through the game canvas; null while
// graphics are off, for a width or height <= 0, a size the pixel core
// refuses, or when memory ran out. The canvas is left as it was.
[[nodiscard]] PixelSurface* MakeGameSurface(int32_t width, int32_t height);

// Frees a surface a program holds. Every sprite drawing it as its picture or
// alpha surface lets go of it (and of its masks, and of its ownership);
// when it is the canvas's render target, the back buffer becomes the target
// again. Null and the back buffer itself do nothing.
void FreeGameSurface(PixelSurface* surface);

// The render target becomes the surface (null: no change); the back buffer
// presents the screen as it becomes the target. The previous target; null
// while graphics are off.
PixelSurface* SetGameRenderTarget(PixelSurface* surface);

// The block of the destination's size at (0, 0) of the source is drawn at
// (0, 0) of the destination, keyed when the source has a key.
void CopyGameSurface(const PixelSurface* source, PixelSurface* destination);

// A new surface of the same size holding the source's pixels drawn over 0
// (keyed when the source has a key); no key of its own. Null as for
// MakeGameSurface.
[[nodiscard]] PixelSurface* CloneGameSurface(const PixelSurface* source);

// A new surface of the given size holding the source's pixels, unscaled, at
// its top left, with the source's colour key; the source is then freed as
// FreeGameSurface frees it. Null, with the source kept, when the new surface
// cannot be made.
[[nodiscard]] PixelSurface* ResizeGameSurface(PixelSurface* source, int32_t width, int32_t height);

// Why a save did not happen.
enum class SaveSurfaceResult { Saved, NoSurface, BadName, WriteFailed };

// Writes name + ".bmp" under the runtime root. The name must be relative and
// must not climb out of the root (no ".." component); a failed write leaves
// no file behind.
[[nodiscard]] SaveSurfaceResult SaveGameSurface(const PixelSurface* surface, const char* name);

void Builtin_newsurface();       // width, height -> surface
void Builtin_freesurface();      // surfaces (argument frame)
void Builtin_setrendertarget();  // surface -> previous target
void Builtin_surfacewidth();     // surface -> width
void Builtin_surfaceheight();    // surface -> height
void Builtin_colormask();        // surface -> colour key
void Builtin_setcolormask();     // surface, key
void Builtin_savesurface();      // surface, name
void Builtin_copysurface();      // source, destination
void Builtin_clonesurface();     // surface -> new surface
void Builtin_resizesurface();    // surface, width, height -> new surface
void Builtin_drawsurface();      // surface, target, x, y, source x, source y
void Builtin_drawsurface2();     // surface, target, x, y, w, h, source x, y, w, h, alpha surface
void Builtin_drawsurface3();     // as drawsurface2 with an angle before the alpha surface
void Builtin_drawsurfaceex();    // 24 arguments: the full blit

}  // namespace qob
