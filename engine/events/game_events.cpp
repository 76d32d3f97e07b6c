// engine/events/game_events.cpp
// The four delivery stages of a game event.

#include "engine/events/game_events.h"

#include "engine/sprites/sprite.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "windows/event_calls.h"
#include "windows/event_table.h"
#include "windows/game_link.h"

namespace qob {

ProgramContext* GameEventContext() { return GameOwnerContext ? GameOwnerContext : GameInitContext; }

bool DeliverGameStages(uint32_t message, int32_t wParam, int32_t lParam) {
    // The watch takes the epoch before any script code runs, so a shut-down or restart inside
    // either stage is seen.
    const GraphicsEpochWatch watch;
    // Script code receives the game window as its low 32 bits.
    const auto window = static_cast<int32_t>(static_cast<uint32_t>(GameWindow));
    Instruction* procedure = GameProcedure;
    // The paint procedure only replaces an existing GameProcedure; with GameProcedure null, stage
    // 1 is skipped even when a paint procedure is set.
    if (procedure && message == kPaintEvent && PaintProcedure) procedure = PaintProcedure;
    if (procedure) {
        EventResult = RunWindowEventProcedure(GameEventContext(), procedure, window, static_cast<int32_t>(message),
                                              wParam, lParam);
        if (watch.Moved()) return false;
    }
    // When no procedure ran, EventResult still holds the answer of the previous delivery, and that
    // value decides whether stage 2 runs.
    if (EventResult != 0 && EventTable)
        EventResult = DispatchEvent(static_cast<uint32_t>(window), message, wParam, lParam);
    return !watch.Moved();
}

bool DeliverSpriteStages(Sprite* sprite, uint32_t message, int32_t wParam, int32_t lParam) {
    if (!sprite) return true;
    const GraphicsEpochWatch watch;
    // The handle, procedure and owner are all taken before any script code runs.
    const int32_t handle = SpriteHandle(sprite);
    // Read before the run: the procedure may change them.
    Instruction* procedure = sprite->procedure;
    ProgramContext* owner = sprite->owner;
    if (procedure) {
        EventResult = RunWindowEventProcedure(owner, procedure, handle, static_cast<int32_t>(message), wParam, lParam);
        if (watch.Moved()) return false;
    }
    if (EventResult != 0 && EventTable)
        EventResult = DispatchEvent(static_cast<uint32_t>(handle), message, wParam, lParam);
    return !watch.Moved();
}

bool DeliverGameEvent(Sprite* sprite, uint32_t message) {
    // The sprite's handle goes to the game stages as wParam. On false the sprite is never read
    // again.
    if (!DeliverGameStages(message, SpriteHandle(sprite), 0)) return false;
    // For example, a game procedure answering 0 ends the event here with true, and the sprite's
    // own procedure never runs.
    return EventResult == 0 || DeliverSpriteStages(sprite, message, 0, 0);
}

// The epoch is copied once, at construction; Moved compares that copy with the current
// GraphicsEpoch.
GraphicsEpochWatch::GraphicsEpochWatch() : epoch(GraphicsEpoch) {}

bool GraphicsEpochWatch::Moved() const { return GraphicsEpoch != epoch; }

}  // namespace qob
