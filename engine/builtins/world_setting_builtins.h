// engine/builtins/world_setting_builtins.h
// The world settings offered to programs: gravity and friction, border,
// camera origin, light and clear colour, fps display, the game and paint
// procedures, the game state with suspend and resume, the collision and
// particle switches, back sprite, isometric display, step periods, the
// collision grid and its areas, blending and the font glyph count.
#pragma once

namespace qob {

void Builtin_setgravity();       // gravity
void Builtin_gravity();
void Builtin_setfriction();      // friction
void Builtin_friction();
void Builtin_setborder();        // left, top, right, bottom
void Builtin_setoriginx();       // x
void Builtin_setoriginy();       // y
void Builtin_originx();
void Builtin_originy();
void Builtin_setmaplight();      // ambient light level
void Builtin_setmapcolor();      // RGB565 clear colour
void Builtin_mapcolor();
void Builtin_showfps();          // on, colour
void Builtin_g_setproc();        // procedure
void Builtin_g_proc();
void Builtin_g_setpaintproc();   // procedure
void Builtin_g_paintproc();
void Builtin_g_setstate();       // state
void Builtin_g_state();
void Builtin_g_suspend();
void Builtin_g_resume();
void Builtin_gamecollide();      // on
void Builtin_gameparticles();    // move, draw
void Builtin_setbacksprite();    // sprite
void Builtin_setisodisplay();    // on
void Builtin_setaispeed();       // step event ms, AI tick 1 ms, AI tick 2 ms
void Builtin_pause();            // on: every listed sprite out of collisions
void Builtin_setcollisiongrid(); // cell size, columns, rows
void Builtin_setgridcells();     // name, left, top, right, bottom
void Builtin_delgridcells();     // name, left, top, right, bottom
void Builtin_cleargridcells();   // left, top, right, bottom
void Builtin_g_setblend();       // level
void Builtin_g_fonts();          // glyph count

}  // namespace qob
