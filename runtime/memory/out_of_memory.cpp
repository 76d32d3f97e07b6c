// runtime/memory/out_of_memory.cpp
// The out-of-memory report, made from the allocator's reserve.
#include "runtime/memory/out_of_memory.h"

#include <cstdio>

#include "platform/memory.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/vm.h"

namespace qob {

void ReportOutOfMemory(const char* what) {
    // A program stopping already needs no second report (a copy that fails
    // for every element of a matrix would otherwise give one each).
    if (StopFlag) return;
    platform::MemoryReserveScope reserve;
    char message[1024];
    std::snprintf(message, sizeof message, "Cannot allocate %s, not enough memory!", what);
    RaiseRuntimeError(message, 0);
}

}  // namespace qob
