// host/compiler_hooks.cpp
// The runtime's side of the compiler's hooks.

#include "host/compiler_hooks.h"

#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile_messages.h"
#include "compiler/front_end/parser_state.h"
#include "compiler/front_end/preprocessor.h"
#include "compiler/progress_window.h"
#include "host/command_line.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/runtime_error.h"

namespace qob {

namespace {

// The "I-" folder first, then the elements of LIBPATH%.
std::vector<std::string> ReadLibraryPath() {
    // The "I-" folder comes first, so it is searched before the LIBPATH% elements. The result can
    // be empty.
    std::vector<std::string> folders;
    if (!Switches.includePath.empty()) folders.push_back(Switches.includePath);
    // LIBPATH% is looked up only when the constant list exists. It is used only when it is flagged
    // as a list; otherwise only the "I-" folder is returned.
    VariableRecord* libraryPath = ConstantList ? FindNamedItem(ConstantList, "LIBPATH%") : nullptr;
    if (!libraryPath || !(libraryPath->flags & kVarList)) return folders;
    for (ListNode* node = ListFirst(libraryPath->currentNode); node; node = node->next)
        if (node->data) folders.emplace_back(node->data);
    return folders;
}

// These copies into std::string give the C-style callees a zero-terminated text, which a
// string_view need not have.
void OpenNamedDebugLog(std::string_view path) { OpenDebugLog(std::string(path).c_str()); }
void SetRuntimeLog(bool on) { RuntimeLogSwitch = on ? 1 : 0; }
// The status window gets the text with both numbers set to 0.
void ShowProgressText(std::string_view text) { UpdateStatusWindow(std::string(text).c_str(), 0, 0); }

std::string ContextDirectory() {
    // Empty when there is no current context or it has no application path.
    return CurrentContext && CurrentContext->appPath ? CurrentContext->appPath : std::string();
}

// Each compile error leaves the whole error text in ERROR%; an empty text
// leaves ERROR% holding none, as it is before any error.
void WriteErrorVariable(std::string_view text) {
    if (text.empty()) {
        VariableRecord* error = ConstantList ? FindNamedItem(ConstantList, "ERROR%") : nullptr;
        // If ERROR% was never declared, there is nothing to clear.
        if (error) SetVariableValue(error, nullptr, 0.0, nullptr, 0);
        return;
    }
    const std::string copy(text);
    // The length passed counts the terminating zero: "abc" is declared with 4.
    DeclareVariable("ERROR%", copy.c_str(), 0.0, nullptr, static_cast<int64_t>(copy.size() + 1));
}

}  // namespace

void InstallCompilerHooks() {
    PreprocessorHooks hooks;
    hooks.readLibraryPath = ReadLibraryPath;
    hooks.openDebugLog = OpenNamedDebugLog;
    hooks.setRuntimeLog = SetRuntimeLog;
    hooks.showProgressText = ShowProgressText;
    hooks.showProgressPosition = UpdateStatusWindow;
    hooks.contextDirectory = ContextDirectory;
    SetPreprocessorHooks(hooks);
    // The parser's progress uses the same two routines as the preprocessor's.
    SetParserProgressHooks({ShowProgressText, UpdateStatusWindow});
    SetErrorVariableWriter(WriteErrorVariable);
}

}  // namespace qob
