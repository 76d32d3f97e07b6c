// tests/display/video_detect_test.cpp
// The detection matrix: for each simulated device, the drivers found in
// order, the detected description, the modes, the driver chosen and the
// params a display returns.
#include "display/video_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "display/display_canvas.h"
#include "display/display_device_support.h"
#include "display/frame_buffer_drivers.h"
#include "display/gdi_driver.h"
#include "display/rotation_driver.h"
#include "platform/memory.h"

namespace qob {
namespace {

using testing::DisplayDeviceTest;

// The driver kind a case expects; None means Display::Create must return no display, though
// detection is still checked.
enum class VideoChosen { None, Gdi, Gapi, Direct, Vga };

// Where the detected address points: nowhere, video memory, or the device's
// drawing copy.
enum class Address { None, Video, Drawing };

// One row of the matrix: the simulated profile in, and out the found driver ids in order, the
// detected info compared field by field, the address class of its frame buffer, the full mode
// list, the driver kind chosen, whether it is wrapped in a RotationDriver, and the params Create
// writes back.
struct DetectionCase {
    std::string name;
    platform::DisplayDeviceProfile profile;
    std::vector<int32_t> found;
    // frameBuffer varies from run to run, so the case gives nullptr here and the address field
    // says which kind of pointer to expect.
    DriverInfo info;  // frameBuffer unused: see address
    Address address;
    std::vector<DisplayMode> modes;
    int32_t askedOrientation;
    VideoChosen chosen;
    bool rotated;
    DisplayParams returned;
};

// Each profile helper takes its profile by value and returns the changed copy, so they nest, as in
// WithOem(WithGxInfo(GapiPortraitProfile()), "SGH-i607").
platform::DisplayDeviceProfile WithOem(platform::DisplayDeviceProfile profile, const char* oem) {
    profile.oemInfo = oem;
    return profile;
}

// Adds to missingEntries rather than replacing it, so a profile can lack several entries.
platform::DisplayDeviceProfile WithoutEntry(platform::DisplayDeviceProfile profile, const char* entry) {
    profile.missingEntries.push_back(entry);
    return profile;
}

platform::DisplayDeviceProfile AtDepth(platform::DisplayDeviceProfile profile, int32_t bits) {
    profile.bitsPerPixel = bits;
    return profile;
}

platform::DisplayDeviceProfile WithGxInfo(platform::DisplayDeviceProfile profile) {
    profile.gxInfoEscape = true;
    return profile;
}

// The third values step through 0 to 3 and the first two swap at each step; rows whose native size
// is 240 by 320 with third value 0 expect exactly this list.
constexpr DisplayMode kPortraitModes[] = {{240, 320, 0}, {320, 240, 1}, {240, 320, 2}, {320, 240, 3}};

// Modes lets a row write its mode list inline; PortraitModes copies the constant array into a
// fresh vector for each row.
std::vector<DisplayMode> Modes(std::initializer_list<DisplayMode> modes) { return modes; }
std::vector<DisplayMode> PortraitModes() { return {std::begin(kPortraitModes), std::end(kPortraitModes)}; }

std::vector<DetectionCase> VideoCases() {
    using namespace testing;
    // Shared expectations: with 16 bits per pixel a 240-pixel row takes 480 bytes and a 320-pixel
    // row 640, which is why the escape row expecting 512 is described as padded.
    const DriverInfo portraitInfo{240, 320, 16, 480, 0, 0, nullptr};
    const DriverInfo landscapeMemory{320, 240, 16, 640, 1, 0, nullptr};
    // A raw profile that also carries gx.dll but lacks GXSetViewport, so GAPI is not found and the
    // raw driver still is: its row expects {Gdi, Vga}.
    auto noGapiRaw = RawProfile();
    noGapiRaw.libraries = {"gx.dll"};
    noGapiRaw.missingEntries = {"?GXSetViewport@@YAHKKKK@Z"};
    // Read the rows this way: an asked orientation of 4 never adds a rotation; asking another mode
    // than the detected orientation does, and the returned sizes follow the asked mode. For
    // example, the quarter-turned GAPI row asks 1 of a portrait screen and gets back 320 by 240
    // with orientation 1 through a RotationDriver.
    return {
        {"desktop: the screen device context only", platform::DesktopDisplayProfile(), {kDriverGdi},
         DriverInfo{240, 320, 16, 0, 0, 0, nullptr}, Address::None, PortraitModes(), 4, VideoChosen::Gdi, false, {240, 320, 0, 2}},
        {"gapi portrait, any orientation", GapiPortraitProfile(), {kDriverGdi, kDriverGapi}, portraitInfo, Address::Video,
         PortraitModes(), 4, VideoChosen::Gapi, false, {240, 320, 0, 2}},
        {"gapi portrait turned a quarter", GapiPortraitProfile(), {kDriverGdi, kDriverGapi}, portraitInfo, Address::Video,
         PortraitModes(), 1, VideoChosen::Gapi, true, {320, 240, 1, 2}},
        {"gapi landscape memory with a drawing copy", GapiLandscapeDramProfile(), {kDriverGdi, kDriverGapi},
         DriverInfo{320, 240, 16, 640, 1, 2, nullptr}, Address::Drawing,
         Modes({{320, 240, 1}, {240, 320, 2}, {320, 240, 3}, {240, 320, 0}}), 4, VideoChosen::Gapi, false,
         {320, 240, 1, 2}},
        {"gapi landscape memory asked upright", GapiLandscapeProfile(), {kDriverGdi, kDriverGapi}, landscapeMemory,
         Address::Video, Modes({{320, 240, 1}, {240, 320, 2}, {320, 240, 3}, {240, 320, 0}}), 0, VideoChosen::Gapi, true,
         {240, 320, 0, 2}},
        {"gx.dll that lacks an entry the driver calls is no GAPI, and hides the escape",
         WithGxInfo(WithoutEntry(GapiPortraitProfile(), "?GXSetViewport@@YAHKKKK@Z")), {kDriverGdi},
         DriverInfo{240, 320, 16, 0, 0, 0, nullptr}, Address::None, PortraitModes(), 4, VideoChosen::Gdi, false, {240, 320, 0, 2}},
        {"gx.dll whose display cannot open", [] {
             // The immediately invoked lambdas change one profile field for which there is no
             // helper.
             auto profile = GapiPortraitProfile();
             profile.gapiOpenFails = true;
             return profile;
         }(),
         {kDriverGdi}, DriverInfo{240, 320, 16, 0, 0, 0, nullptr}, Address::None, PortraitModes(), 4, VideoChosen::Gdi, false,
         {240, 320, 0, 2}},
        {"gapi whose size is not the screen's", [] {
             auto profile = GapiPortraitProfile();
             profile.screenWidth = 320;
             return profile;
         }(),
         {kDriverGdi}, DriverInfo{240, 320, 16, 480, 0, 0, nullptr}, Address::Video,
         PortraitModes(), 4, VideoChosen::Gdi, false, {240, 320, 0, 2}},
        {"model 2 draws straight into the detected address", WithOem(GapiPortraitProfile(), "Compale P6C rev 2"),
         {kDriverGdi, kDriverGapi}, portraitInfo, Address::Video, PortraitModes(), 0, VideoChosen::Gapi, false, {240, 320, 0, 2}},
        {"model 9 offers neither GAPI nor the escape", WithOem(WithGxInfo(GapiPortraitProfile()), "SGH-i607"),
         {kDriverGdi}, DriverInfo{240, 320, 16, 0, 0, 0, nullptr}, Address::None, PortraitModes(), 4, VideoChosen::Gdi, false,
         {240, 320, 0, 2}},
        {"an 8-bit screen stops after the device context", AtDepth(GapiPortraitProfile(), 8), {kDriverGdi},
         DriverInfo{240, 320, 8, 0, 0, 0, nullptr}, Address::None, PortraitModes(), 4, VideoChosen::Gdi, false, {240, 320, 0, 2}},
        {"the escape's frame buffer, padded rows", DirectProfile(), {kDriverGdi, kDriverDirect},
         DriverInfo{240, 320, 16, 512, 0, 0, nullptr}, Address::Video, PortraitModes(), 4, VideoChosen::Direct, false,
         {240, 320, 0, 2}},
        {"the escape's landscape memory copied by DMA", DirectDmaProfile(), {kDriverGdi, kDriverDirect},
         landscapeMemory, Address::Drawing, Modes({{320, 240, 1}, {240, 320, 2}, {320, 240, 3}, {240, 320, 0}}), 4,
         VideoChosen::Direct, false, {320, 240, 1, 2}},
        {"a gxdma without DmaDRAMtoVRAM is no DMA", WithoutEntry(DirectDmaProfile(), "DmaDRAMtoVRAM"),
         {kDriverGdi, kDriverDirect}, landscapeMemory, Address::Drawing,
         Modes({{320, 240, 1}, {240, 320, 2}, {320, 240, 3}, {240, 320, 0}}), 1, VideoChosen::Direct, false,
         {320, 240, 1, 2}},
        {"raw frame buffer with negative x strides", RawProfile(), {kDriverGdi, kDriverVga},
         DriverInfo{240, 320, 16, 640, 3, 0, nullptr}, Address::Video,
         Modes({{240, 320, 3}, {320, 240, 0}, {240, 320, 1}, {320, 240, 2}}), 4, VideoChosen::Vga, false,
         {240, 320, 3, 2}},
        {"raw frame buffer behind a gx.dll that is no GAPI", noGapiRaw, {kDriverGdi, kDriverVga},
         DriverInfo{240, 320, 16, 640, 3, 0, nullptr}, Address::Video,
         Modes({{240, 320, 3}, {320, 240, 0}, {240, 320, 1}, {320, 240, 2}}), 0, VideoChosen::Vga, true,
         {320, 240, 0, 2}},
        {"raw frame buffer that is not RGB565", [] {
             auto profile = RawProfile();
             profile.rawFormat = 2;
             return profile;
         }(),
         {kDriverGdi}, DriverInfo{320, 240, 16, 0, 0, 0, nullptr}, Address::None,
         Modes({{320, 240, 0}, {240, 320, 1}, {320, 240, 2}, {240, 320, 3}}), 4, VideoChosen::Gdi, false, {320, 240, 0, 2}},
        {"model 8 overrides the raw orientation", WithOem(RawProfileOf("upright raw", {240, 320, 2, 480}), "MotoQ"),
         {kDriverGdi, kDriverVga}, DriverInfo{240, 320, 16, 480, 3, 0, nullptr}, Address::Video,
         Modes({{240, 320, 3}, {320, 240, 0}, {240, 320, 1}, {320, 240, 2}}), 3, VideoChosen::Vga, false,
         {240, 320, 3, 2}},
        {"an OEM string longer than the row-8 prefix is no model 8",
         WithOem(RawProfileOf("upright raw", {240, 320, 2, 480}), "MotoQ12"), {kDriverGdi, kDriverVga},
         DriverInfo{240, 320, 16, 480, 0, 0, nullptr}, Address::Video, PortraitModes(), 0, VideoChosen::Vga, false,
         {240, 320, 0, 2}},
        {"a screen not of multiples of 16 offers its native mode alone",
         RawProfileOf("odd", {240, 321, 2, 480}), {kDriverGdi, kDriverVga},
         DriverInfo{240, 321, 16, 480, 0, 0, nullptr}, Address::Video, Modes({{240, 321, 0}}), 1, VideoChosen::None, false, {}},
        {"a turned screen not of multiples of 16 adds the upright mode",
         RawProfileOf("odd turned", {250, 330, 660, -2}), {kDriverGdi, kDriverVga},
         DriverInfo{330, 250, 16, 660, 1, 0, nullptr}, Address::Video, Modes({{330, 250, 1}, {250, 330, 0}}), 0, VideoChosen::Vga,
         true, {250, 330, 0, 2}},
        {"a half-turned screen not of multiples of 16 keeps its sizes upright",
         RawProfileOf("odd half", {237, 317, -2, -480}), {kDriverGdi, kDriverVga},
         DriverInfo{237, 317, 16, 480, 2, 0, nullptr}, Address::Video, Modes({{237, 317, 2}, {237, 317, 0}}), 0, VideoChosen::Vga,
         true, {237, 317, 0, 2}},
    };
}

// Unwraps one RotationDriver so a rotated display reports the driver it wraps; any type not listed
// gives None.
VideoChosen VideoKindOf(const Driver* driver) {
    if (auto* rotation = dynamic_cast<const RotationDriver*>(driver)) driver = &rotation->Inner();
    if (dynamic_cast<const GapiDriver*>(driver)) return VideoChosen::Gapi;
    if (dynamic_cast<const DirectDriver*>(driver)) return VideoChosen::Direct;
    if (dynamic_cast<const VgaDriver*>(driver)) return VideoChosen::Vga;
    if (dynamic_cast<const GdiDriver*>(driver)) return VideoChosen::Gdi;
    return VideoChosen::None;
}

// The fixture supplies UseDevice, the simulated window list and ResetDisplayStatics used below.
class VideoDetectTest : public DisplayDeviceTest {};

TEST_F(VideoDetectTest, DetectionMatrix) {
    for (const DetectionCase& c : VideoCases()) {
        SCOPED_TRACE(c.name);
        // Installs the row's simulated device before Create, so detection sees that profile.
        UseDevice(c.profile);
        const uintptr_t window = windows.MakeWindow();
        // Width and height go in as 0 and the swap effect as 1; Create writes back the chosen
        // values, which every row expects to end with swap effect 2.
        DisplayParams params{0, 0, c.askedOrientation, 1};
        auto display = Display::Create(window, params);
        // Read after Create so it holds the detection that Create ran for this profile.
        const VideoDetect& detect = TheVideoDetect();

        // Compared as vectors so both the count and the order in which drivers were found must
        // match.
        EXPECT_EQ(std::vector<int32_t>(detect.foundIds, detect.foundIds + detect.foundCount), c.found);
        const DriverInfo& info = detect.info;
        EXPECT_EQ(info.width, c.info.width);
        EXPECT_EQ(info.height, c.info.height);
        EXPECT_EQ(info.bitsPerPixel, c.info.bitsPerPixel);
        EXPECT_EQ(info.pitch, c.info.pitch);
        EXPECT_EQ(info.orientation, c.info.orientation);
        EXPECT_EQ(info.swapMode, c.info.swapMode);
        // The pointer is judged by class only: null, exactly platform::VideoMemory, or some other
        // non-null buffer (the drawing copy).
        switch (c.address) {
            case Address::None: EXPECT_EQ(info.frameBuffer, nullptr); break;
            case Address::Video: EXPECT_EQ(info.frameBuffer, platform::VideoMemory()); break;
            case Address::Drawing:
                EXPECT_NE(info.frameBuffer, nullptr);
                EXPECT_NE(info.frameBuffer, platform::VideoMemory());
                break;
        }
        EXPECT_EQ(std::vector<DisplayMode>(detect.modes, detect.modes + detect.modeCount), c.modes);

        // Detection results were already checked above; only the driver checks are skipped for a
        // row that expects no display.
        if (c.chosen == VideoChosen::None) {
            EXPECT_EQ(display, nullptr);
            continue;
        }
        // An ASSERT here ends the whole test, skipping the remaining rows, because the display is
        // used right after.
        ASSERT_NE(display, nullptr);
        const Driver* driver = display->Base().GetDriver();
        auto* rotation = dynamic_cast<const RotationDriver*>(driver);
        EXPECT_EQ(rotation != nullptr, c.rotated);
        EXPECT_EQ(params.width, c.returned.width);
        EXPECT_EQ(params.height, c.returned.height);
        EXPECT_EQ(params.orientation, c.returned.orientation);
        EXPECT_EQ(params.swapEffect, c.returned.swapEffect);
        // The chosen driver's own info must agree with the params handed back to the caller.
        EXPECT_EQ(driver->info.width, params.width);
        EXPECT_EQ(driver->info.height, params.height);
        EXPECT_EQ(driver->info.orientation, params.orientation);
        EXPECT_EQ(VideoKindOf(driver), c.chosen);
    }
}

// Orientation 4 passes the mode check and never adds a rotation driver; a
// mode that is not listed gives no display.
TEST_F(VideoDetectTest, ChooseDriverChecksTheAskedOrientationAgainstTheModes) {
    // This profile lists the single mode 240 by 321 with orientation 0, so only that orientation
    // or 4 can be satisfied.
    UseDevice(testing::RawProfileOf("odd", {240, 321, 2, 480}));
    const uintptr_t window = windows.MakeWindow();
    for (int32_t asked = 0; asked <= 4; ++asked) {
        SCOPED_TRACE(asked);
        // Cleared before each Create so each asked orientation starts from fresh detection state.
        ResetDisplayStatics();
        DisplayParams params{0, 0, asked, 1};
        auto display = Display::Create(window, params);
        EXPECT_EQ(display != nullptr, asked == 0 || asked == 4);
    }
}

TEST_F(VideoDetectTest, DetectionTurnsTheSystemOrientationToTheModelsWantedOne) {
    // systemBefore is the orientation the simulated system starts at, systemAfter where detection
    // must leave it, calls the ChangeDisplaySettingsEx calls recorded in between.
    struct Case {
        const char* oem;
        int32_t systemBefore;
        int32_t systemAfter;
        std::vector<std::string> calls;
    };
    // MotoQ starting at 0 is queried then set and ends at 3; starting at 3 it is only queried; a
    // generic device at 2 is set back to 0.
    const Case cases[] = {
        {"MotoQ", 0, 3, {"ChangeDisplaySettingsEx(query)", "ChangeDisplaySettingsEx(set 1)"}},
        {"MotoQ", 3, 3, {"ChangeDisplaySettingsEx(query)"}},
        {"Generic", 2, 0, {"ChangeDisplaySettingsEx(query)", "ChangeDisplaySettingsEx(set 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        auto profile = testing::RawProfile();
        profile.oemInfo = c.oem;
        profile.systemOrientation = c.systemBefore;
        // coredll.dll must be present for ChangeDisplaySettingsEx to resolve; the test below drops
        // that entry.
        profile.libraries = {"coredll.dll"};
        UseDevice(profile);
        (void)TheVideoDetect();
        std::vector<std::string> calls;
        // Only ChangeDisplaySettingsEx calls are kept, so other recorded device calls do not
        // disturb the comparison.
        for (const std::string& call : platform::DisplayDeviceCalls())
            if (call.starts_with("ChangeDisplaySettingsEx")) calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(platform::ActiveDisplayDevice().systemOrientation, c.systemAfter);
    }
}

// Without coredll's entry, the orientation reads as 0 and setting it does
// nothing.
TEST_F(VideoDetectTest, MissingChangeDisplaySettingsReadsOrientationZero) {
    auto profile = testing::RawProfile();
    profile.libraries = {"coredll.dll"};
    profile.missingEntries = {"ChangeDisplaySettingsEx"};
    profile.systemOrientation = 2;
    UseDevice(profile);
    // The system holds 2, yet with the entry missing the read gives 0 and the write below leaves 2
    // in place.
    EXPECT_EQ(GetDisplayOrientation(), 0);
    SetDisplayOrientation(3);
    EXPECT_EQ(platform::ActiveDisplayDevice().systemOrientation, 2);
}

// When both GAPI and a later driver are found, the later one is tried first;
// a driver that fails to initialise makes way for the one found before it.
TEST_F(VideoDetectTest, DriversAreTriedFromTheLastFound) {
    auto profile = testing::GapiPortraitProfile();
    // Turning on the raw escape on a GAPI profile makes both GAPI and the raw driver found, after
    // the device context.
    profile.rawFrameBufferEscape = true;
    UseDevice(profile);
    const uintptr_t window = windows.MakeWindow();
    DisplayParams params{0, 0, 4, 1};
    auto display = Display::Create(window, params);
    ASSERT_NE(display, nullptr);
    const VideoDetect& detect = TheVideoDetect();
    EXPECT_EQ(std::vector<int32_t>(detect.foundIds, detect.foundIds + detect.foundCount),
              (std::vector<int32_t>{kDriverGdi, kDriverGapi, kDriverVga}));
    EXPECT_NE(dynamic_cast<const VgaDriver*>(display->Base().GetDriver()), nullptr);
    // No hardware probes are left to run once the raw driver is chosen.
    EXPECT_FALSE(detect.probeHardware);

    // The raw buffer cannot be had now: GAPI is next.
    display.reset();
    ResetDisplayStatics();
    profile.rawFrameBufferEscape = false;
    UseDevice(profile);
    display = Display::Create(window, params);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(dynamic_cast<const GapiDriver*>(display->Base().GetDriver()), nullptr);
    EXPECT_TRUE(TheVideoDetect().probeHardware);  // GAPI without a drawing copy leaves the probes to run
}

}  // namespace
}  // namespace qob
