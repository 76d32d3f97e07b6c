// engine/sprites/image_loading.h
// Pictures from files and memory as new surfaces, for sprites and for the
// surface built-ins.
#pragma once

#include <cstdint>

#include "display/pixel_surface.h"

namespace qob {

// The picture in the named file (PNG, JPEG, GIF or BMP) as a new surface
// from low memory without a colour key, or null when it does not load.
[[nodiscard]] PixelSurface* LoadImageFile(const char* name);

// The picture in the length bytes at data ("BM" data included), or null;
// null too when data lies in a block of the allocator and the length runs
// past that block's end.
[[nodiscard]] PixelSurface* LoadImageMemory(const void* data, int32_t length);

// Releases and frees a surface made by the loaders, by NewSurface, or any
// other surface in a block of its own (null does nothing).
void FreeImageSurface(PixelSurface* surface);

}  // namespace qob
