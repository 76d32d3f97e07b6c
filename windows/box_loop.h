// windows/box_loop.h
// The modal loop of the system's boxes (message box, run-time error box,
// file dialogs) as the window layer runs it: every message gets the
// processing the message loop gives it, and a box gives up, unanswered, when
// the run is ending or the program that asked for it is being ended.
#pragma once

namespace qob {

// Hands the window manager's boxes this loop (platform/system_boxes.h).
void InstallBoxLoop();

}  // namespace qob
