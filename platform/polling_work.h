// platform/polling_work.h
// Telling the window manager that a polling loop has work of its own due.
#pragma once

namespace qob::platform {

// A polling loop whose own work falls due by time (a game loop's next frame
// or step) runs between these. Meanwhile an empty PeekMessageW counts that
// work as due: under the test clock time moves by 1 ms as it does when
// nothing at all is due, but the idle policy Close leaves the windows open.
// Waits that block (GetMessageW, WaitForMessage) are not affected. Calls
// nest; an end without a begin does nothing.
void BeginPollingWork();
void EndPollingWork();

}  // namespace qob::platform
