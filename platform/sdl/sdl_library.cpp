// platform/sdl/sdl_library.cpp
#include "platform/sdl/sdl_library.h"

#ifdef QOB_WITH_SDL2

#include <SDL.h>
#include <dlfcn.h>

namespace qob::platform {

void KeepProcessSignals(void* library) {
    using SetHint = decltype(&SDL_SetHint);
    // SDL is opened at run time, so the hint call is looked up by name. A library without it is
    // left as it is, and the hint's result is not checked.
    if (auto setHint = reinterpret_cast<SetHint>(dlsym(library, "SDL_SetHint")))
        (void)setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

}  // namespace qob::platform

#endif
