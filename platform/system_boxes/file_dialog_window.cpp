// platform/system_boxes/file_dialog_window.cpp
// The open and save dialogs as windows: a folder's entries, a name, the
// filter's patterns, OK and Cancel.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/controls/control_support.h"
#include "platform/controls/standard_controls.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/system_boxes.h"
#include "platform/system_boxes/box_support.h"
#include "platform/text_codec.h"

namespace qob::platform {
namespace {

using namespace boxes;
namespace fs = std::filesystem;

// The box class name, registered once; the numbered ids below are the child controls' command ids.
constexpr char16_t kFileDialogClass[] = u"QOBFileDialog";
constexpr UINT kFolderId = 100;
constexpr UINT kListId = 101;
constexpr UINT kNameId = 102;
constexpr UINT kTypeId = 103;
// The height of the name edit and the type combo box, and the least height of the list.
constexpr int32_t kRowHeight = 22;
constexpr int32_t kLabelWidth = 40;
// The dialog keeps to a size a stylus handles on a larger screen.
constexpr int32_t kMostWidth = 320;
constexpr int32_t kMostHeight = 320;

// One row of the list: a host name, and whether it opens as a folder.
struct Entry {
    std::string name;  // 8-bit, as the host has it
    bool folder = false;
};

struct FilterPair {
    std::u16string description;
    std::vector<std::string> patterns;  // 8-bit, lower-cased
};

// Lives on the stack of ShowFileDialogWindow. The window's GWL_USERDATA points at it until the
// loop ends, and entries stays row for row with the list box.
struct DialogState {
    FileDialogKind kind = FileDialogKind::Open;
    OPENFILENAMEW* record = nullptr;
    std::vector<FilterPair> filters;
    size_t filterIndex = 0;
    std::string folder;  // absolute host path, no separator at the end but for the root
    std::vector<Entry> entries;
    HWND folderLabel = 0, list = 0, name = 0, type = 0;
    bool done = false;
    int answer = 0;
};

// Null before the pointer is stored and after it is cleared; FileDialogProc then falls back to
// DefWindowProcW.
DialogState* StateOfDialog(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, GWL_USERDATA)); }

// Host names are 8-bit in the ANSI code page, while the record and controls use UTF-16; these two
// convert between them.
std::u16string Wide(std::string_view text) {
    const std::vector<uint16_t> units = DecodeAnsi(text);
    return std::u16string(units.begin(), units.end());
}

std::string Narrow(std::u16string_view text) {
    return EncodeAnsi(std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(text.data()), text.size()));
}

// Counts up to the zero unit; a null pointer gives an empty view.
std::u16string_view Terminated(const uint16_t* text) {
    if (!text) return {};
    size_t length = 0;
    while (text[length]) ++length;
    return std::u16string_view(reinterpret_cast<const char16_t*>(text), length);
}

// ASCII only: bytes outside A–Z, including 8-bit ones, stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lower(c);
    return lowered;
}

// "*" any run of characters, "?" one; the name is lower-cased already.
bool Matches(std::string_view pattern, std::string_view name) {
    // "*.*" is taken as every file, names without a dot included.
    if (pattern == "*.*" || pattern == "*") return true;
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The filter's description and pattern pairs (";" parts several patterns);
// without a filter, every file.
std::vector<FilterPair> ReadFilter(const uint16_t* filter) {
    std::vector<FilterPair> pairs;
    for (const uint16_t* at = filter; at && *at;) {
        const std::u16string_view description = Terminated(at);
        at += description.size() + 1;
        const std::u16string_view pattern = Terminated(at);
        if (!pattern.empty()) at += pattern.size() + 1;
        FilterPair pair{std::u16string(description), {}};
        std::string patterns = LowerCase(Narrow(pattern));
        // The <= runs once even for an empty string; the empty part it yields is then skipped.
        for (size_t start = 0; start <= patterns.size();) {
            const size_t end = std::min(patterns.find(';', start), patterns.size());
            std::string one = patterns.substr(start, end - start);
            // On a part made only of spaces, the first erase clears it, and the second erases from
            // 0, so the part ends empty.
            one.erase(0, one.find_first_not_of(' '));
            one.erase(one.find_last_not_of(' ') + 1);
            if (!one.empty()) pair.patterns.push_back(one);
            start = end + 1;
        }
        // A description without a usable pattern lists every file.
        if (pair.patterns.empty()) pair.patterns.push_back("*");
        pairs.push_back(std::move(pair));
        if (pattern.empty()) break;
    }
    if (pairs.empty()) pairs.push_back({u"*.*", {"*"}});
    return pairs;
}

// Example: "/home/a/../b/" normalizes to "/home/b/" and then loses the slash, giving "/home/b".
// Only an empty result becomes "/".
std::string Normal(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? "/" : text;
}

// A typed absolute path replaces the folder instead of being joined under it.
std::string Join(const std::string& folder, std::string_view name) {
    const std::string host = ToHostPath(name);
    if (IsAbsolutePath(host)) return Normal(host);
    return Normal(fs::path(folder) / host);
}

// The folder a dialog starts in: the one asked for when it exists (found
// without regard to case), else the working directory.
std::string StartFolder(const uint16_t* initial) {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    const std::string asked = Narrow(Terminated(initial));
    if (!asked.empty())
        if (const std::optional<std::string> host = ResolvePath(asked); host && GetPathKind(*host) == PathKind::Directory)
            return Normal(fs::absolute(*host, error));
    return Normal(current);
}

// Compares without regard to case first; byte order breaks ties, so names differing only in case
// still get a fixed order.
bool NameLess(const Entry& a, const Entry& b) {
    const std::string x = LowerCase(a.name), y = LowerCase(b.name);
    return x != y ? x < y : a.name < b.name;
}

// The folder's entries the dialog lists: its folders, then the files that
// one of the patterns matches, each in name order; names starting with "."
// (the host's hidden ones) left out.
std::vector<Entry> ReadFolder(const std::string& folder, const std::vector<std::string>& patterns) {
    std::vector<Entry> folders, files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kindError;
        if (it->is_directory(kindError)) {
            folders.push_back({name, true});
            continue;
        }
        const std::string lowered = LowerCase(name);
        if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return Matches(p, lowered); }))
            files.push_back({name, false});
    }
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// The folder's path as the label shows it: its end, when the whole does not fit.
std::u16string FolderLabel(const std::string& folder, int32_t width) {
    std::u16string text = Wide(folder);
    if (MeasureText(text, 0).cx <= width) return text;
    while (text.size() > 1 && MeasureText(u"..." + text, 0).cx > width) text.erase(0, 1);
    return u"..." + text;
}

// Rows are added in entries order and the list has no LBS_SORT, so a list index is also an entries
// index. ".." is left out at the root.
void ShowFolder(DialogState& s, const std::string& folder) {
    s.folder = folder;
    s.entries.clear();
    if (folder != "/") s.entries.push_back({"..", true});
    const std::vector<Entry> read = ReadFolder(folder, s.filters[s.filterIndex].patterns);
    s.entries.insert(s.entries.end(), read.begin(), read.end());
    SendMessageW(s.list, LB_RESETCONTENT, 0, 0);
    for (const Entry& entry : s.entries) {
        std::u16string text = Wide(entry.name);
        if (entry.folder) {
            text.insert(text.begin(), u'[');
            text.push_back(u']');
        }
        SendMessageW(s.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    RECT label{};
    GetClientRect(s.folderLabel, &label);
    SetWindowTextW(s.folderLabel, FolderLabel(folder, label.right).c_str());
}

void OpenEntryFolder(DialogState& s, const Entry& entry) {
    // ".." goes to the parent; for "/a" that is "/". The name edit is cleared because a typed name
    // belonged to the old folder.
    const std::string folder = entry.name == ".." ? Normal(fs::path(s.folder).parent_path()) : Join(s.folder, entry.name);
    ShowFolder(s, folder);
    SetWindowTextW(s.name, u"");
}

// LB_GETCURSEL is negative when nothing is selected, giving null.
const Entry* SelectedEntry(const DialogState& s) {
    const LRESULT index = SendMessageW(s.list, LB_GETCURSEL, 0, 0);
    return index >= 0 && static_cast<size_t>(index) < s.entries.size() ? &s.entries[static_cast<size_t>(index)] : nullptr;
}

// Trims spaces at both ends; a text of spaces only comes out empty.
std::u16string EditText(HWND edit) {
    std::u16string text = controls::WindowText(edit);
    text.erase(0, text.find_first_not_of(u' '));
    const size_t last = text.find_last_not_of(u' ');
    text.erase(last == std::u16string::npos ? 0 : last + 1);
    return text;
}

// The first answer wins. Hiding lets the modal loop, which watches done, end, and the session then
// destroys the window.
void Finish(HWND dialog, DialogState& s, int answer) {
    if (s.done) return;
    s.answer = answer;
    s.done = true;
    ShowWindow(dialog, SW_HIDE);
}

// A nested modal box owned by the dialog, with the dialog's title as its caption.
int Ask(HWND dialog, const std::string& text, uint32_t style) {
    const std::vector<uint16_t> units = DecodeAnsi(text);
    return ShowMessageBoxWindow(std::u16string(units.begin(), units.end()), controls::WindowText(dialog), style, dialog);
}

// Takes the path as the dialog's answer; a path the record's buffer cannot
// hold is refused as a cancel is.
void Choose(HWND dialog, DialogState& s, const std::string& path) {
    const std::vector<uint16_t> units = DecodeAnsi(path);
    if (!s.record->file || units.size() >= s.record->maxFile) {
        Finish(dialog, s, 0);
        return;
    }
    std::copy(units.begin(), units.end(), s.record->file);
    s.record->file[units.size()] = 0;
    Finish(dialog, s, 1);
}

// A file the user picked: the open dialog takes one that exists; the save
// dialog adds the default extension to a name without one, needs the
// folder, and asks before it takes a file that exists.
void ChooseFile(HWND dialog, DialogState& s, std::string path) {
    const std::string shown = fs::path(path).filename().string();
    if (s.kind == FileDialogKind::Save) {
        const std::u16string_view extension = Terminated(s.record->defaultExtension);
        if (!extension.empty() && shown.find('.') == std::string::npos) {
            path += '.';
            path += Narrow(extension);
        }
        const std::string named = fs::path(path).filename().string();
        // A folder that cannot be resolved for writing gets a message, and the dialog stays open.
        if (!ResolvePathForWrite(path)) {
            Ask(dialog, named + "\nThe folder was not found.", MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // MB_DEFBUTTON2 makes No the default. Any answer but Yes, including 0 from a loop that
        // gave up, keeps the dialog open.
        if (GetPathKind(path) == PathKind::File && (s.record->flags & OFN_OVERWRITEPROMPT) &&
            Ask(dialog, named + " already exists.\nDo you want to replace it?",
                MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
            return;
    } else if (GetPathKind(path) != PathKind::File) {
        Ask(dialog, shown + "\nThe file was not found.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // When ResolvePath finds the path, the resolved form is answered; otherwise the joined path
    // goes as it is, as for a new file being saved.
    if (const std::optional<std::string> found = ResolvePath(path)) path = *found;
    Choose(dialog, s, path);
}

// Order of cases: a folder selected while the list has focus; then an empty name acting on the
// selection; then a typed name that resolves to a folder opens it; anything else is taken as a
// file.
void PressOk(HWND dialog, DialogState& s) {
    const Entry* selected = SelectedEntry(s);
    // With the list focused, its folder opens, whatever the name says.
    if (GetFocus() == s.list && selected && selected->folder) {
        OpenEntryFolder(s, *selected);
        return;
    }
    const std::u16string typed = EditText(s.name);
    if (typed.empty()) {
        if (!selected) return;
        if (selected->folder) OpenEntryFolder(s, *selected);
        else ChooseFile(dialog, s, Join(s.folder, selected->name));
        return;
    }
    const std::string path = Join(s.folder, Narrow(typed));
    if (const std::optional<std::string> found = ResolvePath(path); found && GetPathKind(*found) == PathKind::Directory) {
        ShowFolder(s, Normal(*found));
        SetWindowTextW(s.name, u"");
        return;
    }
    ChooseFile(dialog, s, path);
}

// Commands with no control, or with the OK or Cancel id, are the buttons or the dialog keys; only
// BN_CLICKED acts on them.
void OnCommand(HWND dialog, DialogState& s, UINT id, UINT code, LPARAM control) {
    if (control == 0 || id == IDOK || id == IDCANCEL) {
        if (code != BN_CLICKED) return;
        if (id == IDCANCEL) Finish(dialog, s, 0);
        else if (id == IDOK) PressOk(dialog, s);
        return;
    }
    // Picking a file copies its name into the edit; picking a folder leaves the name as it is.
    if (id == kListId && code == LBN_SELCHANGE) {
        if (const Entry* selected = SelectedEntry(s); selected && !selected->folder)
            SetWindowTextW(s.name, Wide(selected->name).c_str());
    } else if (id == kListId && code == LBN_DBLCLK) {
        if (const Entry* selected = SelectedEntry(s)) {
            if (selected->folder) OpenEntryFolder(s, *selected);
            else ChooseFile(dialog, s, Join(s.folder, selected->name));
        }
    } else if (id == kTypeId && code == CBN_SELCHANGE) {
        const LRESULT index = SendMessageW(s.type, CB_GETCURSEL, 0, 0);
        if (index >= 0 && static_cast<size_t>(index) < s.filters.size()) {
            s.filterIndex = static_cast<size_t>(index);
            ShowFolder(s, s.folder);
        }
    }
}

// wParam carries the control id in its low word and the notification code in its high word.
LRESULT FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* s = StateOfDialog(dialog);
    if (!s) return DefWindowProcW(dialog, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        OnCommand(dialog, *s, static_cast<UINT>(wParam & 0xFFFF), static_cast<UINT>(wParam >> 16), lParam);
        return 0;
    // Closing the window answers as Cancel.
    case WM_CLOSE:
        Finish(dialog, *s, 0);
        return 0;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

}  // namespace

int ShowFileDialogWindow(FileDialogKind kind, OPENFILENAMEW* record) {
    if (!record) return 0;
    RegisterBoxClass(kFileDialogClass, FileDialogProc);
    DialogState state;
    state.kind = kind;
    state.record = record;
    state.filters = ReadFilter(record->filter);
    // filterIndex counts from 1. Example: 2 with three filters selects index 1; 0 or anything out
    // of range selects the first filter.
    state.filterIndex = record->filterIndex >= 1 && record->filterIndex <= state.filters.size() ? record->filterIndex - 1 : 0;

    // The dialog takes the smaller of the screen's room and 320 in each direction.
    const SIZE room = LargestClientArea();
    const int32_t width = std::min(room.cx, kMostWidth);
    const int32_t height = std::min(room.cy, kMostHeight);
    const std::u16string title(Terminated(record->title).empty()
                                   ? (kind == FileDialogKind::Open ? u"Open..." : u"Save As...")
                                   : Terminated(record->title));
    // With no owner in the record, the foreground window owns the dialog.
    const HWND owner = reinterpret_cast<HWND>(record->owner) ? reinterpret_cast<HWND>(record->owner) : GetForegroundWindow();
    const HWND dialog = CreateBox(kFileDialogClass, title, width, height, owner);
    if (!dialog) return 0;
    // Stored before any control exists, so messages sent during creation already find the state.
    SetWindowLongPtrW(dialog, GWL_USERDATA, reinterpret_cast<intptr_t>(&state));
    // Declared after state, so it is destroyed first: the window goes before the state it points
    // to.
    boxes::ModalSession session(dialog, owner);
    RECT client{};
    GetClientRect(dialog, &client);
    // The layout runs bottom up. Example: a 320×320 client gives buttons at 290, the type box at
    // 262, the name at 236, and the list from 24, 206 high.
    const int32_t inner = client.right - 2 * kGap;
    const int32_t buttonTop = client.bottom - kGap - kButtonHeight;
    const int32_t typeTop = buttonTop - kGap - kRowHeight;
    const int32_t nameTop = typeTop - 4 - kRowHeight;
    const int32_t listTop = kGap + 16 + 2;
    const int32_t fieldLeft = kGap + kLabelWidth;

    state.folderLabel = AddControl(dialog, kStaticClass, u"", SS_LEFTNOWORDWRAP | SS_NOPREFIX, kGap, kGap, inner, 16, kFolderId);
    state.list = AddControl(dialog, kListBoxClass, u"", WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, kGap, listTop,
                            inner, std::max<int32_t>(nameTop - kGap - listTop, kRowHeight), kListId);
    AddControl(dialog, kStaticClass, u"Name:", SS_LEFTNOWORDWRAP, kGap, nameTop + 3, kLabelWidth, 16, 0);
    state.name = AddControl(dialog, kEditClass, u"", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, fieldLeft, nameTop,
                            client.right - kGap - fieldLeft, kRowHeight, kNameId);
    AddControl(dialog, kStaticClass, u"Type:", SS_LEFTNOWORDWRAP, kGap, typeTop + 3, kLabelWidth, 16, 0);
    // The extra 4×16 gives the drop-down list room for about four rows.
    state.type = AddControl(dialog, kComboBoxClass, u"", WS_TABSTOP | CBS_DROPDOWNLIST, fieldLeft, typeTop,
                            client.right - kGap - fieldLeft, kRowHeight + 4 * 16, kTypeId);
    for (const FilterPair& pair : state.filters)
        SendMessageW(state.type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pair.description.c_str()));
    SendMessageW(state.type, CB_SETCURSEL, state.filterIndex, 0);
    AddControl(dialog, kButtonClass, u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON,
                               client.right - 2 * (kButtonWidth + kGap), buttonTop, kButtonWidth, kButtonHeight, IDOK);
    AddControl(dialog, kButtonClass, u"Cancel", WS_TABSTOP | BS_PUSHBUTTON, client.right - kButtonWidth - kGap,
               buttonTop, kButtonWidth, kButtonHeight, IDCANCEL);
    if (const std::u16string_view initial = Terminated(record->file); !initial.empty())
        SetWindowTextW(state.name, std::u16string(initial).c_str());
    // Must come after the list and label exist, since ShowFolder fills them.
    ShowFolder(state, StartFolder(record->initialDirectory));

    // Save starts in the name edit, open starts in the list.
    session.Show(kind == FileDialogKind::Save ? state.name : state.list);
    session.Run(state.done);
    // The state pointer is cleared before the state goes out of scope; the session destroys the
    // window after this.
    if (IsWindow(dialog)) SetWindowLongPtrW(dialog, GWL_USERDATA, 0);
    // A loop that gave up leaves done false and answers 0.
    return state.done ? state.answer : 0;
}

}  // namespace qob::platform
