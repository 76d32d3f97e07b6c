// engine/loop/process_step.cpp
// The process step: its preparation (step length, LIMITPPS%, the delta factor,
// the AI ticks), the sprite pass stage by stage, the game's step event, the
// stages other parts supply, and the reduced step of the second loop.

#include "engine/loop/process_step.h"

#include <cmath>

#include "engine/events/game_events.h"
#include "engine/loop/game_loop.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_links.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/variable_store.h"
#include "windows/event_calls.h"

namespace qob {

StepPeriodCopy LoopStepPeriod = {0, 0, 1.0};
double GravityStep = 0.0;

namespace {

void NoParticles() {}
bool NeverBlocked(Sprite*, int32_t, int32_t) { return false; }
bool NoCollisions(Sprite*, int32_t, int32_t) { return true; }
void NoBorderSides(Sprite*) {}
void NoPaths() {}

constexpr ProcessStepCalls kNoStepCalls = {NoParticles, NeverBlocked, NoCollisions, NoBorderSides, NoPaths};

// What a stage tells the sprite pass: go on with the sprite's next stage,
// leave the sprite for this step, or stop the whole step (graphics were shut
// down or started again by a script: nothing held may be touched).
enum class Flow { GoOn, SpriteDone, Stop };

// What the step read once for all its sprites.
struct StepRun {
    uint32_t now;              // GetMilliseconds of the pass
    GraphicsEpochWatch epoch;  // taken when the step began
    bool gravityTick;          // AI tick A
    bool motionTick;           // AI tick B
};

// Milliseconds since a stamp of the 32-bit clock: the unsigned difference,
// right across the clock's wrap, widened so that periods compare signed.
int64_t Since(uint32_t now, uint32_t stamp) { return static_cast<int64_t>(static_cast<uint32_t>(now - stamp)); }

bool GraphicsChanged(const StepRun& run) { return run.epoch.Moved(); }

bool InGrid(const Sprite& sprite) { return sprite.gridRange[2] != -1 || sprite.gridRange[3] != -1; }

// The predefined constant of that name, or null before it is declared.
VariableRecord* Constant(const char* name) { return FindNamedItem(ConstantList, name); }

// The game's stages of an event (its procedure, the table for the game
// window).
Flow DeliverToGame(const StepRun& run, uint32_t message, int32_t word1, int32_t word2) {
    DeliverGameStages(message, word1, word2);
    return GraphicsChanged(run) ? Flow::Stop : Flow::GoOn;
}

// An event that starts at the sprite's stages (its procedure, the table for
// the sprite). Done for the sprite when an event marked it for deletion.
Flow DeliverToSprite(const StepRun& run, Sprite* sprite, uint32_t message, int32_t word1, int32_t word2) {
    DeliverSpriteStages(sprite, message, word1, word2);
    if (GraphicsChanged(run)) return Flow::Stop;
    return sprite->deletePending ? Flow::SpriteDone : Flow::GoOn;
}

// A sprite's event in all four stages (1025 at the border, 1031).
Flow DeliverSpriteEvent(const StepRun& run, Sprite* sprite, uint32_t message) {
    if (!DeliverGameEvent(sprite, message) || GraphicsChanged(run)) return Flow::Stop;
    return sprite->deletePending ? Flow::SpriteDone : Flow::GoOn;
}

// The step's length in ms, and the frame's extra time by LIMITPPS%.
void MeasureStep(int64_t counter) {
    if (StepPeriod != LoopStepPeriod.period) TakeStepPeriod();
    const int64_t elapsed = counter > LastStepCounter ? counter - LastStepCounter : 0;
    StepMs = TicksPerMs > 0 ? elapsed / TicksPerMs : 0;
    if (const VariableRecord* limit = Constant("LIMITPPS%"); limit && limit->value != 0) {
        const int64_t extra = (StepMs - TruncateToInt32(limit->value)) * TicksPerMs;
        FrameExtra = extra > 0 ? extra : 0;
    }
    LastStepCounter = counter;
}

// The delta factor, limited by DELTALIMIT%, mirrored
// into DELTA%.
void ComputeDeltaFactor() {
    double delta = static_cast<double>(StepMs) / LoopStepPeriod.nominalMs;
    if (const VariableRecord* limit = Constant("DELTALIMIT%"); limit && delta > limit->value) delta = limit->value;
    DeltaFactor = delta;
    if (VariableRecord* mirror = Constant("DELTA%"); mirror && mirror->value != delta) mirror->value = delta;
}

// An AI tick: on when its period has passed since its last tick (or the
// period is -1); a tick that is on is stamped now.
bool TakeAiTick(int64_t period, uint32_t& lastTick, uint32_t now) {
    if (period != -1 && Since(now, lastTick) < period) return false;
    lastTick = now;
    return true;
}

// A sprite marked for deletion goes, its rectangle redrawn.
Flow DeleteMarkedSprite(const StepRun& run, Sprite* sprite) {
    MarkDirtyRect(sprite->screenRect);
    DeleteSpriteNow(sprite);
    return GraphicsChanged(run) ? Flow::Stop : Flow::GoOn;
}

// A sprite whose lifetime has run out is marked and left for this
// step; the next step deletes it.
bool LifetimeEnded(const StepRun& run, Sprite* sprite) {
    if (sprite->lifetime == 0) return false;
    if (static_cast<uint32_t>(run.now - sprite->lifetimeStart) < static_cast<uint32_t>(sprite->lifetime)) return false;
    MarkSpriteDeleted(sprite);
    return true;
}

// Option 41 at the end of the animation: the sprite leaves the screen and
// the grid.
void HideAfterAnimation(Sprite* sprite) {
    if (!sprite->visible) return;
    sprite->visible = 0;
    if (InGrid(*sprite)) SpriteLinks.removeFromGrid(sprite);
    LightDirty = 1;
    SceneDirty = 1;
}

// The animation speed from the velocity, then one frame
// step toward the last frame when the speed's time has passed. Passing the
// last frame wraps to the first and counts a loop; the last loop leaves the
// last frame shown and sends 1031.
Flow Animate(const StepRun& run, Sprite* sprite) {
    if (sprite->animSpeedVel != 0)
        sprite->animSpeed = TruncateToInt32(sprite->animSpeedVel * std::sqrt(sprite->velX * sprite->velX +
                                                                             sprite->velY * sprite->velY));
    if (sprite->animSpeed == 0 || !sprite->image || !sprite->visible || sprite->currentLoop == -1) return Flow::GoOn;
    if (Since(run.now, sprite->animStamp) < sprite->animSpeed) return Flow::GoOn;
    const bool up = sprite->firstFrame <= sprite->lastFrame;
    const int64_t frame = static_cast<int64_t>(sprite->frame) + (up ? 1 : -1);
    bool finished = false;
    if (up ? frame > sprite->lastFrame : frame < sprite->lastFrame) {
        sprite->frame = sprite->firstFrame;
        if (sprite->frameLoop != -1) {
            if (sprite->currentLoop < INT32_MAX) ++sprite->currentLoop;
            finished = sprite->currentLoop >= sprite->frameLoop;
        }
    } else {
        sprite->frame = static_cast<int32_t>(frame);
    }
    if (finished) {
        sprite->currentLoop = -1;
        sprite->frame = sprite->lastFrame;
        if (HasOption(*sprite, sprite_option::kStopAnimation)) sprite->animSpeed = 0;
        if (HasOption(*sprite, sprite_option::kHideAfterAnimation)) HideAfterAnimation(sprite);
    }
    MarkDirtyRect(sprite->screenRect);
    sprite->animStamp = run.now;
    return finished ? DeliverSpriteEvent(run, sprite, kAnimationEndEvent) : Flow::GoOn;
}

// The velocity limits. A high limit of 0 sets none (only a low
// limit may be given).
void LimitVelocity(Sprite* sprite) {
    const double low = sprite->velLimitLow;
    const double high = sprite->velLimitHigh;
    if (low == 0 && high == 0) return;
    for (double* velocity : {&sprite->velX, &sprite->velY}) {
        if (std::fabs(*velocity) < low) *velocity = *velocity < 0 ? -low : low;
        if (high != 0 && std::fabs(*velocity) > high) *velocity = *velocity < 0 ? -high : high;
    }
}

// The sprite's timers in slot order, each whose period has passed
// firing 1027 with its id and value. A handler may kill timers (the later
// slots move down) or set new ones, so the count and the slot are read again
// after every firing, the slot index moves on only past the timer just
// fired, and the fired record is never read again. Only timers the stage
// found when it began fire: one set by a handler waits for the next step,
// which also bounds the stage.
Flow FireTimers(const StepRun& run, Sprite* sprite) {
    SpriteTimer* waiting[kMaxSpriteTimers];
    int32_t waitingCount = 0;
    for (int32_t i = 0; i < sprite->timerCount && i < kMaxSpriteTimers; ++i) waiting[waitingCount++] = sprite->timers[i];
    auto takeWaiting = [&](const SpriteTimer* timer) {
        for (int32_t i = 0; i < waitingCount; ++i)
            if (waiting[i] == timer) {
                waiting[i] = waiting[--waitingCount];
                return true;
            }
        return false;
    };
    int32_t slot = 0;
    while (slot < sprite->timerCount && slot < kMaxSpriteTimers) {
        SpriteTimer* timer = sprite->timers[slot];
        if (!timer || !takeWaiting(timer) || timer->paused ||
            Since(run.now, timer->lastFired) < static_cast<int64_t>(timer->period)) {
            ++slot;
            continue;
        }
        timer->lastFired = run.now;
        const Flow flow = DeliverToSprite(run, sprite, kTimerEvent, static_cast<int32_t>(timer->id), timer->value);
        if (flow == Flow::Stop) return Flow::Stop;
        if (flow == Flow::SpriteDone) break;
        if (slot < sprite->timerCount && sprite->timers[slot] == timer) ++slot;
    }
    EventResult = 1;
    return sprite->deletePending ? Flow::SpriteDone : Flow::GoOn;
}

// Whether the sprite takes its own step now: always, unless option
// 17 gives it a period of its own; with option 9 only while it is on screen.
bool TakesOwnStep(const StepRun& run, Sprite* sprite) {
    if (HasOption(*sprite, sprite_option::kOwnAiSpeed) && sprite->aiSpeed != -1) {
        if (Since(run.now, sprite->lastOwnStep) < sprite->aiSpeed) return false;
        sprite->lastOwnStep = run.now;
    }
    return !HasOption(*sprite, sprite_option::kStepOnScreen) || SpriteOnViewport(*sprite);
}

// Tries a gravity move of the sprite to (its x, y); on a block the sprite
// goes back to the y saved before the move and, unless it bounces (option
// 45), a sprite without elasticity stops falling. True when not blocked.
bool TryGravityMove(Sprite* sprite, int32_t y) {
    sprite->savedY = sprite->y;
    sprite->savedYSet = 1;
    if (!ProcessStepLinks.tryGravityMove(sprite, TruncateToInt32(sprite->x), y)) return true;
    sprite->y = sprite->savedY;
    if (!HasOption(*sprite, sprite_option::kBounce) && sprite->elasticity == 0) sprite->velY = 0;
    return false;
}

// World gravity on a sprite with mass, then its own gravity; each
// changes the vertical velocity unless the move it leads to is blocked.
void ApplyGravity(Sprite* sprite) {
    if (sprite->mass != 0) {
        const double g = (sprite->mass + 1.0) * WorldGravity * DeltaFactor;
        GravityStep = g;
        const double newVelY = sprite->velY + g;
        const int32_t newY = TruncateToInt32(sprite->y + newVelY * DeltaFactor);
        if (newY == TruncateToInt32(sprite->y))
            sprite->velY = newVelY;
        else if (TryGravityMove(sprite, newY))
            sprite->velY += g;
    }
    if (sprite->gravity != 0) {
        const double g2 = (sprite->mass + 1.0) * sprite->gravity;
        GravityStep += g2;
        const int32_t newY = TruncateToInt32(TruncateToInt32(sprite->y) + (sprite->velY + g2 * DeltaFactor));
        if (newY == TruncateToInt32(sprite->y) || TryGravityMove(sprite, newY)) sprite->velY += g2;
    }
}

// Option 0: a collision rectangle that has left the border re-enters from
// the opposite side (the rectangles as last computed). False when it has not
// left, or the border has no area to wrap into.
bool WrapAtBorder(Sprite* sprite) {
    const Rect& border = BorderRect;
    if (border.right <= border.left || border.bottom <= border.top) return false;
    const Rect hit = sprite->hitRect;
    const Rect screen = sprite->screenRect;
    bool wrapped = false;
    if (hit.left >= border.right) {
        sprite->x = static_cast<double>(hit.left) - hit.right + border.left + 1;
        wrapped = true;
    }
    if (hit.top >= border.bottom) {
        sprite->y = static_cast<double>(hit.top) - hit.bottom + border.top + 1;
        wrapped = true;
    }
    if (hit.right <= border.left) {
        sprite->x = static_cast<double>(hit.left) - screen.left + border.right - 1;
        wrapped = true;
    }
    if (hit.bottom <= border.top) {
        sprite->y = static_cast<double>(hit.top) - screen.top + border.bottom - 1;
        wrapped = true;
    }
    return wrapped;
}

// Friction, acceleration and the move by the velocity, then the
// rectangles and the border wrap when the whole-pixel position changed.
void ApplyVelocity(Sprite* sprite) {
    if (!HasOption(*sprite, sprite_option::kNoFriction) && WorldFriction != 0) {
        sprite->velX -= sprite->velX * WorldFriction;
        sprite->velY -= sprite->velY * WorldFriction;
    }
    sprite->velX += sprite->accel;
    sprite->velY += sprite->accel;
    const int32_t oldX = TruncateToInt32(sprite->x);
    const int32_t oldY = TruncateToInt32(sprite->y);
    sprite->x += sprite->velX * DeltaFactor;
    sprite->y += sprite->velY * DeltaFactor;
    if (TruncateToInt32(sprite->x) == oldX && TruncateToInt32(sprite->y) == oldY) return;
    sprite->moved = 1;
    RefreshSpriteRect(sprite);
    if (HasOption(*sprite, sprite_option::kWrap) && WrapAtBorder(sprite)) RefreshSpriteRect(sprite);
}

// The border response, the only one: a bouncing sprite (option 45) whose
// collision rectangle is past an edge while moving out through it gets its
// sides against the border, turns back on that axis and, with gamecollide,
// the game and the sprite hear 1025 through the four stages. Turning back
// is the whole of the bounce against no partner for such a sprite: it
// scales no velocity by its elasticity, and friction needs a partner. A
// sprite already turned back is left to come in, so it never sticks to the
// edge; one that only touches the edge has not left the border. Sprites
// without option 45 leave the border alone.
Flow BounceAtBorder(const StepRun& run, Sprite* sprite) {
    const Rect& hit = sprite->hitRect;
    const Rect& border = BorderRect;
    const bool acrossX = (hit.left < border.left && sprite->velX < 0) || (hit.right > border.right && sprite->velX > 0);
    const bool acrossY = (hit.top < border.top && sprite->velY < 0) || (hit.bottom > border.bottom && sprite->velY > 0);
    if (!acrossX && !acrossY) return Flow::GoOn;
    ProcessStepLinks.describeBorderContact(sprite);
    if (acrossX) sprite->velX = -sprite->velX;
    if (acrossY) sprite->velY = -sprite->velY;
    RefreshSpriteRect(sprite);
    EventResult = 1;
    return GameCollide ? DeliverSpriteEvent(run, sprite, kCollisionEvent) : Flow::GoOn;
}

// After a move, the scene flags, then the collisions of a visible sprite
// kept in the grid and, for a bouncing one, the border.
Flow SettleMove(const StepRun& run, Sprite* sprite, int32_t oldX, int32_t oldY) {
    const bool changed = TruncateToInt32(sprite->x) != oldX || TruncateToInt32(sprite->y) != oldY;
    if (!changed && !sprite->moved) return Flow::GoOn;
    sprite->moved = 0;
    RaiseVisibilityFlags(sprite);
    if (sprite->visible && HasOption(*sprite, sprite_option::kInGrid)) {
        const bool alive = ProcessStepLinks.collideAfterMove(sprite, oldX, oldY);
        if (GraphicsChanged(run)) return Flow::Stop;
        if (!alive || sprite->deletePending) return Flow::SpriteDone;
    }
    return HasOption(*sprite, sprite_option::kBounce) ? BounceAtBorder(run, sprite) : Flow::GoOn;
}

// The sprite's step event 275 with its whole-pixel position.
Flow DeliverSpriteStepEvent(const StepRun& run, Sprite* sprite) {
    return DeliverToSprite(run, sprite, kStepEvent, TruncateToInt32(sprite->x), TruncateToInt32(sprite->y));
}

// Gravity, motion, step event and collisions of a sprite that takes its own
// step.
Flow MoveSprite(const StepRun& run, Sprite* sprite) {
    sprite->prevX = sprite->x;
    sprite->prevY = sprite->y;
    const int32_t oldX = TruncateToInt32(sprite->x);
    const int32_t oldY = TruncateToInt32(sprite->y);
    GravityStep = 0;
    if (run.gravityTick) ApplyGravity(sprite);
    if (run.motionTick && (sprite->velX != 0 || sprite->velY != 0)) ApplyVelocity(sprite);
    if (HasOption(*sprite, sprite_option::kOwnAiSpeed)) {
        const Flow flow = DeliverSpriteStepEvent(run, sprite);
        if (flow != Flow::GoOn) return flow;
    }
    return SettleMove(run, sprite, oldX, oldY);
}

// One sprite's part of the main loop's step.
Flow StepSprite(const StepRun& run, Sprite* sprite) {
    if (HasOption(*sprite, sprite_option::kNoHits) || sprite->noCollide) return Flow::GoOn;
    if (LifetimeEnded(run, sprite)) return Flow::GoOn;
    if (const Flow flow = Animate(run, sprite); flow != Flow::GoOn) return flow;
    if (HasOption(*sprite, sprite_option::kPlainCopy)) return Flow::GoOn;
    LimitVelocity(sprite);
    if (const Flow flow = FireTimers(run, sprite); flow != Flow::GoOn) return flow;
    if (!TakesOwnStep(run, sprite)) return Flow::GoOn;
    return MoveSprite(run, sprite);
}

// The second loop's part for one sprite: timers, then its own step event.
Flow StepSprite2(const StepRun& run, Sprite* sprite) {
    if (HasOption(*sprite, sprite_option::kNoHits) || sprite->noCollide ||
        HasOption(*sprite, sprite_option::kPlainCopy))
        return Flow::GoOn;
    if (const Flow flow = FireTimers(run, sprite); flow != Flow::GoOn) return flow;
    if (!TakesOwnStep(run, sprite) || !HasOption(*sprite, sprite_option::kOwnAiSpeed)) return Flow::GoOn;
    return DeliverSpriteStepEvent(run, sprite);
}

// Walks the sprites from the oldest to the newest, deleting the marked ones
// and stepping the others. Deletions that handlers ask for meanwhile only
// mark (this step or the next deletes them), so the sprite visited and its
// newer neighbour stay valid through every event. False when graphics
// changed under the walk.
bool WalkSprites(const StepRun& run, Flow (*step)(const StepRun&, Sprite*)) {
    SpriteDeletionDeferral deferral;
    for (Sprite* sprite = SpriteListTail; sprite;) {
        if (sprite->deletePending) {
            Sprite* next = sprite->newer;
            if (DeleteMarkedSprite(run, sprite) == Flow::Stop) return false;
            sprite = next;
            continue;
        }
        if (step(run, sprite) == Flow::Stop) return false;
        sprite = sprite->newer;
    }
    return true;
}

// The game's step event 275, at its own period (-1: every step).
bool DeliverGameStepEvent(const StepRun& run) {
    if (StepEventPeriod != -1 && Since(run.now, StepEventTime) < StepEventPeriod) return true;
    StepEventTime = run.now;
    return DeliverToGame(run, kStepEvent, 0, 0) != Flow::Stop;
}

}  // namespace

ProcessStepCalls ProcessStepLinks = kNoStepCalls;

void ResetProcessStepLinks() { ProcessStepLinks = kNoStepCalls; }

void TakeStepPeriod() {
    LoopStepPeriod.period = StepPeriod;
    LoopStepPeriod.ticks = StepPeriod >= 0 ? StepPeriod : StepPeriod == INT64_MIN ? INT64_MAX : -StepPeriod;
    const int64_t nominal = TicksPerMs > 0 ? StepPeriod / TicksPerMs : 0;
    LoopStepPeriod.nominalMs = nominal == 0 ? 1.0 : static_cast<double>(nominal);
}

bool ProcessGameStep(int64_t counter, uint32_t now) {
    StepRun run{now, GraphicsEpochWatch(), false, false};
    MeasureStep(counter);
    if (ParticlesMove) {
        ProcessStepLinks.moveParticles();
        if (GraphicsChanged(run)) return false;
    }
    RefreshScene();
    ComputeDeltaFactor();
    run.gravityTick = TakeAiTick(AiPeriod1, AiTickTime1, now);
    run.motionTick = TakeAiTick(AiPeriod2, AiTickTime2, now);
    if (!WalkSprites(run, StepSprite) || !DeliverGameStepEvent(run)) return false;
    ProcessStepLinks.walkPaths();
    return !GraphicsChanged(run);
}

bool ProcessGameStep2(int64_t counter, uint32_t now) {
    const StepRun run{now, GraphicsEpochWatch(), false, false};
    MeasureStep(counter);
    RefreshScene();
    ComputeDeltaFactor();
    return WalkSprites(run, StepSprite2) && DeliverGameStepEvent(run);
}

}  // namespace qob
