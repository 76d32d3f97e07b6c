// engine/builtins/collision_builtins.h
// The collision queries offered to programs: the first hit at a position or
// in a rectangle with its two data words, or every hit into a list.
#pragma once

namespace qob {

void Builtin_collide();       // sprite, x, y, hitx variable, hity variable
void Builtin_rectcollide();   // sprite, left, top, right, bottom, hitx variable, hity variable
void Builtin_collides();      // list variable, sprite, x, y
void Builtin_rectcollides();  // list variable, sprite, left, top, right, bottom

}  // namespace qob
