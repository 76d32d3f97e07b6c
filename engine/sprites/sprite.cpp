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
#include "runtime/memory/live_records.h"
#include "runtime/memory/out_of_memory.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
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
// Live sprites with sharesSurface set.
size_t gSharingSprites = 0;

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

LiveRecords& SpriteRecords() {
    static LiveRecords records(kSpriteReuseDelay);
    return records;
}

// One frame's share of the per-frame block: rectangle, mask, mask extents.
constexpr size_t kFrameBytes = sizeof(Rect) + sizeof(BitMask*) + 2 * sizeof(int32_t);

void FreeSpriteFrames(Sprite* sprite) {
    platform::FreeBlock(sprite->frameRects);
    sprite->frameRects = nullptr;
    sprite->frameMasks = nullptr;
    sprite->maskMaxX = sprite->maskMaxY = nullptr;
    sprite->frameCapacity = 0;
}

// A node of one of the parent's lists: words[2] tells which.
constexpr int32_t kLooseChild = 1;

SpriteRefNode*& ChildListOf(Sprite* parent, const SpriteRefNode* node) {
    return node->words[2] == kLooseChild ? parent->looseChildren : parent->children;
}

}  // namespace

Sprite* SpriteFromHandle(int32_t handle) {
    auto* address = reinterpret_cast<Sprite*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return SpriteRecords().contains(address) ? address : nullptr;
}

bool IsSpriteRecord(const void* address) { return SpriteRecords().contains(address); }

size_t CountSpriteRecords() { return SpriteRecords().liveCount(); }

bool ReserveSpriteFrames(Sprite* sprite, int32_t count) {
    if (count > kMaxSpriteFrames) count = kMaxSpriteFrames;
    if (count <= sprite->frameCapacity) return true;
    const auto n = static_cast<size_t>(count);
    auto* block = static_cast<uint8_t*>(platform::AllocateZeroedBlock(n * kFrameBytes));
    if (!block) {
        ReportOutOfMemory("sprite frames");
        return false;
    }
    auto* rects = reinterpret_cast<Rect*>(block);
    auto* masks = reinterpret_cast<BitMask**>(block + n * sizeof(Rect));
    auto* maxX = reinterpret_cast<int32_t*>(block + n * (sizeof(Rect) + sizeof(BitMask*)));
    int32_t* maxY = maxX + n;
    for (int32_t i = 0; i < sprite->frameCapacity; ++i) {
        rects[i] = sprite->frameRects[i];
        masks[i] = sprite->frameMasks[i];
        maxX[i] = sprite->maskMaxX[i];
        maxY[i] = sprite->maskMaxY[i];
    }
    platform::FreeBlock(sprite->frameRects);
    sprite->frameRects = rects;
    sprite->frameMasks = masks;
    sprite->maskMaxX = maxX;
    sprite->maskMaxY = maxY;
    sprite->frameCapacity = count;
    return true;
}

Sprite* CreateSprite() {
    auto* sprite = static_cast<Sprite*>(SpriteRecords().allocate(sizeof(Sprite)));
    if (!sprite) {
        ReportOutOfMemory("sprite");
        return nullptr;
    }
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
    // Other sprites let go of it, each found through its own links: its
    // children, its parent, and the sprites whose colliding sets name it.
    ForEachChild(sprite, [](Sprite* child) {
        child->parent = nullptr;
        child->parentNode = nullptr;
    });
    CullSpriteRefList(sprite->children, 0);
    CullSpriteRefList(sprite->looseChildren, 0);
    DetachFromParent(sprite);
    ClearCollidingSet(sprite);
    while (SpriteRefNode* back = sprite->collidedBy) {
        Sprite* other = back->sprite;
        RemoveSpriteRef(other->collidingSet, back->partner);
        RemoveSpriteRef(sprite->collidedBy, back);
    }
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
    SpriteLinks.deleteParticlesOf(sprite);
    if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
    // A listed sprite has exactly one draw-list node, its drawNode.
    if (SpriteRefNode* node = sprite->drawNode) {
        if (DrawListTail == node) DrawListTail = node->previous;
        RemoveSpriteRef(DrawListHead, node);
    }
    sprite->drawNode = nullptr;
    for (int32_t i = 0; i < sprite->timerCount && i < kMaxSpriteTimers; ++i) platform::FreeBlock(sprite->timers[i]);
    sprite->timerCount = 0;
    if (BackSprite == sprite) {
        BackSprite = nullptr;
        BackSpriteDirty = 1;
    }
    SpriteLinks.deletePathOf(sprite);
    Unlink(sprite);
    if (sprite->sharesSurface) --gSharingSprites;
    FreeSpriteFrames(sprite);
    SpriteRecords().retire(sprite);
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
    for (Sprite* other = gSharingSprites ? SpriteListHead : nullptr; other; other = other->older) {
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

void NoteSharedSurface(Sprite* sprite) {
    if (sprite->sharesSurface) return;
    sprite->sharesSurface = 1;
    ++gSharingSprites;
}

void FreeSpriteMasks(Sprite* sprite) {
    if (!sprite) return;
    // Every slot, not only those below frameCount: a count changed since the
    // masks were built must not leave any behind.
    for (int32_t i = 0; i < sprite->frameCapacity; ++i) {
        FreeBitMask(sprite->frameMasks[i]);
        sprite->frameMasks[i] = nullptr;
    }
}

SpriteRefNode* AddCollidingSprite(Sprite* sprite, Sprite* partner, SpriteRefNode* after) {
    SpriteRefNode* node = AppendSpriteRef(sprite->collidingSet, after);
    if (!node) return nullptr;
    // The back link goes in front of the partner's list: order means nothing there.
    SpriteRefNode* back = InsertSpriteRefBefore(partner->collidedBy, partner->collidedBy);
    if (!back) {
        RemoveSpriteRef(sprite->collidingSet, node);
        return nullptr;
    }
    node->sprite = partner;
    back->sprite = sprite;
    node->partner = back;
    back->partner = node;
    return node;
}

void ClearCollidingSet(Sprite* sprite) {
    while (SpriteRefNode* node = sprite->collidingSet) {
        if (node->partner) RemoveSpriteRef(node->sprite->collidedBy, node->partner);
        RemoveSpriteRef(sprite->collidingSet, node);
    }
}

void AttachChild(Sprite* parent, Sprite* child, int32_t offsetX, int32_t offsetY) {
    DetachFromParent(child);
    // Without a node the parent could not let go of the child: no parent.
    SpriteRefNode* node = AppendSpriteRef(parent->children, parent->lastChild);
    if (!node) return;
    child->parent = parent;
    parent->lastChild = node;
    node->sprite = child;
    node->words[0] = offsetX;
    node->words[1] = offsetY;
    child->parentNode = node;
}

void DetachFromParent(Sprite* child) {
    Sprite* parent = child->parent;
    SpriteRefNode* node = child->parentNode;
    child->parent = nullptr;
    child->parentNode = nullptr;
    if (!parent || !node) return;
    if (node->words[2] != kLooseChild && parent->lastChild == node) parent->lastChild = node->previous;
    RemoveSpriteRef(ChildListOf(parent, node), node);
}

void LoosenChildren(Sprite* parent) {
    while (SpriteRefNode* node = parent->children) {
        parent->children = node->next;
        if (node->next) node->next->previous = nullptr;
        node->next = parent->looseChildren;
        if (node->next) node->next->previous = node;
        node->words[2] = kLooseChild;
        parent->looseChildren = node;
    }
    parent->lastChild = nullptr;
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
    return IsSpriteRecord(address) && !static_cast<const Sprite*>(address)->deletePending;
}

void DeleteAllSprites(bool scriptCalls) {
    // Inside a pass the sprites are only marked; the pass deletes them.
    if (scriptCalls && gDeferralDepth > 0) {
        ClearSprites();
        return;
    }
    for (int32_t round = 0; SpriteListHead; ++round) {
        if (round == kMaxClearRounds) {
            RaiseRuntimeError("Too many sprites made by deletion events", 0);
            scriptCalls = false;
        }
        ClearSpritesNow(scriptCalls);
    }
    FreeDrawList();
}

}  // namespace qob
