// engine/sprites/image_loading.cpp
// Image loading through the display library's decoders.
#include "engine/sprites/image_loading.h"

#include "display/images/image_decoding.h"
#include "display/images/image_file.h"
#include "platform/memory.h"

namespace qob {

PixelSurface* LoadImageFile(const char* name) { return name ? DecodeImageFile(name) : nullptr; }

PixelSurface* LoadImageMemory(const void* data, int32_t length) {
    if (!data || length <= 0) return nullptr;
    return DecodeImageMemory(data, static_cast<const uint8_t*>(data) + length);
}

void FreeImageSurface(PixelSurface* surface) {
    FreeSurface(surface);
}

}  // namespace qob
