// engine/builtins/sprite_properties.h
// What the sprite property built-ins do beyond storing a field: the refresh
// steps a change runs, angles and offsets brought into range, direction and
// speed, ids and collide classes, parent and children, timers and options.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// The refresh steps a property change runs, as bits; RunRefreshSteps runs
// those given in the order the bits are declared.
namespace refresh {
constexpr uint32_t kLight = 1u << 0;       // LightDirty raised
constexpr uint32_t kOrder = 1u << 1;       // LightDirty, SceneDirty and RebuildDrawList raised
constexpr uint32_t kIsoScene = 1u << 2;    // SceneDirty raised in isometric display
constexpr uint32_t kRects = 1u << 3;       // R: screenRect recomputed
constexpr uint32_t kMasks = 1u << 4;       // M: frame masks freed, rebuilt for options 20 / 22
constexpr uint32_t kVisibility = 1u << 5;  // V: scene and light flags when the draw list must change
constexpr uint32_t kDrawPath = 1u << 6;    // F: needsFullDraw recomputed
constexpr uint32_t kRedraw = 1u << 7;      // D: screenRect marked dirty
constexpr uint32_t kGrid = 1u << 8;        // G: out of the grid, back in when it belongs there
}  // namespace refresh

void RunRefreshSteps(Sprite* sprite, uint32_t steps);

// setspriteangle and spriteangle: below 0 whole turns are added, above 359
// whole turns taken off, so a value between 359 and 360 ends negative.
// Huge values are first brought within one turn; NaN and infinities come
// back unchanged.
[[nodiscard]] double NormaliseSpriteAngle(double degrees);

// incangle (turn 360) and incanglerad (turn 2 pi): angle + delta brought
// into 0..turn, turn itself kept; the same guards as above.
[[nodiscard]] double IncreaseAngle(double angle, double delta, double turn);

// setspriteoffsetx / y: n wrapped into 1..size when above it, into 0..size - 1
// when negative; kept as it is for a size of 0 or less.
[[nodiscard]] int32_t WrapSpriteOffset(int32_t n, int32_t size);

// Velocity of that speed in that direction (degrees, 90 downward); speed
// -1 keeps the current speed.
void SetSpriteDirection(Sprite* sprite, double degrees, double speed);
// The same in the direction the sprite moves (rightward at rest).
void SetSpriteVelocity(Sprite* sprite, double speed);
[[nodiscard]] double SpriteDirection(const Sprite& sprite);
[[nodiscard]] double SpriteSpeed(const Sprite& sprite);

// showsprite: the sprite and its direct children shown or hidden, each
// taken out of the grid and entered again when it belongs there.
void ShowSprite(Sprite* sprite, int32_t visible);

// setspriteid / setspritecollide: the text lower-cased into a copy of the
// sprite's own (the copy made before the old text goes, so the sprite's own
// text may be passed); null or empty clears it. Then step G.
void SetSpriteId(Sprite* sprite, const char* text);
void SetSpriteCollide(Sprite* sprite, const char* text);

// setspriteparent: the child leaves its old parent's children; with no
// parent, itself, or one of its own descendants as the parent it is only
// detached. Otherwise its position is taken as relative to the parent.
void SetSpriteParent(Sprite* child, Sprite* parent);
// clearspritechildren: the children list emptied; children keep parent.
void ClearSpriteChildren(Sprite* sprite);

// Timers: at most 15 per sprite, packed from slot 0.
void SetSpriteTimer(Sprite* sprite, uint32_t id, uint32_t period, int32_t value, uint32_t now);
void KillSpriteTimer(Sprite* sprite, uint32_t id);
void PauseSpriteTimer(Sprite* sprite, uint32_t id, int32_t paused);
// The paused word of the timer with that id; 0 when there is none.
[[nodiscard]] int32_t SpriteTimerPaused(const Sprite& sprite, uint32_t id);

// setspriteoptions, addspriteoption (only when none of the bits is set
// yet), delspriteoption (exclusive or, when any of the bits is set); then
// the rectangle, mask, grid, blocking and drawing-path refresh.
enum class OptionChange { Set, Add, Delete };
void ChangeSpriteOptions(Sprite* sprite, int64_t bits, OptionChange change);

// setspriteframecount: n held to 1..512, the old masks freed first, rebuilt
// for options 20 / 22.
void SetSpriteFrameCount(Sprite* sprite, int32_t n);

// The width of one frame of the image strip and the image's height; 0
// without an image or frames.
[[nodiscard]] int32_t SpriteDefaultWidth(const Sprite& sprite);
[[nodiscard]] int32_t SpriteDefaultHeight(const Sprite& sprite);
// scalesprite: the drawn size the default size times factor (0 for a
// factor of 0 or less); nothing without an image or frames.
void ScaleSprite(Sprite* sprite, int32_t factor);

// setspritetint: the tint colour, the drawing path and the redraw.
void SetSpriteTint(Sprite* sprite, int32_t colour);

}  // namespace qob
