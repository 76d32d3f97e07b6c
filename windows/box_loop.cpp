// windows/box_loop.cpp
// The boxes' modal loop: the same wait and dispatch as showmodal's.

#include "windows/box_loop.h"

#include "platform/system_boxes.h"
#include "platform/window_manager.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/vm.h"
#include "windows/message_loop.h"

namespace qob {
namespace {

void* BeginBox() { return CurrentContext; }

bool StepBox(void* session) {
    auto* caller = static_cast<ProgramContext*>(session);
    platform::MSG message;
    if (platform::GetMessageW(&message, 0, 0, 0) <= 0) return false;
    DispatchAppMessage(message);
    if (!FirstContext) QuitRequested = true;
    if (QuitRequested) return false;
    if (!caller) return true;
    // The program that asked was ended meanwhile (killapp, an end message):
    // it stops where it is.
    if (!IsLiveContext(caller)) return false;
    if (caller == EndingContext || caller->endPending) {
        StopFlag = true;
        return false;
    }
    return true;
}

constexpr platform::ModalLoopHost kBoxLoop{BeginBox, StepBox};

}  // namespace

void InstallBoxLoop() { platform::SetModalLoopHost(&kBoxLoop); }

}  // namespace qob
