// engine/collision/step_collisions.cpp
// The step's collision stage: fire every partner's event, then answer each.
#include "engine/collision/step_collisions.h"

#include "engine/collision/collision_queries.h"
#include "engine/collision/collision_responses.h"
#include "engine/collision/collision_side.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/sprite_refs.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"

namespace qob {
namespace {

using namespace sprite_option;

// The list's partners that are not marked for deletion hear the event, then
// each is answered with (backX, backY) as the place to go back to. Frees
// the list.
void AnswerPartners(Sprite* sprite, SpriteRefNode* hits, int32_t backX, int32_t backY) {
    for (SpriteRefNode* hit = hits; hit && !sprite->deletePending; hit = hit->next) {
        if (hit->sprite && hit->sprite->deletePending) continue;
        const Rect w = HitWords(*hit);
        (void)FireCollisionEvent(sprite, hit->sprite, w.left, w.top, w.right, w.bottom, EventResult);
    }
    for (SpriteRefNode* hit = hits; hit && !sprite->deletePending; hit = hit->next) {
        if (hit->sprite && hit->sprite->deletePending) continue;
        const Rect w = HitWords(*hit);
        if (HandleSpriteCollision(sprite, hit->sprite, w.left, w.top, w.right, w.bottom, backX, backY, EventResult,
                                  false) == 0)
            break;
    }
    CullSpriteRefList(hits, 0);
}

// One half of the per-axis test: the hits at (x, y) answered, the axis the
// side codes read set meanwhile.
void AnswerAxis(Sprite* sprite, uint8_t axis, int32_t x, int32_t y, bool firstOnly, int32_t backX, int32_t backY) {
    CollisionMotionAxis = axis;
    AnswerPartners(sprite, SpriteCollidesAt(sprite, x, y, firstOnly), backX, backY);
    CollisionMotionAxis = 0;
}

// Event 1025 for a contact with the border: the game hears (sprite, 0),
// then the sprite (0, 0).
void DeliverBorderEvent(Sprite* sprite) {
    EventResult = 1;
    if (!GameCollide) return;
    DeliverCollisionToGame(SpriteHandle(sprite), 0, EventResult);
    if (!sprite->deletePending) DeliverCollisionToSprite(sprite, 0, 0, EventResult);
}

}  // namespace

bool BounceAtBorder(Sprite* sprite) {
    if (!sprite || sprite->deletePending || !HasOption(*sprite, kBounce)) return false;
    const Rect& r = sprite->hitRect;
    const Rect& border = BorderRect;
    // Only a sprite going out through an edge bounces: one already turned
    // back, still over the edge, is left to move away.
    const bool across = (r.left < border.left && sprite->velX < 0) || (r.right > border.right && sprite->velX > 0);
    const bool down = (r.top < border.top && sprite->velY < 0) || (r.bottom > border.bottom && sprite->velY > 0);
    if (!across && !down) return false;
    CollisionSide(sprite, nullptr, border.left, border.top, border.right, border.bottom);
    if (across) BounceSprites(sprite, nullptr, 1);
    if (down) BounceSprites(sprite, nullptr, 2);
    sprite->screenRect = UpdateSpriteRect(sprite, 0, 0);
    DeliverBorderEvent(sprite);
    return true;
}

bool RunStepCollisions(Sprite* sprite, int32_t oldX, int32_t oldY) {
    if (!sprite || sprite->deletePending) return false;
    if (sprite->visible && HasOption(*sprite, kInGrid)) {
        const bool perAxis = HasOption(*sprite, kNeverBlocked) || HasOption(*sprite, kSidesByMove);
        if (!perAxis) {
            AnswerPartners(sprite, CheckSpriteCollisions(sprite, false), oldX, oldY);
        } else {
            const bool firstOnly = !HasOption(*sprite, kNeverBlocked);
            AnswerAxis(sprite, 1, TruncateToInt32(sprite->x), oldY, firstOnly, oldX, TruncateToInt32(sprite->y));
            if (!sprite->deletePending)
                AnswerAxis(sprite, 2, TruncateToInt32(sprite->x), TruncateToInt32(sprite->y), firstOnly,
                           TruncateToInt32(sprite->x), oldY);
        }
        if (sprite->deletePending) return false;
    }
    (void)BounceAtBorder(sprite);
    return !sprite->deletePending;
}

}  // namespace qob
