// engine/engine_registrations.cpp
// The game engine's rows of the start-up registration: graphics, sprites,
// particles, paths, fonts, surfaces and game loops; and the runtime hooks the
// engine owns.
#include "engine/engine_registrations.h"

#include "display/display_canvas.h"
#include "display/drawing.h"
#include "engine/collision/collision_builtins.h"
#include "engine/collision/collision_grid.h"
#include "engine/collision/step_collisions.h"
#include "engine/engine_state.h"
#include "engine/fonts/font_builtins.h"
#include "engine/geometry/geometry.h"
#include "engine/layers/layer_builtins.h"
#include "engine/loop/loop_builtins.h"
#include "engine/particles/particle.h"
#include "engine/particles/particle_builtins.h"
#include "engine/paths/path_builtins.h"
#include "engine/paths/path_finding.h"
#include "engine/sprites/sprite_builtins.h"
#include "engine/state/graphics_builtins.h"
#include "native/asm_runtime.h"
#include "runtime/registry/hooks.h"
#include "runtime/registry/placeholder_handlers.h"
#include "sound/sound_mixer.h"
#include "windows/game_link.h"

namespace qob {
namespace {

// The program ends: the engine lets the display go when it was started.
void EndGraphics(bool scriptCalls) {
    if (GameWindow) ShutdownGraphics(scriptCalls);
}

// A context ends: an engine display the context owns goes with it, and game
// events no longer fall back on it.
void ReleaseContextDisplay(ProgramContext* context) {
    if (GameInitContext == context) GameInitContext = nullptr;
    if (GameOwnerContext != context) return;
    if (GameWindow) ShutdownGraphics();
    GameOwnerContext = nullptr;
}

// Generated code draws on the game's canvas; while graphics are off each
// routine answers false (the code then faults as on a null canvas).
bool SetGamePixel(int32_t x, int32_t y, uint16_t colour) {
    if (!GraphicsReady()) return false;
    SetPixel565(GameCanvas, x, y, colour);
    return true;
}

bool GetGamePixel(int32_t x, int32_t y, uint32_t& colour) {
    if (!GraphicsReady()) return false;
    colour = GetPixel565(GameCanvas, x, y);
    return true;
}

bool BeginGameScene(uint32_t& surface) {
    if (!GraphicsReady()) return false;
    surface = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CanvasBeginScene(GameDisplay)));
    return true;
}

bool PresentGameScreen() {
    if (!GraphicsReady()) return false;
    (void)CanvasUpdate(GameDisplay, nullptr);
    return true;
}

using enum Returns;
using enum Arity;

constexpr BuiltinRegistration kEngineBuiltins[] = {
    // name                    args returns   arity   handler
    // 0 arguments, no value
    {"g_suspend",                0, Nothing, Fixed,  kNotBuilt},
    {"g_resume",                 0, Nothing, Fixed,  kNotBuilt},
    {"g_beginscene",             0, Nothing, Fixed,  kNotBuilt},
    {"g_update",                 0, Nothing, Fixed,  kNotBuilt},
    {"g_draw",                   0, Nothing, Fixed,  kNotBuilt},
    {"g_drawfps",                0, Nothing, Fixed,  kNotBuilt},
    {"g_updatefps",              0, Nothing, Fixed,  kNotBuilt},
    {"rendersprites",            0, Nothing, Fixed,  Builtin_rendersprites},
    {"clearsprites",             0, Nothing, Fixed,  kNotBuilt},
    {"drawbacksprite",           0, Nothing, Fixed,  Builtin_drawbacksprite},
    {"clearpaths",               0, Nothing, Fixed,  Builtin_clearpaths},
    {"renderpaths",              0, Nothing, Fixed,  Builtin_renderpaths},
    // 0 arguments, returns a value
    {"g_state",                  0, Value,   Fixed,  kNotBuilt},
    {"fps",                      0, Value,   Fixed,  kNotBuilt},
    {"avgfps",                   0, Value,   Fixed,  kNotBuilt},
    {"avgpps",                   0, Value,   Fixed,  kNotBuilt},
    {"g_width",                  0, Value,   Fixed,  kNotBuilt},
    {"g_height",                 0, Value,   Fixed,  kNotBuilt},
    {"g_proc",                   0, Value,   Fixed,  kNotBuilt},
    {"g_paintproc",              0, Value,   Fixed,  kNotBuilt},
    {"mapcolor",                 0, Value,   Fixed,  kNotBuilt},
    {"originx",                  0, Value,   Fixed,  kNotBuilt},
    {"originy",                  0, Value,   Fixed,  kNotBuilt},
    {"errorsprite",              0, Value,   Fixed,  kNotBuilt},
    {"flushsprites",             0, Value,   Fixed,  Builtin_flushsprites},
    {"gravity",                  0, Value,   Fixed,  kNotBuilt},
    {"friction",                 0, Value,   Fixed,  kNotBuilt},
    // 1 argument, no value
    {"g_shut",                   1, Nothing, Fixed,  Builtin_g_shut},
    {"g_setstate",               1, Nothing, Fixed,  kNotBuilt},
    {"g_clear",                  1, Nothing, Fixed,  kNotBuilt},
    {"g_speed",                  1, Nothing, Fixed,  kNotBuilt},
    {"g_autodraw",               1, Nothing, Fixed,  kNotBuilt},
    {"g_setproc",                1, Nothing, Fixed,  kNotBuilt},
    {"g_setpaintproc",           1, Nothing, Fixed,  kNotBuilt},
    {"g_fonts",                  1, Nothing, Fixed,  kNotBuilt},
    {"g_freevgafont",            1, Nothing, Fixed,  Builtin_g_freevgafont},
    {"g_setblend",               1, Nothing, Fixed,  kNotBuilt},
    {"rendersprite",             1, Nothing, Fixed,  Builtin_rendersprite},
    {"delsprite",                1, Nothing, Fixed,  Builtin_delsprite},
    {"setmapcolor",              1, Nothing, Fixed,  kNotBuilt},
    {"setoriginx",               1, Nothing, Fixed,  kNotBuilt},
    {"setoriginy",               1, Nothing, Fixed,  kNotBuilt},
    {"clearspritechildren",      1, Nothing, Fixed,  kNotBuilt},
    {"calcpixelcheck",           1, Nothing, Fixed,  Builtin_calcpixelcheck},
    {"setbacksprite",            1, Nothing, Fixed,  kNotBuilt},
    {"adjustspriterect",         1, Nothing, Fixed,  kNotBuilt},
    {"gamecollide",              1, Nothing, Fixed,  kNotBuilt},
    {"setmaplight",              1, Nothing, Fixed,  kNotBuilt},
    {"getkeylist",               1, Nothing, Fixed,  Builtin_getkeylist},
    {"setisodisplay",            1, Nothing, Fixed,  kNotBuilt},
    {"setgravity",               1, Nothing, Fixed,  kNotBuilt},
    {"setfriction",              1, Nothing, Fixed,  kNotBuilt},
    {"renderparticles",          1, Nothing, Fixed,  Builtin_renderparticles},
    {"processparticles",         1, Nothing, Fixed,  Builtin_processparticles},
    {"clearparticles",           1, Nothing, Fixed,  Builtin_clearparticles},
    {"delparticle",              1, Nothing, Fixed,  Builtin_delparticle},
    {"delpath",                  1, Nothing, Fixed,  Builtin_delpath},
    {"pause",                    1, Nothing, Fixed,  kNotBuilt},
    // 1 argument, returns a value
    {"g_lock",                   1, Value,   Fixed,  kNotBuilt},
    {"g_getdc",                  1, Value,   Fixed,  kNotBuilt},
    {"g_fontheight",             1, Value,   Fixed,  Builtin_g_fontheight},
    {"spritealphasurface",       1, Value,   Fixed,  Builtin_spritealphasurface},
    {"spritecolormask",          1, Value,   Fixed,  kNotBuilt},
    {"spritex",                  1, Value,   Fixed,  kNotBuilt},
    {"spritey",                  1, Value,   Fixed,  kNotBuilt},
    {"spritevisible",            1, Value,   Fixed,  kNotBuilt},
    {"spriteangle",              1, Value,   Fixed,  kNotBuilt},
    {"spritealpha",              1, Value,   Fixed,  kNotBuilt},
    {"spritewidth",              1, Value,   Fixed,  kNotBuilt},
    {"spriteheight",             1, Value,   Fixed,  kNotBuilt},
    {"spriteorder",              1, Value,   Fixed,  kNotBuilt},
    {"spriteindex",              1, Value,   Fixed,  kNotBuilt},
    {"spriteanimspeed",          1, Value,   Fixed,  kNotBuilt},
    {"spriteanimspeedvel",       1, Value,   Fixed,  kNotBuilt},
    {"spritelifetime",           1, Value,   Fixed,  kNotBuilt},
    {"spritefirstframe",         1, Value,   Fixed,  kNotBuilt},
    {"spritelastframe",          1, Value,   Fixed,  kNotBuilt},
    {"spriteframeloop",          1, Value,   Fixed,  kNotBuilt},
    {"spritecurrentloop",        1, Value,   Fixed,  kNotBuilt},
    {"spriteproc",               1, Value,   Fixed,  kNotBuilt},
    {"spritedata",               1, Value,   Fixed,  kNotBuilt},
    {"spritecollide",            1, Value,   Fixed,  kNotBuilt},
    {"spriteid",                 1, Value,   Fixed,  kNotBuilt},
    {"spriteinview",             1, Value,   Fixed,  kNotBuilt},
    {"spritesurface",            1, Value,   Fixed,  kNotBuilt},
    {"clonesprite",              1, Value,   Fixed,  Builtin_clonesprite},
    {"spriteoffsetx",            1, Value,   Fixed,  kNotBuilt},
    {"spriteoffsety",            1, Value,   Fixed,  kNotBuilt},
    {"newsprite",                1, Value,   Fixed,  Builtin_newsprite},
    {"spriteparent",             1, Value,   Fixed,  kNotBuilt},
    {"spritelayer",              1, Value,   Fixed,  kNotBuilt},
    {"spriterect",               1, Value,   Fixed,  kNotBuilt},
    {"spriteoptions",            1, Value,   Fixed,  kNotBuilt},
    {"spritetilex",              1, Value,   Fixed,  kNotBuilt},
    {"spritetiley",              1, Value,   Fixed,  kNotBuilt},
    {"spriteautooffsetx",        1, Value,   Fixed,  kNotBuilt},
    {"spriteautooffsety",        1, Value,   Fixed,  kNotBuilt},
    {"spriteautoscrollx",        1, Value,   Fixed,  kNotBuilt},
    {"spriteautoscrolly",        1, Value,   Fixed,  kNotBuilt},
    {"spriteaispeed",            1, Value,   Fixed,  kNotBuilt},
    {"delsprites",               1, Value,   Fixed,  Builtin_delsprites},
    {"delmapsprites",            1, Value,   Fixed,  Builtin_delmapsprites},
    {"spritealtindex",           1, Value,   Fixed,  kNotBuilt},
    {"spritealtalpha",           1, Value,   Fixed,  kNotBuilt},
    {"spritealtradius",          1, Value,   Fixed,  kNotBuilt},
    {"spritecanmovex",           1, Value,   Fixed,  kNotBuilt},
    {"spritecanmovey",           1, Value,   Fixed,  kNotBuilt},
    {"spriteframecount",         1, Value,   Fixed,  kNotBuilt},
    {"spritedefaultwidth",       1, Value,   Fixed,  kNotBuilt},
    {"spritedefaultheight",      1, Value,   Fixed,  kNotBuilt},
    {"spritecolor",              1, Value,   Fixed,  kNotBuilt},
    {"spritetint",               1, Value,   Fixed,  kNotBuilt},
    {"spritetintlevel",          1, Value,   Fixed,  kNotBuilt},
    {"spritelight",              1, Value,   Fixed,  kNotBuilt},
    {"spritelightradius",        1, Value,   Fixed,  kNotBuilt},
    {"issprite",                 1, Value,   Fixed,  kNotBuilt},
    {"spriteisoheight",          1, Value,   Fixed,  kNotBuilt},
    {"spritemass",               1, Value,   Fixed,  kNotBuilt},
    {"spritegravity",            1, Value,   Fixed,  kNotBuilt},
    {"spritefriction",           1, Value,   Fixed,  kNotBuilt},
    {"spriteelasticity",         1, Value,   Fixed,  kNotBuilt},
    {"spritedirection",          1, Value,   Fixed,  kNotBuilt},
    {"spritevelocity",           1, Value,   Fixed,  kNotBuilt},
    {"spriteaccel",              1, Value,   Fixed,  kNotBuilt},
    {"spritevelx",               1, Value,   Fixed,  kNotBuilt},
    {"spritevely",               1, Value,   Fixed,  kNotBuilt},
    {"spritevellimitlow",        1, Value,   Fixed,  kNotBuilt},
    {"spritevellimithigh",       1, Value,   Fixed,  kNotBuilt},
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
    {"setrendertarget",          1, Value,   Fixed,  kNotBuilt},
    {"surfacewidth",             1, Value,   Fixed,  kNotBuilt},
    {"surfaceheight",            1, Value,   Fixed,  kNotBuilt},
    {"colormask",                1, Value,   Fixed,  kNotBuilt},
    {"clonesurface",             1, Value,   Fixed,  kNotBuilt},
    {"cos256",                   1, Value,   Fixed,  kNotBuilt},
    {"sin256",                   1, Value,   Fixed,  kNotBuilt},
    {"cos360",                   1, Value,   Fixed,  kNotBuilt},
    {"sin360",                   1, Value,   Fixed,  kNotBuilt},
    {"torad",                    1, Value,   Fixed,  kNotBuilt},
    {"todeg",                    1, Value,   Fixed,  kNotBuilt},
    // 2 arguments, no value
    {"showfps",                  2, Nothing, Fixed,  kNotBuilt},
    {"g_releasedc",              2, Nothing, Fixed,  kNotBuilt},
    {"loadspritealpha",          2, Nothing, Fixed,  Builtin_loadspritealpha},
    {"setspritealphasurface",    2, Nothing, Fixed,  Builtin_setspritealphasurface},
    {"setspritecolormask",       2, Nothing, Fixed,  kNotBuilt},
    {"processsprites",           2, Nothing, Fixed,  Builtin_processsprites},
    {"setspritex",               2, Nothing, Fixed,  kNotBuilt},
    {"setspritey",               2, Nothing, Fixed,  kNotBuilt},
    {"showsprite",               2, Nothing, Fixed,  kNotBuilt},
    {"setspriteangle",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritealpha",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritewidth",           2, Nothing, Fixed,  kNotBuilt},
    {"setspriteheight",          2, Nothing, Fixed,  kNotBuilt},
    {"setspriteorder",           2, Nothing, Fixed,  kNotBuilt},
    {"setspriteindex",           2, Nothing, Fixed,  kNotBuilt},
    {"setspriteanimspeed",       2, Nothing, Fixed,  kNotBuilt},
    {"setspriteanimspeedvel",    2, Nothing, Fixed,  kNotBuilt},
    {"setspritelifetime",        2, Nothing, Fixed,  kNotBuilt},
    {"setspriteframeloop",       2, Nothing, Fixed,  kNotBuilt},
    {"setspritecurrentloop",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteproc",            2, Nothing, Fixed,  kNotBuilt},
    {"setspritedata",            2, Nothing, Fixed,  kNotBuilt},
    {"setspritecollide",         2, Nothing, Fixed,  kNotBuilt},
    {"setspriteid",              2, Nothing, Fixed,  kNotBuilt},
    {"setspriteoffsetx",         2, Nothing, Fixed,  kNotBuilt},
    {"setspriteoffsety",         2, Nothing, Fixed,  kNotBuilt},
    {"setspritelayer",           2, Nothing, Fixed,  kNotBuilt},
    {"setspriteparent",          2, Nothing, Fixed,  kNotBuilt},
    {"setspriterect",            2, Nothing, Fixed,  kNotBuilt},
    {"setspriteoptions",         2, Nothing, Fixed,  kNotBuilt},
    {"addspriteoption",          2, Nothing, Fixed,  kNotBuilt},
    {"delspriteoption",          2, Nothing, Fixed,  kNotBuilt},
    {"setspritetilex",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritetiley",           2, Nothing, Fixed,  kNotBuilt},
    {"setspriteautooffsetx",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteautooffsety",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteautoscrollx",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteautoscrolly",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteaispeed",         2, Nothing, Fixed,  kNotBuilt},
    {"setspritemap",             2, Nothing, Fixed,  Builtin_setspritemap},
    {"setspritealtindex",        2, Nothing, Fixed,  kNotBuilt},
    {"setspritealtalpha",        2, Nothing, Fixed,  kNotBuilt},
    {"setspritealtradius",       2, Nothing, Fixed,  kNotBuilt},
    {"killspritetimer",          2, Nothing, Fixed,  kNotBuilt},
    {"setspriteframecount",      2, Nothing, Fixed,  kNotBuilt},
    {"scalesprite",              2, Nothing, Fixed,  kNotBuilt},
    {"setspritecolor",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritetint",            2, Nothing, Fixed,  kNotBuilt},
    {"setspritetintlevel",       2, Nothing, Fixed,  kNotBuilt},
    {"setspritelight",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritelightradius",     2, Nothing, Fixed,  kNotBuilt},
    {"setspriteisoheight",       2, Nothing, Fixed,  kNotBuilt},
    {"g_drawlist",               2, Nothing, Fixed,  Builtin_g_drawlist},
    {"setspritemass",            2, Nothing, Fixed,  kNotBuilt},
    {"setspritegravity",         2, Nothing, Fixed,  kNotBuilt},
    {"setspritefriction",        2, Nothing, Fixed,  kNotBuilt},
    {"setspriteelasticity",      2, Nothing, Fixed,  kNotBuilt},
    {"setspritevelocity",        2, Nothing, Fixed,  kNotBuilt},
    {"setspriteaccel",           2, Nothing, Fixed,  kNotBuilt},
    {"setspritevelx",            2, Nothing, Fixed,  kNotBuilt},
    {"setspritevely",            2, Nothing, Fixed,  kNotBuilt},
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
    {"gameparticles",            2, Nothing, Fixed,  kNotBuilt},
    {"savesurface",              2, Nothing, Fixed,  kNotBuilt},
    {"setcolormask",             2, Nothing, Fixed,  kNotBuilt},
    {"copysurface",              2, Nothing, Fixed,  kNotBuilt},
    // 2 arguments, returns a value
    {"g_getpixel",               2, Value,   Fixed,  kNotBuilt},
    {"g_textwidth",              2, Value,   Fixed,  Builtin_g_textwidth},
    {"sprites",                  2, Value,   Fixed,  kNotBuilt},
    {"spritechildren",           2, Value,   Fixed,  kNotBuilt},
    {"spritetimer",              2, Value,   Fixed,  kNotBuilt},
    {"particles",                2, Value,   Fixed,  Builtin_particles},
    {"newsurface",               2, Value,   Fixed,  kNotBuilt},
    {"loadsurface",              2, Value,   Fixed,  Builtin_loadsurface},
    {"incangle",                 2, Value,   Fixed,  kNotBuilt},
    {"incanglerad",              2, Value,   Fixed,  kNotBuilt},
    // 3 arguments, no value
    {"g_setpixel",               3, Nothing, Fixed,  kNotBuilt},
    {"g_unlock",                 3, Nothing, Fixed,  kNotBuilt},
    {"loadspritealphafrommem",   3, Nothing, Fixed,  Builtin_loadspritealphafrommem},
    {"movesprite",               3, Nothing, Fixed,  kNotBuilt},
    {"relmovesprite",            3, Nothing, Fixed,  kNotBuilt},
    {"spritepos",                3, Nothing, Fixed,  kNotBuilt},
    {"offsetsprite",             3, Nothing, Fixed,  Builtin_offsetsprite},
    {"setaispeed",               3, Nothing, Fixed,  kNotBuilt},
    {"setcollisiongrid",         3, Nothing, Fixed,  kNotBuilt},
    {"pausespritetimer",         3, Nothing, Fixed,  kNotBuilt},
    {"setspritedirection",       3, Nothing, Fixed,  kNotBuilt},
    {"setspritevellimits",       3, Nothing, Fixed,  kNotBuilt},
    // 3 arguments, returns a value
    {"g_RGB",                    3, Value,   Fixed,  kNotBuilt},
    {"g_loadvgafont",            3, Value,   Fixed,  Builtin_g_loadvgafont},
    {"g_loadvgafontfrommem",     3, Value,   Fixed,  Builtin_g_loadvgafontfrommem},
    {"spriteat",                 3, Value,   Fixed,  kNotBuilt},
    {"loadsurfacefrommem",       3, Value,   Fixed,  Builtin_loadsurfacefrommem},
    {"resizesurface",            3, Value,   Fixed,  kNotBuilt},
    // 4 arguments, no value
    {"g_changeresolution",       4, Nothing, Fixed,  Builtin_g_changeresolution},
    {"g_circle",                 4, Nothing, Fixed,  kNotBuilt},
    {"g_setclipping",            4, Nothing, Fixed,  kNotBuilt},
    {"g_updaterect",             4, Nothing, Fixed,  kNotBuilt},
    {"g_drawtext",               4, Nothing, Fixed,  Builtin_g_drawtext},
    {"renderspritesex",          4, Nothing, Fixed,  Builtin_renderspritesex},
    {"setspritesurface",         4, Nothing, Fixed,  Builtin_setspritesurface},
    {"setborder",                4, Nothing, Fixed,  kNotBuilt},
    {"cleargridcells",           4, Nothing, Fixed,  kNotBuilt},
    {"setspritetimer",           4, Nothing, Fixed,  kNotBuilt},
    {"drawgrid",                 4, Nothing, Fixed,  Builtin_drawgrid},
    // 4 arguments, returns a value
    {"g_cachetext",              4, Value,   Fixed,  Builtin_g_cachetext},
    {"spritesat",                4, Value,   Fixed,  kNotBuilt},
    {"collides",                 4, Value,   Fixed,  Builtin_collides},
    {"explode",                  4, Value,   Fixed,  Builtin_explode},
    {"distance",                 4, Value,   Fixed,  kNotBuilt},
    {"angle",                    4, Value,   Fixed,  kNotBuilt},
    // 5 arguments, no value
    {"g_fillrect",               5, Nothing, Fixed,  kNotBuilt},
    {"g_drawrect",               5, Nothing, Fixed,  kNotBuilt},
    {"g_floodfill",              5, Nothing, Fixed,  kNotBuilt},
    {"g_line",                   5, Nothing, Fixed,  kNotBuilt},
    {"setspriteframes",          5, Nothing, Fixed,  kNotBuilt},
    {"setspriteclip",            5, Nothing, Fixed,  kNotBuilt},
    {"setspritecolliderect",     5, Nothing, Fixed,  kNotBuilt},
    {"setgridcells",             5, Nothing, Fixed,  kNotBuilt},
    {"delgridcells",             5, Nothing, Fixed,  kNotBuilt},
    {"setspritephysic",          5, Nothing, Fixed,  kNotBuilt},
    {"setpath",                  5, Nothing, Fixed,  Builtin_setpath},
    {"adjustxy",                 5, Nothing, Fixed,  Builtin_adjustxy},
    // 5 arguments, returns a value
    {"g_loadfont",               5, Value,   Fixed,  Builtin_g_loadfont},
    {"loadsprite",               5, Value,   Fixed,  Builtin_loadsprite},
    {"spriteatrect",             5, Value,   Fixed,  kNotBuilt},
    {"collide",                  5, Value,   Fixed,  Builtin_collide},
    {"newpath",                  5, Value,   Fixed,  Builtin_newpath},
    // 6 arguments, no value
    {"g_textout",                6, Nothing, Fixed,  kNotBuilt},
    {"setparticle",              6, Nothing, Fixed,  Builtin_setparticle},
    {"drawsurface",              6, Nothing, Fixed,  kNotBuilt},
    {"middle",                   6, Nothing, Fixed,  kNotBuilt},
    {"toiso",                    6, Nothing, Fixed,  Builtin_toiso},
    // 6 arguments, returns a value
    {"loadspritefrommem",        6, Value,   Fixed,  Builtin_loadspritefrommem},
    {"replacesprite",            6, Value,   Fixed,  Builtin_replacesprite},
    {"spritesatrect",            6, Value,   Fixed,  kNotBuilt},
    {"rectcollides",             6, Value,   Fixed,  Builtin_rectcollides},
    // 7 arguments, no value
    {"drawsprite",               7, Nothing, Fixed,  kNotBuilt},
    // 7 arguments, returns a value
    {"g_drawtextex",             7, Value,   Fixed,  Builtin_g_drawtextex},
    {"rectcollide",              7, Value,   Fixed,  Builtin_rectcollide},
    // 8 arguments, no value
    {"g_init",                   8, Nothing, Fixed,  Builtin_g_init},
    // 8 arguments, returns a value
    {"g_textoutex",              8, Value,   Fixed,  kNotBuilt},
    // 11 arguments, no value
    {"setlayer",                11, Nothing, Fixed,  Builtin_setlayer},
    {"drawsurface2",            11, Nothing, Fixed,  kNotBuilt},
    // 12 arguments, no value
    {"drawsurface3",            12, Nothing, Fixed,  kNotBuilt},
    // 13 arguments, returns a value
    {"newparticle",             13, Value,   Fixed,  Builtin_newparticle},
    // 24 arguments, no value
    {"drawsurfaceex",           24, Nothing, Fixed,  kNotBuilt},
    // any number of arguments, argument frame, no value
    {"g_freefont",               0, Nothing, Framed, Builtin_g_freefont},
    {"freesurface",              0, Nothing, Framed, kNotBuilt},
};

}  // namespace

std::span<const BuiltinRegistration> EngineRegistrations() {
    return kEngineBuiltins;
}

void FillEngineRuntimeHooks() {
    Hooks.endGraphics = EndGraphics;
    Hooks.releaseContextDisplay = ReleaseContextDisplay;
    // g_setmainloop writes the byte the driver chooses the loop by;
    // g_mainloop sets the limit and restarts the fps history; modal waits
    // switch the drawing mode off.
    GameLoops.mainLoop = &MainLoopChoice;
    GameLoops.runTimeLimit = &RunTimeLimit;
    GameLoops.frameRateHistoryCount = &FpsHistoryIndex;
    GameLoops.autoDrawMode = &AutoDrawMode;
    GameLoops.runLoop = RunGameLoop;
    GameLoops.runLoop2 = RunGameLoop2;
    ResumeGameWindow = ResumeGraphics;
    PauseSoundOutput = [] { SoundPauseDevice(Mixer); };
    ResumeSoundOutput = [] { SoundResumeDevice(Mixer); };
    AsmHooks.setPixel = SetGamePixel;
    AsmHooks.getPixel = GetGamePixel;
    AsmHooks.beginScene = BeginGameScene;
    AsmHooks.update = PresentGameScreen;
    // Pen input on a game form follows the display's orientation.
    RotatePointForDisplay = RotatePointForGameDisplay;
    FillSpriteHooks();
    InstallCollisionLinks();
    FillCollisionStepLinks();
    InstallPathLinks();
    InstallParticleLinks();
}

}  // namespace qob
