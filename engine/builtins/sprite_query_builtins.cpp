// engine/builtins/sprite_query_builtins.cpp
// Thin handlers of the maths and sprite-query built-ins: pop (rightmost
// argument first), compute or look up, push at most one number.
#include "engine/builtins/sprite_query_builtins.h"

#include <vector>

#include "display/key_map.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/builtins/sprite_properties.h"
#include "engine/collision/collision_grid.h"
#include "engine/geometry/cos_tables.h"
#include "engine/geometry/geometry.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/hit_tests.h"
#include "engine/sprites/render_passes.h"
#include "engine/sprites/sprite.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// Full turn in radians, used as the wrap range of incanglerad, as 360 is for incangle.
constexpr double kTwoPi = 6.28318530718;
// Degrees per radian: torad divides by it and todeg multiplies by it, so 180 degrees becomes about
// 3.14159.
constexpr double kDegreesPerRadian = 57.29577951307855;

// Two points taken from the script's arguments, as whole numbers.
struct Segment {
    int32_t x1, y1, x2, y2;
};

// The arguments arrive in the order x1, y1, x2, y2, so they are popped in reverse, y2 first.
Segment PopSegment() {
    Segment s{};
    s.y2 = PopIntegerNumber();
    s.x2 = PopIntegerNumber();
    s.y1 = PopIntegerNumber();
    s.x1 = PopIntegerNumber();
    return s;
}

// A sprite whose lifetime has run out is no longer listed, even before the
// step has ended it.
bool LifetimeOver(const Sprite& sprite, uint32_t now) {
    // A lifetime of 0 means no limit. The unsigned subtraction gives the right elapsed time even
    // when the millisecond counter wraps: with a start of 0xFFFFFF00 and now at 0x100, the elapsed
    // time is 0x200, which is 512 ms.
    return sprite.lifetime != 0 &&
           static_cast<uint32_t>(now - sprite.lifetimeStart) >= static_cast<uint32_t>(sprite.lifetime);
}

// Fills the list variable with one handle per sprite, in the vector's order, and answers how many
// were listed.
int32_t AnswerSpriteList(const std::vector<Sprite*>& sprites, VariableRecord* list) {
    StartHandleList(list);
    for (Sprite* sprite : sprites) AppendHandleItem(list, sprite);
    FinishHandleList(list, true);
    return static_cast<int32_t>(sprites.size());
}

}  // namespace

// The answer comes from PointDistance measuring straight-line distance.
void Builtin_distance() {
    const Segment s = PopSegment();
    PushNumber(PointDistance(s.x1, s.y1, s.x2, s.y2, kStraightDistance));
}

void Builtin_angle() {
    const Segment s = PopSegment();
    PushNumber(PointAngle(s.x1, s.y1, s.x2, s.y2, 0));
}

void Builtin_middle() {
    VariableRecord* yVariable = PopOutputVariable();
    VariableRecord* xVariable = PopOutputVariable();
    const Segment s = PopSegment();
    // The difference is taken in double, so coordinates near the int32 limits cannot overflow.
    // With x1 = 3 and x2 = 8, the value is 3 + 2.5 = 5.5 before TruncateToInt32.
    const double x = TruncateToInt32(s.x1 + (static_cast<double>(s.x2) - s.x1) * 0.5);
    const double y = TruncateToInt32(s.y1 + (static_cast<double>(s.y2) - s.y1) * 0.5);
    // Either output variable may be missing; that coordinate is then dropped. Nothing is pushed.
    if (xVariable) SetVariableValue(xVariable, nullptr, x, nullptr, 0);
    if (yVariable) SetVariableValue(yVariable, nullptr, y, nullptr, 0);
}

// The 256-step forms take whole numbers; the 360 forms pass any number to their table lookup.
void Builtin_cos256() { PushNumber(LookupCos256(PopIntegerNumber())); }
void Builtin_sin256() { PushNumber(LookupSin256(PopIntegerNumber())); }
void Builtin_cos360() { PushNumber(LookupCos360(PopNumber())); }
void Builtin_sin360() { PushNumber(LookupSin360(PopNumber())); }

void Builtin_incangle() {
    // The delta is the rightmost argument, so it must be popped before the angle, which the inner
    // PopNumber takes next.
    const double delta = PopNumber();
    PushNumber(IncreaseAngle(PopNumber(), delta, 360));
}

void Builtin_incanglerad() {
    const double delta = PopNumber();
    PushNumber(IncreaseAngle(PopNumber(), delta, kTwoPi));
}

void Builtin_torad() { PushNumber(PopNumber() / kDegreesPerRadian); }
void Builtin_todeg() { PushNumber(PopNumber() * kDegreesPerRadian); }

// The id is the rightmost argument and is popped before the list variable. A null or empty id
// lists every sprite. The walk starts at SpriteListTail and follows the newer links, and it skips
// sprites that are pending deletion or whose lifetime has run out.
void Builtin_sprites() {
    const char* id = PopTextArgument();
    VariableRecord* list = PopOutputVariable();
    const bool anyId = !id || !*id;
    // Matches by the lowered name's hash against each sprite's idHash; the value is unused when
    // any id is accepted.
    const uint32_t hash = anyId ? 0 : HashLowerName(id);
    const uint32_t now = GetMilliseconds();
    std::vector<Sprite*> listed;
    for (Sprite* sprite = SpriteListTail; sprite; sprite = sprite->newer) {
        if (sprite->deletePending || LifetimeOver(*sprite, now)) continue;
        if (!anyId && sprite->idHash != hash) continue;
        listed.push_back(sprite);
    }
    PushNumber(AnswerSpriteList(listed, list));
}

void Builtin_spriteat() {
    // Any nonzero flag makes the lookup use the draw list.
    const int32_t fromDrawList = PopIntegerNumber();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    // Answers the sprite's address, or 0 when none is found.
    PushAddress(FindTopSpriteAtPoint(x, y, fromDrawList != 0));
}

void Builtin_spriteatrect() {
    const int32_t fromDrawList = PopIntegerNumber();
    const Rect rect = PopRectArguments();
    PushAddress(FindSpriteInRect(rect, fromDrawList != 0));
}

// The list variable is the last argument, so it is popped before the flag and the point.
void Builtin_spritesat() {
    VariableRecord* list = PopOutputVariable();
    const int32_t fromDrawList = PopIntegerNumber();
    const int32_t y = PopIntegerNumber();
    const int32_t x = PopIntegerNumber();
    PushNumber(AnswerSpriteList(CollectSpritesAtPoint(x, y, fromDrawList != 0), list));
}

void Builtin_spritesatrect() {
    VariableRecord* list = PopOutputVariable();
    const int32_t fromDrawList = PopIntegerNumber();
    const Rect rect = PopRectArguments();
    PushNumber(AnswerSpriteList(CollectSpritesInRect(rect, fromDrawList != 0), list));
}

void Builtin_clearsprites() { ClearSprites(); }

void Builtin_setspritetint() {
    const int32_t colour = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) SetSpriteTint(sprite, colour);
}

void Builtin_setspritetintlevel() {
    const int32_t level = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) sprite->effectLevel = level;
}

// A null sprite answers 0. Otherwise the sprite's screen rectangle is marked for redrawing before
// its level is answered.
void Builtin_spritetintlevel() {
    const Sprite* sprite = PopSprite();
    if (!sprite) {
        PushNumber(0);
        return;
    }
    MarkDirtyRect(sprite->screenRect);
    PushNumber(sprite->effectLevel);
}

// A zero number hands over the block or text of the argument; the variable
// it came from stops owning it, so it lives until the program ends.
void Builtin_setspritedata() {
    // The data argument is rightmost, so it is popped before the sprite. A nonzero number is
    // stored as it is. A zero stores the low 32 bits of the address of the argument's text, or,
    // when there is no text, of its variable's data. Ownership is dropped for any argument that
    // came from a variable, even when a nonzero number was stored.
    StackEntry* cell = PopStackEntry();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    const int32_t number = TruncateToInt32(cell->value);
    if (number != 0) {
        sprite->userData = number;
    } else {
        const void* block = cell->text;
        if (!block && cell->variable) block = cell->variable->data;
        sprite->userData = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
    }
    if (cell->variable) cell->variable->flags &= ~kVarOwnsData;
}

// Answers CurrentSprite as it stands; no argument is popped.
void Builtin_errorsprite() { PushAddress(CurrentSprite); }
void Builtin_spritesurface() {
    const Sprite* sprite = PopSprite();
    PushAddress(sprite ? sprite->image : nullptr);
}

void Builtin_setspriteframecount() {
    const int32_t n = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) SetSpriteFrameCount(sprite, n);
}

// Both default-size queries answer 0 for a null sprite.
void Builtin_spritedefaultwidth() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite ? SpriteDefaultWidth(*sprite) : 0);
}
void Builtin_spritedefaultheight() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite ? SpriteDefaultHeight(*sprite) : 0);
}

void Builtin_scalesprite() {
    const int32_t factor = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) ScaleSprite(sprite, factor);
}

}  // namespace qob
