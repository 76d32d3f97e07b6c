// engine/sprites/sprite_refs.cpp
// Sprite-reference lists.
#include "engine/sprites/sprite_refs.h"

#include "engine/sprites/sprite.h"
#include "engine/sprites/viewport.h"
#include "platform/memory.h"

namespace qob {

// The new node goes between after and its old next, fixing both neighbours' links; the head
// changes only when the list was empty.
SpriteRefNode* AppendSpriteRef(SpriteRefNode*& head, SpriteRefNode* after) {
    auto* node = static_cast<SpriteRefNode*>(platform::AllocateZeroedBlock(sizeof(SpriteRefNode)));
    if (!node) return nullptr;
    node->previous = after;
    if (after) {
        node->next = after->next;
        if (after->next) after->next->previous = node;
        after->next = node;
    }
    if (!head) head = node;
    return node;
}

SpriteRefNode* InsertSpriteRefBefore(SpriteRefNode*& head, SpriteRefNode* node) {
    auto* added = static_cast<SpriteRefNode*>(platform::AllocateZeroedBlock(sizeof(SpriteRefNode)));
    if (!added) return nullptr;
    if (!node) {
        if (!head) head = added;
        return added;
    }
    added->next = node;
    added->previous = node->previous;
    if (node->previous) node->previous->next = added;
    node->previous = added;
    if (head == node) head = added;
    return added;
}

// Neighbours are relinked before the block is freed, so the node must not be used after this call.
void RemoveSpriteRef(SpriteRefNode*& head, SpriteRefNode* node) {
    if (!node) return;
    if (node->previous) node->previous->next = node->next;
    if (node->next) node->next->previous = node->previous;
    if (head == node) head = node->next;
    platform::FreeBlock(node);
}

// The next pointer is read before a match is removed, because removal frees that node.
void RemoveSpriteRefsOf(SpriteRefNode*& head, const Sprite* sprite) {
    for (SpriteRefNode* node = head; node;) {
        SpriteRefNode* next = node->next;
        if (node->sprite == sprite) RemoveSpriteRef(head, node);
        node = next;
    }
}

// Walks the whole chain, so each call costs one step per node.
SpriteRefNode* LastSpriteRef(SpriteRefNode* head) {
    if (!head) return nullptr;
    while (head->next) head = head->next;
    return head;
}

// Example: with three nodes and the second off-screen, the second is freed and the answer is 0
// even though two remain.
uint8_t CullSpriteRefList(SpriteRefNode*& head, int32_t keepVisible) {
    if (!keepVisible) {
        while (head) RemoveSpriteRef(head, head);
        return 0;
    }
    bool removed = false;
    for (SpriteRefNode* node = head; node;) {
        SpriteRefNode* next = node->next;
        const Sprite* sprite = node->sprite;
        // A node with a null sprite is dropped too; RectsMeet treats right and bottom as
        // exclusive, so touching edges alone do not keep it.
        if (!sprite || !sprite->visible || !RectsMeet(sprite->screenRect, ViewportRect)) {
            RemoveSpriteRef(head, node);
            removed = true;
        }
        node = next;
    }
    return head && !removed ? 1 : 0;
}

}  // namespace qob
