// engine/builtins/sprite_builtins.h
// The built-ins that create, load, replace, mark, delete and draw sprites,
// load surfaces, and run the sprite passes.
#pragma once

namespace qob {

void Builtin_loadsprite();
void Builtin_loadspritefrommem();
void Builtin_newsprite();
void Builtin_setspritesurface();
void Builtin_calcpixelcheck();
void Builtin_clonesprite();
void Builtin_replacesprite();
void Builtin_loadspritealpha();
void Builtin_loadspritealphafrommem();
void Builtin_setspritealphasurface();
void Builtin_spritealphasurface();
void Builtin_offsetsprite();
void Builtin_loadsurface();
void Builtin_loadsurfacefrommem();
void Builtin_delsprite();
void Builtin_delsprites();
void Builtin_flushsprites();
void Builtin_setspritemap();
void Builtin_delmapsprites();
void Builtin_rendersprite();
void Builtin_rendersprites();
void Builtin_renderspritesex();
void Builtin_drawbacksprite();

// The engine's sprite hooks: the window layer's sprite calls, the context
// end, and the draw list's part in shut-down.
void FillSpriteHooks();

}  // namespace qob
