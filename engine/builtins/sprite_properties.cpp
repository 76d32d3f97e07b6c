// engine/builtins/sprite_properties.cpp
// The sprite property operations with behaviour of their own, and the
// refresh steps every property change shares.
#include "engine/builtins/sprite_properties.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/collision/collision_grid.h"
#include "engine/geometry/geometry.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/state/world_settings.h"
#include "display/pixel_buffer.h"
#include "platform/memory.h"
#include "runtime/values/number_rules.h"

namespace qob {
namespace {

// Beyond this magnitude the add-a-turn loops would run for ages (or never
// end, once a turn is below the double's spacing): reduce by fmod first.
constexpr double kLoopBound = 1e6;
// Degrees to radians, pi / 180; SetSpriteDirection uses it only for angles other than the four
// right angles.
constexpr double kDegreesToRadians = 0.017453292519944444;

// A sprite counts as entered in the grid when either of entries 2 and 3 of its grid range differs
// from -1.
bool InGrid(const Sprite& sprite) { return sprite.gridRange[2] != -1 || sprite.gridRange[3] != -1; }

// Leaves the grid first and re-enters from the current state, so a change to visibility, the grid
// option, the id or the collide text always takes effect. A sprite enters only when it is visible,
// has kInGrid set, and has an id or a collide text.
void FollowGrid(Sprite* sprite) {
    if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
    if (sprite->visible && HasOption(*sprite, sprite_option::kInGrid) && (sprite->idText || sprite->collideText))
        SpriteLinks.enterInGrid(sprite);
}

// The old masks always go first, so a sprite whose options no longer ask for masks is left without
// any.
void RefreshMasks(Sprite* sprite) {
    FreeSpriteMasks(sprite);
    if (HasOption(*sprite, sprite_option::kPixelExact) || HasOption(*sprite, sprite_option::kWhiteMask))
        SpriteLinks.buildMasks(sprite);
}

// A heap copy of the text, lower-cased (ASCII); null for null or empty.
char* LowerCopy(const char* text) {
    // Null comes back for both null and empty text, so the callers clear the field rather than
    // keeping an empty string.
    if (!text || !*text) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(platform::AllocateBlock(size));
    if (!copy) return nullptr;
    // The loop also covers the terminator, and tolower leaves 0 as 0. The cast to unsigned char
    // keeps tolower defined for bytes above 127.
    for (size_t i = 0; i < size; ++i)
        copy[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return copy;
}

// The first pass of the loop returns true when candidate is ancestor. After that it follows parent
// links from candidate upward.
bool IsDescendantOrSelf(const Sprite* candidate, const Sprite* ancestor) {
    // A sprite without children has no descendant to walk up from.
    if (candidate != ancestor && !ancestor->children && !ancestor->looseChildren) return false;
    for (const Sprite* s = candidate; s; s = s->parent)
        if (s == ancestor) return true;
    return false;
}

// The search is bounded by both the count and the array size, and empty slots are skipped.
int32_t FindTimerSlot(const Sprite& sprite, uint32_t id) {
    for (int32_t slot = 0; slot < sprite.timerCount && slot < kMaxSpriteTimers; ++slot)
        if (sprite.timers[slot] && sprite.timers[slot]->id == id) return slot;
    return -1;
}

// An image strip to take frame sizes from.
bool HasFrames(const Sprite& sprite) { return sprite.image && sprite.image->buffer && sprite.frameCount > 0; }

}  // namespace

// The order of the steps matters. The rectangle is recomputed before the masks, the visibility
// flags, the redraw and the grid use it. So kRects | kRedraw marks the new screenRect dirty, not
// the old one.
void RunRefreshSteps(Sprite* sprite, uint32_t steps) {
    if (steps & refresh::kLight) LightDirty = 1;
    if (steps & refresh::kOrder) LightDirty = SceneDirty = RebuildDrawList = 1;
    if ((steps & refresh::kIsoScene) && IsoDisplay) SceneDirty = 1;
    if (steps & refresh::kRects) RefreshSpriteRect(sprite);
    if (steps & refresh::kMasks) RefreshMasks(sprite);
    if (steps & refresh::kVisibility) RaiseVisibilityFlags(sprite);
    if (steps & refresh::kDrawPath) UpdateNeedsFullDraw(sprite);
    if (steps & refresh::kRedraw) MarkDirtyRect(sprite->screenRect);
    if (steps & refresh::kGrid) FollowGrid(sprite);
}

double NormaliseSpriteAngle(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    // For example, 1e9 becomes fmod(1e9, 360) = 280 before the loops run, so at most one turn is
    // added or taken off.
    if (std::fabs(degrees) > kLoopBound) degrees = std::fmod(degrees, 360.0);
    while (degrees < 0) degrees += 360;
    while (degrees > 359) degrees -= 360;
    return degrees;
}

double IncreaseAngle(double angle, double delta, double turn) {
    double r = angle + delta;
    if (!std::isfinite(r)) return r;
    // The bound is scaled to the turn. With a turn of 2 pi, a sum above about 17453 is reduced by
    // fmod.
    if (std::fabs(r) > kLoopBound * turn / 360) r = std::fmod(r, turn);
    while (r < 0) r += turn;
    while (r > turn) r -= turn;
    return r;
}

// Examples with size 10: 25 gives 24 % 10 + 1 = 5, and 20 gives 10, not 0. For negative values, -3
// gives 7 and -20 gives 0.
int32_t WrapSpriteOffset(int32_t n, int32_t size) {
    if (size <= 0) return n;
    if (n > size) return (n - 1) % size + 1;
    if (n < 0) {
        const int32_t rest = n % size;
        return rest < 0 ? rest + size : rest;
    }
    return n;
}

void SetSpriteDirection(Sprite* sprite, double degrees, double speed) {
    if (speed == -1.0) speed = SpriteSpeed(*sprite);
    // The right angles are set exactly because cos and sin of a radian value leave a tiny residue.
    // For example, cos(90°) comes out near 6e-17 instead of 0.
    if (degrees == 0 || degrees == 360) {
        sprite->velX = speed;
        sprite->velY = 0;
    } else if (degrees == 180) {
        sprite->velX = -speed;
        sprite->velY = 0;
    } else if (degrees == 90) {
        sprite->velX = 0;
        sprite->velY = speed;
    } else if (degrees == 270) {
        sprite->velX = 0;
        sprite->velY = -speed;
    } else {
        const double r = degrees * kDegreesToRadians;
        sprite->velX = std::cos(r) * speed;
        sprite->velY = std::sin(r) * speed;
    }
}

// The current velocity's angle, measured from the origin, is reused, so only the length changes.
void SetSpriteVelocity(Sprite* sprite, double speed) {
    SetSpriteDirection(sprite, PointAngle(0, 0, sprite->velX, sprite->velY, 1), speed);
}

double SpriteDirection(const Sprite& sprite) {
    return PointAngle(sprite.x, sprite.y, sprite.x + sprite.velX, sprite.y + sprite.velY, 1);
}

double SpriteSpeed(const Sprite& sprite) { return std::sqrt(sprite.velX * sprite.velX + sprite.velY * sprite.velY); }

// The grid is refreshed for every sprite reached, but the scene and light flags go up only when
// the sprite's own value changes.
void ShowSprite(Sprite* sprite, int32_t visible) {
    const int32_t old = sprite->visible;
    sprite->visible = visible;
    FollowGrid(sprite);
    ForEachChild(sprite, [visible](Sprite* child) {
        child->visible = visible;
        FollowGrid(child);
    });
    if (visible != old) LightDirty = SceneDirty = 1;
}

void SetSpriteId(Sprite* sprite, const char* text) {
    char* copy = LowerCopy(text);
    platform::FreeBlock(sprite->idText);
    sprite->idText = copy;
    // A cleared id keeps a hash of 0.
    sprite->idHash = copy ? HashLowerName(copy) : 0;
    FollowGrid(sprite);
}

void SetSpriteCollide(Sprite* sprite, const char* text) {
    char* copy = LowerCopy(text);
    platform::FreeBlock(sprite->collideText);
    // The old hashes go even when the new text is null, so clearing the text leaves no collide
    // classes.
    FreeCollideHashes(sprite);
    sprite->collideText = copy;
    if (copy) SpriteLinks.parseCollideList(sprite);
    FollowGrid(sprite);
}

// Detaching comes first, so a child moved between parents never sits in two children lists.
void SetSpriteParent(Sprite* child, Sprite* parent) {
    DetachFromParent(child);
    // A parent below the child would close a loop that the rectangle
    // refresh walks around without end: such a parent only detaches.
    if (!parent || IsDescendantOrSelf(parent, child)) return;
    // The child's coordinates are taken as relative to the parent and made absolute. AttachChild
    // then gets the relative part back, truncated. For example, child (5, 3) under parent (100,
    // 50) moves to (105, 53) and is attached with offset (5, 3).
    child->parent = parent;
    child->x += parent->x;
    child->y += parent->y;
    RefreshSpriteRect(child);
    AttachChild(parent, child, TruncateToInt32(child->x - parent->x), TruncateToInt32(child->y - parent->y));
}

void ClearSpriteChildren(Sprite* sprite) { LoosenChildren(sprite); }

void SetSpriteTimer(Sprite* sprite, uint32_t id, uint32_t period, int32_t value, uint32_t now) {
    // With all slots in use, nothing is stored, not even for an id that already has a timer.
    if (sprite->timerCount >= kMaxSpriteTimers) return;
    int32_t slot = FindTimerSlot(*sprite, id);
    const bool added = slot < 0;
    // A new timer takes the first slot after the packed ones. Its record may be left from an
    // earlier timer or newly allocated zeroed, so its paused word starts at 0.
    if (added) slot = sprite->timerCount;
    SpriteTimer*& timer = sprite->timers[slot];
    if (!timer) timer = static_cast<SpriteTimer*>(platform::AllocateZeroedBlock(sizeof(SpriteTimer)));
    // If the allocation fails, the count is not raised, so the slot stays outside the searched
    // range.
    if (!timer) return;
    timer->id = id;
    timer->value = value;
    timer->period = period;
    timer->lastFired = now;
    if (added) ++sprite->timerCount;
}

void KillSpriteTimer(Sprite* sprite, uint32_t id) {
    const int32_t slot = FindTimerSlot(*sprite, id);
    if (slot < 0) return;
    platform::FreeBlock(sprite->timers[slot]);
    const int32_t count = sprite->timerCount;
    // Moving the later timers down keeps them packed from slot 0. FindTimerSlot depends on that
    // because it scans only up to the count.
    for (int32_t i = slot; i + 1 < count; ++i) sprite->timers[i] = sprite->timers[i + 1];
    // The vacated last slot must not keep the record moved down: the next
    // timer set would share it with that one.
    sprite->timers[count - 1] = nullptr;
    --sprite->timerCount;
}

void PauseSpriteTimer(Sprite* sprite, uint32_t id, int32_t paused) {
    const int32_t slot = FindTimerSlot(*sprite, id);
    if (slot >= 0) sprite->timers[slot]->paused = paused;
}

int32_t SpriteTimerPaused(const Sprite& sprite, uint32_t id) {
    const int32_t slot = FindTimerSlot(sprite, id);
    return slot < 0 ? 0 : sprite.timers[slot]->paused;
}

// With single bits: Add sets the bit only when it is clear, and Delete clears it only when it is
// set.
void ChangeSpriteOptions(Sprite* sprite, int64_t bits, OptionChange change) {
    const auto word = static_cast<uint64_t>(bits);
    switch (change) {
    case OptionChange::Set:
        sprite->options = word;
        break;
    case OptionChange::Add:
        if (!(sprite->options & word)) sprite->options |= word;
        break;
    case OptionChange::Delete:
        if (sprite->options & word) sprite->options ^= word;
        break;
    }
    const uint64_t followsOrigin = SpriteOptionBit(sprite_option::kFixedX) | SpriteOptionBit(sprite_option::kFixedY);
    // The rectangle is recomputed only when the changed bits touch the two fixed-position options.
    // Masks and grid are refreshed on every change.
    if (word & followsOrigin) RefreshSpriteRect(sprite);
    RefreshMasks(sprite);
    FollowGrid(sprite);
    const uint64_t unblocking = SpriteOptionBit(49) | SpriteOptionBit(53) | SpriteOptionBit(57) | SpriteOptionBit(61);
    // Any of these four numbered option bits clears blocking. Otherwise blocking is set, whatever
    // it was before.
    sprite->blocking = (sprite->options & unblocking) ? 0 : 1;
    UpdateNeedsFullDraw(sprite);
    // Set does not mark the old screen rectangle dirty; Add and Delete do.
    if (change != OptionChange::Set) MarkDirtyRect(sprite->screenRect);
}

void SetSpriteFrameCount(Sprite* sprite, int32_t n) {
    FreeSpriteMasks(sprite);
    // For example, 0 or a negative n becomes 1, and anything above kMaxSpriteFrames becomes
    // kMaxSpriteFrames.
    n = n < 1 ? 1 : n > kMaxSpriteFrames ? kMaxSpriteFrames : n;
    // If the frame reserve fails, the masks stay freed and frameCount keeps its old value.
    if (!ReserveSpriteFrames(sprite, n)) return;
    sprite->frameCount = n;
    if (HasOption(*sprite, sprite_option::kPixelExact) || HasOption(*sprite, sprite_option::kWhiteMask))
        SpriteLinks.buildMasks(sprite);
}

int32_t SpriteDefaultWidth(const Sprite& sprite) {
    if (!HasFrames(sprite)) return 0;
    // For example, a strip 256 pixels wide with 4 frames gives 64.
    return static_cast<int32_t>(static_cast<uint32_t>(sprite.image->buffer->width) /
                                static_cast<uint32_t>(sprite.frameCount));
}

int32_t SpriteDefaultHeight(const Sprite& sprite) { return HasFrames(sprite) ? sprite.image->buffer->height : 0; }

void ScaleSprite(Sprite* sprite, int32_t factor) {
    if (!HasFrames(*sprite)) return;
    // The multiplication is done in 64 bits and capped at INT32_MAX. For example, a 64-pixel frame
    // with factor 3 gives 192, and any factor of 0 or below gives 0.
    const int64_t scale = factor > 0 ? factor : 0;
    const auto hold = [](int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
    sprite->width = hold(SpriteDefaultWidth(*sprite) * scale);
    sprite->height = hold(SpriteDefaultHeight(*sprite) * scale);
    RunRefreshSteps(sprite, refresh::kRects | refresh::kMasks | refresh::kDrawPath);
}

// The colour is stored and the redraw made even when it is unchanged.
void SetSpriteTint(Sprite* sprite, int32_t colour) {
    sprite->effectColour = colour;
    UpdateNeedsFullDraw(sprite);
    MarkDirtyRect(sprite->screenRect);
}

}  // namespace qob
