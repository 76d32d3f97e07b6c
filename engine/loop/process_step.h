// engine/loop/process_step.h
// The process step of the game loops: step timing and the delta factor, then
// every sprite (lifetime, animation, timers, velocity limits, gravity,
// movement, border wrap and bounce, step events, collisions), the game's
// step event and the path walkers; and the reduced step of the second loop.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// The loop's copy of StepPeriod: the period it was taken from, its absolute
// value (what the loop's step test compares with) and the nominal step in
// ms (StepPeriod / TicksPerMs, never 0). Loop entry takes it; a step takes
// it again when StepPeriod has changed since.
struct StepPeriodCopy {
    int64_t period;
    int64_t ticks;
    double nominalMs;
};
extern StepPeriodCopy LoopStepPeriod;
void TakeStepPeriod();

// The gravity increment the step last computed for the sprite it moves
// ((mass + 1) x world gravity x delta, plus the sprite's own gravity; 0 when
// none); the collision responses read it.
extern double GravityStep;

// One process step of the main loop at the pass's readings of the
// performance counter and of GetMilliseconds. False when a script shut
// graphics down or started them again during the step: it then stopped at
// once, touching nothing it held.
bool ProcessGameStep(int64_t counter, uint32_t now);

// The second loop's step: timing and delta factor (no particles, no AI
// ticks), then per sprite the deferred deletions, timers and own step events
// (no lifetime, animation, movement or collisions), then the game's step
// event. False as for ProcessGameStep.
bool ProcessGameStep2(int64_t counter, uint32_t now);

// The stages that engine parts built over the sprites supply. Each does
// nothing until its part fills it in: no particles, no collision grid, no
// paths.
struct ProcessStepCalls {
    // Moves every particle; the step calls it while ParticlesMove is set.
    void (*moveParticles)();
    // Tries a vertical gravity move of the sprite to (x, y): true when it is
    // blocked (the collision set of the move).
    bool (*tryGravityMove)(Sprite* sprite, int32_t x, int32_t y);
    // The sprite's collisions with other sprites and areas after its move
    // from (oldX, oldY), events and responses (per axis for a sprite never
    // blocked or taking sides from its move); false when the events ended
    // its life for this step. Called for a visible sprite kept in the grid.
    bool (*collideAfterMove)(Sprite* sprite, int32_t oldX, int32_t oldY);
    // Fills the collision-side constants for the sprite meeting the border.
    void (*describeBorderContact)(Sprite* sprite);
    // Advances every path walker by one node.
    void (*walkPaths)();
};
extern ProcessStepCalls ProcessStepLinks;

// Back to "nothing built over the step yet".
void ResetProcessStepLinks();

}  // namespace qob
