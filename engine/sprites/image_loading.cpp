// engine/sprites/image_loading.cpp
// Image loading through the display library's decoders.
#include "engine/sprites/image_loading.h"

#include "display/images/image_decoding.h"
#include "display/images/image_file.h"
#include "platform/memory.h"

namespace qob {

PixelSurface* LoadImageFile(const char* name) { return name ? DecodeImageFile(name) : nullptr; }

namespace {

// Bytes that start inside a block of ours must end inside it: a length
// longer than what is left of the block is refused, not read past it.
// Addresses of no block of ours (a program's own memory) are taken as given.
bool RunsPastItsBlock(const void* data, int32_t length) {
    const void* block = platform::GetContainingBlock(data);
    if (!block) return false;
    const size_t size = platform::GetBlockSize(block);
    const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(data) - static_cast<const uint8_t*>(block));
    return offset >= size || static_cast<size_t>(length) > size - offset;
}

}  // namespace

PixelSurface* LoadImageMemory(const void* data, int32_t length) {
    if (!data || length <= 0 || RunsPastItsBlock(data, length)) return nullptr;
    return DecodeImageMemory(data, static_cast<const uint8_t*>(data) + length);
}

void FreeImageSurface(PixelSurface* surface) {
    FreeSurface(surface);
}

}  // namespace qob
