// runtime/memory/out_of_memory.cpp
// The out-of-memory report, made from the allocator's reserve.
#include "runtime/memory/out_of_memory.h"

#include <cstdio>

#include "platform/memory.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"
#include "runtime/vm/vm.h"

namespace qob {

namespace {

// The instruction whose out-of-memory error was shown last, and the count of
// shown errors just after it.
const Instruction* LastShownAt = nullptr;
int32_t ShownErrorsThen = -1;

}  // namespace

void ReportOutOfMemory(const char* what) {
    // Outside TRY the first report stops the program at the end of the
    // instruction; an instruction that fails again on its way there (a
    // copy failing for every element of a matrix) adds no second box.
    const bool shown = !IsInsideTry(CurrentContext);
    if (shown && StopFlag && CurrentInstruction == LastShownAt && ReportedRuntimeErrorCount() == ShownErrorsThen)
        return;
    platform::MemoryReserveScope reserve;
    char message[1024];
    std::snprintf(message, sizeof message, "Cannot allocate %s, not enough memory!", what);
    RaiseRuntimeError(message, 0);
    if (shown) {
        LastShownAt = CurrentInstruction;
        ShownErrorsThen = ReportedRuntimeErrorCount();
    }
}

}  // namespace qob
