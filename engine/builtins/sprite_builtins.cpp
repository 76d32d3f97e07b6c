// engine/builtins/sprite_builtins.cpp
// Thin handlers over the sprite API: pop, call, push.
#include "engine/builtins/sprite_builtins.h"

#include <string>

#include "engine/builtins/builtin_arguments.h"
#include "engine/sprites/hit_tests.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_images.h"
#include "runtime/registry/hooks.h"
#include "runtime/values/number_rules.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"

namespace qob {

// Arguments come off last-first; the script order is file, key, frames, animation speed,
// procedure. The file stays in a std::string so its c_str remains valid for the whole LoadSprite
// call.
void Builtin_loadsprite() {
    Instruction* procedure = PopProcedure();
    const int32_t animSpeed = PopIntegerNumber();
    const int32_t frames = PopIntegerNumber();
    const int32_t key = PopIntegerNumber();
    const std::string file = PopTextString();
    PushAddress(LoadSprite(file.c_str(), key, frames, animSpeed, procedure));
}

// Like loadsprite, but the file is replaced by a data address and a byte length, in that script
// order; the length is truncated to 32 bits.
void Builtin_loadspritefrommem() {
    Instruction* procedure = PopProcedure();
    const int32_t animSpeed = PopIntegerNumber();
    const int32_t frames = PopIntegerNumber();
    const int32_t key = PopIntegerNumber();
    const int32_t length = PopIntegerNumber();
    const void* data = PopAddress();
    PushAddress(LoadSpriteFromMemory(data, length, key, frames, animSpeed, procedure));
}

void Builtin_newsprite() { PushAddress(NewSprite(PopProcedure())); }

// The frame count and speed are popped even when the surface is invalid; in that case the sprite
// is left as it was.
void Builtin_setspritesurface() {
    const int32_t animSpeed = PopIntegerNumber();
    const int32_t frames = PopIntegerNumber();
    PixelSurface* surface = nullptr;
    const bool surfaceValid = PopSurfaceOrNone(surface);
    Sprite* sprite = PopSprite();
    if (surfaceValid) SetSpriteSurface(sprite, surface, frames, animSpeed);
}

void Builtin_calcpixelcheck() { CalcPixelCheck(PopSprite()); }

void Builtin_clonesprite() { PushAddress(CloneSprite(PopSprite())); }

// The sprite comes first in the script, followed by loadsprite's five arguments. Whatever
// ReplaceSprite returns is pushed as an address.
void Builtin_replacesprite() {
    Instruction* procedure = PopProcedure();
    const int32_t animSpeed = PopIntegerNumber();
    const int32_t frames = PopIntegerNumber();
    const int32_t key = PopIntegerNumber();
    const std::string file = PopTextString();
    Sprite* sprite = PopSprite();
    PushAddress(ReplaceSprite(sprite, file.c_str(), key, frames, animSpeed, procedure));
}

// The file is popped before the sprite because the sprite is the first argument.
void Builtin_loadspritealpha() {
    const std::string file = PopTextString();
    LoadSpriteAlpha(PopSprite(), file.c_str());
}

void Builtin_loadspritealphafrommem() {
    const int32_t length = PopIntegerNumber();
    const void* data = PopAddress();
    LoadSpriteAlphaFromMemory(PopSprite(), data, length);
}

// An invalid surface argument leaves the sprite's alpha surface unchanged; a valid pop passes
// whatever it produced.
void Builtin_setspritealphasurface() {
    PixelSurface* surface = nullptr;
    const bool surfaceValid = PopSurfaceOrNone(surface);
    Sprite* sprite = PopSprite();
    if (surfaceValid) SetSpriteAlphaSurface(sprite, surface);
}

void Builtin_spritealphasurface() {
    const Sprite* sprite = PopSprite();
    PushAddress(sprite ? sprite->alphaSurface : nullptr);
}

// The offsets stay doubles; dy is popped first because it is the last argument.
void Builtin_offsetsprite() {
    const double dy = PopNumber();
    const double dx = PopNumber();
    OffsetSprite(PopSprite(), dx, dy);
}

void Builtin_loadsurface() {
    const int32_t key = PopIntegerNumber();
    const std::string file = PopTextString();
    PushAddress(LoadSurface(file.c_str(), key));
}

// The script order is data address, length, colour key; the key and length are truncated to
// integers.
void Builtin_loadsurfacefrommem() {
    const int32_t key = PopIntegerNumber();
    const int32_t length = PopIntegerNumber();
    const void* data = PopAddress();
    PushAddress(LoadSurfaceFromMemory(data, length, key));
}

// This only marks the sprite through MarkSpriteDeleted; flushsprites pushes whatever count
// FlushSprites returns.
void Builtin_delsprite() { MarkSpriteDeleted(PopSprite()); }

// Sprites are picked by a text id, and the number pushed is MarkSpritesById's result.
void Builtin_delsprites() {
    const std::string id = PopTextString();
    PushNumber(MarkSpritesById(id.c_str()));
}

void Builtin_flushsprites() { PushNumber(FlushSprites()); }

// The map id is written straight into the sprite; with a missing sprite the id is still popped.
// delmapsprites later selects sprites by this id.
void Builtin_setspritemap() {
    const int32_t map = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) sprite->mapId = map;
}

void Builtin_delmapsprites() { PushNumber(MarkSpritesOfMap(PopIntegerNumber())); }

void Builtin_rendersprite() { RenderSprite(PopSprite()); }

void Builtin_rendersprites() { RenderSprites(); }

// The rectangle is built in the script's order: left, top, right, bottom.
void Builtin_renderspritesex() {
    const int32_t bottom = PopIntegerNumber();
    const int32_t right = PopIntegerNumber();
    const int32_t top = PopIntegerNumber();
    const int32_t left = PopIntegerNumber();
    RenderSpritesInRect({left, top, right, bottom});
}

void Builtin_drawbacksprite() { DrawBackSprite(); }

// Fills the sprite window calls first, then installs ReleaseContextSprites as the hook for
// releasing context sprites.
void FillSpriteHooks() {
    FillSpriteWindowCalls();
    Hooks.releaseContextSprites = ReleaseContextSprites;
}

}  // namespace qob
