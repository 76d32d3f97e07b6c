// engine/geometry/cos_tables.h
// The engine's two cosine tables, filled at their first use, and their
// lookups by 256ths of a turn and by whole degrees.
#pragma once

#include <cstdint>

namespace qob {

struct CosTables {
    double by256[256];     // entry i = cos(2 pi i / 256), 2 pi taken as 6.28318530718
    double byDegree[361];  // entry d = cos(d / 57.29577951307855) for whole degrees d = 0..360
};

// The tables, both filled by the first call from any thread: a program that
// asks for no angle never pays for their 617 cosines, nor start-up for it.
[[nodiscard]] const CosTables& GetCosTables();

// cos256 and sin256: entry a AND 255, and (a - 64) AND 255 (a quarter turn
// is 64 steps).
[[nodiscard]] double LookupCos256(int32_t steps);
[[nodiscard]] double LookupSin256(int32_t steps);

// cos360 and sin360: the angle in degrees brought into 0..360 (360 itself
// kept) by whole turns, then rounded half up to the entry. sin360 reads the
// entry 90 degrees earlier. A non-finite angle gives NaN.
[[nodiscard]] double LookupCos360(double degrees);
[[nodiscard]] double LookupSin360(double degrees);

}  // namespace qob
