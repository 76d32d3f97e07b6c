// engine/builtins/graphics_builtins.cpp
// Thin handlers over graphics start-up: pop, call.
#include "engine/builtins/graphics_builtins.h"

#include <cstdint>

#include "engine/builtins/builtin_arguments.h"
#include "engine/startup/graphics_startup.h"
#include "runtime/vm/value_stack.h"

namespace qob {
namespace {

// Truncates the popped number to 32 bits and then widens it without sign extension, so -1 arrives
// as 0xFFFFFFFF and not as a 64-bit all-ones value.
uintptr_t PopWindow() { return static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger())); }

}  // namespace

// Arguments come off last-first; the script order is window, procedure, width, height,
// orientation, step, fps, then one final value that is dropped. StartGraphics takes the step
// before the fps.
void Builtin_g_init() {
    (void)PopIntegerNumber();
    const int32_t fps = PopIntegerNumber();
    const int32_t stepMs = PopIntegerNumber();
    const int32_t orientation = PopIntegerNumber();
    const int32_t height = PopIntegerNumber();
    const int32_t width = PopIntegerNumber();
    Instruction* procedure = PopProcedure();
    const uintptr_t window = PopWindow();
    StartGraphics(window, procedure, width, height, orientation, stepMs, fps);
}

// The script order is width, height, orientation, then one trailing value that is discarded.
void Builtin_g_changeresolution() {
    (void)PopIntegerNumber();
    const int32_t orientation = PopIntegerNumber();
    const int32_t height = PopIntegerNumber();
    const int32_t width = PopIntegerNumber();
    ChangeGameResolution(width, height, orientation);
}

// Takes one argument and drops it before shutting down.
void Builtin_g_shut() {
    (void)PopIntegerNumber();
    ShutdownGraphics();
}

}  // namespace qob
