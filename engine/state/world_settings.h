// engine/state/world_settings.h
// The world settings that scripts set and the step, the renderer and the
// sprites read: gravity, friction, origin, light, clear colour, fps display,
// the collision and particle switches, the back sprite, the isometric
// display and the step periods. BorderRect is in graphics_state.h.
#pragma once

#include <cstdint>

#include "windows/game_link.h"

namespace qob {

struct Sprite;

extern double WorldGravity;       // 0 again at g_init
extern double WorldFriction;      // 0 again at g_init

// The world position of the screen's top-left corner (the camera). These are
// the window layer's ViewOffset, which forms read for pen input.
extern double& WorldOriginX;
extern double& WorldOriginY;

extern int16_t AmbientLight;      // 0: no lighting pass
extern int32_t MapColour;         // RGB565 (low 16 bits) that clears the screen
extern int32_t ShowFps;           // the paint pass draws the fps text
extern int32_t FpsColour;         // RGB565 of the fps text, 0xFFFF at start
extern int32_t GameCollide;       // border and collision events go to GameProcedure
extern int32_t ParticlesMove;     // the step moves particles; 1 at start
extern int32_t ParticlesDraw;     // the paint pass draws particles; 1 at start
extern Sprite* BackSprite;        // drawn first, below every sprite; null: none
extern uint8_t BackSpriteDirty;   // the back sprite's cached picture must be redrawn
extern int32_t IsoDisplay;        // the isometric display is on

// The game's step event 275: its period in ms (-1 every step) and the stamp
// of its last delivery.
extern int32_t StepEventPeriod;
extern uint32_t StepEventTime;

// The two AI ticks of the step: A gates gravity, B velocity movement. Their
// periods in ms (-1: every step) and the stamps of their last ticks.
extern int64_t AiPeriod1;
extern int64_t AiPeriod2;
extern uint32_t AiTickTime1;
extern uint32_t AiTickTime2;

}  // namespace qob
