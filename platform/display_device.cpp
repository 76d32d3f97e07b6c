// platform/display_device.cpp
// The simulated display device: its memories, the entries of its libraries
// (each logging its call), its escapes, and the panel view.
#include "platform/display_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

// Guard bytes on each side of every device memory; GuardsIntact checks them to catch writes past
// either end.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xEE;
// Fill for each 2-byte pixel of a fresh memory, so pixels never written can be told from drawn
// ones.
constexpr uint16_t kUnwrittenPixel = 0xA5C3;
constexpr uint16_t kOtherAliasPixel = 0x5A3C;  // what an alias that is other memory holds
// Device memories are placed at a chosen offset within a window of this many bytes, a power of
// two, so a profile can fix the low address bits a program sees.
constexpr uint32_t kPlacementSpan = 0x80000;
// Cap on the stored register log; readings past it still reach the hook.
constexpr size_t kMaxRegisterReadings = 65536;
// 32 bytes hold 16 two-byte palette entries.
constexpr uint32_t kPaletteBytes = 32;
constexpr uint32_t kChipSurfaceId = 3;
constexpr uint32_t kChipSurfaceHandle = 0x00A80000;
constexpr uint32_t kChipOverlayId = 1;

// One block of device memory with guard bytes on both sides.
class DeviceMemory {
public:
    DeviceMemory() = default;
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;
    ~DeviceMemory() { Release(); }

    // The first byte lies at placement modulo kPlacementSpan (a multiple of
    // 16 from kGuardBytes on; others are rounded up into that range).
    void Make(size_t size, uint32_t placement = kGuardBytes, uint16_t fill = kUnwrittenPixel) {
        Release();
        // Rounds placement up to a multiple of 16, then clamps it: 5 becomes 16 and then 64, 100
        // becomes 112, and anything larger stops 16 bytes short of the window's end.
        placement = std::clamp<uint32_t>((placement + 15) & ~15u, kGuardBytes, kPlacementSpan - 16);
        // One extra window of bytes lets the start move to any placement inside it. On failure raw
        // stays null, Start() gives nullptr, and callers treat the memory as absent.
        raw = static_cast<uint8_t*>(AllocateBlock(size + 2 * kGuardBytes + kPlacementSpan));
        if (raw == nullptr) return;
        const uintptr_t low = reinterpret_cast<uintptr_t>(raw) + kGuardBytes;
        // Rounds the lowest usable address down to a window boundary and adds the placement; if
        // that lands below the low guard, the next window is used. With low 0x10040, window
        // 0x80000 and placement 0x1000, the first try 0x1000 is too low, so start is 0x81000, and
        // the block still ends inside the allocation.
        uintptr_t start = (low & ~uintptr_t(kPlacementSpan - 1)) + placement;
        if (start < low) start += kPlacementSpan;
        block = reinterpret_cast<uint8_t*>(start) - kGuardBytes;
        bytes = size;
        // Guards and data are first all set to the guard byte, then the data is overwritten pixel
        // by pixel; with an odd size the last data byte keeps the guard value.
        std::memset(block, kGuardByte, size + 2 * kGuardBytes);
        for (size_t i = 0; i + 1 < size; i += 2) std::memcpy(block + kGuardBytes + i, &fill, 2);
    }
    void Release() {
        if (raw != nullptr) FreeBlock(raw);
        raw = nullptr;
        block = nullptr;
        bytes = 0;
    }
    [[nodiscard]] size_t Bytes() const { return bytes; }
    [[nodiscard]] uint8_t* Start() const { return block ? block + kGuardBytes : nullptr; }
    [[nodiscard]] bool GuardsIntact() const {
        // An unmade memory has no guards to break, so it counts as intact.
        if (block == nullptr) return true;
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (block[i] != kGuardByte || block[kGuardBytes + bytes + i] != kGuardByte) return false;
        return true;
    }

private:
    // raw is what FreeBlock needs; block is the placed start, which can lie well past it.
    uint8_t* raw = nullptr;    // as allocated
    uint8_t* block = nullptr;  // the first guard byte
    size_t bytes = 0;
};

struct ViewportRows {
    int64_t first;
    int64_t count;
};

// Device state shared by every entry point below; SelectDisplayDevice resets all of it.
struct DeviceState {
    DisplayDeviceProfile profile = DesktopDisplayProfile();
    DeviceMemory video;
    DeviceMemory drawing;  // what GXBeginDraw or GETGXINFO hands out when the device copies from it
    bool hasDrawing = false;
    // The text of each logged call, oldest first, trimmed by Log.
    std::vector<std::string> calls;
    // allKeys and kernelMode hold the last values passed to AllKeys and SetKMode, each handed back
    // to the next caller.
    int32_t allKeys = 0;
    int32_t kernelMode = 0;
    bool gapiOpen = false;
    // GXBeginDraw calls not yet matched by GXEndDraw.
    int32_t beginDraws = 0;
    std::optional<ViewportRows> viewport;  // none: the whole picture
    // Calls of IsDMAReady already answered busy in the current wait.
    int32_t dmaReadings = 0;

    // The physical map's own memories.
    std::vector<uint32_t> registers;  // the LCD controller's register file
    uint16_t palette[kPaletteBytes / 2] = {};
    DeviceMemory otherAlias;          // an alias address that is not the same memory
    // Number of times the scan register was read; ScanReading derives each value from it.
    uint64_t scanReadings = 0;
    std::vector<RegisterReading> registerLog;
    RegisterReadHook registerHook = nullptr;
    void* registerHookContext = nullptr;

    // The graphics chip.
    ChipState chip{};
    int32_t chipWaitReadings = 0;
};

// Built on first use with the desktop profile, but its memories stay unmade until
// SelectDisplayDevice runs, which VideoMemory, LoadDeviceLibrary and DeviceEscape do on demand.
DeviceState& State() {
    static DeviceState state;
    return state;
}

bool HasLibrary(const DisplayDeviceProfile& profile, std::string_view name);

__attribute__((format(printf, 1, 2))) void Log(const char* format, ...) {
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts a longer line to 159 characters.
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // A game that changes its resolution or starts again for ever would
    // grow the log without end: past the bound the older half goes.
    std::vector<std::string>& calls = State().calls;
    if (calls.size() >= kMaxDisplayDeviceCalls)
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(kMaxDisplayDeviceCalls / 2));
    calls.emplace_back(line);
}

MemoryShape Shape() {
    const DeviceState& state = State();
    MemoryShape shape = ShapeOfPanel(state.profile.panel);
    // Padding lengthens each memory row beyond the panel's own pitch, so every memory size and
    // offset uses this shape rather than ShapeOfPanel alone.
    shape.rowPitch += state.profile.rowPadding;
    return shape;
}

size_t MemoryBytes() {
    const MemoryShape shape = Shape();
    // A negative row count gives no memory.
    return size_t(shape.rowPitch) * size_t(std::max(shape.rowCount, 0));
}

// The byte offset of picture pixel (x, y) from the first memory row.
int64_t PixelOffset(int64_t x, int64_t y) {
    const DeviceState& state = State();
    PanelLayout layout = state.profile.panel;
    const int32_t padding = state.profile.rowPadding;
    // The padding goes on the pitch that steps from one memory row to the next: yPitch when memory
    // rows are picture rows (xPitch ±2), otherwise xPitch, keeping its sign.
    if (layout.xPitch == 2 || layout.xPitch == -2)
        layout.yPitch += layout.yPitch < 0 ? -padding : padding;
    else
        layout.xPitch += layout.xPitch < 0 ? -padding : padding;
    // A negative pitch runs its axis backwards, so pixel (0, 0) is moved to where the lowest
    // offset is 0. For a 320 x 240 picture with xPitch -480, yPitch 2 and no padding, origin is
    // 319 * 480 = 153120: (0, 0) is at 153120 and (319, 0) at 0.
    int64_t origin = 0;
    if (layout.xPitch < 0) origin += int64_t(layout.width - 1) * -layout.xPitch;
    if (layout.yPitch < 0) origin += int64_t(layout.height - 1) * -layout.yPitch;
    return origin + x * layout.xPitch + y * layout.yPitch;
}

uint8_t* DrawingStart() {
    DeviceState& state = State();
    // Programs draw into the drawing memory when there is one, otherwise straight into video
    // memory.
    return state.hasDrawing ? state.drawing.Start() : state.video.Start();
}

void CopyPicturePixel(uint8_t* to, const uint8_t* from, int64_t x, int64_t y) {
    const int64_t offset = PixelOffset(x, y);
    // Both memories share one shape, so a pixel lies at the same offset in each.
    std::memcpy(to + offset, from + offset, 2);
}

// gx.dll

int32_t GxOpenDisplay(uintptr_t window, uint32_t flags) {
    DeviceState& state = State();
    Log("GXOpenDisplay(%#llx, %u)", static_cast<unsigned long long>(window), flags);
    // A second open fails while one is open; a successful open drops any viewport left from
    // earlier.
    if (state.profile.gapiOpenFails || state.gapiOpen) return 0;
    state.gapiOpen = true;
    state.viewport.reset();
    return 1;
}

int32_t GxCloseDisplay() {
    Log("GXCloseDisplay()");
    State().gapiOpen = false;
    return 1;
}

void* GxBeginDraw() {
    DeviceState& state = State();
    Log("GXBeginDraw()");
    if (state.profile.gapiBeginDrawFails || DrawingStart() == nullptr) return nullptr;
    ++state.beginDraws;
    // Returns pixel (0, 0), which is not the memory's first byte when a pitch is negative.
    return DrawingStart() + PixelOffset(0, 0);
}

// With a drawing buffer, the viewport's picture rows reach video memory.
int32_t GxEndDraw() {
    DeviceState& state = State();
    Log("GXEndDraw()");
    if (state.beginDraws > 0) --state.beginDraws;
    // Without a drawing memory, drawing already went to video memory and nothing is copied.
    if (!state.hasDrawing || state.video.Start() == nullptr) return 1;
    const PanelLayout& panel = state.profile.panel;
    const ViewportRows rows = state.viewport.value_or(ViewportRows{0, panel.height});
    // The viewport is clipped to the picture: top -10 with 30 rows copies rows 0 to 19.
    const int64_t first = std::max<int64_t>(rows.first, 0);
    const int64_t end = std::min<int64_t>(rows.first + rows.count, panel.height);
    for (int64_t y = first; y < end; ++y)
        for (int64_t x = 0; x < panel.width; ++x) CopyPicturePixel(state.video.Start(), state.drawing.Start(), x, y);
    return 1;
}

int32_t GxOpenInput() {
    Log("GXOpenInput()");
    return 1;
}

int32_t GxCloseInput() {
    Log("GXCloseInput()");
    return 1;
}

GXDisplayProperties GxGetDisplayProperties() {
    const DeviceState& state = State();
    Log("GXGetDisplayProperties()");
    const PanelLayout& panel = state.profile.panel;
    const MemoryShape shape = Shape();
    // When memory rows run down picture columns, the x step is the padded row pitch with xPitch's
    // sign; otherwise the y step is, with yPitch's sign. With a 320 x 240 panel, xPitch -480,
    // yPitch 2 and padding 16, cbxPitch is -496 and cbyPitch 2.
    const bool rowsAreColumns = panel.xPitch != 2 && panel.xPitch != -2;
    const int32_t rowStep = rowsAreColumns ? (panel.xPitch < 0 ? -shape.rowPitch : shape.rowPitch)
                                           : (panel.yPitch < 0 ? -shape.rowPitch : shape.rowPitch);
    GXDisplayProperties properties{};
    properties.cxWidth = uint32_t(panel.width);
    properties.cyHeight = uint32_t(panel.height);
    properties.cbxPitch = rowsAreColumns ? rowStep : panel.xPitch;
    properties.cbyPitch = rowsAreColumns ? panel.yPitch : rowStep;
    properties.cBPP = state.profile.bitsPerPixel;
    properties.ffFormat = 0x80;  // 565
    return properties;
}

GXKeyList GxGetDefaultKeys(int32_t kind) {
    Log("GXGetDefaultKeys(%d)", kind);
    // Kind 2 picks the portrait keys; every other kind the landscape keys.
    return kind == 2 ? State().profile.gapiPortraitKeys : State().profile.gapiLandscapeKeys;
}

int32_t GxSuspend() {
    Log("GXSuspend()");
    return 1;
}

int32_t GxResume() {
    Log("GXResume()");
    return 1;
}

int32_t GxSetViewport(uint32_t top, uint32_t height, uint32_t reserved1, uint32_t reserved2) {
    Log("GXSetViewport(%u, %u, %u, %u)", top, height, reserved1, reserved2);
    // Values pass through int32_t, so a top of 0xFFFFFFF6 becomes -10, which GxEndDraw clips
    // later. The reserved values are only logged.
    State().viewport = ViewportRows{int64_t(int32_t(top)), int64_t(int32_t(height))};
    return 1;
}

int32_t GxIsDisplayDRAMBuffer() {
    Log("GXIsDisplayDRAMBuffer()");
    // Reports the profile's flag only; a drawing memory also exists when the DMA library is
    // present and this returns 0.
    return State().profile.gapiDramBuffer ? 1 : 0;
}

// gxdma.dll: rectangles of memory rows, clipped to the memory.

void CopyMemoryRect(uint8_t* to, const uint8_t* from, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Coordinates are memory rows and pixels within them, not picture coordinates, at 2 bytes a
    // pixel; the rectangle is clipped to the rows and their pixels, so row padding is never
    // copied. x -5 with width 20 gives pixels 0 to 14 of each row.
    if (to == nullptr || from == nullptr) return;
    const MemoryShape shape = Shape();
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, shape.rowPixels);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, shape.rowCount);
    if (right <= left || bottom <= top) return;
    for (int64_t row = top; row < bottom; ++row) {
        const int64_t offset = row * shape.rowPitch + 2 * left;
        std::memcpy(to + offset, from + offset, size_t(2 * (right - left)));
    }
}

int32_t DmaDramToVram(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("DmaDRAMtoVRAM(%d, %d, %d, %d)", x, y, width, height);
    // Without a drawing memory the copy does nothing, yet success is still returned.
    CopyMemoryRect(State().video.Start(), State().drawing.Start(), x, y, width, height);
    return 1;
}

int32_t DmaVramToDram(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("DmaVRAMtoDRAM(%d, %d, %d, %d)", x, y, width, height);
    CopyMemoryRect(State().drawing.Start(), State().video.Start(), x, y, width, height);
    return 1;
}

int32_t IsDmaReady() {
    DeviceState& state = State();
    const int32_t busy = state.profile.dmaBusyReadings;
    // A negative busy count never becomes ready. Otherwise that many calls answer 0 and the next
    // answers 1 and starts over: with 2, the answers run 0, 0, 1, 0, 0, 1.
    if (busy < 0) return 0;
    if (state.dmaReadings < busy) {
        ++state.dmaReadings;
        return 0;
    }
    state.dmaReadings = 0;
    return 1;
}

// coredll.dll

int32_t AllKeysEntryPoint(int32_t all) {
    Log("AllKeys(%d)", all);
    // Returns the value held before this call.
    return std::exchange(State().allKeys, all);
}

int32_t SetKModeEntryPoint(int32_t mode) {
    Log("SetKMode(%d)", mode);
    return std::exchange(State().kernelMode, mode);
}

uint32_t OrientationToDmdo(int32_t orientation) {
    constexpr uint32_t kValues[4] = {DMDO_0, DMDO_270, DMDO_180, DMDO_90};
    // orientation & 3 maps any integer onto the four values, so -1 gives DMDO_90 and 5 gives
    // DMDO_270.
    return kValues[orientation & 3];
}

int32_t DmdoToOrientation(uint32_t dmdo) {
    for (int32_t orientation = 0; orientation < 4; ++orientation)
        if (OrientationToDmdo(orientation) == dmdo) return orientation;
    // -1 marks a value that is none of the four orientations.
    return -1;
}

int32_t ChangeDisplaySettingsExEntryPoint(const char16_t*, DisplayModeRecord* mode, uintptr_t, uint32_t flags, void*) {
    DeviceState& state = State();
    if (mode == nullptr || (mode->fields & DM_DISPLAYORIENTATION) == 0) {
        Log("ChangeDisplaySettingsEx(no orientation)");
        return DISP_CHANGE_FAILED;
    }
    // A query writes the current orientation into the caller's record.
    if (flags & CDS_TEST) {
        Log("ChangeDisplaySettingsEx(query)");
        mode->displayOrientation = OrientationToDmdo(state.profile.systemOrientation);
        return DISP_CHANGE_SUCCESSFUL;
    }
    Log("ChangeDisplaySettingsEx(set %u)", mode->displayOrientation);
    const int32_t orientation = DmdoToOrientation(mode->displayOrientation);
    if (orientation < 0) return DISP_CHANGE_FAILED;
    // Only the recorded orientation changes; the panel layout and memories stay as they are.
    state.profile.systemOrientation = orientation;
    return DISP_CHANGE_SUCCESSFUL;
}

// aygshell.dll

int32_t ShFullScreen(uintptr_t window, uint32_t flags) {
    Log("SHFullScreen(%#llx, %#x)", static_cast<unsigned long long>(window), flags);
    return 1;
}

int32_t ShOrdinal21(uintptr_t window, int32_t value) {
    Log("aygshell#21(%#llx, %d)", static_cast<unsigned long long>(window), value);
    return 1;
}

// CoreLinkLib.dll: one surface in the chip's memory, which the panel shows
// through one overlay; the surface is the panel's memory.

int32_t ChipProcessAttach() {
    Log("AtiCore_ProcessAttach()");
    // Attach calls are counted; surfaces and overlays need at least one attach outstanding.
    ++State().chip.attached;
    return 1;
}

int32_t ChipProcessDetach() {
    Log("AtiCore_ProcessDetach()");
    ChipState& chip = State().chip;
    if (chip.attached > 0) --chip.attached;
    return 1;
}

int32_t ChipAllocateSurface(uint16_t* surfaceId, uint32_t* surfaceHandle, uint32_t size, uint32_t flags) {
    DeviceState& state = State();
    Log("AtiCore_AllocateSurface(%u, %u)", size, flags);
    if (surfaceId == nullptr || surfaceHandle == nullptr) return 0;
    // Only one surface exists at a time, and size counts 2-byte units that must fit in video
    // memory: 76800 fits a 240 x 320 memory of 153600 bytes, 76801 does not.
    if (state.profile.chipSurfaceFails || state.chip.surface || state.chip.attached == 0 ||
        uint64_t(size) * 2 > state.video.Bytes())
        return 0;
    state.chip.surface = true;
    *surfaceId = kChipSurfaceId;
    *surfaceHandle = kChipSurfaceHandle;
    return 1;
}

int32_t ChipDestroySurface(uint16_t surfaceId) {
    Log("AtiCore_DestroySurface(%u)", surfaceId);
    ChipState& chip = State().chip;
    // Only the one fixed id can be destroyed, and only while the surface exists.
    if (surfaceId != kChipSurfaceId || !chip.surface) return 0;
    chip.surface = false;
    return 1;
}

int32_t ChipAllocOverlay(uint16_t* overlayId) {
    DeviceState& state = State();
    Log("AtiCore_AllocOverlay()");
    if (overlayId == nullptr || state.profile.chipOverlayFails || state.chip.overlay || state.chip.attached == 0)
        return 0;
    state.chip.overlay = true;
    *overlayId = kChipOverlayId;
    return 1;
}

int32_t ChipReleaseOverlay(uint16_t overlayId) {
    Log("AtiCore_ReleaseOverlay(%u)", overlayId);
    ChipState& chip = State().chip;
    if (overlayId != kChipOverlayId || !chip.overlay) return 0;
    chip.overlay = false;
    // Releasing the overlay also switches it off.
    chip.overlayOn = false;
    return 1;
}

int32_t ChipSetupOverlay(uint16_t overlayId, const ChipOverlayRecord* record) {
    if (record == nullptr) {
        Log("AtiCore_SetupOverlay(%u, null)", overlayId);
        return 0;
    }
    Log("AtiCore_SetupOverlay(%u, {%#x, %u, %#x, %#x, %u, %u})", overlayId, record->surfaceHandle, record->reserved1,
        record->width, record->height, record->reserved2, record->format);
    // The record is only logged; success depends on the id and on the overlay existing.
    return overlayId == kChipOverlayId && State().chip.overlay ? 1 : 0;
}

int32_t ChipSetOverlayPos(uint16_t overlayId, int32_t x, int32_t y) {
    Log("AtiCore_SetOverlayPos(%u, %d, %d)", overlayId, x, y);
    return overlayId == kChipOverlayId && State().chip.overlay ? 1 : 0;
}

int32_t ChipSetOverlayOnOff(uint16_t overlayId, int32_t on) {
    Log("AtiCore_SetOverlayOnOff(%u, %d)", overlayId, on);
    ChipState& chip = State().chip;
    if (overlayId != kChipOverlayId || !chip.overlay) return 0;
    chip.overlayOn = on != 0;
    return 1;
}

int32_t ChipWaitComplete(int32_t milliseconds) {
    DeviceState& state = State();
    Log("AtiCore_WaitComplete(%d)", milliseconds);
    const int32_t failures = state.profile.chipWaitFailures;
    // Follows the same count as IsDmaReady: a negative count never completes, otherwise that many
    // calls fail before one succeeds.
    if (failures < 0) return 0;
    if (state.chipWaitReadings < failures) {
        ++state.chipWaitReadings;
        return 0;
    }
    state.chipWaitReadings = 0;
    return 1;
}

int32_t ChipSetupMemoryTransfer(uint32_t surfaceHandle, uint8_t** address) {
    DeviceState& state = State();
    Log("AtiCore_SetupMemoryTransfer(%#x)", surfaceHandle);
    if (address == nullptr) return 0;
    *address = nullptr;
    if (state.profile.chipTransferFails || surfaceHandle != kChipSurfaceHandle || !state.chip.surface) return 0;
    state.chip.transferOpen = true;
    *address = state.video.Start();
    return 1;
}

int32_t ChipTerminateMemoryTransfer() {
    Log("AtiCore_TerminateMemoryTransfer()");
    State().chip.transferOpen = false;
    return 1;
}

// One entry of one library, by exported name.
struct LibraryEntry {
    std::string_view name;
    void* address;
};

template <typename F>
void* Address(F function) {
    return reinterpret_cast<void*>(function);
}

struct DeviceLibraryTable {
    std::string_view name;
    std::vector<LibraryEntry> entries;
};

const std::vector<DeviceLibraryTable>& LibraryTables() {
    // A library's handle is its index here plus one, so the order must not change while handles
    // are held. The gx.dll entries are listed by their decorated export names, and lookups match
    // names exactly.
    static const std::vector<DeviceLibraryTable> tables = {
        {kGapiLibraryName,
         {
             {"?GXOpenDisplay@@YAHPAUHWND__@@K@Z", Address(&GxOpenDisplay)},
             {"?GXCloseDisplay@@YAHXZ", Address(&GxCloseDisplay)},
             {"?GXBeginDraw@@YAPAXXZ", Address(&GxBeginDraw)},
             {"?GXEndDraw@@YAHXZ", Address(&GxEndDraw)},
             {"?GXOpenInput@@YAHXZ", Address(&GxOpenInput)},
             {"?GXCloseInput@@YAHXZ", Address(&GxCloseInput)},
             {"?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ", Address(&GxGetDisplayProperties)},
             {"?GXGetDefaultKeys@@YA?AUGXKeyList@@H@Z", Address(&GxGetDefaultKeys)},
             {"?GXSuspend@@YAHXZ", Address(&GxSuspend)},
             {"?GXResume@@YAHXZ", Address(&GxResume)},
             {"?GXSetViewport@@YAHKKKK@Z", Address(&GxSetViewport)},
             {"?GXIsDisplayDRAMBuffer@@YAHXZ", Address(&GxIsDisplayDRAMBuffer)},
         }},
        {kGxDmaLibraryName,
         {
             {"DmaVRAMtoDRAM", Address(&DmaVramToDram)},
             {"DmaDRAMtoVRAM", Address(&DmaDramToVram)},
             {"IsDMAReady", Address(&IsDmaReady)},
         }},
        {kCoreLibraryName,
         {
             {"AllKeys", Address(&AllKeysEntryPoint)},
             {"SetKMode", Address(&SetKModeEntryPoint)},
             {"ChangeDisplaySettingsEx", Address(&ChangeDisplaySettingsExEntryPoint)},
         }},
        {kAygShellLibraryName, {{"SHFullScreen", Address(&ShFullScreen)}, {"#21", Address(&ShOrdinal21)}}},
        {kChipLibraryName,
         {
             {"AtiCore_ProcessAttach", Address(&ChipProcessAttach)},
             {"AtiCore_ProcessDetach", Address(&ChipProcessDetach)},
             {"AtiCore_AllocOverlay", Address(&ChipAllocOverlay)},
             {"AtiCore_SetOverlayOnOff", Address(&ChipSetOverlayOnOff)},
             {"AtiCore_SetupOverlay", Address(&ChipSetupOverlay)},
             {"AtiCore_SetOverlayPos", Address(&ChipSetOverlayPos)},
             {"AtiCore_ReleaseOverlay", Address(&ChipReleaseOverlay)},
             {"AtiCore_AllocateSurface", Address(&ChipAllocateSurface)},
             {"AtiCore_DestroySurface", Address(&ChipDestroySurface)},
             {"AtiCore_SetupMemoryTransfer", Address(&ChipSetupMemoryTransfer)},
             {"AtiCore_TerminateMemoryTransfer", Address(&ChipTerminateMemoryTransfer)},
             {"AtiCore_WaitComplete", Address(&ChipWaitComplete)},
         }},
    };
    return tables;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Compares ASCII letters without case; any other byte must match as it is.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool HasLibrary(const DisplayDeviceProfile& profile, std::string_view name) {
    // The profile lists which libraries the device has; names match without case.
    return std::any_of(profile.libraries.begin(), profile.libraries.end(),
                       [&](const std::string& present) { return SameName(present, name); });
}

bool GxInfoLayoutSupported(const PanelLayout& panel) {
    // GETGXINFO describes only two layouts: memory rows that are picture rows going forward, or
    // memory rows that are picture columns with y running backwards one pixel at a time.
    return (panel.xPitch == 2 && panel.yPitch > 0) || (panel.xPitch > 0 && panel.yPitch == -2);
}

}  // namespace

MemoryShape ShapeOfPanel(const PanelLayout& layout) {
    // With xPitch ±2, memory rows are picture rows of width pixels, |yPitch| bytes apart;
    // otherwise they are picture columns of height pixels, |xPitch| bytes apart. Padding is added
    // by the callers.
    if (layout.xPitch == 2 || layout.xPitch == -2)
        return MemoryShape{layout.width, layout.height, layout.yPitch < 0 ? -layout.yPitch : layout.yPitch};
    return MemoryShape{layout.height, layout.width, layout.xPitch < 0 ? -layout.xPitch : layout.xPitch};
}

// The window layer's screen size (240 x 320 unless QOB_SCREEN says otherwise).
DisplayDeviceProfile DesktopDisplayProfile() {
    DisplayDeviceProfile profile;
    profile.name = "desktop";
    profile.oemInfo = "QOB Linux desktop";
    const SIZE size = ScreenSize();
    profile.screenWidth = size.cx;
    profile.screenHeight = size.cy;
    // Rows are exactly 2 bytes per pixel apart: 240 pixels give a 480-byte pitch.
    profile.panel = PanelLayout{size.cx, size.cy, 2, 2 * size.cx};
    return profile;
}

void SelectDisplayDevice(const DisplayDeviceProfile& profile) {
    DeviceState& state = State();
    state.profile = profile;
    SetGdiScreenSize(SIZE{profile.screenWidth, profile.screenHeight});
    state.calls.clear();
    state.allKeys = 0;
    state.kernelMode = 0;
    state.gapiOpen = false;
    state.beginDraws = 0;
    state.viewport.reset();
    state.dmaReadings = 0;
    // Video memory is made at the profile's placement, so its address has the low bits the profile
    // asks for; the drawing memory takes the default placement.
    state.video.Make(MemoryBytes(), profile.videoPlacement);
    // A separate drawing memory exists when the device has a DRAM buffer or the DMA library, the
    // two cases where drawing reaches video memory only by a copy.
    state.hasDrawing = profile.gapiDramBuffer || HasLibrary(profile, kGxDmaLibraryName);
    if (state.hasDrawing)
        state.drawing.Make(MemoryBytes());
    else
        state.drawing.Release();
    // The register file's size depends on the controller kind; other kinds have none. Profile
    // values beyond its length are dropped, and missing ones stay 0.
    const uint32_t registerBytes = profile.lcd.kind == 1   ? kStrongArmRegisterBytes
                                   : profile.lcd.kind == 2 ? kXScaleRegisterBytes
                                                           : 0;
    state.registers.assign(registerBytes / 4, 0);
    std::copy_n(profile.lcd.registers.begin(), std::min(profile.lcd.registers.size(), state.registers.size()),
                state.registers.begin());
    std::fill(std::begin(state.palette), std::end(state.palette), uint16_t(0));
    state.palette[0] = profile.lcd.firstPaletteEntry;
    // A separate memory, filled with kOtherAliasPixel, backs the alias only when the profile wants
    // other memory and the video address has the alias bit; PhysicalRegions maps it at the address
    // without that bit.
    if (profile.videoAlias == AliasKind::Other && (profile.videoAddress & kAliasBit) != 0)
        state.otherAlias.Make(MemoryBytes(), kGuardBytes, kOtherAliasPixel);
    else
        state.otherAlias.Release();
    state.scanReadings = 0;
    state.registerLog.clear();
    // Selecting a device removes any register hook, so a hook must be set afterwards.
    state.registerHook = nullptr;
    state.registerHookContext = nullptr;
    state.chip = ChipState{};
    state.chipWaitReadings = 0;
}

const DisplayDeviceProfile& ActiveDisplayDevice() { return State().profile; }

PanelPicture ReadPanel() {
    const DeviceState& state = State();
    PanelPicture picture;
    const uint8_t* video = state.video.Start();
    if (video == nullptr) return picture;
    picture.width = state.profile.panel.width;
    picture.height = state.profile.panel.height;
    // The picture is in picture row order, whatever the memory layout.
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            std::memcpy(&picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)], video + PixelOffset(x, y), 2);
    return picture;
}

void FillPanel(uint16_t colour) {
    DeviceState& state = State();
    // Both memories get the colour, so a later GXEndDraw copy brings the same colour rather than
    // older drawing contents. Row padding is not touched.
    for (uint8_t* memory : {state.video.Start(), state.hasDrawing ? state.drawing.Start() : nullptr}) {
        if (memory == nullptr) continue;
        for (int32_t y = 0; y < state.profile.panel.height; ++y)
            for (int32_t x = 0; x < state.profile.panel.width; ++x) std::memcpy(memory + PixelOffset(x, y), &colour, 2);
    }
}

uint8_t* VideoMemory() {
    // Makes the memories on first use if no device was selected yet.
    if (State().video.Start() == nullptr) SelectDisplayDevice(State().profile);
    return State().video.Start();
}

MemoryShape VideoMemoryShape() { return Shape(); }

bool DisplayDeviceGuardsIntact() { return State().video.GuardsIntact() && State().drawing.GuardsIntact(); }

const std::vector<std::string>& DisplayDeviceCalls() { return State().calls; }

void ClearDisplayDeviceCalls() { State().calls.clear(); }

uintptr_t LoadDeviceLibrary(std::string_view name) {
    const DeviceState& state = State();
    if (state.video.Start() == nullptr) SelectDisplayDevice(state.profile);
    const auto& tables = LibraryTables();
    for (size_t i = 0; i < tables.size(); ++i)
        if (SameName(tables[i].name, name) && HasLibrary(state.profile, tables[i].name)) return i + 1;
    return 0;
}

void* GetDeviceProcAddress(uintptr_t library, std::string_view entry) {
    const auto& tables = LibraryTables();
    if (library == 0 || library > tables.size()) return nullptr;
    const auto& missing = State().profile.missingEntries;
    // Entries named in the profile's missingEntries are hidden in every library.
    if (std::find(missing.begin(), missing.end(), entry) != missing.end()) return nullptr;
    for (const LibraryEntry& candidate : tables[library - 1].entries)
        if (candidate.name == entry) return candidate.address;
    return nullptr;
}

// Handles are table positions, so there is nothing to free.
void FreeDeviceLibrary(uintptr_t) {}

int32_t DeviceEscape(int32_t escape, std::span<const uint8_t> input, std::span<uint8_t> output) {
    DeviceState& state = State();
    if (state.video.Start() == nullptr) SelectDisplayDevice(state.profile);
    const DisplayDeviceProfile& profile = state.profile;
    const bool gxInfo = profile.gxInfoEscape && GxInfoLayoutSupported(profile.panel);
    if (escape == QUERYESCSUPPORT) {
        int32_t asked = 0;
        // The escape asked about is an int32_t at the start of the input; shorter input answers 0.
        if (input.size() < sizeof asked) return 0;
        std::memcpy(&asked, input.data(), sizeof asked);
        Log("ExtEscape(QUERYESCSUPPORT, %#x)", asked);
        return (asked == GETGXINFO && gxInfo) || (asked == GETRAWFRAMEBUFFER && profile.rawFrameBufferEscape) ? 1 : 0;
    }
    if (escape == GETGXINFO) {
        Log("ExtEscape(GETGXINFO)");
        GxInfoReply reply{};
        if (!gxInfo || output.size() < sizeof reply) return 0;
        // The caller must put version 100 in the output record first; the reply is built on that
        // record and written back whole.
        std::memcpy(&reply, output.data(), sizeof reply);
        if (reply.version != 100) return 0;
        const MemoryShape shape = Shape();
        reply.width = profile.panel.width;
        reply.height = profile.panel.height;
        reply.stride = shape.rowPitch;
        // The profile's format gains 8 when memory rows are not picture rows going forward.
        reply.format = profile.gxInfoFormat | (profile.panel.xPitch == 2 ? 0u : 8u);
        reply.address = state.hasDrawing ? state.drawing.Start() : state.video.Start();
        std::copy(std::begin(profile.gxInfoButtons), std::end(profile.gxInfoButtons), reply.buttons);
        std::memcpy(output.data(), &reply, sizeof reply);
        return 1;
    }
    if (escape == GETRAWFRAMEBUFFER) {
        Log("ExtEscape(GETRAWFRAMEBUFFER)");
        RawFrameBufferInfo reply{};
        if (!profile.rawFrameBufferEscape || output.size() < sizeof reply) return 0;
        PanelLayout panel = profile.panel;
        // Strides include the row padding the same way PixelOffset does, so the frame pointer plus
        // x * xStride + y * yStride reaches every pixel.
        if (panel.xPitch == 2 || panel.xPitch == -2)
            panel.yPitch += panel.yPitch < 0 ? -profile.rowPadding : profile.rowPadding;
        else
            panel.xPitch += panel.xPitch < 0 ? -profile.rowPadding : profile.rowPadding;
        reply.format = profile.rawFormat;
        reply.bitsPerPixel = profile.rawBitsPerPixel;
        reply.framePointer = state.video.Start() + PixelOffset(0, 0);
        reply.xStride = panel.xPitch;
        reply.yStride = panel.yPitch;
        reply.xPixels = panel.width;
        reply.yPixels = panel.height;
        std::memcpy(output.data(), &reply, sizeof reply);
        return 1;
    }
    Log("ExtEscape(%#x)", escape);
    return 0;
}

bool GetScreenCaps(ScreenCaps& caps) {
    const DisplayDeviceProfile& profile = State().profile;
    if (!profile.screenDc) return false;
    caps = ScreenCaps{profile.screenWidth, profile.screenHeight, profile.bitsPerPixel};
    return true;
}

bool GetOemInfo(std::span<char16_t> text) {
    const DisplayDeviceProfile& profile = State().profile;
    if (!profile.oemInfoAvailable || text.empty()) return false;
    // Leaves room for the terminating 0: a buffer of 8 gets "QOB Lin" and 0 from "QOB Linux
    // desktop". Each byte is widened on its own, so only ASCII text comes out unchanged.
    const size_t length = std::min(profile.oemInfo.size(), text.size() - 1);
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(profile.oemInfo[i]);
    text[length] = 0;
    return true;
}

// The physical map.

namespace {

// A physical address range and the host memory standing behind it.
struct PhysicalRegion {
    uint32_t address;
    uint64_t size;
    uint8_t* host;
};

uint32_t RegisterFileAddress(int32_t kind) {
    return kind == 1 ? kStrongArmRegisterAddress : kind == 2 ? kXScaleRegisterAddress : 0;
}

// Rebuilt on each call from the current device, in the order register file, palette, video memory,
// alias.
std::vector<PhysicalRegion> PhysicalRegions() {
    DeviceState& state = State();
    const DisplayDeviceProfile& profile = state.profile;
    std::vector<PhysicalRegion> regions;
    if (!state.registers.empty())
        regions.push_back({RegisterFileAddress(profile.lcd.kind), state.registers.size() * 4,
                           reinterpret_cast<uint8_t*>(state.registers.data())});
    // Only controller kind 1 has a palette in the map.
    if (profile.lcd.kind == 1 && profile.lcd.paletteAddress != 0)
        regions.push_back({profile.lcd.paletteAddress, kPaletteBytes, reinterpret_cast<uint8_t*>(state.palette)});
    if (profile.videoAddress != 0 && state.video.Start() != nullptr) {
        regions.push_back({profile.videoAddress, state.video.Bytes(), state.video.Start()});
        if ((profile.videoAddress & kAliasBit) != 0) {
            const uint32_t alias = profile.videoAddress & ~kAliasBit;
            if (profile.videoAlias == AliasKind::Same)
                regions.push_back({alias, state.video.Bytes(), state.video.Start()});
            else if (profile.videoAlias == AliasKind::Other && state.otherAlias.Start() != nullptr)
                regions.push_back({alias, state.otherAlias.Bytes(), state.otherAlias.Start()});
        }
    }
    return regions;
}

// The scan register's reading number k.
uint32_t ScanReading(const LcdControllerProfile& lcd, uint64_t k) {
    // Example: start 0x1000, step 4, wrap 16 gives readings 0x1000, 0x1004, 0x1008, 0x100C, then
    // 0x1000 again. A wrap of 0 lets the value keep climbing.
    uint64_t offset = k * lcd.scanStep;
    if (lcd.scanWrap != 0) offset %= lcd.scanWrap;
    uint32_t value = lcd.scanStart + uint32_t(offset);
    // For controller kind 2, the first scanBusyReadings readings also carry the busy bit.
    if (lcd.kind == 2 && k < lcd.scanBusyReadings) value |= kXScaleScanBusyBit;
    return value;
}

}  // namespace

uint8_t* PhysicalToHost(uint32_t address, uint32_t size) {
    if (size == 0) return nullptr;
    // Returns the first region that holds the whole range; a range crossing a region's end gives
    // nullptr. The sum is taken in 64 bits so an address near the top cannot wrap round.
    for (const PhysicalRegion& region : PhysicalRegions())
        if (address >= region.address && uint64_t(address) + size <= uint64_t(region.address) + region.size)
            return region.host + (address - region.address);
    return nullptr;
}

uint32_t HostToPhysical(const uint8_t* pointer) {
    const DeviceState& state = State();
    const uint8_t* video = state.video.Start();
    // Only pointers into video memory have a physical address; everything else gives 0.
    if (state.profile.videoAddress == 0 || video == nullptr || pointer < video || pointer >= video + state.video.Bytes())
        return 0;
    return state.profile.videoAddress + uint32_t(pointer - video);
}

uint32_t ReadDeviceRegister(const uint8_t* registers, uint32_t index) {
    DeviceState& state = State();
    // registers must be the register file's own start, as PhysicalToHost gives for the file's
    // address; any other pointer, or an index past the file, reads 0 and is not logged.
    if (state.registers.empty() || registers != reinterpret_cast<const uint8_t*>(state.registers.data()) ||
        index >= state.registers.size())
        return 0;
    const LcdControllerProfile& lcd = state.profile.lcd;
    const uint32_t scanIndex = lcd.kind == 1 ? kStrongArmScanRegister : kXScaleScanRegister;
    // Reading the scan register advances its sequence; other registers return their stored value,
    // which includes anything written through the host address.
    const uint32_t value = index == scanIndex ? ScanReading(lcd, state.scanReadings++) : state.registers[index];
    const RegisterReading reading{RegisterFileAddress(lcd.kind) + 4 * index, value};
    // Once full, the log keeps its first readings and drops new ones, unlike the call log, which
    // drops its older half; the hook still sees every reading.
    if (state.registerLog.size() < kMaxRegisterReadings) state.registerLog.push_back(reading);
    if (state.registerHook) state.registerHook(reading, state.registerHookContext);
    return value;
}

const std::vector<RegisterReading>& RegisterReadings() { return State().registerLog; }

// Clears the log only; the scan register's sequence goes on from where it was.
void ClearRegisterReadings() { State().registerLog.clear(); }

void SetRegisterReadHook(RegisterReadHook hook, void* context) {
    State().registerHook = hook;
    State().registerHookContext = context;
}

// A copy, so later calls do not change what the caller holds.
ChipState ReadChipState() { return State().chip; }

DisplayDeviceState ReadDisplayDeviceState() {
    const DeviceState& state = State();
    return DisplayDeviceState{state.allKeys, state.kernelMode, state.gapiOpen, state.beginDraws};
}

}  // namespace qob::platform
