// engine/startup/graphics_startup.h
// Taking the screen for a game and giving it back: the display canvas and
// its slot, the drawing canvas, the logical screen, the default font and
// the reset of the engine's state at start-up.
#pragma once

#include <cstdint>

#include "display/canvas.h"
#include "display/rect.h"

namespace qob {

struct Instruction;

// The display canvas slot. ResetCanvasPtr does nothing when the slot holds
// that canvas already; otherwise it destroys and frees the held one and
// stores the new one (null empties the slot). DeleteCanvasPtr empties it.
void ResetCanvasPtr(Canvas*& slot, Canvas* canvas);
void DeleteCanvasPtr(Canvas*& slot);

// Stores the four values in this order and returns the record.
Rect& SetRectFields(Rect& record, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Takes the window full screen, opens its display canvas and resets the
// engine (lists emptied without freeing what they held, timing, world
// settings), then shows a cleared screen. 1 on success; 0 when no display
// could be made, with graphics left off (see EnterGraphicsOff).
int InitGraphics(uintptr_t window, Instruction* procedure, int32_t width, int32_t height, int32_t orientation);

// Replaces the display canvas and the drawing canvas for a new size or
// orientation (-1 keeps the current one); the game's state survives. When
// the new display cannot be made, the previous one is made again and the
// answer is 0; when that fails too, graphics are off.
int ChangeResolution(uintptr_t window, int32_t width, int32_t height, int32_t orientation);

// Returns to the off state; safe to call at any time and again. Without
// script calls (the runtime has shut down) no sprite procedure and no event
// runs while the engine's records are freed, and the runtime's variables are
// left alone.
void ShutdownGraphics(bool scriptCalls = true);

// Brings the window to the front at screen size with the task bar hidden.
void ResumeGraphics(uintptr_t window);

// "Graphics off" after a display could not be made: no drawing canvas and
// no back buffer, GraphicsStarted 0, the epoch moved. The lists and the
// window stay; every pass and drawing entry point then does nothing.
void EnterGraphicsOff();

// g_init's work after InitGraphics: LIMITPPS%, the step and frame periods
// (fps 0: a frame on every pass), the default font, BUFFER% and the screen
// marked dirty. The current context is recorded as the one that started
// the game: events run there while no context holds the window.
void StartGraphics(uintptr_t window, Instruction* procedure, int32_t width, int32_t height, int32_t orientation,
                   int32_t stepMs, int32_t fps);

// g_changeresolution: ChangeResolution on the game window, then BUFFER%, the
// back sprite redrawn and the whole screen marked dirty.
void ChangeGameResolution(int32_t width, int32_t height, int32_t orientation);

// The predefined variable BUFFER%: the back buffer's address, 0 while
// graphics are off.
void PublishBackBuffer();

}  // namespace qob
