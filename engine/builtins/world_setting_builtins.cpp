// engine/builtins/world_setting_builtins.cpp
// Thin handlers of the world settings: pop (rightmost argument first),
// store, raise what must be redrawn or rebuilt, push.
#include "engine/builtins/world_setting_builtins.h"

#include "display/canvas.h"
#include "display/key_map.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/collision/collision_grid.h"
#include "engine/fonts/gdi_font.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "engine/startup/graphics_startup.h"
#include "engine/state/game_timing.h"
#include "engine/state/graphics_state.h"
#include "engine/state/world_settings.h"
#include "platform/clock.h"
#include "runtime/data/number_text.h"
#include "runtime/values/objects.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "sound/sound_mixer.h"
#include "windows/game_link.h"

namespace qob {
namespace {

// A new origin: the viewport follows; the scene, the light and the back
// sprite are redone when it moved off the whole pixel it stood on.
void SetOrigin(double& origin) {
    const double value = PopNumber();
    if (value == origin) return;
    const double old = TruncNumber(origin);
    origin = value;
    SetViewportRect();
    if (value != old) LightDirty = SceneDirty = BackSpriteDirty = 1;
}

// An area name: lower-cased into a copy (the argument may be the program's
// own literal) and hashed; 0 for an empty name.
uint32_t PopAreaKey() {
    const char* name = PopTextArgument();
    return name ? HashLowerName(name) : 0;
}

}  // namespace

void Builtin_setgravity() { WorldGravity = PopNumber(); }
void Builtin_gravity() { PushNumber(WorldGravity); }
void Builtin_setfriction() { WorldFriction = PopNumber(); }
void Builtin_friction() { PushNumber(WorldFriction); }

void Builtin_setborder() {
    const Rect rect = PopRectArguments();
    BorderRect = rect;
    if (CurrentContext)
        if (VariableRecord* border = FindNamedItem(CurrentContext->globalHead, "BORDER$"))
            SetVariablePointer(border, &BorderRect, -1, false);
    MarkDirtyRect(ScreenRect);
}

void Builtin_setoriginx() { SetOrigin(WorldOriginX); }
void Builtin_setoriginy() { SetOrigin(WorldOriginY); }
void Builtin_originx() { PushNumber(WorldOriginX); }
void Builtin_originy() { PushNumber(WorldOriginY); }

void Builtin_setmaplight() {
    AmbientLight = static_cast<int16_t>(PopIntegerNumber());
    LightDirty = 1;
}

void Builtin_setmapcolor() {
    MapColour = PopIntegerNumber();
    MarkDirtyRect(ScreenRect);
}

void Builtin_mapcolor() { PushNumber(MapColour); }

void Builtin_showfps() {
    FpsColour = PopIntegerNumber();
    ShowFps = PopIntegerNumber();
}

void Builtin_g_setproc() { GameProcedure = PopProcedure(); }
void Builtin_g_proc() { PushAddress(GameProcedure); }
void Builtin_g_setpaintproc() { PaintProcedure = PopProcedure(); }
void Builtin_g_paintproc() { PushAddress(PaintProcedure); }

void Builtin_g_setstate() { GameState = SavedGameState = PopIntegerNumber(); }
void Builtin_g_state() { PushNumber(GameState); }

void Builtin_g_suspend() {
    SoundPauseDevice(Mixer);
    GameState = 2;
}

// Back to the state last set, with the step and frame clocks restarted so
// that the time suspended is not made up in steps.
void Builtin_g_resume() {
    if (GameWindow) ResumeGraphics(GameWindow);
    SoundResumeDevice(Mixer);
    GameState = SavedGameState;
    const int64_t now = platform::QueryPerformanceCounter();
    LastStepCounter = now;
    LastFrameCounter = now;
}

void Builtin_gamecollide() { GameCollide = PopIntegerNumber(); }

void Builtin_gameparticles() {
    ParticlesDraw = PopIntegerNumber();
    ParticlesMove = PopIntegerNumber();
}

// 0 takes the back sprite away; a number naming no sprite changes nothing.
void Builtin_setbacksprite() {
    Sprite* sprite = nullptr;
    if (!PopSpriteOrNone(sprite)) return;
    BackSprite = sprite;
    BackSpriteDirty = 1;
}

void Builtin_setisodisplay() {
    IsoDisplay = PopIntegerNumber();
    SceneDirty = 1;
    // The isometric list is in another order: the plain one is built anew.
    RebuildDrawList = 1;
}

void Builtin_setaispeed() {
    const int32_t ai2 = PopIntegerNumber();
    const int32_t ai1 = PopIntegerNumber();
    StepEventPeriod = PopIntegerNumber();
    AiPeriod1 = ai1;
    AiPeriod2 = ai2;
    StepEventTime = GetMilliseconds();
}

void Builtin_pause() {
    const uint8_t off = PopIntegerNumber() != 0 ? 1 : 0;
    for (Sprite* sprite = SpriteListHead; sprite; sprite = sprite->older) sprite->noCollide = off;
}

void Builtin_setcollisiongrid() {
    const int32_t rows = PopIntegerNumber();
    const int32_t columns = PopIntegerNumber();
    const auto cellSize = static_cast<uint32_t>(PopIntegerNumber());
    (void)CreateCollisionGrid(cellSize, columns, rows);
}

void Builtin_setgridcells() {
    const Rect r = PopRectArguments();
    const uint32_t key = PopAreaKey();
    if (key != 0) AddGridArea(key, r.left, r.top, r.right, r.bottom);
}

void Builtin_delgridcells() {
    const Rect r = PopRectArguments();
    DeleteGridCellsRange(PopAreaKey(), r.left, r.top, r.right, r.bottom);
}

void Builtin_cleargridcells() {
    const Rect r = PopRectArguments();
    ClearGridCellsRange(r.left, r.top, r.right, r.bottom);
}

void Builtin_g_setblend() {
    const int32_t level = PopIntegerNumber();
    if (GameCanvas) (void)CanvasSetBlend(GameCanvas, level & 255);
}

void Builtin_g_fonts() { GdiFontGlyphCount = PopIntegerNumber(); }

}  // namespace qob
