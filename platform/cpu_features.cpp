// platform/cpu_features.cpp
// The extension tests over the C library's record of the processor.
#include "platform/cpu_features.h"

#if defined(__x86_64__)
// The C library's header is C: its inline tests return _Bool, which GCC's
// C++ takes and clang's does not. bool is the same one byte.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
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
