// engine/collision/collision_responses.h
// What a hit does: the collision event to the game and the sprites, then the
// physical answer chosen by the two sprites' options (blocking per side, an
// elastic impulse, a bounce, a one-pixel nudge), and each sprite's set of
// current partners.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// Friction and elasticity: mode 0 both axes, 1 across, 2 down. b may be null.
void ApplyContactPhysics(Sprite* a, Sprite* b, int32_t mode);

// ApplyContactPhysics, then the velocities of the mode's axes reversed: v
// leaves as -(1 + elasticity) x (1 - the other's friction) x v.
void BounceSprites(Sprite* a, Sprite* b, int32_t mode);

// The impulse of two discs of masses m1, m2 along their line of centres;
// the four velocities are changed in place.
// - A mover of mass 0 takes the limit of the formula (its partner keeps its
//   velocity); a negative mass, or masses whose sum is 0, give no impulse.
// - Coincident centres take the line of centres as horizontal.
void ElasticCollision(double m1, double m2, double x1, double y1, double x2, double y2, double& vx1, double& vy1,
                      double& vx2, double& vy2);

// The elastic answer of two sprites; a partner of mass 0 is immovable.
void ResolveSpriteCollision(Sprite* a, Sprite* b);

// The collision event 1025 through the game loop's delivery stages:
// T_COLLIDE% / S_COLLIDE% filled, then (with gamecollide on) the game
// procedure and the game window's event table with (a, b), then a's and b's
// own procedures (option 21) and their event-table entries, each while the
// previous answer is non-zero. b null: a hit on an area with (x, y, right,
// bottom) its rectangle; else (x, y) is the contact point. result carries
// the answers in and out (EventResult follows it). Returns 0 when a sprite
// was marked for deletion, or when a handler shut graphics down or started
// them again: a and b may then be gone and are not touched again.
int32_t FireCollisionEvent(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom,
                           int32_t& result);

// The event (or, without fireEvents, only the sides) and then the answer to
// a hit of a moving to (newX, newY). Returns 0 when the events ended a
// sprite's life (or graphics under it, as above), else 1. A bouncing mover
// (option 45) slower on both axes than the gravity increment of its step
// (GravityStep) comes to rest instead of bouncing.
int32_t HandleSpriteCollision(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom,
                              int32_t newX, int32_t newY, int32_t& result, bool fireEvents);

// Whether a move of a to (x, y) is blocked by the border (option 29) or meets
// exactly the partners (same sprites, same order) it met last time: 1; else
// 0, the partner set being replaced by what the move meets.
int32_t UpdateCollisionSet(Sprite* a, int32_t x, int32_t y);

}  // namespace qob
