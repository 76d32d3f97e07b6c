// engine/state/graphics_state.h
// The engine-wide graphics state: the window the game draws into, its
// display canvas and back buffer, the logical screen, the key map and the
// default font. All zero at process start; g_init fills it, ShutdownGraphics
// empties it again.
#pragma once

#include <cstdint>

#include "display/canvas.h"
#include "display/key_map.h"
#include "display/rect.h"
#include "windows/game_link.h"

namespace qob {

struct ProgramContext;
struct VgaFont;

// GameWindow (the window the graphics run in, 0 while they are off) is the
// window layer's word: forms read it too (windows/game_link.h).

// The context whose window list holds GameWindow; null when none does.
extern ProgramContext* GameOwnerContext;
// The context that called g_init. Game events run there while
// GameOwnerContext is null (a window made outside the runtime's records).
extern ProgramContext* GameInitContext;

// The display canvas (owned; replaced only through ResetCanvasPtr), its back
// buffer within the open scene (the value of BUFFER%), and the surface
// canvas over that back buffer (owned) into which every engine routine draws.
extern Canvas* GameDisplay;
extern PixelSurface* BackBufferSurface;
extern Canvas* GameCanvas;

// The back-sprite drawer's cached picture (owned; released on shut-down).
extern PixelSurface* BackSpriteCache;

// The logical screen in pixels (turned for orientations 1 and 3).
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
// (0, 0, ScreenWidth, ScreenHeight); dirty rectangles are clipped to it.
extern Rect ScreenRect;
// The world border, the screen at g_init; BORDER$ points at these 16 bytes,
// which live in low memory, so that programs can read them by address.
extern Rect& BorderRect;

// The hardware keys for the orientation in use (getkeylist).
extern uint16_t DeviceKeyMap[kKeyMapSize];

// The default 8 x 16 font (owned), loaded by g_init from "Vgarom.fnt".
extern VgaFont* DefaultVgaFont;

// 1 from a successful InitGraphics until ShutdownGraphics.
extern uint8_t GraphicsStarted;

// Changes whenever graphics are started or shut down. A pass that runs
// script code compares it after each delivery and returns at once when it
// moved, without touching anything it saved before.
extern uint32_t GraphicsEpoch;

// Whether the engine can draw: a display and a drawing canvas exist. Every
// pass and drawing entry point does nothing otherwise.
[[nodiscard]] inline bool GraphicsReady() { return GameDisplay != nullptr && GameCanvas != nullptr; }

}  // namespace qob
