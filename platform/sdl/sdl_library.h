// platform/sdl/sdl_library.h
// What every part that loads SDL does with the library before it starts a
// subsystem of it.
#pragma once

namespace qob::platform {

// Keeps SIGINT and SIGTERM as the process had them: SDL otherwise turns them
// into a quit event, which a program that is not taking events (a busy loop,
// a game loop that has lost its window, a wait) never sees, so that only
// SIGKILL ends it. library is a handle from dlopen of SDL; without the hint
// call nothing changes.
void KeepProcessSignals(void* library);

}  // namespace qob::platform
