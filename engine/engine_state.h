// engine/engine_state.h
// What the runtime's driver reads of the game engine, as a view of the
// engine's own state, and the engine entry points it calls.
#pragma once

#include <cstdint>

#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"

namespace qob {

struct ProgramContext;

struct EngineState {
    // A display is up (from a successful g_init until the shut-down).
    [[nodiscard]] bool graphicsInitialised() const { return GraphicsStarted != 0; }
    // g_init ran, in a context that is still there.
    [[nodiscard]] bool started() const { return GameInitContext != nullptr; }
    [[nodiscard]] bool gameLoopRunning() const { return LoopRunning != 0; }
    // g_setmainloop: non-zero selects the second loop.
    [[nodiscard]] int32_t mainLoopChoice() const { return MainLoopChoice; }
    // The context whose window list holds the game window, or null.
    [[nodiscard]] ProgramContext* displayOwner() const { return GameOwnerContext; }
    [[nodiscard]] uintptr_t mainWindow() const { return GameWindow; }
};

inline constexpr EngineState Engine{};

// The game main loops (engine/loop/game_loop.h).
void RunGameLoop();
void RunGameLoop2();

}  // namespace qob
