// engine/state/graphics_state.cpp
// The engine-wide graphics state, all zero at process start.

#include "engine/state/graphics_state.h"

#include "platform/memory.h"

namespace qob {
namespace {

// Allocates the zeroed block on the first call and returns the same block on every later one.
// Because the static is local to the function, the block exists when BorderRect is bound, whatever
// order static initialisation takes.
Rect& LowMemoryRect() {
    static Rect* const rect = static_cast<Rect*>(platform::AllocateZeroedBlock(sizeof(Rect)));
    return *rect;
}

}  // namespace

ProgramContext* GameOwnerContext = nullptr;
ProgramContext* GameInitContext = nullptr;
Canvas* GameDisplay = nullptr;
PixelSurface* BackBufferSurface = nullptr;
Canvas* GameCanvas = nullptr;
PixelSurface* BackSpriteCache = nullptr;
int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;
Rect ScreenRect = {};
// A reference cannot be reseated, so BORDER$ keeps one fixed address for the whole run.
Rect& BorderRect = LowMemoryRect();
uint16_t DeviceKeyMap[kKeyMapSize] = {};
VgaFont* DefaultVgaFont = nullptr;
uint8_t GraphicsStarted = 0;
uint32_t GraphicsEpoch = 0;

}  // namespace qob
