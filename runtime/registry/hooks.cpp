// runtime/registry/hooks.cpp
// The defaults of the runtime's hooks.

#include "runtime/registry/hooks.h"

#include <cstdio>

namespace qob {
namespace {

// Each default below takes its hook's arguments and ignores them, so a process without that layer
// goes on as if the service had nothing to do.
void DoNothing() {}
void DoNothingFor(ProgramContext*) {}
void VisitNoWindows(ProgramContext*, void (*)(uintptr_t, void*), void*) {}
void DoNothingWith(bool) {}

// Gives null: no child context is made, so a caller of runFileOrSource must accept a null context.
ProgramContext* RunNothing(const char*, bool, int64_t) { return nullptr; }

// Writes "warning: text" or "error: text" on a line of standard error.
void PrintCompileMessage(std::string_view text, bool warning) {
    // %.*s takes the size along with the data, since a string_view need not end with a null byte.
    std::fprintf(stderr, "%s: %.*s\n", warning ? "warning" : "error", static_cast<int>(text.size()), text.data());
}

constexpr RuntimeHooks kDefaultHooks = {
    .endGraphics = DoNothingWith,
    .releaseContextDisplay = DoNothingFor,
    .releaseContextSprites = DoNothingFor,
    .destroyContextWindows = DoNothingFor,
    .removeContextEvents = DoNothingFor,
    .suspendWindowEvents = DoNothing,
    .resumeWindowEvents = DoNothing,
    .visitContextWindows = VisitNoWindows,
    .reportCompileMessage = PrintCompileMessage,
    .setQuietMode = DoNothingWith,
    .runFileOrSource = RunNothing,
};

}  // namespace

// constinit fills Hooks from kDefaultHooks at compile time, so every hook holds its default before
// any install function or dynamic initializer runs.
constinit RuntimeHooks Hooks = kDefaultHooks;

void ResetRuntimeHooks() { Hooks = kDefaultHooks; }

}  // namespace qob
