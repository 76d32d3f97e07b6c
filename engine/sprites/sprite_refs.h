// engine/sprites/sprite_refs.h
// Lists of sprite references: the draw list, a parent's children, the
// colliding sets and collision results all use this node.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// A zero-filled node from low memory. The three words are the owning list's:
// the children list keeps the child's x and y offset from its parent in the
// first two.
struct SpriteRefNode {
    Sprite* sprite;
    int32_t words[3];
    int32_t key;  // sort key
    SpriteRefNode* partner;  // colliding sets: the matching node of the partner's collidedBy list, and back
    SpriteRefNode* previous;
    SpriteRefNode* next;
};

// A new zeroed node after `after` (null: at the start of an empty list); the
// list's head takes it when the list was empty. Null when memory ran out.
SpriteRefNode* AppendSpriteRef(SpriteRefNode*& head, SpriteRefNode* after);

// A new zeroed node in front of node; it becomes the head when node was the
// head or the list was empty (node null).
SpriteRefNode* InsertSpriteRefBefore(SpriteRefNode*& head, SpriteRefNode* node);

// Unlinks and frees the node, moving the head on when it was the head.
void RemoveSpriteRef(SpriteRefNode*& head, SpriteRefNode* node);

// Removes every node naming the sprite.
void RemoveSpriteRefsOf(SpriteRefNode*& head, const Sprite* sprite);

// The last node; null for an empty list.
[[nodiscard]] SpriteRefNode* LastSpriteRef(SpriteRefNode* head);

// keepVisible 0: frees every node, empties the list, answers 0. Otherwise
// removes each node whose sprite is not visible or whose screenRect misses
// the viewport; answers 1 when the list is non-empty and nothing was removed.
uint8_t CullSpriteRefList(SpriteRefNode*& head, int32_t keepVisible);

}  // namespace qob
