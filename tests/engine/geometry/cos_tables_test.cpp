// tests/engine/geometry/cos_tables_test.cpp
// The cosine tables as their first use fills them, and the lookups by 256ths
// of a turn and by degrees: their wrapping, rounding, huge and non-finite
// angles.
#include "engine/geometry/cos_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qob {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// cos may differ from another C library's in the last bits.
constexpr double kTolerance = 1e-15;

// The first call fills both tables whole, whichever lookup makes it.
TEST(CosTablesTest, FirstUseFillsBothTables) {
    const CosTables& tables = GetCosTables();
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(tables.by256[i], std::cos(6.28318530718 * i / 256), kTolerance) << i;
    for (int d = 0; d <= 360; ++d)
        EXPECT_NEAR(tables.byDegree[d], std::cos(d / 57.29577951307855), kTolerance) << d;
    EXPECT_EQ(tables.by256[0], 1.0);
    EXPECT_NEAR(tables.by256[128], -1.0, kTolerance);
    EXPECT_EQ(tables.byDegree[0], 1.0);
    EXPECT_NEAR(tables.byDegree[180], -1.0, kTolerance);
    EXPECT_NEAR(tables.byDegree[360], 1.0, kTolerance);
}

TEST(CosTablesTest, StepsOf256AndTheirQuarterTurn) {
    struct Case {
        int32_t steps;
        int cosEntry;  // the entry each lookup reads
        int sinEntry;
    };
    const Case cases[] = {
        {0, 0, 192},   {64, 64, 0},      {128, 128, 64}, {192, 192, 128}, {256, 0, 192},
        {-64, 192, 128}, {1000, 232, 168}, {-1, 255, 191}, {INT32_MIN, 0, 192}, {INT32_MAX, 255, 191},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(LookupCos256(c.steps), std::cos(6.28318530718 * c.cosEntry / 256), kTolerance) << c.steps;
        EXPECT_NEAR(LookupSin256(c.steps), std::cos(6.28318530718 * c.sinEntry / 256), kTolerance) << c.steps;
    }
    EXPECT_EQ(LookupCos256(0), 1.0);
    EXPECT_EQ(LookupSin256(64), 1.0);
    EXPECT_NEAR(LookupCos256(64), 0.0, 1e-11);  // 2 pi is taken as 6.28318530718
    EXPECT_NEAR(LookupCos256(128), -1.0, kTolerance);
}

TEST(CosTablesTest, DegreesRoundHalfUpAndWrapByWholeTurns) {
    struct Case {
        double degrees;
        int cosEntry;  // the entry of DegreeCosTable each lookup reads
        int sinEntry;
    };
    const Case cases[] = {
        {0.0, 0, 270},      // sin360(0) reads entry 270
        {-90.0, 270, 180},  // sin360(-90) wraps to entry 180
        {450.0, 90, 360},   // 360 itself is not reduced
        {359.5, 360, 270},  // cos: half up to 360; sin: 269.5 up to 270
        {359.49, 359, 269},
        {0.5, 1, 271},      // sin: -89.5 wraps to 270.5, up to 271
        {-0.3, 360, 270},   // 359.7 and 269.7
        {720.0, 360, 270},  // down by whole turns only while above 360
        {721.4, 1, 271},
        {-1.0, 359, 269},
        {360.0, 360, 270},
        // Huge angles are reduced by fmod first: 1e20 = 280 (mod 360), and
        // 1e7 = 280 (mod 360) as well.
        {1e20, 280, 190},
        {-1e20, 80, 350},
        {1e7, 280, 190},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LookupCos360(c.degrees), GetCosTables().byDegree[c.cosEntry]) << c.degrees;
        EXPECT_EQ(LookupSin360(c.degrees), GetCosTables().byDegree[c.sinEntry]) << c.degrees;
    }
    EXPECT_EQ(LookupCos360(359.5), 1.0 * GetCosTables().byDegree[360]);
    EXPECT_NEAR(LookupSin360(-90.0), -1.0, kTolerance);
    EXPECT_NEAR(LookupSin360(450.0), 1.0, kTolerance);
}

TEST(CosTablesTest, NonFiniteAnglesGiveNaNWithoutReadingTheTable) {
    for (double degrees : {kNaN, kInfinity, -kInfinity}) {
        EXPECT_TRUE(std::isnan(LookupCos360(degrees))) << degrees;
        EXPECT_TRUE(std::isnan(LookupSin360(degrees))) << degrees;
    }
}

}  // namespace
}  // namespace qob
