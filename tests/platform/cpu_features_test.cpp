// tests/platform/cpu_features_test.cpp
// The extension tests read the C library's record; they must agree with the
// compiler's own test, which asks the processor.
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace qob::platform {
namespace {

#if defined(__x86_64__)
TEST(CpuFeatures, AgreeWithTheProcessorsOwnAnswers) {
    __builtin_cpu_init();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool movbe = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_MOVBE) != 0;
    struct Case {
        const char* name;
        bool ours;
        bool processors;
    };
    const Case kCases[] = {
        {"ssse3", CpuHasSsse3(), __builtin_cpu_supports("ssse3") != 0},
        {"avx2", CpuHasAvx2(), __builtin_cpu_supports("avx2") != 0},
        {"bmi2", CpuHasBmi2(), __builtin_cpu_supports("bmi2") != 0},
        {"movbe", CpuHasMovbe(), movbe},
    };
    for (const Case& c : kCases) EXPECT_EQ(c.ours, c.processors) << c.name;
}
#endif

}  // namespace
}  // namespace qob::platform
