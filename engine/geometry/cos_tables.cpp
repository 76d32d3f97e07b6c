// engine/geometry/cos_tables.cpp
// The cosine tables and their lookups. Degree lookups bring any finite angle
// into the table: huge ones first by fmod, where subtracting whole turns
// would no longer change the number.
#include "engine/geometry/cos_tables.h"

#include <cmath>
#include <limits>

namespace qob {

namespace {

constexpr double kTwoPi = 6.28318530718;
constexpr double kDegreesPerRadian = 57.29577951307855;
// Above this magnitude an angle is reduced by fmod before the whole-turn
// steps; below it the steps give the same result as they always did.
constexpr double kLargeAngle = 1e6;

// Whole turns off a huge angle, where a step of 90 or 360 would be lost.
double ReduceHuge(double degrees) { return std::fabs(degrees) > kLargeAngle ? std::fmod(degrees, 360.0) : degrees; }

// Into 0..360 by whole turns; 360 itself is kept.
double WrapDegrees(double degrees) {
    while (degrees < 0.0) degrees += 360.0;
    while (degrees > 360.0) degrees -= 360.0;
    return degrees;
}

// Half up: the whole part, plus one when the fraction is at least 0.5.
double DegreeEntry(double wrapped) {
    const double whole = std::trunc(wrapped);
    const int index = static_cast<int>(whole) + (wrapped - whole >= 0.5 ? 1 : 0);
    return GetCosTables().byDegree[index];
}

}  // namespace

const CosTables& GetCosTables() {
    static const CosTables tables = [] {
        CosTables made;
        for (int i = 0; i < 256; ++i) made.by256[i] = std::cos(kTwoPi * i / 256.0);
        for (int d = 0; d <= 360; ++d) made.byDegree[d] = std::cos(d / kDegreesPerRadian);
        return made;
    }();
    return tables;
}

double LookupCos256(int32_t steps) { return GetCosTables().by256[steps & 255]; }

double LookupSin256(int32_t steps) {
    return GetCosTables().by256[static_cast<int32_t>(static_cast<uint32_t>(steps) - 64u) & 255];
}

double LookupCos360(double degrees) {
    if (!std::isfinite(degrees)) return std::numeric_limits<double>::quiet_NaN();
    return DegreeEntry(WrapDegrees(ReduceHuge(degrees)));
}

double LookupSin360(double degrees) {
    if (!std::isfinite(degrees)) return std::numeric_limits<double>::quiet_NaN();
    return DegreeEntry(WrapDegrees(ReduceHuge(degrees) - 90.0));
}

}  // namespace qob
