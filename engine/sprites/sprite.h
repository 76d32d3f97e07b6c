// engine/sprites/sprite.h
// The sprite record, its option word, and the one process-wide list of every
// sprite (newest first): creation, deletion and clearing.
#pragma once

#include <cstdint>

#include "display/pixel_surface.h"
#include "display/rect.h"
#include "engine/sprites/blit_surface.h"
#include "engine/sprites/sprite_refs.h"

namespace qob {

struct BitMask;
struct Instruction;
struct ProgramContext;
struct SpriteRefNode;

// kMaxSpriteFrames (512) comes with the blitter.
constexpr int32_t kMaxSpriteTimers = 15;

// One timer of a sprite (setspritetimer); a sprite holds at most 15, packed
// from slot 0.
struct SpriteTimer {
    uint32_t id;         // the script's timer id
    int32_t value;       // handed to the sprite's procedure with every firing
    uint32_t period;     // milliseconds between firings
    uint32_t lastFired;  // clock value when set or last fired
    int32_t paused;      // non-zero: does not fire
};

// A node of a sprite's collide-class hash list.
struct CollideHashNode {
    uint32_t hash;
    CollideHashNode* next;
};

// The option word: bit n is option n. The options the engine acts on:
namespace sprite_option {
constexpr int kWrap = 0;
constexpr int kOwnsImage = 2;
constexpr int kFixedX = 4;           // stays in its horizontal screen place as the origin moves
constexpr int kDither = 5;
constexpr int kElastic = 6;
constexpr int kFixedY = 8;
constexpr int kStepOnScreen = 9;
constexpr int kBounceX = 10;
constexpr int kNoHits = 12;          // out of hit tests, collision queries and the step
constexpr int kNoFriction = 13;
constexpr int kBounceY = 14;
constexpr int kPhysics = 16;
constexpr int kOwnAiSpeed = 17;
constexpr int kStopAnimation = 18;
constexpr int kPixelExact = 20;
constexpr int kOwnCollisionEvents = 21;
constexpr int kWhiteMask = 22;
constexpr int kInGrid = 24;
constexpr int kPlainCopy = 25;       // drawn by the plain frame copy, not moved by the step
constexpr int kOwnsAlpha = 26;
constexpr int kMirrorX = 28;
constexpr int kBlockBottom = 29;
constexpr int kMirrorY = 32;
constexpr int kParentClip = 36;
constexpr int kSmooth = 40;
constexpr int kHideAfterAnimation = 41;
constexpr int kInvert = 44;
constexpr int kBounce = 45;
constexpr int kGreyscale = 48;
constexpr int kNeverBlocked = 52;
constexpr int kIsoStagger = 56;
constexpr int kSidesByMove = 60;
}  // namespace sprite_option

[[nodiscard]] constexpr uint64_t SpriteOptionBit(int option) { return uint64_t{1} << option; }

// The engine's record of a drawable, movable, colliding object. Programs hold
// it as its address in a number, so it comes from low memory and never moves.
// Allocated zero-filled; CreateSprite sets the defaults noted below.
struct Sprite {
    double x, y;               // world position of the top-left corner
    int32_t width, height;     // drawn size; the frame size after an image load
    int32_t visible;           // 1 at creation
    int32_t frame;
    int32_t alpha;             // 0..255; -1 (default) opaque
    int32_t zOrder;
    int32_t effectColour;      // RGB565 tint; -1 (default) none
    int32_t effectLevel;
    int32_t light;             // own light level; -1 (default) the ambient level
    int32_t lightRadius;       // radius within which it lights others; 0 none
    double angle;              // degrees
    int32_t frameCount;        // 1 (default) .. 512
    int32_t firstFrame, lastFrame;
    int32_t frameLoop;         // -1 at creation
    int32_t animSpeed;
    double accel;
    double velX, velY;
    uint32_t colour;           // RGB565 fill without an image; 0xFFFF at creation
    double mass, elasticity, friction;
    Instruction* procedure;    // the sprite's own procedure; null none
    char* idText;              // heap text: collision class name
    char* collideText;         // heap text: classes it collides with, comma-separated
    int32_t layer;
    int32_t offsetX, offsetY;
    double gravity;
    Sprite* parent;
    Rect clipRect;             // offsets from the top-left; right/bottom 0 = own edge; all 0 = none
    Rect collideRect;          // the same for the collision rectangle
    uint64_t options;
    int32_t tileX, tileY;
    double autoOffsetX, autoOffsetY;  // drawing-offset factors against the origin; 0 none
    double autoScrollX, autoScrollY;  // scroll factors against the origin; 0 none
    int32_t aiSpeed;           // -1 at creation: not set
    int32_t isoHeight;
    int32_t altIndex, altAlpha, altRadius;  // proximity switch
    int32_t canMoveX, canMoveY;
    double velLimitLow, velLimitHigh;
    double animSpeedVel;
    int32_t lifetime;          // ms; 0 none
    int32_t mapId;
    int32_t userData;          // setspritedata's word
    double pathWeight;         // read by path finding; no setter, so 0
    PixelSurface* image;       // one horizontal strip of frames; null: fill with colour
    PixelSurface* alphaSurface;
    // Per-frame tables, frameCapacity entries each, in one block of low
    // memory that ReserveSpriteFrames grows (null while the capacity is 0);
    // entries at or past frameCount are zero.
    Rect* frameRects;          // source rectangle of each frame in image
    BitMask** frameMasks;      // built lazily; null: not built
    int32_t* maskMaxX;         // largest column / row holding a set mask bit
    int32_t* maskMaxY;
    int32_t frameCapacity;
    int32_t effectiveLight;    // 0..255 from the light pass; -1 (default) unlit
    uint32_t animStamp;
    uint32_t lifetimeStart;
    int32_t ownsImage, ownsAlpha;
    int32_t savedFrame, savedAlpha;  // while a proximity switch is active
    int32_t altActive;
    ProgramContext* owner;     // the context the procedure runs in
    Rect screenRect;           // drawn rectangle in world coordinates
    Rect hitRect;              // collision rectangle, same coordinates
    SpriteRefNode* drawNode;   // its node in the draw list; null: not listed
    int32_t rectChanged;
    double prevX, prevY;       // position before the current process step
    int32_t gridRange[4];      // first/last grid column and row; last two -1 (default): not in the grid
    uint32_t idHash;
    CollideHashNode* collideHashes;
    SpriteTimer* timers[kMaxSpriteTimers];
    uint8_t timerCount;
    int32_t currentLoop;
    int32_t extentW, extentH;  // drawn area after rotation and scaling
    uint8_t blocking;          // 1 at creation
    uint8_t noCollide;
    double nudgeLastX;
    int32_t nudgeSign;
    // State of the process step.
    double savedY;
    uint8_t savedYSet;
    uint8_t moved;
    uint32_t lastOwnStep;
    int32_t onScreen;
    uint8_t active;            // 1 at creation
    uint8_t needsFullDraw;     // 0: drawn by a plain frame copy
    int32_t creationOrder;
    uint8_t deletePending;     // marked for deletion
    uint8_t beingDeleted;      // DeleteSprite is running on it: further deletions do nothing
    uint8_t clearMark;         // taken by the ClearSprites under way
    uint8_t updatingRect;      // UpdateSpriteRect is running on it (parent cycles stop here)
    uint8_t sharesSurface;     // has been given a surface it does not own (NoteSharedSurface)
    SpriteRefNode* children;   // the sprites whose parent this is, with their offsets
    SpriteRefNode* lastChild;  // the last node of children
    SpriteRefNode* looseChildren;  // children let go by clearspritechildren that keep this parent
    SpriteRefNode* parentNode; // its node in the parent's children or looseChildren
    SpriteRefNode* collidingSet;
    SpriteRefNode* collidedBy; // partners of the nodes of other sprites' collidingSets naming it
    Sprite* newer;             // toward the head; null for the newest
    Sprite* older;             // null for the oldest
};

[[nodiscard]] inline bool HasOption(const Sprite& sprite, int option) {
    return (sprite.options & SpriteOptionBit(option)) != 0;
}

// The handle programs hold: the record's address (below 2 GiB) as a number.
[[nodiscard]] inline int32_t SpriteHandle(const Sprite* sprite) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(sprite));
}
// The live sprite record (not freed; marked for deletion or not) the handle
// names, else null: one hash lookup, never a read of the memory it names.
[[nodiscard]] Sprite* SpriteFromHandle(int32_t handle);
[[nodiscard]] bool IsSpriteRecord(const void* address);

// A deleted sprite's address is not given to a new sprite until this many
// more sprites have been deleted, so that a number a program still holds is
// refused rather than naming a newer sprite.
constexpr size_t kSpriteReuseDelay = 16384;

// The list: head = newest, tail = oldest.
extern Sprite* SpriteListHead;
extern Sprite* SpriteListTail;

// A new zeroed sprite with the defaults, owned by the current context, at the
// head of the list. Null, after the run-time error "Cannot allocate sprite,
// not enough memory!", when memory ran out.
[[nodiscard]] Sprite* CreateSprite();

// Grows the sprite's per-frame tables to hold at least count frames (at most
// kMaxSpriteFrames), keeping what they hold; new entries are zero. False,
// after the out-of-memory error, when memory ran out.
bool ReserveSpriteFrames(Sprite* sprite, int32_t count);

// The frame's rectangle, null for a frame outside the tables.
[[nodiscard]] inline const Rect* SpriteFrameRect(const Sprite& sprite, int32_t frame) {
    return frame >= 0 && frame < sprite.frameCapacity ? &sprite.frameRects[frame] : nullptr;
}

// Deletes the sprite: its deletion event (2) to its procedure, its children
// let go, its surfaces it owns released, its masks, texts, particles, grid
// cells, draw-list nodes, timers, path and event records freed, out of its
// parent's children and of the back sprite, then out of the list and freed.
// Null, or a sprite whose deletion is already under way, does nothing. While
// sprite deletions are deferred it only marks the sprite (MarkSpriteDeleted).
void DeleteSprite(Sprite* sprite);
// The same, deferred or not (the passes deleting what they found marked).
void DeleteSpriteNow(Sprite* sprite);

// deletePending set and out of the collision grid, as delsprite does.
void MarkSpriteDeleted(Sprite* sprite);

// Deletes the sprites listed when it starts, newest first; sprites made by
// their deletion events stay. While deletions are deferred they are only
// marked. Then frees what remains of the draw list.
void ClearSprites();
// The same at once, deferred or not; without script calls (a program whose
// runtime has gone) no deletion event runs.
void ClearSpritesNow(bool scriptCalls);

// Deletes every marked sprite, oldest first, and answers how many. While
// deletions are deferred nothing is deleted, and the answer is how many are
// marked.
int32_t FlushSprites();

// Lets go of a surface the sprite owned, already taken out of the field that
// held it. A sprite still drawing it takes it over instead of being left
// with a freed surface: the owner itself when the surface is also its other
// surface (picture and alpha), else the newest other sprite whose picture or
// alpha surface it is (a clone, or one given it by setspritesurface or
// setspritealphasurface). With none, the surface is released and freed.
void ReleaseOwnedSurface(Sprite* owner, const PixelSurface* surface);

// Notes that the sprite may draw a surface it does not own (a clone's
// picture, a surface given by setspritesurface or setspritealphasurface).
// Only while such sprites live does ReleaseOwnedSurface look through the
// sprites for one to take a surface over; otherwise letting go of a surface
// costs nothing more than freeing it.
void NoteSharedSurface(Sprite* sprite);

// Frees every frame mask the sprite holds and nulls its slot.
void FreeSpriteMasks(Sprite* sprite);

// Appends partner to the sprite's collidingSet after `after` (null: at the
// start of an empty set), with the link that lets the partner's deletion
// take it out again at once. Null when memory ran out.
SpriteRefNode* AddCollidingSprite(Sprite* sprite, Sprite* partner, SpriteRefNode* after);
// Empties the sprite's collidingSet.
void ClearCollidingSet(Sprite* sprite);

// Parent and children. AttachChild appends the child to the parent's
// children with its offsets; DetachFromParent takes it out of its parent's
// lists and clears its parent; LoosenChildren empties the children list
// (clearspritechildren) while the children keep their parent, which still
// lets go of them when it is deleted.
void AttachChild(Sprite* parent, Sprite* child, int32_t offsetX, int32_t offsetY);
void DetachFromParent(Sprite* child);
void LoosenChildren(Sprite* parent);
// Visits every sprite whose parent is this one (listed children first).
template <typename Visit>
void ForEachChild(Sprite* parent, Visit visit) {
    for (SpriteRefNode* list : {parent->children, parent->looseChildren})
        for (SpriteRefNode* node = list; node;) {
            SpriteRefNode* next = node->next;
            if (node->sprite) visit(node->sprite);
            node = next;
        }
}

// While one of these lives (a pass of the game loop walking the sprites and
// running their events), deletions are deferred: DeleteSprite only marks.
class SpriteDeletionDeferral {
public:
    SpriteDeletionDeferral();
    ~SpriteDeletionDeferral();
    SpriteDeletionDeferral(const SpriteDeletionDeferral&) = delete;
    SpriteDeletionDeferral& operator=(const SpriteDeletionDeferral&) = delete;
};
[[nodiscard]] bool SpriteDeletionsDeferred();

// A context ends: its sprites' procedures can no longer run. Each sprite it
// owns loses its procedure and passes to the game's owner context.
void ReleaseContextSprites(ProgramContext* context);

// Whether the address names a sprite of the list that is not marked for
// deletion (issprite).
[[nodiscard]] bool IsLiveSprite(const void* address);

// Deletes every sprite, the sprites their deletion events make included,
// as graphics shut-down does: rounds of ClearSpritesNow until none is left.
// A program whose deletion events still make sprites after
// kMaxClearRounds rounds gets the run-time error "Too many sprites made by
// deletion events", and the rest are deleted without their events.
void DeleteAllSprites(bool scriptCalls);
constexpr int32_t kMaxClearRounds = 64;

// The sprites live now (tests and benchmarks).
[[nodiscard]] size_t CountSpriteRecords();

}  // namespace qob
