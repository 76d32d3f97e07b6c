// engine/engine_registrations.cpp
// The game engine's rows of the start-up registration: graphics, sprites,
// particles, paths, fonts, surfaces and game loops; and the runtime hooks the
// engine owns.
#include "engine/engine_registrations.h"

#include "display/display_canvas.h"
#include "display/drawing.h"
#include "engine/builtins/collision_builtins.h"
#include "engine/builtins/font_builtins.h"
#include "engine/builtins/frame_drawing_builtins.h"
#include "engine/builtins/graphics_builtins.h"
#include "engine/builtins/layer_builtins.h"
#include "engine/builtins/loop_builtins.h"
#include "engine/builtins/particle_builtins.h"
#include "engine/builtins/path_builtins.h"
#include "engine/builtins/sprite_builtins.h"
#include "engine/builtins/sprite_property_builtins.h"
#include "engine/builtins/sprite_query_builtins.h"
#include "engine/builtins/surface_builtins.h"
#include "engine/builtins/world_setting_builtins.h"
#include "engine/collision/collision_grid.h"
#include "engine/collision/step_collisions.h"
#include "engine/engine_state.h"
#include "engine/geometry/geometry.h"
#include "engine/particles/particle.h"
#include "engine/paths/path_finding.h"
#include "native/asm_runtime.h"
#include "runtime/registry/hooks.h"
#include "runtime/registry/placeholder_handlers.h"
#include "sound/sound_mixer.h"
#include "windows/game_link.h"

namespace qob {
namespace {

// The program ends: the engine lets the display go when it was started.
void EndGraphics(bool scriptCalls) {
    // The scriptCalls flag is passed on to ShutdownGraphics as it came. A null GameWindow is the
    // test for "no display was started", so a program that never opened graphics ends without
    // touching any display state.
    if (GameWindow) ShutdownGraphics(scriptCalls);
}

// A context ends: an engine display the context owns goes with it, and game
// events no longer fall back on it.
void ReleaseContextDisplay(ProgramContext* context) {
    // This check runs before the ownership test, so an ending context is dropped as
    // GameInitContext even when it does not own the display. Otherwise GameInitContext would keep
    // pointing at a context that is gone.
    if (GameInitContext == context) GameInitContext = nullptr;
    // Any other context ending leaves the display and its owner as they are; only the owning
    // context's end goes further.
    if (GameOwnerContext != context) return;
    // The owner may end while GameWindow is already null, for example when graphics were shut
    // earlier. Then no shutdown is called, but ownership is still cleared on the next line.
    if (GameWindow) ShutdownGraphics();
    // Ownership is cleared only after ShutdownGraphics returns, so during the shutdown
    // GameOwnerContext still names the ending context.
    GameOwnerContext = nullptr;
}

// Generated code draws on the game's canvas; while graphics are off each
// routine answers false (the code then faults as on a null canvas).
bool SetGamePixel(int32_t x, int32_t y, uint16_t colour) {
    // Readiness is tested on every call rather than once, so generated code that keeps running
    // after graphics were shut or restarted never writes through a canvas that is no longer there.
    if (!GraphicsReady()) return false;
    // The colour is a 16-bit 5-6-5 value passed straight to SetPixel565. No coordinate range check
    // is made here; whatever bounds handling exists is SetPixel565's own.
    SetPixel565(GameCanvas, x, y, colour);
    // True tells the generated code the write was made; it says nothing about whether the point
    // lay on the canvas.
    return true;
}

// The colour out-parameter is written only on success; on false the caller's variable keeps its
// old contents. The 5-6-5 value from GetPixel565 is widened into the 32-bit slot.
bool GetGamePixel(int32_t x, int32_t y, uint32_t& colour) {
    if (!GraphicsReady()) return false;
    colour = GetPixel565(GameCanvas, x, y);
    return true;
}

// On success the surface slot receives the pointer from CanvasBeginScene, converted to an integer
// through uintptr_t and then to the 32-bit word the generated code works with. On false it is left
// unchanged.
bool BeginGameScene(uint32_t& surface) {
    if (!GraphicsReady()) return false;
    surface = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CanvasBeginScene(GameDisplay)));
    return true;
}

// The result of CanvasUpdate is discarded, so true here means only that an update of GameDisplay
// was requested with a null rectangle argument, not that it succeeded.
bool PresentGameScreen() {
    if (!GraphicsReady()) return false;
    (void)CanvasUpdate(GameDisplay, nullptr);
    return true;
}

using enum Returns;
using enum Arity;

// Each row gives the script-visible name, the argument count, whether a value is returned (Value)
// or not (Nothing), the calling style and the handler. Rows are grouped by argument count and then
// by return kind, as the in-table comments mark. Fixed rows take exactly the stated count. The two
// Framed rows show 0 because their arguments come as a frame of any length. Adding a builtin means
// adding a row with a handler declared in one of the included builtin headers.
constexpr BuiltinRegistration kEngineBuiltins[] = {
    // name                    args returns   arity   handler
    // 0 arguments, no value
    {"g_suspend",                0, Nothing, Fixed,  Builtin_g_suspend},
    {"g_resume",                 0, Nothing, Fixed,  Builtin_g_resume},
    {"g_beginscene",             0, Nothing, Fixed,  Builtin_g_beginscene},
    {"g_update",                 0, Nothing, Fixed,  Builtin_g_update},
    {"g_draw",                   0, Nothing, Fixed,  Builtin_g_draw},
    {"g_drawfps",                0, Nothing, Fixed,  Builtin_g_drawfps},
    {"g_updatefps",              0, Nothing, Fixed,  Builtin_g_updatefps},
    {"rendersprites",            0, Nothing, Fixed,  Builtin_rendersprites},
    {"clearsprites",             0, Nothing, Fixed,  Builtin_clearsprites},
    {"drawbacksprite",           0, Nothing, Fixed,  Builtin_drawbacksprite},
    {"clearpaths",               0, Nothing, Fixed,  Builtin_clearpaths},
    {"renderpaths",              0, Nothing, Fixed,  Builtin_renderpaths},
    // 0 arguments, returns a value
    {"g_state",                  0, Value,   Fixed,  Builtin_g_state},
    {"fps",                      0, Value,   Fixed,  Builtin_fps},
    {"avgfps",                   0, Value,   Fixed,  Builtin_avgfps},
    {"avgpps",                   0, Value,   Fixed,  Builtin_avgpps},
    {"g_width",                  0, Value,   Fixed,  Builtin_g_width},
    {"g_height",                 0, Value,   Fixed,  Builtin_g_height},
    {"g_proc",                   0, Value,   Fixed,  Builtin_g_proc},
    {"g_paintproc",              0, Value,   Fixed,  Builtin_g_paintproc},
    {"mapcolor",                 0, Value,   Fixed,  Builtin_mapcolor},
    {"originx",                  0, Value,   Fixed,  Builtin_originx},
    {"originy",                  0, Value,   Fixed,  Builtin_originy},
    {"errorsprite",              0, Value,   Fixed,  Builtin_errorsprite},
    {"flushsprites",             0, Value,   Fixed,  Builtin_flushsprites},
    {"gravity",                  0, Value,   Fixed,  Builtin_gravity},
    {"friction",                 0, Value,   Fixed,  Builtin_friction},
    // 1 argument, no value
    {"g_shut",                   1, Nothing, Fixed,  Builtin_g_shut},
    {"g_setstate",               1, Nothing, Fixed,  Builtin_g_setstate},
    {"g_clear",                  1, Nothing, Fixed,  Builtin_g_clear},
    {"g_speed",                  1, Nothing, Fixed,  Builtin_g_speed},
    {"g_autodraw",               1, Nothing, Fixed,  Builtin_g_autodraw},
    {"g_setproc",                1, Nothing, Fixed,  Builtin_g_setproc},
    {"g_setpaintproc",           1, Nothing, Fixed,  Builtin_g_setpaintproc},
    {"g_fonts",                  1, Nothing, Fixed,  Builtin_g_fonts},
    {"g_freevgafont",            1, Nothing, Fixed,  Builtin_g_freevgafont},
    {"g_setblend",               1, Nothing, Fixed,  Builtin_g_setblend},
    {"rendersprite",             1, Nothing, Fixed,  Builtin_rendersprite},
    {"delsprite",                1, Nothing, Fixed,  Builtin_delsprite},
    {"setmapcolor",              1, Nothing, Fixed,  Builtin_setmapcolor},
    {"setoriginx",               1, Nothing, Fixed,  Builtin_setoriginx},
    {"setoriginy",               1, Nothing, Fixed,  Builtin_setoriginy},
    {"clearspritechildren",      1, Nothing, Fixed,  Builtin_clearspritechildren},
    {"calcpixelcheck",           1, Nothing, Fixed,  Builtin_calcpixelcheck},
    {"setbacksprite",            1, Nothing, Fixed,  Builtin_setbacksprite},
    {"adjustspriterect",         1, Nothing, Fixed,  Builtin_adjustspriterect},
    {"gamecollide",              1, Nothing, Fixed,  Builtin_gamecollide},
    {"setmaplight",              1, Nothing, Fixed,  Builtin_setmaplight},
    {"getkeylist",               1, Nothing, Fixed,  Builtin_getkeylist},
    {"setisodisplay",            1, Nothing, Fixed,  Builtin_setisodisplay},
    {"setgravity",               1, Nothing, Fixed,  Builtin_setgravity},
    {"setfriction",              1, Nothing, Fixed,  Builtin_setfriction},
    {"renderparticles",          1, Nothing, Fixed,  Builtin_renderparticles},
    {"processparticles",         1, Nothing, Fixed,  Builtin_processparticles},
    {"clearparticles",           1, Nothing, Fixed,  Builtin_clearparticles},
    {"delparticle",              1, Nothing, Fixed,  Builtin_delparticle},
    {"delpath",                  1, Nothing, Fixed,  Builtin_delpath},
    {"pause",                    1, Nothing, Fixed,  Builtin_pause},
    // 1 argument, returns a value
    {"g_lock",                   1, Value,   Fixed,  Builtin_g_lock},
    {"g_getdc",                  1, Value,   Fixed,  Builtin_g_getdc},
    {"g_fontheight",             1, Value,   Fixed,  Builtin_g_fontheight},
    {"spritealphasurface",       1, Value,   Fixed,  Builtin_spritealphasurface},
    {"spritecolormask",          1, Value,   Fixed,  Builtin_spritecolormask},
    {"spritex",                  1, Value,   Fixed,  Builtin_spritex},
    {"spritey",                  1, Value,   Fixed,  Builtin_spritey},
    {"spritevisible",            1, Value,   Fixed,  Builtin_spritevisible},
    {"spriteangle",              1, Value,   Fixed,  Builtin_spriteangle},
    {"spritealpha",              1, Value,   Fixed,  Builtin_spritealpha},
    {"spritewidth",              1, Value,   Fixed,  Builtin_spritewidth},
    {"spriteheight",             1, Value,   Fixed,  Builtin_spriteheight},
    {"spriteorder",              1, Value,   Fixed,  Builtin_spriteorder},
    {"spriteindex",              1, Value,   Fixed,  Builtin_spriteindex},
    {"spriteanimspeed",          1, Value,   Fixed,  Builtin_spriteanimspeed},
    {"spriteanimspeedvel",       1, Value,   Fixed,  Builtin_spriteanimspeedvel},
    {"spritelifetime",           1, Value,   Fixed,  Builtin_spritelifetime},
    {"spritefirstframe",         1, Value,   Fixed,  Builtin_spritefirstframe},
    {"spritelastframe",          1, Value,   Fixed,  Builtin_spritelastframe},
    {"spriteframeloop",          1, Value,   Fixed,  Builtin_spriteframeloop},
    {"spritecurrentloop",        1, Value,   Fixed,  Builtin_spritecurrentloop},
    {"spriteproc",               1, Value,   Fixed,  Builtin_spriteproc},
    {"spritedata",               1, Value,   Fixed,  Builtin_spritedata},
    {"spritecollide",            1, Value,   Fixed,  Builtin_spritecollide},
    {"spriteid",                 1, Value,   Fixed,  Builtin_spriteid},
    {"spriteinview",             1, Value,   Fixed,  Builtin_spriteinview},
    {"spritesurface",            1, Value,   Fixed,  Builtin_spritesurface},
    {"clonesprite",              1, Value,   Fixed,  Builtin_clonesprite},
    {"spriteoffsetx",            1, Value,   Fixed,  Builtin_spriteoffsetx},
    {"spriteoffsety",            1, Value,   Fixed,  Builtin_spriteoffsety},
    {"newsprite",                1, Value,   Fixed,  Builtin_newsprite},
    {"spriteparent",             1, Value,   Fixed,  Builtin_spriteparent},
    {"spritelayer",              1, Value,   Fixed,  Builtin_spritelayer},
    {"spriterect",               1, Value,   Fixed,  Builtin_spriterect},
    {"spriteoptions",            1, Value,   Fixed,  Builtin_spriteoptions},
    {"spritetilex",              1, Value,   Fixed,  Builtin_spritetilex},
    {"spritetiley",              1, Value,   Fixed,  Builtin_spritetiley},
    {"spriteautooffsetx",        1, Value,   Fixed,  Builtin_spriteautooffsetx},
    {"spriteautooffsety",        1, Value,   Fixed,  Builtin_spriteautooffsety},
    {"spriteautoscrollx",        1, Value,   Fixed,  Builtin_spriteautoscrollx},
    {"spriteautoscrolly",        1, Value,   Fixed,  Builtin_spriteautoscrolly},
    {"spriteaispeed",            1, Value,   Fixed,  Builtin_spriteaispeed},
    {"delsprites",               1, Value,   Fixed,  Builtin_delsprites},
    {"delmapsprites",            1, Value,   Fixed,  Builtin_delmapsprites},
    {"spritealtindex",           1, Value,   Fixed,  Builtin_spritealtindex},
    {"spritealtalpha",           1, Value,   Fixed,  Builtin_spritealtalpha},
    {"spritealtradius",          1, Value,   Fixed,  Builtin_spritealtradius},
    {"spritecanmovex",           1, Value,   Fixed,  Builtin_spritecanmovex},
    {"spritecanmovey",           1, Value,   Fixed,  Builtin_spritecanmovey},
    {"spriteframecount",         1, Value,   Fixed,  Builtin_spriteframecount},
    {"spritedefaultwidth",       1, Value,   Fixed,  Builtin_spritedefaultwidth},
    {"spritedefaultheight",      1, Value,   Fixed,  Builtin_spritedefaultheight},
    {"spritecolor",              1, Value,   Fixed,  Builtin_spritecolor},
    {"spritetint",               1, Value,   Fixed,  Builtin_spritetint},
    {"spritetintlevel",          1, Value,   Fixed,  Builtin_spritetintlevel},
    {"spritelight",              1, Value,   Fixed,  Builtin_spritelight},
    {"spritelightradius",        1, Value,   Fixed,  Builtin_spritelightradius},
    {"issprite",                 1, Value,   Fixed,  Builtin_issprite},
    {"spriteisoheight",          1, Value,   Fixed,  Builtin_spriteisoheight},
    {"spritemass",               1, Value,   Fixed,  Builtin_spritemass},
    {"spritegravity",            1, Value,   Fixed,  Builtin_spritegravity},
    {"spritefriction",           1, Value,   Fixed,  Builtin_spritefriction},
    {"spriteelasticity",         1, Value,   Fixed,  Builtin_spriteelasticity},
    {"spritedirection",          1, Value,   Fixed,  Builtin_spritedirection},
    {"spritevelocity",           1, Value,   Fixed,  Builtin_spritevelocity},
    {"spriteaccel",              1, Value,   Fixed,  Builtin_spriteaccel},
    {"spritevelx",               1, Value,   Fixed,  Builtin_spritevelx},
    {"spritevely",               1, Value,   Fixed,  Builtin_spritevely},
    {"spritevellimitlow",        1, Value,   Fixed,  Builtin_spritevellimitlow},
    {"spritevellimithigh",       1, Value,   Fixed,  Builtin_spritevellimithigh},
    {"countparticles",           1, Value,   Fixed,  Builtin_countparticles},
    {"particlex",                1, Value,   Fixed,  Builtin_particlex},
    {"particley",                1, Value,   Fixed,  Builtin_particley},
    {"particlevelx",             1, Value,   Fixed,  Builtin_particlevelx},
    {"particlevely",             1, Value,   Fixed,  Builtin_particlevely},
    {"particleaccx",             1, Value,   Fixed,  Builtin_particleaccx},
    {"particleaccy",             1, Value,   Fixed,  Builtin_particleaccy},
    {"particlecycle",            1, Value,   Fixed,  Builtin_particlecycle},
    {"particlemaxcycle",         1, Value,   Fixed,  Builtin_particlemaxcycle},
    {"particleindex",            1, Value,   Fixed,  Builtin_particleindex},
    {"particleloop",             1, Value,   Fixed,  Builtin_particleloop},
    {"particlesprite",           1, Value,   Fixed,  Builtin_particlesprite},
    {"particlealpha",            1, Value,   Fixed,  Builtin_particlealpha},
    {"particleangle",            1, Value,   Fixed,  Builtin_particleangle},
    {"particleoptions",          1, Value,   Fixed,  Builtin_particleoptions},
    {"paths",                    1, Value,   Fixed,  Builtin_paths},
    {"setrendertarget",          1, Value,   Fixed,  Builtin_setrendertarget},
    {"surfacewidth",             1, Value,   Fixed,  Builtin_surfacewidth},
    {"surfaceheight",            1, Value,   Fixed,  Builtin_surfaceheight},
    {"colormask",                1, Value,   Fixed,  Builtin_colormask},
    {"clonesurface",             1, Value,   Fixed,  Builtin_clonesurface},
    {"cos256",                   1, Value,   Fixed,  Builtin_cos256},
    {"sin256",                   1, Value,   Fixed,  Builtin_sin256},
    {"cos360",                   1, Value,   Fixed,  Builtin_cos360},
    {"sin360",                   1, Value,   Fixed,  Builtin_sin360},
    {"torad",                    1, Value,   Fixed,  Builtin_torad},
    {"todeg",                    1, Value,   Fixed,  Builtin_todeg},
    // 2 arguments, no value
    {"showfps",                  2, Nothing, Fixed,  Builtin_showfps},
    {"g_releasedc",              2, Nothing, Fixed,  Builtin_g_releasedc},
    {"loadspritealpha",          2, Nothing, Fixed,  Builtin_loadspritealpha},
    {"setspritealphasurface",    2, Nothing, Fixed,  Builtin_setspritealphasurface},
    {"setspritecolormask",       2, Nothing, Fixed,  Builtin_setspritecolormask},
    {"processsprites",           2, Nothing, Fixed,  Builtin_processsprites},
    {"setspritex",               2, Nothing, Fixed,  Builtin_setspritex},
    {"setspritey",               2, Nothing, Fixed,  Builtin_setspritey},
    {"showsprite",               2, Nothing, Fixed,  Builtin_showsprite},
    {"setspriteangle",           2, Nothing, Fixed,  Builtin_setspriteangle},
    {"setspritealpha",           2, Nothing, Fixed,  Builtin_setspritealpha},
    {"setspritewidth",           2, Nothing, Fixed,  Builtin_setspritewidth},
    {"setspriteheight",          2, Nothing, Fixed,  Builtin_setspriteheight},
    {"setspriteorder",           2, Nothing, Fixed,  Builtin_setspriteorder},
    {"setspriteindex",           2, Nothing, Fixed,  Builtin_setspriteindex},
    {"setspriteanimspeed",       2, Nothing, Fixed,  Builtin_setspriteanimspeed},
    {"setspriteanimspeedvel",    2, Nothing, Fixed,  Builtin_setspriteanimspeedvel},
    {"setspritelifetime",        2, Nothing, Fixed,  Builtin_setspritelifetime},
    {"setspriteframeloop",       2, Nothing, Fixed,  Builtin_setspriteframeloop},
    {"setspritecurrentloop",     2, Nothing, Fixed,  Builtin_setspritecurrentloop},
    {"setspriteproc",            2, Nothing, Fixed,  Builtin_setspriteproc},
    {"setspritedata",            2, Nothing, Fixed,  Builtin_setspritedata},
    {"setspritecollide",         2, Nothing, Fixed,  Builtin_setspritecollide},
    {"setspriteid",              2, Nothing, Fixed,  Builtin_setspriteid},
    {"setspriteoffsetx",         2, Nothing, Fixed,  Builtin_setspriteoffsetx},
    {"setspriteoffsety",         2, Nothing, Fixed,  Builtin_setspriteoffsety},
    {"setspritelayer",           2, Nothing, Fixed,  Builtin_setspritelayer},
    {"setspriteparent",          2, Nothing, Fixed,  Builtin_setspriteparent},
    {"setspriterect",            2, Nothing, Fixed,  Builtin_setspriterect},
    {"setspriteoptions",         2, Nothing, Fixed,  Builtin_setspriteoptions},
    {"addspriteoption",          2, Nothing, Fixed,  Builtin_addspriteoption},
    {"delspriteoption",          2, Nothing, Fixed,  Builtin_delspriteoption},
    {"setspritetilex",           2, Nothing, Fixed,  Builtin_setspritetilex},
    {"setspritetiley",           2, Nothing, Fixed,  Builtin_setspritetiley},
    {"setspriteautooffsetx",     2, Nothing, Fixed,  Builtin_setspriteautooffsetx},
    {"setspriteautooffsety",     2, Nothing, Fixed,  Builtin_setspriteautooffsety},
    {"setspriteautoscrollx",     2, Nothing, Fixed,  Builtin_setspriteautoscrollx},
    {"setspriteautoscrolly",     2, Nothing, Fixed,  Builtin_setspriteautoscrolly},
    {"setspriteaispeed",         2, Nothing, Fixed,  Builtin_setspriteaispeed},
    {"setspritemap",             2, Nothing, Fixed,  Builtin_setspritemap},
    {"setspritealtindex",        2, Nothing, Fixed,  Builtin_setspritealtindex},
    {"setspritealtalpha",        2, Nothing, Fixed,  Builtin_setspritealtalpha},
    {"setspritealtradius",       2, Nothing, Fixed,  Builtin_setspritealtradius},
    {"killspritetimer",          2, Nothing, Fixed,  Builtin_killspritetimer},
    {"setspriteframecount",      2, Nothing, Fixed,  Builtin_setspriteframecount},
    {"scalesprite",              2, Nothing, Fixed,  Builtin_scalesprite},
    {"setspritecolor",           2, Nothing, Fixed,  Builtin_setspritecolor},
    {"setspritetint",            2, Nothing, Fixed,  Builtin_setspritetint},
    {"setspritetintlevel",       2, Nothing, Fixed,  Builtin_setspritetintlevel},
    {"setspritelight",           2, Nothing, Fixed,  Builtin_setspritelight},
    {"setspritelightradius",     2, Nothing, Fixed,  Builtin_setspritelightradius},
    {"setspriteisoheight",       2, Nothing, Fixed,  Builtin_setspriteisoheight},
    {"g_drawlist",               2, Nothing, Fixed,  Builtin_g_drawlist},
    {"setspritemass",            2, Nothing, Fixed,  Builtin_setspritemass},
    {"setspritegravity",         2, Nothing, Fixed,  Builtin_setspritegravity},
    {"setspritefriction",        2, Nothing, Fixed,  Builtin_setspritefriction},
    {"setspriteelasticity",      2, Nothing, Fixed,  Builtin_setspriteelasticity},
    {"setspritevelocity",        2, Nothing, Fixed,  Builtin_setspritevelocity},
    {"setspriteaccel",           2, Nothing, Fixed,  Builtin_setspriteaccel},
    {"setspritevelx",            2, Nothing, Fixed,  Builtin_setspritevelx},
    {"setspritevely",            2, Nothing, Fixed,  Builtin_setspritevely},
    {"setparticlecollide",       2, Nothing, Fixed,  Builtin_setparticlecollide},
    {"setparticlex",             2, Nothing, Fixed,  Builtin_setparticlex},
    {"setparticley",             2, Nothing, Fixed,  Builtin_setparticley},
    {"setparticlevelx",          2, Nothing, Fixed,  Builtin_setparticlevelx},
    {"setparticlevely",          2, Nothing, Fixed,  Builtin_setparticlevely},
    {"setparticleaccx",          2, Nothing, Fixed,  Builtin_setparticleaccx},
    {"setparticleaccy",          2, Nothing, Fixed,  Builtin_setparticleaccy},
    {"setparticlecycle",         2, Nothing, Fixed,  Builtin_setparticlecycle},
    {"setparticlemaxcycle",      2, Nothing, Fixed,  Builtin_setparticlemaxcycle},
    {"setparticleindex",         2, Nothing, Fixed,  Builtin_setparticleindex},
    {"setparticleloop",          2, Nothing, Fixed,  Builtin_setparticleloop},
    {"setparticlesprite",        2, Nothing, Fixed,  Builtin_setparticlesprite},
    {"setparticlealpha",         2, Nothing, Fixed,  Builtin_setparticlealpha},
    {"setparticleangle",         2, Nothing, Fixed,  Builtin_setparticleangle},
    {"setparticleoptions",       2, Nothing, Fixed,  Builtin_setparticleoptions},
    {"gameparticles",            2, Nothing, Fixed,  Builtin_gameparticles},
    {"savesurface",              2, Nothing, Fixed,  Builtin_savesurface},
    {"setcolormask",             2, Nothing, Fixed,  Builtin_setcolormask},
    {"copysurface",              2, Nothing, Fixed,  Builtin_copysurface},
    // 2 arguments, returns a value
    {"g_getpixel",               2, Value,   Fixed,  Builtin_g_getpixel},
    {"g_textwidth",              2, Value,   Fixed,  Builtin_g_textwidth},
    {"sprites",                  2, Value,   Fixed,  Builtin_sprites},
    {"spritechildren",           2, Value,   Fixed,  Builtin_spritechildren},
    {"spritetimer",              2, Value,   Fixed,  Builtin_spritetimer},
    {"particles",                2, Value,   Fixed,  Builtin_particles},
    {"newsurface",               2, Value,   Fixed,  Builtin_newsurface},
    {"loadsurface",              2, Value,   Fixed,  Builtin_loadsurface},
    {"incangle",                 2, Value,   Fixed,  Builtin_incangle},
    {"incanglerad",              2, Value,   Fixed,  Builtin_incanglerad},
    // 3 arguments, no value
    {"g_setpixel",               3, Nothing, Fixed,  Builtin_g_setpixel},
    {"g_unlock",                 3, Nothing, Fixed,  Builtin_g_unlock},
    {"loadspritealphafrommem",   3, Nothing, Fixed,  Builtin_loadspritealphafrommem},
    {"movesprite",               3, Nothing, Fixed,  Builtin_movesprite},
    {"relmovesprite",            3, Nothing, Fixed,  Builtin_relmovesprite},
    {"spritepos",                3, Nothing, Fixed,  Builtin_spritepos},
    {"offsetsprite",             3, Nothing, Fixed,  Builtin_offsetsprite},
    {"setaispeed",               3, Nothing, Fixed,  Builtin_setaispeed},
    {"setcollisiongrid",         3, Nothing, Fixed,  Builtin_setcollisiongrid},
    {"pausespritetimer",         3, Nothing, Fixed,  Builtin_pausespritetimer},
    {"setspritedirection",       3, Nothing, Fixed,  Builtin_setspritedirection},
    {"setspritevellimits",       3, Nothing, Fixed,  Builtin_setspritevellimits},
    // 3 arguments, returns a value
    {"g_RGB",                    3, Value,   Fixed,  Builtin_g_RGB},
    {"g_loadvgafont",            3, Value,   Fixed,  Builtin_g_loadvgafont},
    {"g_loadvgafontfrommem",     3, Value,   Fixed,  Builtin_g_loadvgafontfrommem},
    {"spriteat",                 3, Value,   Fixed,  Builtin_spriteat},
    {"loadsurfacefrommem",       3, Value,   Fixed,  Builtin_loadsurfacefrommem},
    {"resizesurface",            3, Value,   Fixed,  Builtin_resizesurface},
    // 4 arguments, no value
    {"g_changeresolution",       4, Nothing, Fixed,  Builtin_g_changeresolution},
    {"g_circle",                 4, Nothing, Fixed,  Builtin_g_circle},
    {"g_setclipping",            4, Nothing, Fixed,  Builtin_g_setclipping},
    {"g_updaterect",             4, Nothing, Fixed,  Builtin_g_updaterect},
    {"g_drawtext",               4, Nothing, Fixed,  Builtin_g_drawtext},
    {"renderspritesex",          4, Nothing, Fixed,  Builtin_renderspritesex},
    {"setspritesurface",         4, Nothing, Fixed,  Builtin_setspritesurface},
    {"setborder",                4, Nothing, Fixed,  Builtin_setborder},
    {"cleargridcells",           4, Nothing, Fixed,  Builtin_cleargridcells},
    {"setspritetimer",           4, Nothing, Fixed,  Builtin_setspritetimer},
    {"drawgrid",                 4, Nothing, Fixed,  Builtin_drawgrid},
    // 4 arguments, returns a value
    {"g_cachetext",              4, Value,   Fixed,  Builtin_g_cachetext},
    {"spritesat",                4, Value,   Fixed,  Builtin_spritesat},
    {"collides",                 4, Value,   Fixed,  Builtin_collides},
    {"explode",                  4, Value,   Fixed,  Builtin_explode},
    {"distance",                 4, Value,   Fixed,  Builtin_distance},
    {"angle",                    4, Value,   Fixed,  Builtin_angle},
    // 5 arguments, no value
    {"g_fillrect",               5, Nothing, Fixed,  Builtin_g_fillrect},
    {"g_drawrect",               5, Nothing, Fixed,  Builtin_g_drawrect},
    {"g_floodfill",              5, Nothing, Fixed,  Builtin_g_floodfill},
    {"g_line",                   5, Nothing, Fixed,  Builtin_g_line},
    {"setspriteframes",          5, Nothing, Fixed,  Builtin_setspriteframes},
    {"setspriteclip",            5, Nothing, Fixed,  Builtin_setspriteclip},
    {"setspritecolliderect",     5, Nothing, Fixed,  Builtin_setspritecolliderect},
    {"setgridcells",             5, Nothing, Fixed,  Builtin_setgridcells},
    {"delgridcells",             5, Nothing, Fixed,  Builtin_delgridcells},
    {"setspritephysic",          5, Nothing, Fixed,  Builtin_setspritephysic},
    {"setpath",                  5, Nothing, Fixed,  Builtin_setpath},
    {"adjustxy",                 5, Nothing, Fixed,  Builtin_adjustxy},
    // 5 arguments, returns a value
    {"g_loadfont",               5, Value,   Fixed,  Builtin_g_loadfont},
    {"loadsprite",               5, Value,   Fixed,  Builtin_loadsprite},
    {"spriteatrect",             5, Value,   Fixed,  Builtin_spriteatrect},
    {"collide",                  5, Value,   Fixed,  Builtin_collide},
    {"newpath",                  5, Value,   Fixed,  Builtin_newpath},
    // 6 arguments, no value
    {"g_textout",                6, Nothing, Fixed,  Builtin_g_textout},
    {"setparticle",              6, Nothing, Fixed,  Builtin_setparticle},
    {"drawsurface",              6, Nothing, Fixed,  Builtin_drawsurface},
    {"middle",                   6, Nothing, Fixed,  Builtin_middle},
    {"toiso",                    6, Nothing, Fixed,  Builtin_toiso},
    // 6 arguments, returns a value
    {"loadspritefrommem",        6, Value,   Fixed,  Builtin_loadspritefrommem},
    {"replacesprite",            6, Value,   Fixed,  Builtin_replacesprite},
    {"spritesatrect",            6, Value,   Fixed,  Builtin_spritesatrect},
    {"rectcollides",             6, Value,   Fixed,  Builtin_rectcollides},
    // 7 arguments, no value
    {"drawsprite",               7, Nothing, Fixed,  Builtin_drawsprite},
    // 7 arguments, returns a value
    {"g_drawtextex",             7, Value,   Fixed,  Builtin_g_drawtextex},
    {"rectcollide",              7, Value,   Fixed,  Builtin_rectcollide},
    // 8 arguments, no value
    {"g_init",                   8, Nothing, Fixed,  Builtin_g_init},
    // 8 arguments, returns a value
    {"g_textoutex",              8, Value,   Fixed,  Builtin_g_textoutex},
    // 11 arguments, no value
    {"setlayer",                11, Nothing, Fixed,  Builtin_setlayer},
    {"drawsurface2",            11, Nothing, Fixed,  Builtin_drawsurface2},
    // 12 arguments, no value
    {"drawsurface3",            12, Nothing, Fixed,  Builtin_drawsurface3},
    // 13 arguments, returns a value
    {"newparticle",             13, Value,   Fixed,  Builtin_newparticle},
    // 24 arguments, no value
    {"drawsurfaceex",           24, Nothing, Fixed,  Builtin_drawsurfaceex},
    // any number of arguments, argument frame, no value
    {"g_freefont",               0, Nothing, Framed, Builtin_g_freefont},
    {"freesurface",              0, Nothing, Framed, Builtin_freesurface},
};

}  // namespace

// The span covers the whole constexpr array at namespace scope, so it refers to static storage and
// stays valid for the whole program. Callers read the rows in place and never copy or free them.
std::span<const BuiltinRegistration> EngineRegistrations() {
    // The array converts implicitly to a span whose length is the row count, so new rows are
    // picked up without any size to update.
    return kEngineBuiltins;
}

// Plain hook and pointer assignments come first. The module link installers at the end then point
// their own tables at the engine, the collision step links among them. Until this runs, none of
// the engine hooks below are set.
void FillEngineRuntimeHooks() {
    // The runtime's end of program reaches the display only through this hook. EndGraphics then
    // shuts graphics only when GameWindow is set.
    Hooks.endGraphics = EndGraphics;
    // Each ending context is reported through this hook. ReleaseContextDisplay clears
    // GameInitContext for that context and shuts the display only for its owner.
    Hooks.releaseContextDisplay = ReleaseContextDisplay;
    // g_setmainloop writes the byte the driver chooses the loop by;
    // g_mainloop sets the limit and restarts the fps history; modal waits
    // switch the drawing mode off.
    GameLoops.mainLoop = &MainLoopChoice;
    // These three entries, like mainLoop above, hold addresses of the engine's own variables
    // rather than copies. Writes made through GameLoops therefore land directly in the values the
    // engine reads, and the variables must outlive every use of GameLoops.
    GameLoops.runTimeLimit = &RunTimeLimit;
    // The fps history index is shared the same way, so resetting it through GameLoops resets the
    // engine's own counter.
    GameLoops.frameRateHistoryCount = &FpsHistoryIndex;
    // The drawing-mode byte is shared by address too, so a mode change made through GameLoops is
    // what the engine's drawing code next sees.
    GameLoops.autoDrawMode = &AutoDrawMode;
    // Both loop runners are handed over as functions; which one runs is decided elsewhere, through
    // the loop-choice byte set above.
    GameLoops.runLoop = RunGameLoop;
    // The second runner is installed alongside the first so either can be chosen without further
    // setup.
    GameLoops.runLoop2 = RunGameLoop2;
    // Resuming the game window is routed to ResumeGraphics, so code outside the engine can bring
    // the display back without including engine headers.
    ResumeGameWindow = ResumeGraphics;
    // The lambdas capture nothing and read the Mixer global when they run, so they act on whatever
    // mixer is current at pause time, not on the one that existed when the hooks were set.
    PauseSoundOutput = [] { SoundPauseDevice(Mixer); };
    // This is the same as the pause hook, for resuming the sound device.
    ResumeSoundOutput = [] { SoundResumeDevice(Mixer); };
    // The four canvas routines above become the generated code's only way to reach the game
    // canvas. Each answers false when graphics are not ready.
    AsmHooks.setPixel = SetGamePixel;
    // Pixel reads go through GetGamePixel, which leaves the caller's colour untouched when
    // graphics are off.
    AsmHooks.getPixel = GetGamePixel;
    // Scene begins go through BeginGameScene, which hands back the canvas pointer as a 32-bit
    // word.
    AsmHooks.beginScene = BeginGameScene;
    // Screen updates go through PresentGameScreen, whose true result only means the update was
    // requested.
    AsmHooks.update = PresentGameScreen;
    // Pen input on a game form follows the display's orientation.
    RotatePointForDisplay = RotatePointForGameDisplay;
    // The sprite hooks are filled here, together with the link tables of collision, the process
    // step, paths and particles in the calls that follow.
    FillSpriteHooks();
    // The general collision links are installed before the step links on the next line.
    InstallCollisionLinks();
    // This points the process step's gravity-move test at GravityMoveBlocked, its after-move stage
    // at RunStepCollisions and its border-contact stage at DescribeBorderContact. A false result
    // from RunStepCollisions tells the step not to touch the sprite again.
    FillCollisionStepLinks();
    // The path-finding links are installed so the path builtins in the table above can reach the
    // engine's path code.
    InstallPathLinks();
    // Particle links come last; after this call every engine link this function is responsible for
    // has been set.
    InstallParticleLinks();
}

}  // namespace qob
