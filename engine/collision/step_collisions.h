// engine/collision/step_collisions.h
// The collision work of the process step: a sprite's partners found and
// answered after its move, its blocked gravity moves, the sides of its
// contact with the world border; and the links that hand them to the step.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// After the step moved the sprite from (oldX, oldY) (truncated) to its
// present place: for a visible sprite kept in the grid (option 24), every
// partner hit hears the collision event first, then each is answered
// (HandleSpriteCollision with the old place as the place to go back to).
// - Without options 52 and 60 the partners are those at the present place.
// - With option 52 the move is tested per axis: across at (x, old y) first,
//   then down at (the settled x, y); option 60 takes the same path with only
//   the first hit of each half. CollisionMotionAxis is 1 and then 2 meanwhile.
// Returns false when an event marked the sprite for deletion, or shut
// graphics down or started them again (then nothing it held is touched
// again and the caller must not touch the sprite either).
// The border is the step's own: it bounces sprites with option 45 there.
bool RunStepCollisions(Sprite* sprite, int32_t oldX, int32_t oldY);

// Whether a gravity move of the sprite to (x, y) is blocked
// (UpdateCollisionSet).
bool GravityMoveBlocked(Sprite* sprite, int32_t x, int32_t y);

// T_COLLIDE% and S_COLLIDE% for the sprite meeting the edge of BorderRect
// (CollisionSide against the border as an area).
void DescribeBorderContact(Sprite* sprite);

// Points the process step's collision stages here: its blocked gravity
// moves, its collisions after a move and the sides of a border contact.
// Engine start-up calls it once.
void FillCollisionStepLinks();

}  // namespace qob
