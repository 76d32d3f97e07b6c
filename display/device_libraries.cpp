// display/device_libraries.cpp
// The bindings of the device libraries and their fallbacks.
#include "display/device_libraries.h"

#include <memory>

#include "display/display_window.h"

namespace qob {
namespace {

// Keeps one binding per device library, each loading its library and looking up its entries by
// name once, in its constructor. The four accessors build a binding on first use and keep it in
// one shared set until ResetDeviceLibraries empties that set. Where an entry is missing, the
// wrappers answer in its place: AllKeys keeps the value itself, ChangeDisplaySettingsEx answers 0,
// and SHFullScreen shows or hides the task bar through the window services.
struct Bindings {
    std::unique_ptr<GapiLibrary> gapi;
    std::unique_ptr<GxDmaLibrary> gxDma;
    std::unique_ptr<CoreLibrary> core;
    std::unique_ptr<AygShellLibrary> aygShell;
};

// A function-local static, built on the first call, so its construction does not depend on the
// order in which other files initialise their statics.
Bindings& AllBindings() {
    static Bindings bindings;
    return bindings;
}

template <typename Library>
Library& BuiltOnFirstUse(std::unique_ptr<Library>& binding) {
    // A null pointer means not built yet. After ResetDeviceLibraries, the next call constructs a
    // fresh binding and loads the library again.
    if (!binding) binding = std::make_unique<Library>();
    return *binding;
}

}  // namespace

GapiLibrary::GapiLibrary()
    : DynamicLibrary(platform::kGapiLibraryName),
      openDisplay(Find<platform::GXOpenDisplayEntry>("?GXOpenDisplay@@YAHPAUHWND__@@K@Z")),
      closeDisplay(Find<platform::GXVoidEntry>("?GXCloseDisplay@@YAHXZ")),
      beginDraw(Find<platform::GXBeginDrawEntry>("?GXBeginDraw@@YAPAXXZ")),
      endDraw(Find<platform::GXVoidEntry>("?GXEndDraw@@YAHXZ")),
      openInput(Find<platform::GXVoidEntry>("?GXOpenInput@@YAHXZ")),
      closeInput(Find<platform::GXVoidEntry>("?GXCloseInput@@YAHXZ")),
      getDisplayProperties(
          Find<platform::GXGetDisplayPropertiesEntry>("?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ")),
      getDefaultKeys(Find<platform::GXGetDefaultKeysEntry>("?GXGetDefaultKeys@@YA?AUGXKeyList@@H@Z")),
      suspend(Find<platform::GXVoidEntry>("?GXSuspend@@YAHXZ")),
      resume(Find<platform::GXVoidEntry>("?GXResume@@YAHXZ")),
      setViewport(Find<platform::GXSetViewportEntry>("?GXSetViewport@@YAHKKKK@Z")),
      isDisplayDramBuffer(Find<platform::GXVoidEntry>("?GXIsDisplayDRAMBuffer@@YAHXZ")) {}

// openInput, closeInput, getDefaultKeys and isDisplayDramBuffer are not required. A loaded library
// lacking any of the other eight entries answers false.
bool GapiLibrary::HasDriverEntries() const {
    return IsLoaded() && openDisplay && closeDisplay && beginDraw && endDraw && getDisplayProperties && suspend &&
           resume && setViewport;
}

GxDmaLibrary::GxDmaLibrary()
    : DynamicLibrary(platform::kGxDmaLibraryName),
      vramToDram(Find<platform::DmaCopyEntry>("DmaVRAMtoDRAM")),
      dramToVram(Find<platform::DmaCopyEntry>("DmaDRAMtoVRAM")),
      isDmaReady(Find<platform::IsDMAReadyEntry>("IsDMAReady")) {}

CoreLibrary::CoreLibrary()
    : DynamicLibrary(platform::kCoreLibraryName),
      allKeys(Find<platform::AllKeysEntry>("AllKeys")),
      setKMode(Find<platform::SetKModeEntry>("SetKMode")),
      changeDisplaySettings(Find<platform::ChangeDisplaySettingsExEntry>("ChangeDisplaySettingsEx")) {}

// Without the entry it acts as a setter returning the old value: starting from 0, AllKeys(1)
// answers 0, and a following AllKeys(0) answers 1.
int32_t CoreLibrary::AllKeys(int32_t all) {
    if (allKeys) return allKeys(all);
    const int32_t previous = allKeysValue;
    allKeysValue = all;
    return previous;
}

int32_t CoreLibrary::ChangeDisplaySettingsEx(platform::DisplayModeRecord* mode, uint32_t flags) const {
    return changeDisplaySettings ? changeDisplaySettings(nullptr, mode, 0, flags, nullptr) : 0;
}

AygShellLibrary::AygShellLibrary()
    : DynamicLibrary(platform::kAygShellLibraryName),
      fullScreen(Find<platform::SHFullScreenEntry>("SHFullScreen")),
      ordinal21(Find<platform::ShellOrdinal21Entry>("#21")) {}

int32_t AygShellLibrary::SHFullScreen(uintptr_t window, uint32_t flags) const {
    if (fullScreen) return fullScreen(window, flags);
    const DisplayWindowServices& services = GetDisplayWindowServices();
    // If the window is not found or showWindow is missing, nothing changes, but the answer is
    // still 1. With both flag bits set, the bar is shown and then hidden, ending hidden.
    const uintptr_t taskBar = services.findWindow ? services.findWindow(u"HHTaskBar") : 0;
    if (taskBar != 0 && services.showWindow) {
        if (flags & kFullScreenShowTaskBar) services.showWindow(taskBar, kShowShow);
        if (flags & kFullScreenHideTaskBar) services.showWindow(taskBar, kShowHide);
    }
    return 1;
}

GapiLibrary& Gapi() { return BuiltOnFirstUse(AllBindings().gapi); }
GxDmaLibrary& GxDma() { return BuiltOnFirstUse(AllBindings().gxDma); }
CoreLibrary& CoreDll() { return BuiltOnFirstUse(AllBindings().core); }
AygShellLibrary& AygShell() { return BuiltOnFirstUse(AllBindings().aygShell); }

// Does not build the binding, so before the first Gapi() call it answers false without loading the
// library.
bool IsGapiLoaded() { return AllBindings().gapi && AllBindings().gapi->IsLoaded(); }

// Assigning an empty set destroys each held binding, and each binding's destructor frees its
// library handle.
void ResetDeviceLibraries() { AllBindings() = Bindings{}; }

}  // namespace qob
