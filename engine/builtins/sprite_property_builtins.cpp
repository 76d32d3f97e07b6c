// engine/builtins/sprite_property_builtins.cpp
// Thin handlers of the sprite properties: pop (rightmost argument first),
// store or read, run the member's refresh steps, push.
#include "engine/builtins/sprite_property_builtins.h"

#include <cstring>
#include <type_traits>

#include "builtins/operators/operator_values.h"
#include "display/key_map.h"
#include "engine/builtins/builtin_arguments.h"
#include "engine/builtins/sprite_properties.h"
#include "engine/layers/layers.h"
#include "engine/sprites/draw_list.h"
#include "engine/sprites/sprite.h"
#include "engine/sprites/sprite_rect.h"
#include "engine/sprites/sprite_refs.h"
#include "platform/memory.h"
#include "runtime/data/number_text.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

using namespace refresh;

// For unsigned fields the number goes through a 64-bit truncation, so 3e9 stays 3000000000 instead
// of being held to the 32-bit signed range.
template <typename T>
T ConvertArgument(double value) {
    if constexpr (std::is_same_v<T, double>)
        return value;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(TruncToInt64(value));
    else
        return TruncateToInt32(value);
}

// The value is popped before the sprite because the rightmost argument is on top. With Check, the
// comparison uses the converted value: 5.9 on an integer field holding 5 skips both the store and
// the refresh steps.
template <auto Field, bool Check, uint32_t Steps>
void SetField() {
    using T = std::remove_cvref_t<decltype(std::declval<Sprite&>().*Field)>;
    const T value = ConvertArgument<T>(PopNumber());
    Sprite* sprite = PopSprite();
    if (!sprite || (Check && sprite->*Field == value)) return;
    sprite->*Field = value;
    RunRefreshSteps(sprite, Steps);
}

template <auto Field>
void GetField() {
    const Sprite* sprite = PopSprite();
    // A missing sprite reads as 0.
    PushNumber(sprite ? static_cast<double>(sprite->*Field) : 0);
}

// x and y are doubles that read back as integers.
template <auto Field>
void GetPosition() {
    const Sprite* sprite = PopSprite();
    // Reads truncate toward zero, while the stored double keeps its fraction. Only spritepos gives
    // the exact position.
    PushNumber(sprite ? TruncateToInt32(sprite->*Field) : 0);
}

// The variable template is specialised for x and y only, so the field macro picks GetPosition for
// those two at compile time and GetField for every other field.
template <auto Field>
constexpr bool kIsPosition = false;
template <>
constexpr bool kIsPosition<&Sprite::x> = true;
template <>
constexpr bool kIsPosition<&Sprite::y> = true;

void SetRectWords(Rect Sprite::*field, uint32_t steps) {
    const Rect rect = PopRectArguments();
    Sprite* sprite = PopSprite();
    // An unchanged rectangle skips both the store and the refresh steps.
    if (!sprite || sprite->*field == rect) return;
    sprite->*field = rect;
    RunRefreshSteps(sprite, steps);
}

// When the other tile count is 0 it is raised to 1. For example, setspritetilex(s, 3) with tileY 0
// leaves tileY at 1.
void SetTiles(int32_t Sprite::*count, int32_t Sprite::*other) {
    const int32_t n = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite || sprite->*count == n) return;
    sprite->*count = n;
    if (sprite->*other == 0) sprite->*other = 1;
    RunRefreshSteps(sprite, kRects | kMasks | kDrawPath);
}

// Setting one offset zeroes the other and is not skipped when the value is unchanged. For example,
// with width 32, setspriteoffsetx(s, 40) stores 8 and clears offsetY.
void SetOffset(int32_t Sprite::*offset, int32_t Sprite::*cleared, int32_t Sprite::*size) {
    const int32_t n = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    sprite->*offset = WrapSpriteOffset(n, sprite->*size);
    sprite->*cleared = 0;
    RunRefreshSteps(sprite, kMasks | kDrawPath | kRedraw);
}

// Pushes 0 for null text or a failed allocation. Otherwise it pushes a fresh copy registered with
// TrackCallBlock, so the caller never holds the sprite's own string.
void PushTextCopy(const char* text) {
    if (!text) {
        PushNumber(0);
        return;
    }
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(platform::AllocateBlock(size));
    if (!copy) {
        PushNumber(0);
        return;
    }
    std::memcpy(copy, text, size);
    TrackCallBlock(copy);
    PushValue(copy, 0, nullptr);
}

void ChangeOptions(OptionChange change) {
    // The bits are popped as a double; a single power of two, even one as high as bit 61, converts
    // exactly.
    const int64_t bits = TruncToInt64(PopNumber());
    if (Sprite* sprite = PopSprite()) ChangeSpriteOptions(sprite, bits, change);
}

}  // namespace

// Each table row becomes one setter and one getter. The getter for x or y reads truncated through
// GetPosition.
#define QOB_DEFINE_SPRITE_FIELD(setter, getter, field, check, steps) \
    void Builtin_##setter() { SetField<&Sprite::field, check, steps>(); } \
    void Builtin_##getter() {                                      \
        if constexpr (kIsPosition<&Sprite::field>)                 \
            GetPosition<&Sprite::field>();                          \
        else                                                        \
            GetField<&Sprite::field>();                             \
    }
// Rows of the read-only table get only a getter.
#define QOB_DEFINE_SPRITE_READ_FIELD(getter, field) \
    void Builtin_##getter() { GetField<&Sprite::field>(); }
QOB_SPRITE_FIELDS(QOB_DEFINE_SPRITE_FIELD)
QOB_SPRITE_READ_FIELDS(QOB_DEFINE_SPRITE_READ_FIELD)
#undef QOB_DEFINE_SPRITE_FIELD
#undef QOB_DEFINE_SPRITE_READ_FIELD

void Builtin_issprite() { PushNumber(IsLiveSprite(PopSprite()) ? 1 : 0); }

// There are no mask or drawing-path steps because a move leaves the size unchanged.
void Builtin_movesprite() {
    const double y = PopNumber();
    const double x = PopNumber();
    Sprite* sprite = PopSprite();
    if (!sprite || (sprite->x == x && sprite->y == y)) return;
    sprite->x = x;
    sprite->y = y;
    RunRefreshSteps(sprite, kRects | kVisibility);
}

// A sprite without a parent is left where it is. With one, the new position is the parent's plus
// the offsets given.
void Builtin_relmovesprite() {
    const double dy = PopNumber();
    const double dx = PopNumber();
    Sprite* sprite = PopSprite();
    const Sprite* parent = sprite ? sprite->parent : nullptr;
    if (!parent) return;
    const double x = parent->x + dx, y = parent->y + dy;
    if (sprite->x == x && sprite->y == y) return;
    sprite->x = x;
    sprite->y = y;
    RunRefreshSteps(sprite, kRects | kVisibility);
}

void Builtin_spritepos() {
    // The output variables are popped in reverse. They receive the double coordinates, fraction
    // included, unlike spritex and spritey.
    VariableRecord* yVariable = PopOutputVariable();
    VariableRecord* xVariable = PopOutputVariable();
    const Sprite* sprite = PopSprite();
    if (!sprite) return;
    if (xVariable) SetVariableValue(xVariable, nullptr, sprite->x, nullptr, 0);
    if (yVariable) SetVariableValue(yVariable, nullptr, sprite->y, nullptr, 0);
}

// The steps run without any field changing, which brings the rectangle, drawing path and flags up
// to date after outside changes.
void Builtin_adjustspriterect() {
    if (Sprite* sprite = PopSprite()) RunRefreshSteps(sprite, kRects | kDrawPath | kVisibility);
}

void Builtin_setspriterect() {
    const auto* block = reinterpret_cast<const int32_t*>(PopAddress());
    Sprite* sprite = PopSprite();
    if (!block || !sprite) return;
    // The block holds left, top, right and bottom. For example, {10, 20, 50, 80} gives x 10, y 20,
    // width 40 and height 60.
    const double x = block[0], y = block[1];
    const int32_t width = block[2] - block[0], height = block[3] - block[1];
    if (sprite->x == x && sprite->y == y && sprite->width == width && sprite->height == height) return;
    sprite->x = x;
    sprite->y = y;
    sprite->width = width;
    sprite->height = height;
    RunRefreshSteps(sprite, kRects | kMasks | kVisibility | kDrawPath);
}

void Builtin_spriterect() {
    const Sprite* sprite = PopSprite();
    // Pushes 0 when there is no sprite or the allocation fails.
    auto* block = sprite ? static_cast<int32_t*>(platform::AllocateZeroedBlock(4 * sizeof(int32_t))) : nullptr;
    if (!block) {
        PushNumber(0);
        return;
    }
    block[0] = TruncateToInt32(sprite->x);
    block[1] = TruncateToInt32(sprite->y);
    // The right and bottom edges come from the drawn extent, not from width and height, so after
    // scaling or rotation they can differ from what setspriterect stored.
    block[2] = block[0] + sprite->extentW;
    block[3] = block[1] + sprite->extentH;
    TrackCallBlock(block);
    PushAddress(block);
}

// The collide rectangle changes only the rectangle and the visibility flags, while the clip
// rectangle also rebuilds masks and the drawing path.
void Builtin_setspritecolliderect() { SetRectWords(&Sprite::collideRect, kRects | kVisibility); }
void Builtin_setspriteclip() { SetRectWords(&Sprite::clipRect, kRects | kMasks | kDrawPath); }
// Each tile count passes its counterpart, which is raised to 1 when it is 0.
void Builtin_setspritetilex() { SetTiles(&Sprite::tileX, &Sprite::tileY); }
void Builtin_setspritetiley() { SetTiles(&Sprite::tileY, &Sprite::tileX); }
// Each offset passes the offset it clears and the size it wraps against.
void Builtin_setspriteoffsetx() { SetOffset(&Sprite::offsetX, &Sprite::offsetY, &Sprite::width); }
void Builtin_setspriteoffsety() { SetOffset(&Sprite::offsetY, &Sprite::offsetX, &Sprite::height); }

void Builtin_spriteinview() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite && SpriteOnViewport(*sprite) ? 1 : 0);
}

void Builtin_showsprite() {
    const int32_t visible = PopIntegerNumber();
    if (Sprite* sprite = PopSprite()) ShowSprite(sprite, visible);
}

void Builtin_setspriteangle() {
    const double degrees = PopNumber();
    Sprite* sprite = PopSprite();
    // The raw argument is compared with the stored, already normalised angle. So 370 against a
    // stored 10 still counts as a change, stores 10 again and runs the steps.
    if (!sprite || sprite->angle == degrees) return;
    sprite->angle = NormaliseSpriteAngle(degrees);
    RunRefreshSteps(sprite, kRects | kMasks | kDrawPath);
}

void Builtin_spriteangle() {
    const Sprite* sprite = PopSprite();
    // The read also normalises, so any stored value comes back in range.
    PushNumber(sprite ? NormaliseSpriteAngle(sprite->angle) : 0);
}

// Without an image there is no colour key: nothing is set and -1 read.
void Builtin_setspritecolormask() {
    const int32_t key = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite || !sprite->image) return;
    // The key lives on the image, not on the sprite.
    sprite->image->colorKey = key;
    RunRefreshSteps(sprite, kRedraw);
}

void Builtin_spritecolormask() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite && sprite->image ? sprite->image->colorKey : -1);
}

void Builtin_setspriteframes() {
    // The arguments are popped in reverse. The loop count is always restarted, while frame and
    // animation stamp are reset only for a restart other than 0.
    const int32_t restart = PopIntegerNumber();
    const int32_t loops = PopIntegerNumber();
    const int32_t last = PopIntegerNumber();
    const int32_t first = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    sprite->firstFrame = first;
    sprite->lastFrame = last;
    sprite->frameLoop = loops;
    sprite->currentLoop = 0;
    if (restart != 0) {
        sprite->frame = first;
        sprite->animStamp = GetMilliseconds();
    }
    RunRefreshSteps(sprite, kRedraw);
}

void Builtin_setspritelifetime() {
    const int32_t lifetime = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    sprite->lifetime = lifetime;
    // The start is stamped at each call, so the lifetime counts from the latest call.
    sprite->lifetimeStart = GetMilliseconds();
}

void Builtin_setspritedirection() {
    const double speed = PopNumber();
    const double degrees = PopNumber();
    // A speed of -1 keeps the sprite's current speed.
    if (Sprite* sprite = PopSprite()) SetSpriteDirection(sprite, degrees, speed);
}

void Builtin_setspritevelocity() {
    const double speed = PopNumber();
    if (Sprite* sprite = PopSprite()) SetSpriteVelocity(sprite, speed);
}

void Builtin_spritedirection() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite ? SpriteDirection(*sprite) : 0);
}
void Builtin_spritevelocity() {
    const Sprite* sprite = PopSprite();
    PushNumber(sprite ? SpriteSpeed(*sprite) : 0);
}

void Builtin_setspritevellimits() {
    const double high = PopNumber();
    const double low = PopNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    sprite->velLimitLow = low;
    sprite->velLimitHigh = high;
}

void Builtin_setspritephysic() {
    const double friction = PopNumber();
    const double elasticity = PopNumber();
    const double mass = PopNumber();
    const int32_t on = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    // Only 1 switches physics on; any other value, 2 included, clears the option. Mass, elasticity
    // and friction are stored either way.
    if (on == 1)
        sprite->options |= SpriteOptionBit(sprite_option::kPhysics);
    else
        sprite->options &= ~SpriteOptionBit(sprite_option::kPhysics);
    sprite->mass = mass;
    sprite->elasticity = elasticity;
    sprite->friction = friction;
}

void Builtin_setspriteproc() {
    // The procedure is popped before the sprite, as it is the rightmost argument.
    Instruction* procedure = PopProcedure();
    if (Sprite* sprite = PopSprite()) sprite->procedure = procedure;
}

void Builtin_spriteproc() {
    const Sprite* sprite = PopSprite();
    PushAddress(sprite ? sprite->procedure : nullptr);
}

void Builtin_setspriteid() {
    const char* text = PopTextArgument();
    if (Sprite* sprite = PopSprite()) SetSpriteId(sprite, text);
}

void Builtin_spriteid() {
    const Sprite* sprite = PopSprite();
    PushTextCopy(sprite ? sprite->idText : nullptr);
}

void Builtin_setspritecollide() {
    const char* text = PopTextArgument();
    if (Sprite* sprite = PopSprite()) SetSpriteCollide(sprite, text);
}

void Builtin_spritecollide() {
    const Sprite* sprite = PopSprite();
    PushTextCopy(sprite ? sprite->collideText : nullptr);
}

// The number is stored whether or not such a layer exists; an existing one
// gives the sprite its order (raising the order's flags when that changes)
// and its settings.
void Builtin_setspritelayer() {
    const int32_t number = PopIntegerNumber();
    Sprite* sprite = PopSprite();
    if (!sprite) return;
    sprite->layer = number;
    const Layer* layer = FindLayer(number);
    if (!layer) return;
    // The flags are raised only when the layer's order differs from the sprite's own; the layer
    // settings are applied either way.
    const bool reordered = sprite->zOrder != layer->zOrder;
    sprite->zOrder = layer->zOrder;
    SetSpriteLayerData(layer, sprite);
    if (reordered) RunRefreshSteps(sprite, refresh::kOrder);
}

// A parent of 0 only detaches; a parent that names no sprite changes nothing.
void Builtin_setspriteparent() {
    Sprite* parent = nullptr;
    // PopSpriteOrNone reports whether the argument was 0 (parent left null) or a live sprite. Any
    // other value makes the call do nothing.
    const bool parentValid = PopSpriteOrNone(parent);
    Sprite* child = PopSprite();
    if (child && parentValid) SetSpriteParent(child, parent);
}

void Builtin_spriteparent() {
    const Sprite* sprite = PopSprite();
    PushAddress(sprite ? sprite->parent : nullptr);
}

void Builtin_spritechildren() {
    VariableRecord* list = PopOutputVariable();
    const Sprite* sprite = PopSprite();
    StartHandleList(list);
    int32_t count = 0;
    // Only the children list is walked, not the loose children, and the count pushed is the number
    // of handles appended.
    for (const SpriteRefNode* node = sprite ? sprite->children : nullptr; node; node = node->next, ++count)
        AppendHandleItem(list, node->sprite);
    FinishHandleList(list, false);
    PushNumber(count);
}

void Builtin_clearspritechildren() {
    if (Sprite* sprite = PopSprite()) ClearSpriteChildren(sprite);
}

void Builtin_setspritetimer() {
    const int32_t value = PopIntegerNumber();
    const auto period = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    const auto id = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    // The current time becomes the last firing time, so the first period counts from this call.
    if (Sprite* sprite = PopSprite()) SetSpriteTimer(sprite, id, period, value, GetMilliseconds());
}

void Builtin_killspritetimer() {
    const auto id = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    if (Sprite* sprite = PopSprite()) KillSpriteTimer(sprite, id);
}

void Builtin_pausespritetimer() {
    const int32_t paused = PopIntegerNumber();
    const auto id = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    if (Sprite* sprite = PopSprite()) PauseSpriteTimer(sprite, id, paused);
}

void Builtin_spritetimer() {
    const auto id = static_cast<uint32_t>(TruncToInt64(PopNumber()));
    const Sprite* sprite = PopSprite();
    // This reads the paused word, not the timer's value, and gives 0 for an unknown id.
    PushNumber(sprite ? SpriteTimerPaused(*sprite, id) : 0);
}

void Builtin_setspriteoptions() { ChangeOptions(OptionChange::Set); }
void Builtin_addspriteoption() { ChangeOptions(OptionChange::Add); }
void Builtin_delspriteoption() { ChangeOptions(OptionChange::Delete); }

void Builtin_spriteoptions() {
    const Sprite* sprite = PopSprite();
    // The unsigned word is read as signed, so a word with bit 63 set comes back negative.
    PushNumber(sprite ? static_cast<double>(static_cast<int64_t>(sprite->options)) : 0);
}

}  // namespace qob
