// engine/collision/collision_responses.cpp
// Collision events and the physical answers to a hit.
#include "engine/collision/collision_responses.h"

#include <cmath>

#include "engine/collision/collision_queries.h"
#include "engine/collision/collision_side.h"
#include "engine/events/game_events.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/state/graphics_state.h"
#include "engine/state/game_timing.h"
#include "engine/state/world_settings.h"
#include "platform/c_library.h"
#include "runtime/values/number_rules.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"

namespace qob {

namespace {

using namespace sprite_option;

// Options of the other sprite that the answer to a hit reads.
constexpr int kStopsAcross = 33;       // a blocked mover loses its velocity across
constexpr int kStopsDown = 37;         // ... or down
// Block a mover that comes from that direction even when not `blocking`.
constexpr int kBlocksFromAbove = 49;
constexpr int kBlocksFromBelow = 53;
constexpr int kBlocksFromLeft = 57;
constexpr int kBlocksFromRight = 61;

void LoseFriction(Sprite* sprite, double friction) {
    sprite->velX -= friction * sprite->velX;
    sprite->velY -= friction * sprite->velY;
}

bool Dying(const Sprite* a, const Sprite* b) { return a->deletePending || (b && b->deletePending); }

// Stages 3 and 4 for one sprite of the pair, while the answer so far is not
// 0 and the sprite asked for its own collision events (option 21) and has a
// procedure to hear them. False when graphics changed under the delivery.
bool RunSpriteStages(Sprite* sprite, Sprite* other, int32_t& result) {
    if (result == 0 || !HasOption(*sprite, kOwnCollisionEvents) || !sprite->procedure) return true;
    EventResult = result;
    const bool same = DeliverSpriteStages(sprite, kCollisionEvent, SpriteHandle(other), 0);
    result = EventResult;
    return same;
}

// a moves to the given place (or keeps a coordinate given as its own) and
// its rectangles follow.
void MoveSprite(Sprite* a, double x, double y) {
    a->x = x;
    a->y = y;
    a->screenRect = UpdateSpriteRect(a, 0, 0);
}

// The side read here is the other's (S_COLLIDE%): 1 when a came up from
// below it, 16 from above, 256 from its right, 4096 from its left.
void Block(Sprite* a, const Sprite* b, int32_t newX, int32_t newY, bool zeroX, bool zeroY) {
    const int32_t side = LastCollisionReports.other.side;
    switch (side) {
        case 0:
            MoveSprite(a, newX, newY);
            return;
        case kSideTop:
        case kSideBottom:
            if (!b->blocking && !HasOption(*b, side == kSideTop ? kBlocksFromBelow : kBlocksFromAbove)) return;
            a->canMoveY = 0;
            if (zeroY) a->velY = 0;
            MoveSprite(a, a->x, newY);
            return;
        case kSideLeft:
        case kSideRight:
            if (!b->blocking && !HasOption(*b, side == kSideLeft ? kBlocksFromRight : kBlocksFromLeft)) return;
            a->canMoveX = 0;
            if (zeroX) a->velX = 0;
            MoveSprite(a, newX, a->y);
            return;
        default:
            return;
    }
}

int32_t BounceMode(const Sprite* b) {
    const int32_t side = LastCollisionReports.mover.side;
    if (side == kSideTop || side == kSideBottom) return 2;
    if (b && HasOption(*b, kBounceY)) return 2;
    if (side == kSideLeft || side == kSideRight) return 1;
    if (b && HasOption(*b, kBounceX)) return 1;
    return 0;
}

bool FreeAt(Sprite* a, double x) {
    SpriteRefNode* hits = SpriteCollidesAt(a, TruncateToInt32(x), TruncateToInt32(a->y), true);
    const bool free = hits == nullptr;
    CullSpriteRefList(hits, 0);
    return free;
}

// The one-pixel sideways nudge of a physics sprite resting on another: away
// from the other's centre when that place is free, else the other way; a
// place it last came from is refused, so it does not swing back and forth.
void Nudge(Sprite* a, const Sprite* b) {
    if (a->nudgeSign == 0) a->nudgeSign = 1 - TruncateToInt32(platform::NextRandom() * (1.0 / 32768) * -2);
    const double s = a->nudgeSign == 1 ? 1 : -1;
    const double x = a->x;
    if (x + a->extentW / 2 < b->x + b->extentW / 2) {
        if (FreeAt(a, x - s)) {
            if (x - s != a->nudgeLastX) {
                a->nudgeLastX = x;
                MoveSprite(a, x - s, a->y);
            }
            return;
        }
        if (FreeAt(a, x + s) && x + s != a->nudgeLastX) {
            a->nudgeLastX = x;
            MoveSprite(a, x + s, a->y);
        }
    } else {
        // The test reads the other side's place: kept as the game relies on it.
        if (FreeAt(a, x + s)) {
            if (x - s != a->nudgeLastX) {
                MoveSprite(a, x + s, a->y);
                a->nudgeLastX = a->x;
            }
            return;
        }
        if (FreeAt(a, x - s) && x + s != a->nudgeLastX) {
            MoveSprite(a, x - s, a->y);
            a->nudgeLastX = a->x;
        }
    }
    a->nudgeSign = a->nudgeSign == 1 ? 2 : 1;
}

bool SameSprites(const SpriteRefNode* set, const SpriteRefNode* hits) {
    for (; set && hits; set = set->next, hits = hits->next)
        if (set->sprite != hits->sprite) return false;
    return set == nullptr && hits == nullptr;
}

}  // namespace

void ApplyContactPhysics(Sprite* a, Sprite* b, int32_t mode) {
    if (b) {
        if (!HasOption(*a, kNoFriction)) LoseFriction(a, b->friction);
        if (!HasOption(*b, kNoFriction)) LoseFriction(b, a->friction);
    }
    if (mode == 0 || mode == 1) {
        if (!HasOption(*a, kBounce)) a->velX *= a->elasticity + 1;
        if (b && !HasOption(*b, kBounce)) b->velX *= b->elasticity + 1;
    }
    if (mode == 0 || mode == 2) {
        if (!HasOption(*a, kBounce)) a->velY *= a->elasticity + 1;
        if (b && !HasOption(*b, kBounce)) b->velY *= b->elasticity + 1;
    }
}

void BounceSprites(Sprite* a, Sprite* b, int32_t mode) {
    ApplyContactPhysics(a, b, mode);
    if (mode == 0 || mode == 1) {
        a->velX = -a->velX;
        if (b) b->velX = -b->velX;
    }
    if (mode == 0 || mode == 2) {
        a->velY = -a->velY;
        if (b) b->velY = -b->velY;
    }
}

void ElasticCollision(double m1, double m2, double x1, double y1, double x2, double y2, double& vx1, double& vy1,
                      double& vx2, double& vy2) {
    if (m1 < 0 || m2 < 0 || (m1 == 0 && m2 == 0)) return;
    double dx = x2 - x1;
    const double dy = y2 - y1;
    const double dvx = vx2 - vx1;
    const double dvy = vy2 - vy1;
    const double f = 1e-12 * std::fabs(dy);
    if (std::fabs(dx) < f) dx = dx < 0 ? -f : f;
    // Centres on the same point: the line between them is taken as horizontal.
    if (dx == 0 && dy == 0) dx = 1;
    const double k = dy / dx;
    if (m1 == 0) {
        // The limit of the formula for m2 / m1 growing without bound: the
        // mover takes the whole impulse, the other keeps its velocity.
        const double change = 2 * (dvx + k * dvy) / (1 + k * k);
        vx1 += change;
        vy1 += k * change;
        return;
    }
    const double m21 = m2 / m1;
    if (1 + m21 == 0) return;
    const double d = -2 * (dvx + k * dvy) / ((1 + k * k) * (1 + m21));
    vx2 += d;
    vy2 += k * d;
    vx1 -= m21 * d;
    vy1 -= k * m21 * d;
}

void ResolveSpriteCollision(Sprite* a, Sprite* b) {
    const double ax = a->x + a->extentW / 2, ay = a->y + a->extentH / 2;
    const double bx = b->x + b->extentW / 2, by = b->y + b->extentH / 2;
    const double keptX = b->velX, keptY = b->velY;
    ElasticCollision(a->mass, b->mass, ax, ay, bx, by, a->velX, a->velY, b->velX, b->velY);
    if (b->mass == 0) {
        b->velX = keptX;
        b->velY = keptY;
    }
    ApplyContactPhysics(a, b, 0);
}

int32_t FireCollisionEvent(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom,
                           int32_t& result) {
    CollisionSide(a, b, x, y, right, bottom);
    // After a delivery that shut graphics down or started them again, a and
    // b may be freed: nothing of them is read.
    if (GameCollide) {
        EventResult = result;
        const bool same = DeliverGameStages(kCollisionEvent, SpriteHandle(a), SpriteHandle(b));
        result = EventResult;
        if (!same) return 0;
    }
    if (Dying(a, b)) return 0;
    if (!RunSpriteStages(a, b, result)) return 0;
    if (Dying(a, b)) return 0;
    if (b && !RunSpriteStages(b, a, result)) return 0;
    return Dying(a, b) ? 0 : 1;
}

int32_t HandleSpriteCollision(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom,
                              int32_t newX, int32_t newY, int32_t& result, bool fireEvents) {
    const bool restless = a->elasticity == 0 && !HasOption(*a, kBounce);
    const bool zeroX = b ? HasOption(*b, kStopsAcross) : restless;
    const bool zeroY = b ? HasOption(*b, kStopsDown) : restless;
    int32_t alive = 1;
    const GraphicsEpochWatch watch;
    if (fireEvents) {
        alive = FireCollisionEvent(a, b, x, y, right, bottom, result);
        if (watch.Moved()) return 0;
    } else {
        CollisionSide(a, b, x, y, right, bottom);
    }
    if (result != 0 && !a->deletePending && !HasOption(*a, kBounce) && !HasOption(*a, kNeverBlocked) &&
        a->elasticity == 0 && b)
        Block(a, b, newX, newY, zeroX, zeroY);
    if (alive == 0) return 0;
    if (Dying(a, b) || result == 0) return 1;
    if (HasOption(*a, kElastic) && b && b->mass > 0) {
        ResolveSpriteCollision(a, b);
        MoveSprite(a, newX, newY);
    }
    if (HasOption(*a, kBounce) &&
        !(std::fabs(a->velY) < GravityStep && std::fabs(a->velX) < GravityStep)) {
        BounceSprites(a, b, BounceMode(b));
        MoveSprite(a, newX, newY);
    }
    if (b && a->mass != 0 && HasOption(*a, kPhysics)) Nudge(a, b);
    return 1;
}

int32_t UpdateCollisionSet(Sprite* a, int32_t x, int32_t y) {
    if (HasOption(*a, kBlockBottom) && int64_t{y} + (int64_t{a->hitRect.bottom} - a->hitRect.top) > BorderRect.bottom)
        return 1;
    SpriteRefNode* hits = SpriteCollidesAt(a, x, y, false);
    if (!hits) {
        ClearCollidingSet(a);
        return 0;
    }
    if (SameSprites(a->collidingSet, hits)) {
        CullSpriteRefList(hits, 0);
        return 1;
    }
    ClearCollidingSet(a);
    SpriteRefNode* last = nullptr;
    for (const SpriteRefNode* hit = hits; hit; hit = hit->next)
        if (SpriteRefNode* node =
                hit->sprite ? AddCollidingSprite(a, hit->sprite, last) : AppendSpriteRef(a->collidingSet, last))
            last = node;
    CullSpriteRefList(hits, 0);
    return 0;
}

}  // namespace qob
