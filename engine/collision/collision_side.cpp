// engine/collision/collision_side.cpp
// Side codes by motion, by the positions before the step, or by angle.
#include "engine/collision/collision_side.h"

#include <cstdlib>
#include <cstring>

#include "engine/geometry/geometry.h"
#include "engine/sprites/sprite.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/number_rules.h"
#include "runtime/values/variable_store.h"

namespace qob {

// ByMotion reads this: 1 compares the mover's x before and after the step, and any other value, 0
// included, compares y.
uint8_t CollisionMotionAxis = 0;
// CollisionSide zeroes this before its checks, so a call that returns early leaves zeros here
// rather than the previous hit's reports.
CollisionReports LastCollisionReports = {};

namespace {

constexpr const char* kMoverName = "T_COLLIDE%";
constexpr const char* kOtherName = "S_COLLIDE%";
// The four 32-bit words of a CollisionReport; Store and ReadCollisionVariable copy exactly this
// many bytes, and a block of more bytes keeps its tail untouched.
constexpr size_t kReportBytes = 16;

using SidePair = SideCodes;

constexpr SidePair kNoSide = {0, 0};
constexpr SidePair kFromAbove = {kSideTop, kSideBottom};
constexpr SidePair kFromBelow = {kSideBottom, kSideTop};
constexpr SidePair kFromLeft = {kSideLeft, kSideRight};
constexpr SidePair kFromRight = {kSideRight, kSideLeft};

// Positions are truncated before comparing, so a step from prevY 4.9 to y 6.2 compares 4 with 6
// and gives kFromAbove, while 10.7 to 10.2 compares 10 with 10 and gives kNoSide, both codes 0.
SidePair ByMotion(const Sprite& a) {
    if (CollisionMotionAxis == 1) {
        const int32_t before = TruncateToInt32(a.prevX), now = TruncateToInt32(a.x);
        return before > now ? kFromLeft : before < now ? kFromRight : kNoSide;
    }
    const int32_t before = TruncateToInt32(a.prevY), now = TruncateToInt32(a.y);
    return before < now ? kFromAbove : before > now ? kFromBelow : kNoSide;
}

// If the mover's span before the step overlapped the other's rows, x motion decides; e.g. prevY
// 10, extentH 20, o.top 25, o.bottom 50 gives 30 > 25 and 10 < 50, so x decides. Otherwise a
// previous top at or above o.top gives kFromAbove.
SidePair ByPlaceBefore(const Sprite& a, const Rect& o) {
    const bool overlappedVertically =
        TruncateToInt32(a.prevY + a.extentH) > o.top && TruncateToInt32(a.prevY) < o.bottom;
    if (overlappedVertically) {
        const int32_t before = TruncateToInt32(a.prevX), now = TruncateToInt32(a.x);
        return before < now ? kFromLeft : before > now ? kFromRight : kNoSide;
    }
    return TruncateToInt32(a.prevY) <= o.top ? kFromAbove : kFromBelow;
}

// Finds the name in ConstantList by its hash; both callers treat a null answer as no variable and
// do nothing.
VariableRecord* FindConstant(const char* name) {
    return FindItemWithHash(ConstantList, HashName(name, std::strlen(name)));
}

void Store(const char* name, const CollisionReport& report) {
    VariableRecord* variable = FindConstant(name);
    // A program may have given the constant another value: its block is
    // written only while it is still one of 16 bytes or more.
    if (!variable || !variable->data || platform::GetBlockSize(variable->data) < kReportBytes) return;
    std::memcpy(variable->data, &report, kReportBytes);
}

}  // namespace

// The boundaries go to the vertical codes: 45 and 135 give kFromAbove, 225 and 315 give
// kFromBelow. Any other value, negatives and those over 315 included, gives kFromLeft.
SideCodes SideCodesByAngle(int32_t theta) {
    if (theta >= 45 && theta <= 135) return kFromAbove;
    if (theta > 135 && theta < 225) return kFromRight;
    if (theta >= 225 && theta <= 315) return kFromBelow;
    return kFromLeft;
}

// 200 gives 380, which is past 360, so 20; 180 gives exactly 360, which is kept, not 0.
int32_t OtherSideAngle(int32_t theta) { return theta + 180 > 360 ? theta + 180 - 360 : theta + 180; }

CollisionReports ComputeCollisionSide(const Sprite& a, const Sprite* b, int32_t x, int32_t y, int32_t right,
                                      int32_t bottom) {
    const Rect o = b ? b->hitRect : Rect{x, y, right, bottom};
    // The width is taken in 64 bits so right - left cannot overflow; left 10 and right 31 give 10
    // + 21 / 2 = 20.
    const int32_t cx = static_cast<int32_t>(o.left + (int64_t{o.right} - o.left) / 2);
    const int32_t cy = static_cast<int32_t>(o.top + (int64_t{o.bottom} - o.top) / 2);
    const int32_t ax = TruncateToInt32(a.hitRect.left + a.extentW * 0.5);
    const int32_t ay = TruncateToInt32(a.hitRect.top + a.extentH * 0.5);
    const int32_t theta = TruncateToInt32(PointAngle(cx, cy, ax, ay, 1));
    CollisionReports reports{};
    // Distances from the mover's right and bottom edges to the other's left and top edges.
    const int64_t dx = std::llabs(int64_t{a.hitRect.right} - o.left);
    const int64_t dy = std::llabs(int64_t{a.hitRect.bottom} - o.top);
    // A sprite hit reports the contact point for the mover; an area hit reports the area's centre
    // instead of (x, y).
    if (b) {
        reports.mover = {0, theta, x, y};
        reports.other = {0, 0, static_cast<int32_t>(x + dx), static_cast<int32_t>(y + dy)};
    } else {
        reports.mover = {0, theta, cx, cy};
        reports.other = {0, 0, static_cast<int32_t>(dx - o.left + cx), static_cast<int32_t>(dy - o.top + cy)};
    }
    // kSidesByMove is tested first, so it wins even on a pixel-exact sprite; only pixel-exact
    // sprites without it use the angle.
    SidePair sides;
    if (HasOption(a, sprite_option::kSidesByMove))
        sides = ByMotion(a);
    else if (!HasOption(a, sprite_option::kPixelExact))
        sides = ByPlaceBefore(a, o);
    else
        sides = SideCodesByAngle(theta);
    reports.mover.side = sides.mover;
    reports.other.side = sides.other;
    // Replaces the 0 set above; the mover's report keeps theta itself.
    reports.other.angle = OtherSideAngle(theta);
    return reports;
}

void CollisionSide(Sprite* a, Sprite* b, int32_t x, int32_t y, int32_t right, int32_t bottom) {
    LastCollisionReports = {};
    if (!a || a->deletePending || (b && b->deletePending)) return;
    const CollisionReports reports = ComputeCollisionSide(*a, b, x, y, right, bottom);
    // Set before the stores, so the responses see these sides even when a constant's block is too
    // small for Store to write.
    LastCollisionReports = reports;
    Store(kMoverName, reports.mover);
    Store(kOtherName, reports.other);
}

void DeclareCollisionVariables() {
    for (const char* name : {kMoverName, kOtherName}) {
        // When the declaration fails, or the allocation below returns null, the name is left
        // without a 16-byte block, and later stores and reads skip it.
        VariableRecord* variable = DeclareVariable(name, nullptr, 0.0, nullptr, 0);
        if (!variable) continue;
        auto* block = static_cast<char*>(AllocateValueBlock(kReportBytes));
        if (block) AdoptUntypedText(variable, block, 0.0);
    }
}

CollisionReport ReadCollisionVariable(const char* name) {
    CollisionReport report{};
    const VariableRecord* variable = FindConstant(name);
    // A block under 16 bytes, or none, leaves the value-initialised zeros.
    if (variable && variable->data && platform::GetBlockSize(variable->data) >= kReportBytes)
        std::memcpy(&report, variable->data, kReportBytes);
    return report;
}

}  // namespace qob
