// engine/sprites/sprite.cpp
// The sprite list: creation, the twelve steps of deletion, clearing and
// flushing, and the deferral of deletions while a pass walks the sprites.
#include "engine/sprites/sprite.h"

#include "engine/sprites/bit_mask.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/sprite_links.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/memory.h"
#include "runtime/vm/program_context.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"

namespace qob {

Sprite* SpriteListHead = nullptr;
Sprite* SpriteListTail = nullptr;

namespace {

int32_t gDeferralDepth = 0;
// False while ClearSpritesNow runs for a program whose runtime has gone.
bool gScriptCalls = true;
// Counts unlinked sprites, so that a walk that ran a deletion knows whether
// anything besides the one sprite it deleted left the list.
uint64_t gUnlinkCount = 0;

// Takes the surface out of the owner's field, then lets go of it.
void ReleaseSurface(Sprite* owner, PixelSurface*& field) {
    const PixelSurface* surface = field;
    field = nullptr;
    ReleaseOwnedSurface(owner, surface);
}

void Unlink(Sprite* sprite) {
    if (sprite->older) sprite->older->newer = sprite->newer;
    if (sprite->newer) sprite->newer->older = sprite->older;
    if (SpriteListHead == sprite) SpriteListHead = sprite->older;
    if (SpriteListTail == sprite) SpriteListTail = sprite->newer;
    sprite->older = sprite->newer = nullptr;
    ++gUnlinkCount;
}

bool InGrid(const Sprite& sprite) { return sprite.gridRange[2] != -1 || sprite.gridRange[3] != -1; }

}  // namespace

Sprite* CreateSprite() {
    auto* sprite = static_cast<Sprite*>(platform::AllocateZeroedBlock(sizeof(Sprite)));
    sprite->alpha = -1;
    sprite->effectColour = -1;
    sprite->light = -1;
    sprite->frameLoop = -1;
    sprite->aiSpeed = -1;
    sprite->effectiveLight = -1;
    sprite->frameCount = 1;
    sprite->visible = 1;
    sprite->colour = 0xFFFF;
    sprite->gridRange[2] = sprite->gridRange[3] = -1;
    sprite->active = 1;
    sprite->blocking = 1;
    sprite->owner = CurrentContext;
    sprite->older = SpriteListHead;
    if (SpriteListHead)
        SpriteListHead->newer = sprite;
    else
        SpriteListTail = sprite;
    sprite->creationOrder = SpriteListHead ? SpriteListHead->creationOrder + 1 : 1;
    SpriteListHead = sprite;
    return sprite;
}

void MarkSpriteDeleted(Sprite* sprite) {
    if (!sprite) return;
    sprite->deletePending = 1;
    if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
}

void DeleteSprite(Sprite* sprite) {
    if (!sprite || sprite->beingDeleted) return;
    if (gDeferralDepth > 0) {
        MarkSpriteDeleted(sprite);
        return;
    }
    DeleteSpriteNow(sprite);
}

void DeleteSpriteNow(Sprite* sprite) {
    if (!sprite || sprite->beingDeleted) return;
    // From here on a deletion event that deletes this sprite again (itself,
    // clearsprites, g_shut) finds it under way and leaves it to this call.
    sprite->beingDeleted = 1;
    const int32_t handle = SpriteHandle(sprite);
    if (HoveredSprite == sprite) HoveredSprite = nullptr;
    if (sprite->procedure && gScriptCalls) (void)RunWindowEventProcedure(sprite->owner, sprite->procedure, handle, 2, 0, 0);
    // Other sprites let go of it: as their parent, and from the sets of
    // sprites they collide with (compared by address, so a later sprite
    // made at this address would pass for it).
    for (Sprite* other = SpriteListHead; other; other = other->older) {
        if (other->parent == sprite) other->parent = nullptr;
        if (other != sprite) RemoveSpriteRefsOf(other->collidingSet, sprite);
    }
    if (sprite->parent) RemoveSpriteRefsOf(sprite->parent->children, sprite);
    sprite->parent = nullptr;
    CullSpriteRefList(sprite->collidingSet, 0);
    if (HasOption(*sprite, sprite_option::kOwnsImage) || sprite->ownsImage) {
        sprite->ownsImage = 0;
        ReleaseSurface(sprite, sprite->image);
    }
    if (HasOption(*sprite, sprite_option::kOwnsAlpha) || sprite->ownsAlpha) {
        sprite->ownsAlpha = 0;
        ReleaseSurface(sprite, sprite->alphaSurface);
    }
    FreeSpriteMasks(sprite);
    for (CollideHashNode* node = sprite->collideHashes; node;) {
        CollideHashNode* next = node->next;
        platform::FreeBlock(node);
        node = next;
    }
    sprite->collideHashes = nullptr;
    platform::FreeBlock(sprite->idText);
    platform::FreeBlock(sprite->collideText);
    sprite->idText = sprite->collideText = nullptr;
    CullSpriteRefList(sprite->children, 0);
    SpriteLinks.deleteParticlesOf(sprite);
    if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
    while (DrawListTail && DrawListTail->sprite == sprite) DrawListTail = DrawListTail->previous;
    RemoveSpriteRefsOf(DrawListHead, sprite);
    sprite->drawNode = nullptr;
    for (int32_t i = 0; i < sprite->timerCount && i < kMaxSpriteTimers; ++i) platform::FreeBlock(sprite->timers[i]);
    sprite->timerCount = 0;
    if (BackSprite == sprite) {
        BackSprite = nullptr;
        BackSpriteDirty = 1;
    }
    SpriteLinks.deletePathOf(sprite);
    Unlink(sprite);
    platform::FreeBlock(sprite);
    RemoveWindowEvents(static_cast<WindowHandle>(static_cast<uint32_t>(handle)));
}

namespace {

// Deletes the sprites carrying the clear mark, from the head on, re-reading
// the walk's position whenever a deletion event changed the list.
void DeleteMarkedForClear() {
    Sprite* sprite = SpriteListHead;
    while (sprite) {
        if (!sprite->clearMark || sprite->beingDeleted) {
            sprite = sprite->older;
            continue;
        }
        Sprite* next = sprite->older;
        const uint64_t before = gUnlinkCount;
        DeleteSpriteNow(sprite);
        sprite = gUnlinkCount == before + 1 ? next : SpriteListHead;
    }
}

}  // namespace

void ClearSprites() {
    if (gDeferralDepth > 0) {
        for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) MarkSpriteDeleted(sprite);
        return;
    }
    ClearSpritesNow(gScriptCalls);
}

void ClearSpritesNow(bool scriptCalls) {
    const bool savedScriptCalls = gScriptCalls;
    gScriptCalls = scriptCalls;
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) sprite->clearMark = 1;
    DeleteMarkedForClear();
    gScriptCalls = savedScriptCalls;
    FreeDrawList();
}

int32_t FlushSprites() {
    int32_t count = 0;
    if (gDeferralDepth > 0) {
        for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer) count += sprite->deletePending ? 1 : 0;
        return count;
    }
    Sprite* sprite = SpriteListTail;
    while (sprite) {
        if (!sprite->deletePending || sprite->beingDeleted) {
            sprite = sprite->newer;
            continue;
        }
        Sprite* next = sprite->newer;
        const uint64_t before = gUnlinkCount;
        DeleteSpriteNow(sprite);
        ++count;
        sprite = gUnlinkCount == before + 1 ? next : SpriteListTail;
    }
    return count;
}

void ReleaseOwnedSurface(Sprite* owner, const PixelSurface* surface) {
    if (!surface) return;
    // The owner's other field first (a picture that is also its own alpha
    // surface), then the other sprites, newest first; a sprite whose
    // deletion is under way takes nothing over.
    if (owner && owner->image == surface) {
        owner->ownsImage = 1;
        return;
    }
    if (owner && owner->alphaSurface == surface) {
        owner->ownsAlpha = 1;
        return;
    }
    for (Sprite* other = SpriteListHead; other; other = other->older) {
        if (other == owner || other->beingDeleted) continue;
        if (other->image == surface) {
            other->ownsImage = 1;
            return;
        }
        if (other->alphaSurface == surface) {
            other->ownsAlpha = 1;
            return;
        }
    }
    FreeImageSurface(const_cast<PixelSurface*>(surface));
}

void FreeSpriteMasks(Sprite* sprite) {
    if (!sprite) return;
    // Every slot, not only those below frameCount: a count changed since the
    // masks were built must not leave any behind.
    for (BitMask*& mask : sprite->frameMasks) {
        FreeBitMask(mask);
        mask = nullptr;
    }
}

SpriteDeletionDeferral::SpriteDeletionDeferral() { ++gDeferralDepth; }
SpriteDeletionDeferral::~SpriteDeletionDeferral() { --gDeferralDepth; }
bool SpriteDeletionsDeferred() { return gDeferralDepth > 0; }

void ReleaseContextSprites(ProgramContext* context) {
    if (!context) return;
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) {
        if (sprite->owner != context) continue;
        sprite->procedure = nullptr;
        sprite->owner = GameOwnerContext == context ? nullptr : GameOwnerContext;
    }
}

bool IsLiveSprite(const void* address) {
    if (!address) return false;
    for (const Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer)
        if (sprite == address) return !sprite->deletePending;
    return false;
}

void ForgetSprites() {
    SpriteListHead = SpriteListTail = nullptr;
    DrawListHead = DrawListTail = nullptr;
}

}  // namespace qob
