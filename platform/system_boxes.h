// platform/system_boxes.h
// The system's boxes as windows of the window manager, for a run that shows
// its screen: the message box and the open and save dialogs, each a modal
// window in front of the foreground window, made of the standard controls
// and answering the dialog keys. While one is up, input reaches it alone
// (SetModalInputWindow); the windows under it keep their pictures and get
// them back on the screen when it goes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_dialog.h"
#include "platform/window_manager.h"

namespace qob::platform {

// How a box's modal loop takes and handles its messages. The default waits
// with GetMessageW and dispatches with TranslateMessage and DispatchMessageW;
// the layer that runs programs installs its own, so that its private
// messages keep their meaning and a box gives up when its run is ending.
struct ModalLoopHost {
    // Called as a box comes up; the value goes to each step of its loop.
    void* (*begin)();
    // Waits for the next message and gives it its processing; false when the
    // box must go at once, unanswered (nothing can arrive any more, or the
    // run is ending).
    bool (*step)(void* session);
};
// Installs the host (null: the default). The host lives as long as it is installed.
void SetModalLoopHost(const ModalLoopHost* host);

// Runs the modal loop of a box until done is set or the host gives up; true
// when done was set.
bool RunModalLoop(const bool& done);

// The message box in a window: the caption, the text broken into lines at
// the width the screen allows, the icon the style names drawn on the left,
// and a row of the style's buttons (as platform/message_box.h lists them)
// with the default one focused. A button's tap, or Enter on the focused
// button, answers that button; Tab moves between the buttons; Esc answers
// Cancel, else No, else the OK of a box with only OK, where the box has it.
// The owner (0: none) stays under the box and gets the activation back.
// Answers the button, or 0 when the loop gave up.
int ShowMessageBoxWindow(std::u16string_view text, std::u16string_view caption, uint32_t style, HWND owner);

// The open or save dialog in a window, filled from and answering into the
// record as GetOpenFileNameW does: the title, a list of the folder's entries
// (".." first to go up, then the folders as "[name]", then the files the
// chosen pattern matches, each group in name order), an edit for the name,
// a drop-down list of the filter's descriptions, and OK and Cancel. A double
// tap on a folder opens it, on a file chooses it; OK (or Enter) with a name
// chooses it, with a folder's name or entry selected opens that folder. The
// open dialog chooses only a file that exists (OFN_FILEMUSTEXIST); the save
// dialog adds the default extension to a name without one and, with
// OFN_OVERWRITEPROMPT, asks in a message box before it takes a file that
// exists. 1 with the full path in the record's buffer; 0 for Cancel, Esc, a
// path too long for the buffer, or a loop that gave up.
int ShowFileDialogWindow(FileDialogKind kind, OPENFILENAMEW* record);

}  // namespace qob::platform
