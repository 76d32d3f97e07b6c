// platform/system_boxes/modal_loop.cpp
// The modal loop of the system's boxes, over the host the layer above installs.

#include "platform/system_boxes.h"

namespace qob::platform {
namespace {

void* BeginAlone() { return nullptr; }

bool StepAlone(void*) {
    MSG message;
    const int got = GetMessageW(&message, 0, 0, 0);
    if (got == 0) {
        // The quit belongs to the loop outside the box: it hears it too.
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    }
    if (got < 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

constexpr ModalLoopHost kAlone{BeginAlone, StepAlone};
const ModalLoopHost* gHost = &kAlone;

}  // namespace

void SetModalLoopHost(const ModalLoopHost* host) { gHost = host ? host : &kAlone; }

bool RunModalLoop(const bool& done) {
    const ModalLoopHost* host = gHost;
    void* session = host->begin();
    while (!done)
        if (!host->step(session)) return done;
    return true;
}

}  // namespace qob::platform
