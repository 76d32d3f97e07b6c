// engine/state/game_timing.h
// The game loops' timing, procedure and drawing-switch globals. Times in
// performance-counter ticks are signed 64-bit; millisecond stamps are the
// 32-bit GetMilliseconds values and are compared by unsigned difference.
#pragma once

#include <cstdint>

#include "windows/event_calls.h"
#include "windows/game_link.h"

namespace qob {

struct Instruction;

// GameState and SavedGameState (0 run, 3 run waiting for a message before
// each pass, other values suspended) are the window layer's words
// (windows/game_link.h); EventResult, the result of the last event
// delivery, is the window layer's too (windows/event_calls.h).

extern int64_t TicksPerMs;        // performance-counter ticks per millisecond
extern int64_t StepPeriod;        // ticks between process steps
extern int64_t FramePeriod;       // ticks between painted frames; 0 paints every pass
extern int64_t FrameExtra;        // ticks added to FramePeriod (the LIMITPPS% rule), never negative
extern int64_t LastFrameCounter;  // counter when the last frame test passed
extern int64_t LastStepCounter;   // counter when the last process step ran

// The run-time limit of g_mainloop in ms; kNoRunTimeLimit runs until the
// window goes or 0x8001 arrives. Compared with the unsigned time since
// LoopStartMs, so any other negative limit means "practically never".
constexpr uint32_t kNoRunTimeLimit = 0xFFFFFFFFu;
extern uint32_t RunTimeLimit;
extern uint32_t LoopStartMs;      // GetMilliseconds when the loop was entered
extern int32_t LoopRunning;       // 1 while a loop runs

extern int64_t StepMs;            // whole ms of the last step interval
extern double DeltaFactor;        // StepMs / nominal step ms, limited by DELTALIMIT%

// The game's procedures (null: none). PaintProcedure receives the paint
// event instead of GameProcedure, but only while GameProcedure is set.
extern Instruction* GameProcedure;
extern Instruction* PaintProcedure;

extern int32_t AutoDrawMode;      // 0: the loop never paints; 1 or 2: paints at the frame period
extern uint8_t EngineDrawsFrame;  // the paint pass clears and draws back sprite, sprites, particles
extern uint8_t PaintEventEnabled; // the paint pass sends the paint event
extern int32_t MainLoopChoice;    // g_setmainloop: non-zero makes the driver run the second loop

// The fps display: the text "%d/%d/%2.2f fps", the fps value (16000 over the
// ms of the last 16 frames), the paint stamps of the last 16 frames (ring by
// frame number & 15), the frames drawn while the display is on, and when the
// text was last formatted.
constexpr int32_t kFpsTextSize = 64;
extern char16_t FpsText[kFpsTextSize];
extern uint32_t FpsValue;
extern uint32_t FrameStamps[16];
extern uint32_t FrameNumber;
extern uint32_t FpsTimer;
// The last ms stamp of a painted frame (g_drawfps writes it too).
extern uint32_t LastFrameMs;

// The last fps values and StepMs values; when an index reaches 100 the
// average goes to entry 0 and the index restarts at 1.
constexpr int32_t kHistorySize = 100;
extern int32_t FpsHistory[kHistorySize];
extern int32_t FpsHistoryIndex;
extern int32_t StepHistory[kHistorySize];
extern int32_t StepHistoryIndex;

}  // namespace qob
