// engine/builtins/layer_builtins.h
// The layer and tile-grid built-ins: pop, call the layer or grid API, write back.
#pragma once

namespace qob {

// id, zorder, dy, dx, scrollx, scrolly, visible, autooffsetx, autooffsety,
// autoscrollx, autoscrolly (the vertical move before the horizontal one)
void Builtin_setlayer();
void Builtin_adjustxy();  // x variable, y variable, w, h, iso
void Builtin_toiso();     // x variable, y variable, column, row, w, h
void Builtin_drawgrid();  // w, h, colour, iso

}  // namespace qob
