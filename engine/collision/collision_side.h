// engine/collision/collision_side.h
// The side and angle of a hit, from the moving sprite's view (T_COLLIDE%) and
// from the other's (S_COLLIDE%), as four little-endian 32-bit words each:
// side code, angle in degrees, x, y.
#pragma once

#include <cstdint>

namespace qob {

struct Sprite;

// Side codes.
constexpr int32_t kSideTop = 1;       // the mover meets the other from above
constexpr int32_t kSideBottom = 16;
constexpr int32_t kSideLeft = 256;
constexpr int32_t kSideRight = 4096;

// The axis the game loop's per-axis step is moving along: 1 across, 2 down,
// 0 when no per-axis step runs.
extern uint8_t CollisionMotionAxis;

// The codes (mover, other) a pixel-exact sprite's hit gets by the angle from
// the other's centre to its own, and the other's angle (theta + 180, less 360
// past 360).
struct SideCodes {
    int32_t mover, other;
    bool operator==(const SideCodes&) const = default;
};
[[nodiscard]] SideCodes SideCodesByAngle(int32_t theta);
[[nodiscard]] int32_t OtherSideAngle(int32_t theta);

struct CollisionReport {
    int32_t side, angle, x, y;
};

// Fills T_COLLIDE% and S_COLLIDE%. b is the other sprite with (x, y) the
// contact point, or null for an area with (x, y, right, bottom) its
// rectangle. Nothing when either sprite is marked for deletion.
void CollisionSide(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom);

// The two reports CollisionSide computes, without storing them.
struct CollisionReports {
    CollisionReport mover, other;
};
[[nodiscard]] CollisionReports ComputeCollisionSide(const Sprite& a, const Sprite* b, int32_t x, int32_t y,
                                                    int32_t right, int32_t bottom);

// The reports of the last CollisionSide call that ran (zeros when it found a
// sprite marked for deletion): the responses read their sides here, whatever
// a program has done to the two constants since.
extern CollisionReports LastCollisionReports;

// Start-up: the two constants with their own zeroed 16-byte blocks.
void DeclareCollisionVariables();

// The report a variable's block holds; zeros when it has none of 16 bytes.
[[nodiscard]] CollisionReport ReadCollisionVariable(const char* name);

}  // namespace qob
