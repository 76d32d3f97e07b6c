// engine/state/game_timing.cpp
// The game loops' timing and procedure globals with their start values.

#include "engine/state/game_timing.h"

namespace qob {

// Zero until set. Every value here is a process-start value, so a loop that reads a period before
// g_init has filled it sees 0.
int64_t TicksPerMs = 0;
int64_t StepPeriod = 0;
int64_t FramePeriod = 0;
int64_t FrameExtra = 0;
int64_t LastFrameCounter = 0;
int64_t LastStepCounter = 0;
// No limit at start: no unsigned time since LoopStartMs can exceed 0xFFFFFFFF.
uint32_t RunTimeLimit = kNoRunTimeLimit;
uint32_t LoopStartMs = 0;
int32_t LoopRunning = 0;
int64_t StepMs = 0;
// 1.0 at start, the factor of a step exactly as long as the nominal step.
double DeltaFactor = 1.0;
Instruction* GameProcedure = nullptr;
Instruction* PaintProcedure = nullptr;
int32_t AutoDrawMode = 0;
uint8_t EngineDrawsFrame = 0;
uint8_t PaintEventEnabled = 0;
int32_t MainLoopChoice = 0;
char16_t FpsText[kFpsTextSize] = {};
uint32_t FpsValue = 0;
uint32_t FrameStamps[16] = {};
uint32_t FrameNumber = 0;
uint32_t FpsTimer = 0;
uint32_t LastFrameMs = 0;
// Both indexes start at 0. The restart at 1, with the average in entry 0, only comes into play
// after an index first reaches 100.
int32_t FpsHistory[kHistorySize] = {};
int32_t FpsHistoryIndex = 0;
int32_t StepHistory[kHistorySize] = {};
int32_t StepHistoryIndex = 0;

}  // namespace qob
