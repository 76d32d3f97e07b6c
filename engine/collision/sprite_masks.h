// engine/collision/sprite_masks.h
// Building a sprite's frame masks from its picture: every frame drawn as on
// screen (rotated, tiled) into a scratch surface, its solid pixels kept.
#pragma once

#include <cstdint>

namespace qob {

struct BitMask;
struct Sprite;

// Builds frameMasks 0 .. frameCount - 1 and their maskMaxX / maskMaxY.
// Entries that already hold a mask are kept as they are, so a call for one
// missing frame neither replaces nor leaks the others. Nothing for a sprite
// without an image.
// - Mask size: the rotated box (screenRect) when angle is non-zero, else
//   extentW x extentH; times tileX / tileY when set.
// - Scan window: collideRect's left/top up to its right/bottom (0: the mask's
//   edge), clipped to the mask.
// - Without option 20 the mask is the filled window and maskMaxX / maskMaxY
//   are its exclusive ends. With option 20 a pixel is solid when it differs
//   from the image's colour key; with an alpha surface, when its weight is
//   non-zero, or (option 22) when it is 0xFFFF. maskMaxX / maskMaxY are then
//   the last column / row holding a set bit (0 when none).
void BuildSpriteMasks(Sprite* sprite);

// The mask of the given frame, built (BuildSpriteMasks) when it has none;
// null for a frame outside the sprite's frames or when no mask can be had.
[[nodiscard]] const BitMask* SpriteFrameMask(Sprite* sprite, int32_t frame);

}  // namespace qob
