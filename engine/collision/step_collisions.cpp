// engine/collision/step_collisions.cpp
// The step's collision stage: fire every partner's event, then answer each;
// and the links through which the process step calls it.
#include "engine/collision/step_collisions.h"

#include "engine/collision/collision_queries.h"
#include "engine/collision/collision_responses.h"
#include "engine/collision/collision_side.h"
#include "engine/events/game_events.h"
#include "engine/loop/process_step.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/state/graphics_state.h"
#include "runtime/values/number_rules.h"
#include "windows/event_calls.h"

namespace qob {
namespace {

using namespace sprite_option;

// The list's partners that are not marked for deletion hear the event, then
// each is answered with (backX, backY) as the place to go back to. Frees
// the list. False when graphics changed under an event: the partners may
// be gone, so the list's nodes are freed without reading them.
bool AnswerPartners(Sprite* sprite, SpriteRefNode* hits, int32_t backX, int32_t backY) {
    const GraphicsEpochWatch watch;
    bool same = true;
    for (SpriteRefNode* hit = hits; hit && !sprite->deletePending; hit = hit->next) {
        if (hit->sprite && hit->sprite->deletePending) continue;
        const Rect w = HitWords(*hit);
        (void)FireCollisionEvent(sprite, hit->sprite, w.left, w.top, w.right, w.bottom, EventResult);
        if (watch.Moved()) {
            same = false;
            break;
        }
    }
    for (SpriteRefNode* hit = hits; same && hit && !sprite->deletePending; hit = hit->next) {
        if (hit->sprite && hit->sprite->deletePending) continue;
        const Rect w = HitWords(*hit);
        const int32_t alive = HandleSpriteCollision(sprite, hit->sprite, w.left, w.top, w.right, w.bottom, backX,
                                                    backY, EventResult, false);
        if (watch.Moved()) same = false;
        if (alive == 0) break;
    }
    CullSpriteRefList(hits, 0);
    return same;
}

// One half of the per-axis test: the hits at (x, y) answered, the axis the
// side codes read set meanwhile.
bool AnswerAxis(Sprite* sprite, uint8_t axis, int32_t x, int32_t y, bool firstOnly, int32_t backX, int32_t backY) {
    CollisionMotionAxis = axis;
    const bool same = AnswerPartners(sprite, SpriteCollidesAt(sprite, x, y, firstOnly), backX, backY);
    CollisionMotionAxis = 0;
    return same;
}

}  // namespace

bool RunStepCollisions(Sprite* sprite, int32_t oldX, int32_t oldY) {
    if (!sprite || sprite->deletePending) return false;
    if (!sprite->visible || !HasOption(*sprite, kInGrid)) return true;
    const bool perAxis = HasOption(*sprite, kNeverBlocked) || HasOption(*sprite, kSidesByMove);
    if (!perAxis) return AnswerPartners(sprite, CheckSpriteCollisions(sprite, false), oldX, oldY) &&
                         !sprite->deletePending;
    const bool firstOnly = !HasOption(*sprite, kNeverBlocked);
    if (!AnswerAxis(sprite, 1, TruncateToInt32(sprite->x), oldY, firstOnly, oldX, TruncateToInt32(sprite->y)))
        return false;
    if (sprite->deletePending) return false;
    if (!AnswerAxis(sprite, 2, TruncateToInt32(sprite->x), TruncateToInt32(sprite->y), firstOnly,
                    TruncateToInt32(sprite->x), oldY))
        return false;
    return !sprite->deletePending;
}

bool GravityMoveBlocked(Sprite* sprite, int32_t x, int32_t y) { return UpdateCollisionSet(sprite, x, y) != 0; }

void DescribeBorderContact(Sprite* sprite) {
    CollisionSide(sprite, nullptr, BorderRect.left, BorderRect.top, BorderRect.right, BorderRect.bottom);
}

void FillCollisionStepLinks() {
    ProcessStepLinks.tryGravityMove = GravityMoveBlocked;
    ProcessStepLinks.collideAfterMove = RunStepCollisions;
    ProcessStepLinks.describeBorderContact = DescribeBorderContact;
}

}  // namespace qob
