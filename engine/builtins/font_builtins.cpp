// engine/builtins/font_builtins.cpp
// Thin handlers over the fonts: pop, call, push.
#include "engine/builtins/font_builtins.h"

#include <cstdint>
#include <span>
#include <string>

#include "builtins/operators/operator_values.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/fonts/gdi_font.h"
#include "engine/fonts/vga_font_loading.h"
#include "engine/sprites/draw_list.h"
#include "engine/state/graphics_state.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/number_rules.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// A text argument as UTF-16 (8-bit text through a conversion that lives as
// long as the call).
std::span<const uint16_t> PopWideText() {
    // A null conversion gives an empty span; otherwise the length is counted up to the terminating
    // zero unit.
    const uint16_t* text = StackEntryWideString(PopStackEntry());
    if (!text) return {};
    size_t length = 0;
    while (text[length]) ++length;
    return {text, length};
}

// A number that names no live font gives null: the built-in does nothing.
GdiFont* PopFont() {
    void* address = PopAddress();
    // The popped number is cast only once IsLiveGdiFont accepts it.
    return IsLiveGdiFont(address) ? static_cast<GdiFont*>(address) : nullptr;
}

Canvas* DrawingCanvas() { return GraphicsReady() ? GameCanvas : nullptr; }

}  // namespace

void Builtin_g_loadfont() {
    const int32_t key = PopIntegerNumber();
    const int32_t style = PopIntegerNumber();
    const int32_t colour = PopIntegerNumber();
    const int32_t size = PopIntegerNumber();
    const std::span<const uint16_t> face = PopWideText();
    // A key of -1 picks kDefaultFontKey; any other value, negative or not, is used as the key
    // colour bit for bit.
    const uint32_t keyColour = key == -1 ? kDefaultFontKey : static_cast<uint32_t>(key);
    GdiFont* font = LoadGdiFont(std::u16string_view(reinterpret_cast<const char16_t*>(face.data()), face.size()), size,
                                static_cast<uint32_t>(colour), style, keyColour);
    RegisterValueBlock(font);
    // The loaded font is pushed as its handle, and a null font goes out as 0.
    PushAddress(font);
}

void Builtin_g_freefont() {
    // The arguments are closed as a frame, so any count is accepted; only the entry just above the
    // saved frame is read, and all of them are dropped before the font is checked.
    const FrameArguments arguments = CloseFrameArguments();
    GdiFont* font = nullptr;
    if (arguments.count > 0)
        font = reinterpret_cast<GdiFont*>(
            static_cast<uintptr_t>(static_cast<uint32_t>(StackEntryInteger(arguments.saved->above))));
    DropFrameArguments(arguments);
    if (!IsLiveGdiFont(font)) return;
    // Unregistered before it is freed, the reverse of Builtin_g_loadfont.
    UnregisterValueBlock(font);
    FreeGdiFont(font);
}

void Builtin_g_drawtext() {
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    const std::span<const uint16_t> text = PopWideText();
    GdiFont* font = PopFont();
    Canvas* canvas = DrawingCanvas();
    if (!font || !canvas) return;
    DrawFontText(font, canvas, x, y, text);
    // Text placed near the end of the range is marked up to that end.
    MarkDirtyRect(
        Rect{x, y, HoldToInt32(int64_t{x} + FontTextWidth(font, text)), HoldToInt32(int64_t{y} + font->height)});
}

void Builtin_g_drawtextex() {
    const int32_t wrap = PopIntegerNumber();
    const int32_t bottom = PopIntegerNumber();
    const int32_t right = PopIntegerNumber();
    const int32_t top = PopIntegerNumber();
    const int32_t left = PopIntegerNumber();
    const std::span<const uint16_t> text = PopWideText();
    GdiFont* font = PopFont();
    Canvas* canvas = DrawingCanvas();
    // Without a font the result is 0; with a font DrawFontTextEx runs even when the canvas is
    // null, and only a real canvas gets a dirty mark.
    if (!font) {
        PushNumber(0);
        return;
    }
    // A bottom of -1 marks down to ScreenHeight, e.g. left 10, top 20, right 300 on a 480-line
    // screen mark {10, 20, 300, 480}.
    if (canvas) MarkDirtyRect(Rect{left, top, right, bottom == -1 ? ScreenHeight : bottom});
    PushNumber(DrawFontTextEx(font, canvas, left, top, right, bottom, text, wrap));
}

void Builtin_g_textwidth() {
    const std::span<const uint16_t> text = PopWideText();
    const GdiFont* font = PopFont();
    PushNumber(font ? FontTextWidth(font, text) : 0);
}

void Builtin_g_cachetext() {
    const int32_t height = PopIntegerNumber();
    const int32_t width = PopIntegerNumber();
    const std::span<const uint16_t> text = PopWideText();
    GdiFont* font = PopFont();
    // Without a font the result is 0, pushed from the null handle.
    PushAddress(font ? CacheFontText(font, DrawingCanvas(), text, width, height) : nullptr);
}

void Builtin_g_fontheight() {
    const GdiFont* font = PopFont();
    PushNumber(font ? font->height : 0);
}

void Builtin_g_loadvgafont() {
    const int32_t cellHeight = PopIntegerNumber();
    const int32_t cellWidth = PopIntegerNumber();
    const std::string file = PopTextString();
    // The font and its glyph data are registered separately, the data only when loading succeeded;
    // Builtin_g_freevgafont unregisters both.
    VgaFont* font = LoadVgaFontFile(file, cellWidth, cellHeight);
    RegisterValueBlock(font);
    if (font) RegisterValueBlock(font->data);
    PushAddress(font);
}

void Builtin_g_loadvgafontfrommem() {
    const int32_t cellHeight = PopIntegerNumber();
    const int32_t cellWidth = PopIntegerNumber();
    const void* block = PopAddress();
    // The block's address goes to the loader as popped, and whatever the loader returns is pushed
    // as a handle.
    PushAddress(LoadVgaFontFromBlock(block, cellWidth, cellHeight));
}

void Builtin_g_freevgafont() {
    auto* font = static_cast<VgaFont*>(PopAddress());
    // The data pointer is read and unregistered before FreeVgaFont releases the font that holds
    // it.
    if (!IsLiveVgaFont(font)) return;
    UnregisterValueBlock(font->data);
    UnregisterValueBlock(font);
    FreeVgaFont(font);
}

}  // namespace qob
