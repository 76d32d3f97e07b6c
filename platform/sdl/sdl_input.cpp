// platform/sdl/sdl_input.cpp
// SDL's input events as device input, in the order they came.
#include "platform/sdl/sdl_input.h"

#ifdef QOB_WITH_SDL2
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "platform/sdl/sdl_screen.h"
#include "platform/text_codec.h"

namespace qob::platform {
namespace {

constexpr std::pair<uint32_t, uint32_t> kModifierKeys[] = {
    {kModifierShift, VK_SHIFT}, {kModifierControl, VK_CONTROL}, {kModifierAlt, VK_MENU}};

uint32_t ModifierOfKey(uint32_t virtualKey) {
    for (const auto& [bit, key] : kModifierKeys)
        if (key == virtualKey) return bit;
    return 0;
}

// AltGr (the right Alt of many layouts, or SDL's mode key) types characters:
// it is the Alt key as a key, but SDL's text input gives what it types.
uint32_t ModifiersOf(uint16_t held) {
    uint32_t modifiers = 0;
    if (held & KMOD_SHIFT) modifiers |= kModifierShift;
    if (held & KMOD_CTRL) modifiers |= kModifierControl;
    if (held & (KMOD_ALT | KMOD_MODE)) modifiers |= kModifierAlt;
    return modifiers;
}

void QueueKey(DeviceInput::Kind kind, uint32_t virtualKey, bool repeat) {
    DeviceInput input;
    input.kind = kind;
    input.key = virtualKey;
    input.repeat = repeat;
    input.typesText = true;
    QueueDeviceInput(input);
}

void QueueStylus(int32_t x, int32_t y, StylusAction action) {
    DeviceInput input;
    input.kind = DeviceInput::Kind::Stylus;
    input.x = x;
    input.y = y;
    input.action = action;
    QueueDeviceInput(input);
}

}  // namespace

// A modifier held or let go while the window had not the keyboard (or whose
// own event SDL never sent) is pressed or released before the key that
// comes with it, as SDL tells the modifiers held.
void SdlInputTranslator::FollowModifiers(uint16_t held) {
    const uint32_t wanted = ModifiersOf(held);
    for (const auto& [bit, key] : kModifierKeys) {
        if ((wanted & bit) && !(modifiersDown_ & bit)) QueueKey(DeviceInput::Kind::KeyDown, key, false);
        if (!(wanted & bit) && (modifiersDown_ & bit)) QueueKey(DeviceInput::Kind::KeyUp, key, false);
    }
    modifiersDown_ = wanted;
}

bool SdlInputTranslator::Translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT) return true;
        QueueStylus(event.button.x / scale_, event.button.y / scale_,
                    event.type == SDL_MOUSEBUTTONDOWN ? StylusAction::Down : StylusAction::Up);
        return true;
    case SDL_MOUSEMOTION:
        if (event.motion.state & SDL_BUTTON_LMASK)
            QueueStylus(event.motion.x / scale_, event.motion.y / scale_, StylusAction::Move);
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = event.type == SDL_KEYDOWN;
        const uint32_t key = VirtualKeyOfSdlKeycode(event.key.keysym.sym);
        const uint32_t modifier = ModifierOfKey(key);
        if (modifier) {
            // A modifier's own event: one press (auto-repeats marked so), one release.
            if (down && (modifiersDown_ & modifier) && !event.key.repeat) return true;
            if (!down && !(modifiersDown_ & modifier)) return true;
            QueueKey(down ? DeviceInput::Kind::KeyDown : DeviceInput::Kind::KeyUp, key, down && event.key.repeat);
            modifiersDown_ = down ? (modifiersDown_ | modifier) : (modifiersDown_ & ~modifier);
            return true;
        }
        FollowModifiers(event.key.keysym.mod);
        if (key) QueueKey(down ? DeviceInput::Kind::KeyDown : DeviceInput::Kind::KeyUp, key, down && event.key.repeat);
        return true;
    }
    case SDL_TEXTINPUT: {
        const std::string_view text(event.text.text);
        for (uint16_t unit : DecodeAnsi(text)) {
            DeviceInput input;
            input.kind = DeviceInput::Kind::Char;
            input.unit = static_cast<char16_t>(unit);
            QueueDeviceInput(input);
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qob::platform
#endif
