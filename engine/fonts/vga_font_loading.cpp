// engine/fonts/vga_font_loading.cpp
// Raw 8 x 16 fonts: the data is always copied into a block of 256 glyphs.
#include "engine/fonts/vga_font_loading.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "runtime/data/file_routines.h"
#include "runtime/memory/live_records.h"

namespace qob {
namespace {

// A separate registry from the strip fonts', so IsLiveVgaFont accepts only raw font records.
constexpr size_t kFontReuseDelay = 65536;

LiveRecords& Fonts() {
    static LiveRecords records(kFontReuseDelay);
    return records;
}

VgaFont* MakeFont(const void* data, size_t size, int32_t cellWidth, int32_t cellHeight) {
    auto* font = static_cast<VgaFont*>(Fonts().allocate(sizeof(VgaFont)));
    if (!font) return nullptr;
    font->cellWidth = cellWidth;
    font->cellHeight = cellHeight;
    // Without data the record has null glyph data.
    if (!data) return font;
    // The block is always the full 256 glyphs, zero-filled. A 2048-byte file, for example, leaves
    // codes 128 to 255 blank.
    font->data = static_cast<uint8_t*>(platform::AllocateZeroedBlock(kVgaFontDataBytes));
    // If this allocation fails, the font keeps null data.
    if (font->data && size > 0)
        std::memcpy(font->data, data, std::min<size_t>(size, kVgaFontDataBytes));
    return font;
}

}  // namespace

VgaFont* LoadVgaFontFile(std::string_view path, int32_t cellWidth, int32_t cellHeight) {
    int size = 0;
    char* file = LoadFileBuffer(path, size, -1, -1);
    VgaFont* font = MakeFont(file, file ? static_cast<size_t>(size) : 0, cellWidth, cellHeight);
    // MakeFont copied the bytes, so the file buffer is freed here whether or not a font was made.
    platform::FreeBlock(file);
    return font;
}

VgaFont* LoadVgaFontFromBlock(const void* block, int32_t cellWidth, int32_t cellHeight) {
    // A non-null address makes MakeFont allocate glyph data; with size 0 nothing is copied, so
    // every glyph is blank.
    static constexpr uint8_t kNone = 0;
    const size_t size = platform::GetBlockSize(block);
    // An address that starts no block gives blank glyphs, not a missing font.
    return MakeFont(size ? block : &kNone, size, cellWidth, cellHeight);
}

void FreeVgaFont(VgaFont* font) {
    if (!font) return;
    platform::FreeBlock(font->data);
    font->data = nullptr;
    // When the registry does not take the record back, its block is freed directly.
    if (!Fonts().retire(font)) platform::FreeBlock(font);
}

bool IsLiveVgaFont(const void* address) { return Fonts().contains(address); }

}  // namespace qob
