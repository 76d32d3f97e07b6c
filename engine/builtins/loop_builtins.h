// engine/builtins/loop_builtins.h
// The built-ins that let a program drive frames and sprite sets from its
// own loop: processsprites, g_drawlist, explode, getkeylist; and the calls
// behind them.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;
struct VariableRecord;

// Cuts the sprite's image into across x down pieces, column by column and
// each column top to bottom, one hidden sprite per piece at the piece's
// place, appended to the list (emptied first; its first item current). The
// number of sprites made: 0 unless across and down are at least 1, the
// sprite has an image and each piece has at least one pixel; when a piece's
// surface cannot be made, the pieces made so far.
int32_t ExplodeSprite(Sprite* sprite, int32_t across, int32_t down, VariableRecord* list);

// Draws the records of the list's items, each a block of five 32-bit words
// {sprite, id, x, y, colour}: a sprite at (x, y) with the colour word as its
// frame, or without a sprite one pixel of the colour. id 0 draws every
// record, another id only records with that id. Items without such a block
// (shorter than 20 bytes) are passed over.
void DrawRecordList(VariableRecord* list, int32_t id);

// Gives a structure variable its own 32-byte copy of the key map.
void CopyKeyList(VariableRecord* variable);

void Builtin_processsprites();
void Builtin_g_drawlist();
void Builtin_explode();
void Builtin_getkeylist();

}  // namespace qob
