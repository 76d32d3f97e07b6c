// engine/builtins/sprite_query_builtins.h
// The maths built-ins over the engine's tables, and the sprite queries:
// sprites by id or place, tint, data word, frames and default size.
#pragma once

namespace qob {

void Builtin_distance();             // x1, y1, x2, y2 -> straight distance
void Builtin_angle();                // x1, y1, x2, y2 -> degrees, 90 downward
void Builtin_middle();               // x1, y1, x2, y2, x variable, y variable
void Builtin_cos256();               // steps of 256 a turn
void Builtin_sin256();
void Builtin_cos360();               // whole degrees
void Builtin_sin360();
void Builtin_incangle();             // angle, delta -> 0..360
void Builtin_incanglerad();          // angle, delta -> 0..2 pi
void Builtin_torad();
void Builtin_todeg();

void Builtin_sprites();              // list variable, id text -> count
void Builtin_spriteat();             // x, y, from the draw list -> sprite or 0
void Builtin_spriteatrect();         // left, top, right, bottom, from the draw list -> sprite or 0
void Builtin_spritesat();            // x, y, from the draw list, list variable -> count
void Builtin_spritesatrect();        // left, top, right, bottom, from the draw list, list variable -> count
void Builtin_clearsprites();
void Builtin_setspritetint();        // s, colour
void Builtin_setspritetintlevel();   // s, level
void Builtin_spritetintlevel();      // s -> level (and the sprite redrawn)
void Builtin_setspritedata();        // s, number or block
void Builtin_errorsprite();          // -> the sprite the renderer was drawing
void Builtin_spritesurface();        // s -> image surface
void Builtin_setspriteframecount();  // s, n
void Builtin_spritedefaultwidth();   // s -> frame width of the image strip
void Builtin_spritedefaultheight();  // s -> image height
void Builtin_scalesprite();          // s, factor

}  // namespace qob
