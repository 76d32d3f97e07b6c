// engine/builtins/collision_builtins.cpp
// Thin handlers over the collision queries: pop, query, write, push.
#include "engine/builtins/collision_builtins.h"

#include "builtins/operators/operator_values.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/collision/collision_queries.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_refs.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// The handle a hit answers: the sprite's, or -1 for an area.
double HitHandle(const SpriteRefNode& hit) { return hit.sprite ? SpriteHandle(hit.sprite) : -1.0; }

// With no hits both variables are set to 0 and 0 is pushed; otherwise they take the left and top
// fields of the first hit's HitWords and its handle is pushed. The list is culled only after it
// has been read.
void AnswerFirstHit(SpriteRefNode* hits, VariableRecord* hitX, VariableRecord* hitY) {
    const Rect words = hits ? HitWords(*hits) : Rect{0, 0, 0, 0};
    if (hitX) SetVariableValue(hitX, nullptr, words.left, nullptr, 0);
    if (hitY) SetVariableValue(hitY, nullptr, words.top, nullptr, 0);
    PushNumber(hits ? HitHandle(*hits) : 0.0);
    CullSpriteRefList(hits, 0);
}

void AnswerAllHits(SpriteRefNode* hits, VariableRecord* list) {
    // Count rises in the loop step, so it ends equal to the number of items appended; no hits give
    // an empty list and 0.
    int32_t count = 0;
    StartHandleList(list);
    for (const SpriteRefNode* hit = hits; hit; hit = hit->next, ++count) AppendNumberItem(list, HitHandle(*hit));
    FinishHandleList(list, true);
    PushNumber(count);
    CullSpriteRefList(hits, 0);
}

}  // namespace

void Builtin_collide() {
    // Popped in reverse of the argument order; the first-hit built-ins pass true to the query and
    // the all-hit ones pass false.
    VariableRecord* hitY = PopOutputVariable();
    VariableRecord* hitX = PopOutputVariable();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    AnswerFirstHit(SpriteCollidesAt(sprite, x, y, true), hitX, hitY);
}

void Builtin_rectcollide() {
    VariableRecord* hitY = PopOutputVariable();
    VariableRecord* hitX = PopOutputVariable();
    const Rect r = PopRectArguments();
    Sprite* sprite = PopSprite();
    AnswerFirstHit(SpriteRectCollides(sprite, r.left, r.top, r.right, r.bottom, true), hitX, hitY);
}

void Builtin_collides() {
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    // The list variable is the first argument, so it is popped last.
    VariableRecord* list = PopOutputVariable();
    AnswerAllHits(SpriteCollidesAt(sprite, x, y, false), list);
}

void Builtin_rectcollides() {
    // Same order as Builtin_collides, with four rectangle values in place of the point.
    const Rect r = PopRectArguments();
    Sprite* sprite = PopSprite();
    VariableRecord* list = PopOutputVariable();
    AnswerAllHits(SpriteRectCollides(sprite, r.left, r.top, r.right, r.bottom, false), list);
}

}  // namespace qob
