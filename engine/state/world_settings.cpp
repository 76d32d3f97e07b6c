// engine/state/world_settings.cpp
// The world settings with their process-start values.

#include "engine/state/world_settings.h"

namespace qob {

double WorldGravity = 0.0;
double WorldFriction = 0.0;
// These are references, not copies: moving the world origin moves the window layer's ViewOffset,
// so forms see the new camera at once.
double& WorldOriginX = ViewOffset.x;
double& WorldOriginY = ViewOffset.y;
int16_t AmbientLight = 0;
int32_t MapColour = 0;
int32_t ShowFps = 0;
int32_t FpsColour = 0xFFFF;
int32_t GameCollide = 0;
int32_t ParticlesMove = 1;
int32_t ParticlesDraw = 1;
Sprite* BackSprite = nullptr;
uint8_t BackSpriteDirty = 0;
int32_t IsoDisplay = 0;
// -1 at start, so step event 275 is delivered on every step.
int32_t StepEventPeriod = -1;
uint32_t StepEventTime = 0;
int64_t AiPeriod1 = 5;
int64_t AiPeriod2 = 5;
uint32_t AiTickTime1 = 0;
uint32_t AiTickTime2 = 0;

}  // namespace qob
