// platform/cpu_features.cpp
// The extension tests over the C library's record of the processor.
#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

namespace qob::platform {

#if defined(__x86_64__)
bool CpuHasSsse3() { return CPU_FEATURE_ACTIVE(SSSE3); }
bool CpuHasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool CpuHasBmi2() { return CPU_FEATURE_ACTIVE(BMI2); }
bool CpuHasMovbe() { return CPU_FEATURE_ACTIVE(MOVBE); }
#else
bool CpuHasSsse3() { return false; }
bool CpuHasAvx2() { return false; }
bool CpuHasBmi2() { return false; }
bool CpuHasMovbe() { return false; }
#endif

}  // namespace qob::platform
