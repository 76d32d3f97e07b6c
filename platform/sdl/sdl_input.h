// platform/sdl/sdl_input.h
// The screen window's mouse and keyboard events turned into the device input
// of the window manager (platform/input.h), apart from any window so that a
// test feeds it events: the left button is the stylus, a key its press and
// release (with the modifiers SDL tells held), typed text its characters.
#pragma once

#ifdef QOB_WITH_SDL2
#include <SDL.h>

#include <cstdint>

namespace qob::platform {

class SdlInputTranslator {
public:
    explicit SdlInputTranslator(int scale) : scale_(scale) {}
    // Queues the device input of one event; false for an event that is no input.
    bool Translate(const SDL_Event& event);

private:
    void FollowModifiers(uint16_t held);

    int scale_;
    uint32_t modifiersDown_ = 0;  // the kModifier* set whose presses were queued
};

}  // namespace qob::platform
#endif
