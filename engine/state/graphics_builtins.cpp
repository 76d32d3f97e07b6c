// engine/state/graphics_builtins.cpp
// Thin handlers over graphics start-up: pop, call.
#include "engine/state/graphics_builtins.h"

#include <cstdint>

#include "engine/state/graphics_startup.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "windows/event_calls.h"

namespace qob {
namespace {

// A number that is no procedure of the running program stands for none, so
// that no event ever runs from an address that holds no code.
Instruction* PopProcedure() {
    auto* start = reinterpret_cast<Instruction*>(static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger())));
    return IsProcedureStartOf(CurrentContext, start) ? start : nullptr;
}

uintptr_t PopWindow() { return static_cast<uintptr_t>(static_cast<uint32_t>(PopInteger())); }

}  // namespace

void Builtin_g_init() {
    (void)PopInteger();
    const int32_t fps = PopInteger();
    const int32_t stepMs = PopInteger();
    const int32_t orientation = PopInteger();
    const int32_t height = PopInteger();
    const int32_t width = PopInteger();
    Instruction* procedure = PopProcedure();
    const uintptr_t window = PopWindow();
    StartGraphics(window, procedure, width, height, orientation, stepMs, fps);
}

void Builtin_g_changeresolution() {
    (void)PopInteger();
    const int32_t orientation = PopInteger();
    const int32_t height = PopInteger();
    const int32_t width = PopInteger();
    ChangeGameResolution(width, height, orientation);
}

void Builtin_g_shut() {
    (void)PopInteger();
    ShutdownGraphics();
}

}  // namespace qob
