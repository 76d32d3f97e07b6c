// engine/sprites/sprite_images.cpp
// Sprite creation from pictures and surfaces, cloning, replacing, alpha
// surfaces, offsets and marking.
#include "engine/sprites/sprite_images.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "display/images/image_file.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/vm/runtime_error.h"
#include "windows/event_calls.h"

namespace qob {
namespace {

constexpr uint64_t kMaskOptions =
    SpriteOptionBit(sprite_option::kPixelExact) | SpriteOptionBit(sprite_option::kWhiteMask);

void RaiseImageError(const char* file) {
    if (!file) {
        RaiseRuntimeError("Error loading image from memory", 0);
        return;
    }
    // The path the loader tried, so that a user sees where it looked: a name
    // without a leading separator lies in the application folder.
    std::string path;
    if (ResolvePath(file, path) == 0) path = file;
    const std::string message = "Error loading image " + path;
    RaiseRuntimeError(message.c_str(), 0);
}

void RebuildMasks(Sprite* sprite) {
    FreeSpriteMasks(sprite);
    if (sprite->options & kMaskOptions) SpriteLinks.buildMasks(sprite);
}

void RunCreationEvent(Sprite* sprite) {
    if (sprite->procedure)
        (void)RunWindowEventProcedure(sprite->owner, sprite->procedure, SpriteHandle(sprite), 1, 0, 0);
}

void ReleaseOwnedImage(Sprite* sprite) {
    if (!sprite->ownsImage) return;
    const PixelSurface* image = sprite->image;
    sprite->image = nullptr;
    sprite->ownsImage = 0;
    ReleaseOwnedSurface(sprite, image);
}

// The frame strip over the image: n frames of image width / n pixels, the
// sprite their size, its rectangle and masks anew. The steps every loader
// shares.
void SetFrameStrip(Sprite* sprite, int32_t frames, int32_t animSpeed) {
    int32_t n = frames < 1 ? 1 : (frames > kMaxSpriteFrames ? kMaxSpriteFrames : frames);
    // Without room for the tables (out of memory reported) the strip is
    // cut into the frames there is room for.
    if (!ReserveSpriteFrames(sprite, n)) n = sprite->frameCapacity > 0 ? sprite->frameCapacity : 1;
    sprite->animSpeed = animSpeed;
    sprite->frameCount = n;
    sprite->firstFrame = 0;
    sprite->lastFrame = n - 1;
    sprite->frame = 0;
    const PixelBuffer* buffer = sprite->image->buffer;
    const int32_t imageWidth = buffer ? static_cast<int32_t>(buffer->width) : 0;
    const int32_t imageHeight = buffer ? static_cast<int32_t>(buffer->height) : 0;
    const int32_t frameWidth = static_cast<int32_t>(static_cast<uint32_t>(imageWidth) / static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n && i < sprite->frameCapacity; ++i)
        sprite->frameRects[i] = {i * frameWidth, 0, (i + 1) * frameWidth, imageHeight};
    for (int32_t i = n; i < sprite->frameCapacity; ++i) sprite->frameRects[i] = {0, 0, 0, 0};
    sprite->width = frameWidth;
    sprite->height = imageHeight;
    RefreshSpriteRect(sprite);
    RebuildMasks(sprite);
}

void ApplyColourKey(Sprite* sprite, int32_t colourKey) {
    if (colourKey != -1) sprite->image->colorKey = colourKey;
}

void RaiseSceneFlags() {
    LightDirty = 1;
    SceneDirty = 1;
    RebuildDrawList = 1;
}

void TakeAlphaSurface(Sprite* sprite, PixelSurface* surface, bool owned) {
    // The sprite's own alpha surface given back to it stays as owned as it was.
    if (surface == nullptr || surface != sprite->alphaSurface) {
        const PixelSurface* old = sprite->alphaSurface;
        const bool ownedOld = sprite->ownsAlpha != 0;
        sprite->alphaSurface = surface;
        sprite->ownsAlpha = owned ? 1 : 0;
        if (surface && !owned) NoteSharedSurface(sprite);
        if (ownedOld) ReleaseOwnedSurface(sprite, old);
    }
    RebuildMasks(sprite);
    MarkDirtyRect(sprite->screenRect);
}

char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(platform::AllocateBlock(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

int32_t LoadSpriteImage(Sprite* sprite, const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed,
                        Instruction* procedure) {
    if (!sprite->image) {
        // Deleted at once even inside a pass: nothing has seen the half-made
        // sprite yet and it has no procedure to run, so no sprite is left
        // behind by a failed load.
        DeleteSpriteNow(sprite);
        RaiseImageError(file);
        return 0;
    }
    sprite->ownsImage = 1;
    sprite->procedure = procedure;
    ApplyColourKey(sprite, colourKey);
    SetFrameStrip(sprite, frames, animSpeed);
    RaiseSceneFlags();
    UpdateNeedsFullDraw(sprite);
    // Last: the creation event may delete the sprite.
    RunCreationEvent(sprite);
    return 1;
}

Sprite* LoadSprite(const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed, Instruction* procedure) {
    Sprite* sprite = CreateSprite();
    if (!sprite) return nullptr;
    sprite->image = LoadImageFile(file);
    return LoadSpriteImage(sprite, file ? file : "", colourKey, frames, animSpeed, procedure) ? sprite : nullptr;
}

Sprite* LoadSpriteFromMemory(const void* data, int32_t length, int32_t colourKey, int32_t frames, int32_t animSpeed,
                             Instruction* procedure) {
    Sprite* sprite = CreateSprite();
    if (!sprite) return nullptr;
    sprite->image = LoadImageMemory(data, length);
    return LoadSpriteImage(sprite, nullptr, colourKey, frames, animSpeed, procedure) ? sprite : nullptr;
}

Sprite* NewSprite(Instruction* procedure) {
    Sprite* sprite = CreateSprite();
    if (!sprite) return nullptr;
    sprite->width = sprite->height = 1;
    sprite->procedure = procedure;
    RunCreationEvent(sprite);
    return sprite;
}

void SetSpriteSurface(Sprite* sprite, PixelSurface* surface, int32_t frames, int32_t animSpeed) {
    if (!sprite) return;
    // The sprite's own picture given back to it is cut anew, not released
    // under it; it stays the sprite's to release.
    if (surface == nullptr || surface != sprite->image) {
        ReleaseOwnedImage(sprite);
        sprite->ownsImage = 0;
    }
    FreeSpriteMasks(sprite);
    sprite->width = sprite->height = sprite->frame = sprite->frameCount = 0;
    sprite->image = surface;
    if (surface && !sprite->ownsImage) NoteSharedSurface(sprite);
    if (surface)
        SetFrameStrip(sprite, frames, animSpeed);
    else
        RefreshSpriteRect(sprite);
    if (IsoDisplay) SceneDirty = 1;
    UpdateNeedsFullDraw(sprite);
}

void CalcPixelCheck(Sprite* sprite) {
    if (sprite) RebuildMasks(sprite);
}

Sprite* CloneSprite(const Sprite* source) {
    if (!source) return nullptr;
    Sprite* clone = CreateSprite();
    if (!clone) return nullptr;
    // Values are copied whole; the links and what the source owns are then
    // put back to the clone's own.
    Sprite* const newer = clone->newer;
    Sprite* const older = clone->older;
    const int32_t creationOrder = clone->creationOrder;
    std::memcpy(static_cast<void*>(clone), source, sizeof(Sprite));
    clone->newer = newer;
    clone->older = older;
    clone->creationOrder = creationOrder;
    clone->parent = nullptr;
    clone->parentNode = nullptr;
    clone->children = clone->lastChild = clone->looseChildren = nullptr;
    clone->collidingSet = clone->collidedBy = nullptr;
    clone->drawNode = nullptr;
    for (SpriteTimer*& timer : clone->timers) timer = nullptr;
    clone->timerCount = 0;
    // Frame rectangles of its own; its masks are built below.
    clone->frameRects = nullptr;
    clone->frameMasks = nullptr;
    clone->maskMaxX = clone->maskMaxY = nullptr;
    clone->frameCapacity = 0;
    if (ReserveSpriteFrames(clone, source->frameCapacity))
        for (int32_t i = 0; i < source->frameCapacity; ++i) clone->frameRects[i] = source->frameRects[i];
    clone->deletePending = clone->beingDeleted = clone->clearMark = clone->updatingRect = 0;
    clone->sharesSurface = 0;
    if (clone->image || clone->alphaSurface) NoteSharedSurface(clone);
    // The clone shares the source's surfaces; deleting it must not release
    // them, whatever options say.
    clone->ownsImage = clone->ownsAlpha = 0;
    clone->options &= ~(SpriteOptionBit(sprite_option::kOwnsImage) | SpriteOptionBit(sprite_option::kOwnsAlpha));
    clone->idText = CopyText(source->idText);
    clone->collideText = CopyText(source->collideText);
    clone->collideHashes = nullptr;
    SpriteLinks.parseCollideList(clone);
    clone->gridRange[0] = clone->gridRange[1] = 0;
    clone->gridRange[2] = clone->gridRange[3] = -1;
    clone->screenRect = clone->hitRect = {0, 0, 0, 0};
    RefreshSpriteRect(clone);
    if (clone->options & kMaskOptions) SpriteLinks.buildMasks(clone);
    // The draw list takes the clone by one insert at the next frame; a
    // rebuild would re-sort every listed sprite for it.
    LightDirty = 1;
    SceneDirty = 1;
    return clone;
}

Sprite* ReplaceSprite(Sprite* sprite, const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed,
                      Instruction* procedure) {
    if (!sprite) return nullptr;
    ReleaseOwnedImage(sprite);
    FreeSpriteMasks(sprite);
    sprite->image = LoadImageFile(file);
    if (!sprite->image) {
        sprite->ownsImage = 0;
        DeleteSprite(sprite);
        RaiseImageError(file ? file : "");
        return nullptr;
    }
    sprite->ownsImage = 1;
    sprite->procedure = procedure;
    ApplyColourKey(sprite, colourKey);
    SetFrameStrip(sprite, frames, animSpeed);
    RaiseSceneFlags();
    UpdateNeedsFullDraw(sprite);
    return sprite;
}

void LoadSpriteAlpha(Sprite* sprite, const char* file) {
    if (!sprite) return;
    PixelSurface* surface = LoadImageFile(file);
    if (!surface) {
        RaiseImageError(file ? file : "");
        return;
    }
    TakeAlphaSurface(sprite, surface, true);
}

void LoadSpriteAlphaFromMemory(Sprite* sprite, const void* data, int32_t length) {
    if (!sprite) return;
    PixelSurface* surface = LoadImageMemory(data, length);
    if (!surface) {
        RaiseImageError(nullptr);
        return;
    }
    TakeAlphaSurface(sprite, surface, true);
}

void SetSpriteAlphaSurface(Sprite* sprite, PixelSurface* surface) {
    if (sprite) TakeAlphaSurface(sprite, surface, false);
}

void OffsetSprite(Sprite* sprite, double dx, double dy) {
    if (!sprite) return;
    const double x = sprite->x + dx;
    const double y = sprite->y + dy;
    if (x == sprite->x && y == sprite->y) return;
    sprite->x = x;
    sprite->y = y;
    RefreshSpriteRect(sprite);
    RaiseVisibilityFlags(sprite);
}

PixelSurface* LoadSurface(const char* file, int32_t colourKey) {
    PixelSurface* surface = LoadImageFile(file);
    if (!surface) {
        RaiseImageError(file ? file : "");
        return nullptr;
    }
    if (colourKey != -1) surface->colorKey = colourKey;
    return surface;
}

PixelSurface* LoadSurfaceFromMemory(const void* data, int32_t length, int32_t colourKey) {
    PixelSurface* surface = LoadImageMemory(data, length);
    if (!surface) {
        RaiseImageError(nullptr);
        return nullptr;
    }
    if (colourKey != -1) surface->colorKey = colourKey;
    return surface;
}

int32_t MarkSpritesById(const char* id) {
    // Ids are hashed lower-cased.
    std::string lower = id ? id : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const uint32_t hash = HashName(lower.data(), lower.size());
    int32_t count = 0;
    for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer) {
        if (!lower.empty() && sprite->idHash != hash) continue;
        MarkSpriteDeleted(sprite);
        ++count;
    }
    return count;
}

int32_t MarkSpritesOfMap(int32_t map) {
    int32_t count = 0;
    for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer) {
        if (map != 0 && sprite->mapId != map) continue;
        MarkSpriteDeleted(sprite);
        ++count;
    }
    return count;
}

void RenderSprite(Sprite* sprite) {
    if (!sprite) return;
    CurrentSprite = sprite;
    RenderListedSprite(sprite);
}

}  // namespace qob
