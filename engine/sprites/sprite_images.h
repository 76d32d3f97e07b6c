// engine/sprites/sprite_images.h
// Sprites made from pictures and surfaces: loading a frame strip, cloning,
// replacing the picture, alpha surfaces, moving, marking for deletion and
// drawing one sprite now.
#pragma once

#include <cstdint>

#include "display/pixel_surface.h"

namespace qob {

struct Instruction;
struct Sprite;

// Gives a sprite the picture now in its image as a strip of frames (1..512,
// each image width / frames wide), with the colour key (-1: keep none), the
// animation speed and the procedure, then runs the procedure's creation
// event (1). For a sprite just made by a loader: without an image (the load
// failed) the sprite is deleted at once, deferred deletions or not, and
// "Error loading image <file>" (or "Error loading image from memory" for a
// null file) is raised; the answer is then 0, else 1.
int32_t LoadSpriteImage(Sprite* sprite, const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed,
                        Instruction* procedure);

// loadsprite / loadspritefrommem: a new sprite owning the picture, or null.
Sprite* LoadSprite(const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed, Instruction* procedure);
Sprite* LoadSpriteFromMemory(const void* data, int32_t length, int32_t colourKey, int32_t frames, int32_t animSpeed,
                             Instruction* procedure);

// newsprite: a 1 x 1 sprite without image; its procedure hears event 1.
Sprite* NewSprite(Instruction* procedure);

// setspritesurface: the sprite draws a surface it does not own (null: none).
void SetSpriteSurface(Sprite* sprite, PixelSurface* surface, int32_t frames, int32_t animSpeed);

// calcpixelcheck: the masks freed and, with option 20 or 22, rebuilt.
void CalcPixelCheck(Sprite* sprite);

// clonesprite: a new sprite with the source's settings, sharing (not owning)
// its image and alpha surface.
Sprite* CloneSprite(const Sprite* source);

// replacesprite: a new picture for the sprite. On failure the sprite is
// deleted, the error raised, and the answer is null; else the sprite.
Sprite* ReplaceSprite(Sprite* sprite, const char* file, int32_t colourKey, int32_t frames, int32_t animSpeed,
                      Instruction* procedure);

// loadspritealpha / loadspritealphafrommem: an alpha surface the sprite
// owns. A picture that does not load raises the image error and leaves the
// sprite as it was.
void LoadSpriteAlpha(Sprite* sprite, const char* file);
void LoadSpriteAlphaFromMemory(Sprite* sprite, const void* data, int32_t length);
// setspritealphasurface: one it does not own (null: none).
void SetSpriteAlphaSurface(Sprite* sprite, PixelSurface* surface);

// offsetsprite: moves the sprite by (dx, dy).
void OffsetSprite(Sprite* sprite, double dx, double dy);

// loadsurface / loadsurfacefrommem: a new surface with the colour key (-1:
// none), or null after raising the image error.
PixelSurface* LoadSurface(const char* file, int32_t colourKey);
PixelSurface* LoadSurfaceFromMemory(const void* data, int32_t length, int32_t colourKey);

// delsprites / delmapsprites: marks (as delsprite does) the sprites of that
// id (empty text: all) or of that map (0: all); answers how many.
int32_t MarkSpritesById(const char* id);
int32_t MarkSpritesOfMap(int32_t map);

// rendersprite: draws the sprite now as the pass draws a listed sprite.
void RenderSprite(Sprite* sprite);

}  // namespace qob
