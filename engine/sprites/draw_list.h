// engine/sprites/draw_list.h
// What is drawn and how: the z-ordered draw list and its three builders, the
// proximity switch, the light pass, the render flags and the dirty marks.
#pragma once

#include <cstdint>

#include "display/rect.h"
#include "engine/sprites/sprite_refs.h"

namespace qob {

struct Sprite;

// The sprites to draw, back to front; each listed sprite's drawNode names
// its node. The tail is the last node while the list is built.
extern SpriteRefNode* DrawListHead;
extern SpriteRefNode* DrawListTail;

// Render flags: the light pass must run; sprite rectangles and the draw list
// must be refreshed; the draw list must be rebuilt rather than updated.
extern uint8_t LightDirty;
extern uint8_t SceneDirty;
extern uint8_t RebuildDrawList;

// Adds the rectangle to the frame's dirty list by the update mode's rule
// (windows/game_link.h's AddDirtyRect on GameDirtyRects).
void MarkDirtyRect(const Rect& rect);

// A new node for the sprite in z order: before the first node whose key is
// greater (the two zOrders when either is non-zero, else the two
// creationOrders), else after the tail, which it becomes. The list being in
// that order, the place is found from the tail.
SpriteRefNode* InsertSpriteByZ(SpriteRefNode*& list, Sprite* sprite, SpriteRefNode*& tail);

// The three builders, walking from the oldest sprite; each answers 1 when a
// listed sprite has a proximity switch active or a switch radius.
uint8_t BuildDrawList(Sprite* oldest);
uint8_t UpdateDrawListIncremental(Sprite* oldest);
uint8_t BuildIsoDrawList(Sprite* oldest);

// The paint step's entry when SceneDirty is set (after RefreshSpriteRects).
void UpdateDrawList();

// Restores switched sprites, then switches the sprites near each sprite with
// a switch radius.
void ApplyProximitySwitch();

// The light pass: every listed sprite's effectiveLight from the ambient level
// or its own light, plus the light of the light sources near it.
void UpdateSpriteLighting();

// Frees the draw list and clears every sprite's drawNode.
void FreeDrawList();

// The centre of the sprite's drawn area, {trunc(x + extentW / 2), ...}.
[[nodiscard]] Point SpriteCentre(const Sprite& sprite);

// Whether the sprite is visible with its screenRect meeting the viewport.
[[nodiscard]] bool SpriteOnViewport(const Sprite& sprite);

}  // namespace qob
