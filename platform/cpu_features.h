// platform/cpu_features.h
// The processor's instruction-set extensions, as the C library found them at
// its own start: asking the processor (cpuid) again traps to the host on a
// virtual machine, which costs 14-20 us per question on the one we measure on.
#pragma once

namespace qob::platform {

// Each true when the processor has the extension and the system lets
// programs use it.
[[nodiscard]] bool CpuHasSsse3();
[[nodiscard]] bool CpuHasAvx2();
[[nodiscard]] bool CpuHasBmi2();
[[nodiscard]] bool CpuHasMovbe();

}  // namespace qob::platform
