// engine/collision/step_collisions.h
// The collision work of the process step for one sprite that has moved:
// its partners found and answered, and its contact with the world border.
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
//   the first hit of each half.
// Then a bouncing sprite (option 45) that has passed an edge of BorderRect
// while moving outward bounces off it and the game hears event 1025.
// Returns false when an event marked the sprite for deletion: it is done for
// this step.
bool RunStepCollisions(Sprite* sprite, int32_t oldX, int32_t oldY);

// The border half alone: a bouncing sprite (option 45) whose collision
// rectangle lies past an edge of BorderRect while its velocity points out
// through that edge has the velocity reversed (BounceSprites mode 1 across,
// 2 down), its rectangles recomputed and, with gamecollide on, event 1025
// delivered to the game and to its own procedure. Returns whether it bounced.
bool BounceAtBorder(Sprite* sprite);

}  // namespace qob
