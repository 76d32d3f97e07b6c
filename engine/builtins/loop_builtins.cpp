// engine/builtins/loop_builtins.cpp
// processsprites, g_drawlist, explode and getkeylist: the calls and their
// thin handlers.

#include "engine/builtins/loop_builtins.h"

#include <cstring>

#include "builtins/lists/list_builtins.h"
#include "display/canvas.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "display/pixel_buffer.h"
#include "display/pixel_surface.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/graphics_state.h"
#include "platform/memory.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/objects.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob {
namespace {

// The five words of a draw-list record.
struct DrawRecord {
    uint32_t sprite;
    int32_t id;
    int32_t x;
    int32_t y;
    int32_t colour;
};
static_assert(sizeof(DrawRecord) == 20);

constexpr size_t kKeyListBytes = sizeof(DeviceKeyMap);
static_assert(kKeyListBytes == 32);

// The piece at (left, top) of the image in a surface of its own with the
// image's colour key, cleared with the key and then copied; null when the
// surface cannot be made.
PixelSurface* CutPiece(const PixelSurface* image, int32_t left, int32_t top, int32_t width, int32_t height) {
    PixelSurface* piece = NewSurface(width, height);
    if (!piece) return nullptr;
    piece->colorKey = image->colorKey;
    const CanvasTargetState previous = CanvasSwapTarget(GameCanvas, piece);
    CanvasClear(GameCanvas, static_cast<uint16_t>(image->colorKey));
    const Rect source{left, top, left + width, top + height};
    (void)CanvasBlit(GameCanvas, 0, 0, image, &source);
    CanvasRestoreTarget(GameCanvas, previous);
    return piece;
}

// A hidden sprite showing the piece as its one frame, owning it; null (the
// piece freed) when memory ran out.
Sprite* MakePieceSprite(PixelSurface* piece, double x, double y) {
    Sprite* sprite = CreateSprite();
    if (!sprite) {
        FreeSurface(piece);
        return nullptr;
    }
    SetSpriteSurface(sprite, piece, 1, 0);
    sprite->ownsImage = 1;  // nothing else refers to the piece
    sprite->visible = 0;
    sprite->x = x;
    sprite->y = y;
    RefreshSpriteRect(sprite);
    UpdateNeedsFullDraw(sprite);
    return sprite;
}

// A variable argument: the variable itself, else the one its value names.
VariableRecord* PopVariable() { return ListArgument(*PopStackEntry()); }

}  // namespace

int32_t ExplodeSprite(Sprite* sprite, int32_t across, int32_t down, VariableRecord* list) {
    if (!list) return 0;
    StartHandleList(list);
    if (!sprite || !sprite->image || !sprite->image->buffer || across < 1 || down < 1) return 0;
    if (!GraphicsReady()) return 0;
    const PixelSurface* image = sprite->image;
    const int32_t pieceWidth = image->buffer->width / across;
    const int32_t pieceHeight = image->buffer->height / down;
    if (pieceWidth < 1 || pieceHeight < 1) return 0;
    (void)CanvasBeginScene(GameDisplay);
    int32_t made = 0;
    for (int32_t column = 0; column < across && made == column * down; ++column) {
        for (int32_t row = 0; row < down; ++row) {
            const int32_t left = column * pieceWidth;
            const int32_t top = row * pieceHeight;
            PixelSurface* piece = CutPiece(image, left, top, pieceWidth, pieceHeight);
            if (!piece) break;  // memory ran out: the pieces made so far
            Sprite* pieceSprite = MakePieceSprite(piece, sprite->x + left, sprite->y + top);
            if (!pieceSprite) break;
            AppendHandleItem(list, pieceSprite);
            ++made;
        }
    }
    FinishHandleList(list, true);
    LightDirty = 1;
    SceneDirty = 1;
    RebuildDrawList = 1;
    return made;
}

void DrawRecordList(VariableRecord* list, int32_t id) {
    if (!list || !(list->flags & kVarList) || !list->currentNode || !GraphicsReady()) return;
    for (ListNode* node = ListFirst(list->currentNode); node; node = node->next) {
        if (!node->data || platform::GetBlockSize(node->data) < sizeof(DrawRecord)) continue;
        DrawRecord record;
        std::memcpy(&record, node->data, sizeof record);
        if (id != 0 && record.id != id) continue;
        if (record.sprite != 0) {
            Sprite* sprite = SpriteFromHandle(static_cast<int32_t>(record.sprite));
            if (!sprite) continue;
            DrawSprite(sprite, nullptr, record.x, record.y, record.colour, -1, 0, 0, 0.0);
        } else {
            SetPixel565(GameCanvas, record.x, record.y, static_cast<uint16_t>(record.colour));
        }
    }
}

void CopyKeyList(VariableRecord* variable) {
    if (!variable || !(variable->flags & kVarStructure)) return;
    char* block = CopyValueBlock(DeviceKeyMap, kKeyListBytes);
    if (!block) return;
    RegisterValueBlock(block);
    // Lets go of what the variable held, then points it at the block; the
    // variable owns the block, so it is freed with the variable.
    SetVariablePointer(variable, block, kKeyListBytes, false);
    variable->flags = (variable->flags | kVarOwnsData) & ~kVarHandedOver;
}

void Builtin_processsprites() {
    const int32_t light = PopIntegerNumber();
    const int32_t refresh = PopIntegerNumber();
    if (refresh != 0) {
        RefreshSpriteRects();
        UpdateDrawList();
        RebuildDrawList = 1;
    }
    if (light != 0) {
        UpdateSpriteLighting();
        LightDirty = 1;
    }
}

void Builtin_g_drawlist() {
    const int32_t id = PopIntegerNumber();
    DrawRecordList(PopVariable(), id);
}

void Builtin_explode() {
    VariableRecord* list = PopVariable();
    const int32_t down = PopIntegerNumber();
    const int32_t across = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    PushNumber(ExplodeSprite(sprite, across, down, list));
}

void Builtin_getkeylist() { CopyKeyList(PopVariable()); }

}  // namespace qob
