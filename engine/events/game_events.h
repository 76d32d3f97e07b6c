// engine/events/game_events.h
// Delivering a game event to script code: the game's procedure, the event
// table for the game window, the sprite's own procedure, the event table for
// the sprite; each stage only while the last answer (EventResult) is not 0.
#pragma once

#include <cstdint>

namespace qob {

struct ProgramContext;
struct Sprite;

// Game pseudo messages.
constexpr uint32_t kPaintEvent = 15;
constexpr uint32_t kStepEvent = 275;
constexpr uint32_t kCollisionEvent = 1025;
constexpr uint32_t kTimerEvent = 1027;
constexpr uint32_t kAnimationEndEvent = 1031;

// The context game events run in: the owner of the game window, else the
// context that called g_init (a window made outside the runtime's records).
[[nodiscard]] ProgramContext* GameEventContext();

// Stages 1 and 2 with (GameWindow, message, wParam, lParam): GameProcedure
// (for the paint event the paint procedure when one is set; nothing at all
// without a GameProcedure), whose answer becomes EventResult; then, while it
// is not 0 and the table is not empty, DispatchEvent for the game window.
// False when a stage shut graphics down or started them again: the rest is
// skipped, and the caller returns at once (a caller that watches the epoch
// itself may ignore the answer).
bool DeliverGameStages(uint32_t message, int32_t wParam, int32_t lParam);

// Stages 3 and 4: the sprite's own procedure in its owner's context with
// (sprite, message, wParam, lParam), whose answer becomes EventResult; then,
// while it is not 0 and the table is not empty, DispatchEvent for the
// sprite. Events of these two stages alone (timers, a sprite's step) start
// here; a caller that ran the game stages first calls this only while
// EventResult is not 0. Nothing for a null sprite. False as for the game
// stages.
bool DeliverSpriteStages(Sprite* sprite, uint32_t message, int32_t wParam, int32_t lParam);

// All four stages of a sprite's event (1025 at the border, 1031): the game
// stages with (sprite, 0), then, while EventResult is not 0, the sprite
// stages with (0, 0). False as for the game stages; the sprite, which may
// be gone then, is not touched after that.
[[nodiscard]] bool DeliverGameEvent(Sprite* sprite, uint32_t message);

// A pass that runs script code takes the epoch before and, after every
// delivery, returns at once when it moved (graphics were shut down or
// started again), touching nothing it saved.
class GraphicsEpochWatch {
public:
    GraphicsEpochWatch();
    [[nodiscard]] bool Moved() const;

private:
    uint32_t epoch;
};

}  // namespace qob
