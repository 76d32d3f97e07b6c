// engine/startup/graphics_startup.cpp
// Graphics start-up, resolution changes and shut-down.
#include "engine/startup/graphics_startup.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "display/device_libraries.h"
#include "display/display_canvas.h"
#include "display/drawing.h"
#include "display/key_map.h"
#include "engine/collision/collision_grid.h"
#include "engine/fonts/vga_font.h"
#include "engine/layers/layers.h"
#include "engine/particles/particle.h"
#include "engine/paths/path_finding.h"
#include "engine/sprites/color_effect.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/window_manager.h"
#include "runtime/data/file_routines.h"
#include "runtime/values/objects.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "windows/window_records.h"

namespace qob {
namespace {

constexpr uint32_t kHideShell = 0x2A;   // task bar, input-panel button and Start icon hidden
constexpr uint32_t kShowShell = 0x15;   // all three shown again
constexpr int32_t kDefaultStepMs = 5;
constexpr double kDefaultFps = 60.0;
constexpr int32_t kVgaFontBytes = 256 * kVgaGlyphBytes;

// The window's size as the program gave it (the logical screen is turned
// from it for orientations 1 and 3), and the orientation in use.
int32_t gWindowWidth = 0;
int32_t gWindowHeight = 0;
int32_t gOrientation = 0;
bool gExitHandlerSet = false;

[[nodiscard]] bool IsTurned(int32_t orientation) { return orientation == 1 || orientation == 3; }

void FreeCanvas(Canvas*& canvas) {
    if (!canvas) return;
    DestroyCanvas(canvas);
    platform::FreeBlock(canvas);
    canvas = nullptr;
}

void FreeDefaultFont() {
    if (!DefaultVgaFont) return;
    platform::FreeBlock(DefaultVgaFont->data);
    platform::FreeBlock(DefaultVgaFont);
    DefaultVgaFont = nullptr;
}

// No drawing canvas, back buffer or display canvas any more.
void CloseDisplay() {
    FreeCanvas(GameCanvas);
    BackBufferSurface = nullptr;
    ResetCanvasPtr(GameDisplay, nullptr);
}

// The display goes at process exit when nothing shut the graphics down.
void DeleteDisplayAtExit() { DeleteCanvasPtr(GameDisplay); }

// The logical screen for a window of that size and orientation.
void SetScreenSize(int32_t width, int32_t height, int32_t orientation) {
    gWindowWidth = width;
    gWindowHeight = height;
    gOrientation = orientation;
    ScreenWidth = width;
    ScreenHeight = height;
    if (IsTurned(orientation)) std::swap(ScreenWidth, ScreenHeight);
}

// The key map, a display canvas on the window, its back buffer and the
// drawing canvas over it. False, with no display and no drawing canvas,
// when one of them cannot be had.
bool OpenDisplay(uintptr_t window, int32_t orientation) {
    for (uint16_t& key : DeviceKeyMap) key = 0;
    // The old display lets go of the window before a new one takes it.
    CloseDisplay();
    DisplayParams params{0, 0, orientation, kSwapDiscard};
    Canvas* display = CreateDisplayCanvas(window, &params);
    if (!display) return false;
    ResetCanvasPtr(GameDisplay, display);
    if (!gExitHandlerSet) gExitHandlerSet = std::atexit(&DeleteDisplayAtExit) == 0;
    (void)GetDeviceKeyMap(DeviceKeyMap, orientation);
    BackBufferSurface = CanvasBeginScene(GameDisplay);
    GameCanvas = CreateSurfaceCanvas(BackBufferSurface);
    if (GameCanvas) return true;
    CloseDisplay();
    return false;
}

// The screen and border rectangles for the logical screen, BORDER$ on the
// border, the colour effect and the viewport.
void ResetScreenRects() {
    SetRectFields(ScreenRect, 0, 0, ScreenWidth, ScreenHeight);
    BorderRect = ScreenRect;
    GameDirtyRects.screen = {0, 0, ScreenWidth, ScreenHeight};
    if (CurrentContext) {
        if (VariableRecord* border = FindNamedItem(CurrentContext->globalHead, "BORDER$"))
            SetVariablePointer(border, &BorderRect, -1, false);
    }
    SharedColorEffect().Reset();
    WorldOriginX = 0.0;
    WorldOriginY = 0.0;
    SetViewportRect();
}

// A cleared screen, shown whole.
void PresentClearScreen(uintptr_t window) {
    (void)platform::MoveWindow(window, 0, 0, gWindowWidth, gWindowHeight, false);
    (void)CanvasBeginScene(GameDisplay);
    CanvasClear(GameCanvas, static_cast<uint16_t>(MapColour));
    (void)CanvasUpdate(GameDisplay, nullptr);
}

// The engine's lists, procedures, timing and world settings as a new game
// finds them. The old game's sprites are deleted with it, as g_shut deletes
// them (each gets its deletion event); the path list is emptied without
// freeing its records.
void ResetEngineState(uintptr_t window, Instruction* procedure, ProgramContext* owner) {
    const int64_t now = platform::QueryPerformanceCounter();
    const uint32_t nowMs = GetMilliseconds();
    BackSprite = nullptr;
    ReleaseBackSpriteCache();
    DeleteAllSprites(true);
    FreeDrawList();
    ForgetPaths();
    // No handle names a layer, so the old game's layers can go.
    FreeLayers();
    GameOwnerContext = owner;
    MainLoopChoice = 0;
    GameProcedure = procedure;
    PaintEventEnabled = 1;
    AutoDrawMode = procedure ? 2 : 1;
    EngineDrawsFrame = procedure ? 0 : 1;
    // Millisecond stamps; the loops' counter stamps follow below.
    StepEventTime = nowMs;
    LastFrameMs = nowMs;
    StepEventPeriod = -1;
    FrameNumber = 0;
    StepMs = 0;
    FpsHistoryIndex = 0;
    RunTimeLimit = kNoRunTimeLimit;
    WorldGravity = 0.0;
    WorldFriction = 0.0;
    GameCollide = 0;
    FrameExtra = 0;
    GameWindow = window;
    GameDirtyRects.mode = 0;
    GameDirtyRects.count = 0;
    (void)DeclareVariable("DELTALIMIT%", nullptr, 10.0, nullptr, 0);
    ResetScreenRects();
    LightDirty = 1;
    SceneDirty = 0;
    AiPeriod1 = kDefaultStepMs;
    AiPeriod2 = kDefaultStepMs;
    AiTickTime1 = nowMs;
    AiTickTime2 = nowMs;
    GameState = 0;
    SavedGameState = 0;
    AmbientLight = 0;
    LastStepCounter = now;
    LastFrameCounter = now;
    MapColour = 0;
    StepPeriod = kDefaultStepMs * TicksPerMs;
    FramePeriod = static_cast<int64_t>(std::floor(static_cast<double>(TicksPerMs) * 1000.0 * (1.0 / kDefaultFps)));
    LoopRunning = 0;
    IsoDisplay = 0;
}

void LoadDefaultFont() {
    FreeDefaultFont();
    auto* font = static_cast<VgaFont*>(platform::AllocateZeroedBlock(sizeof(VgaFont)));
    if (!font) return;
    font->cellWidth = 8;
    font->cellHeight = 16;
    // The application's folder first; an installed qob whose QOB_ROOT names
    // a folder of the user's still finds the font it was installed with.
    const std::string folders[] = {ApplicationDirectory(), platform::GetExecutableDirectory()};
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        int size = 0;
        char* data = LoadFileBuffer(folder + "Vgarom.fnt", size, -1, -1);
        // A file too short for 256 glyphs would be read past its end.
        if (data && size >= kVgaFontBytes) {
            font->data = reinterpret_cast<uint8_t*>(data);
            break;
        }
        platform::FreeBlock(data);
    }
    DefaultVgaFont = font;
}

}  // namespace

void ResetCanvasPtr(Canvas*& slot, Canvas* canvas) {
    if (slot == canvas) return;
    FreeCanvas(slot);
    slot = canvas;
}

void DeleteCanvasPtr(Canvas*& slot) { FreeCanvas(slot); }

Rect& SetRectFields(Rect& record, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    record.left = left;
    record.top = top;
    record.right = right;
    record.bottom = bottom;
    return record;
}

void EnterGraphicsOff() {
    CloseDisplay();
    GraphicsStarted = 0;
    ++GraphicsEpoch;
}

int InitGraphics(uintptr_t window, Instruction* procedure, int32_t width, int32_t height, int32_t orientation) {
    TicksPerMs = platform::QueryPerformanceFrequency() / 1000;
    ProgramContext* owner = nullptr;
    const WindowRecord* record = FindWindowRecordByHandle(window, &owner);
    if (!record) owner = nullptr;
    SetScreenSize(width, height, orientation);
    (void)platform::MoveWindow(window, 0, 0, width, height, false);
    (void)AygShell().Ordinal21(window, 2);
    (void)AygShell().SHFullScreen(window, kHideShell);
    if (record && record->menuBar) (void)platform::ShowWindow(record->menuBar, platform::SW_HIDE);
    (void)platform::ShowWindow(window, platform::SW_SHOW);
    (void)platform::SetForegroundWindow(window);
    if (!OpenDisplay(window, orientation)) {
        EnterGraphicsOff();
        return 0;
    }
    ResetEngineState(window, procedure, owner);
    // The default grid: 32-pixel cells, 128 x 128 of them.
    (void)CreateCollisionGrid(32, 128, 128);
    GraphicsStarted = 1;
    ++GraphicsEpoch;
    PresentClearScreen(window);
    return 1;
}

int ChangeResolution(uintptr_t window, int32_t width, int32_t height, int32_t orientation) {
    if (!GraphicsStarted) return 0;
    const int32_t previousWidth = gWindowWidth;
    const int32_t previousHeight = gWindowHeight;
    const int32_t previousOrientation = gOrientation;
    // -1 keeps the window's size as the program gave it, so a turned screen
    // stays turned the same way.
    if (width == -1) width = previousWidth;
    if (height == -1) height = previousHeight;
    if (orientation == -1) orientation = previousOrientation;
    CloseDisplay();
    SetScreenSize(width, height, orientation);
    (void)platform::MoveWindow(window, 0, 0, width, height, false);
    (void)platform::ShowWindow(window, platform::SW_SHOW);
    (void)platform::SetForegroundWindow(window);
    int result = 1;
    if (!OpenDisplay(window, orientation)) {
        // The game goes on at the size it had.
        result = 0;
        SetScreenSize(previousWidth, previousHeight, previousOrientation);
        (void)platform::MoveWindow(window, 0, 0, previousWidth, previousHeight, false);
        if (!OpenDisplay(window, previousOrientation)) {
            EnterGraphicsOff();
            return 0;
        }
    }
    // The display's buffers are new: passes holding the old ones stop.
    ++GraphicsEpoch;
    ResetScreenRects();
    PresentClearScreen(window);
    return result;
}

void ShutdownGraphics(bool scriptCalls) {
    DeleteAllSprites(scriptCalls);
    ClearPaths();
    FreeLayers();
    FreeCollisionGrid();
    FreeDrawList();
    ShutdownParticles(scriptCalls);
    GameProcedure = nullptr;
    PaintProcedure = nullptr;
    MainLoopChoice = 0;
    if (GraphicsStarted) {
        GraphicsStarted = 0;
        if (GameDisplay) (void)CanvasUpdate(GameDisplay, nullptr);
        // The last frame is seen even when the program ends in the pass that
        // drew it, before any look at the queue could show it. A game window
        // already hidden (its form closed) shows nothing new.
        if (platform::IsWindowVisible(GameWindow)) platform::PresentScreenNow();
    }
    ResetCanvasPtr(GameDisplay, nullptr);
    FreeDefaultFont();
    FreeCanvas(GameCanvas);
    BackBufferSurface = nullptr;
    ReleaseBackSpriteCache();
    BackSprite = nullptr;
    // The runtime's variables are gone once it has shut down.
    if (scriptCalls) {
        (void)DeclareVariable("BITSPERPIXEL%", nullptr, 16.0, nullptr, 0);
        (void)DeclareVariable("FREQUENCY%", nullptr, 60.0, nullptr, 0);
        PublishBackBuffer();
    }
    (void)AygShell().SHFullScreen(GameWindow, kShowShell);
    GameWindow = 0;
    ++GraphicsEpoch;
}

void ResumeGraphics(uintptr_t window) {
    (void)platform::SetForegroundWindow(window);
    // The window keeps the size the program gave it; the logical screen is
    // turned from it.
    (void)platform::MoveWindow(window, 0, 0, gWindowWidth, gWindowHeight, false);
    (void)AygShell().SHFullScreen(GameWindow, kHideShell);
}

void PublishBackBuffer() {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BackBufferSurface));
    (void)DeclareVariable("BUFFER%", nullptr, static_cast<double>(address), nullptr, 0);
}

void StartGraphics(uintptr_t window, Instruction* procedure, int32_t width, int32_t height, int32_t orientation,
                   int32_t stepMs, int32_t fps) {
    (void)InitGraphics(window, procedure, width, height, orientation);
    // Game events run here while no context holds the window.
    GameInitContext = CurrentContext;
    (void)DeclareVariable("LIMITPPS%", nullptr, static_cast<double>(stepMs), nullptr, 0);
    StepPeriod = static_cast<int64_t>(stepMs) * TicksPerMs;
    FramePeriod = fps != 0 ? static_cast<int64_t>(std::floor(static_cast<double>(TicksPerMs) * 1000.0 / fps)) : 0;
    LoadDefaultFont();
    PublishBackBuffer();
    MarkDirtyRect(ScreenRect);
}

void ChangeGameResolution(int32_t width, int32_t height, int32_t orientation) {
    (void)ChangeResolution(GameWindow, width, height, orientation);
    PublishBackBuffer();
    // The cached back sprite has the old screen's size.
    BackSpriteDirty = 1;
    MarkDirtyRect(ScreenRect);
}

}  // namespace qob
