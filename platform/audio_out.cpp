// platform/audio_out.cpp
// The choice of output devices by QOB_AUDIO and QOB_AUDIO_PACE.
#include "platform/audio_out.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/environment.h"

namespace qob::platform {
namespace {

constexpr std::string_view kRecordPrefix = "record:";

// QOB_AUDIO_PACE as a non-negative multiple of real time; 1 when unset or
// not a number.
double ReadPace() {
    const char* text = std::getenv("QOB_AUDIO_PACE");
    if (!text || !*text) return 1;
    char* end = nullptr;
    const double pace = std::strtod(text, &end);
    if (*end == '\0' && pace >= 0 && std::isfinite(pace)) return pace;
    ReportUnusableSetting("QOB_AUDIO_PACE", text, "a number from 0 (a multiple of real time)", "1 is used");
    return 1;
}

// The silent device taken when no sound device opened. The first time in a
// process that it opens it says so in one line on standard error, so that a
// run without sound is not mistaken for one that played.
class SilentFallback final : public AudioBackend {
public:
    explicit SilentFallback(double pace) : device(MakePacedAudioBackend(pace)) {}

    bool Open(const AudioFormat& format, AudioDoneCallback done, void* context) override {
        if (!device->Open(format, done, context)) return false;
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fputs("no sound device could be opened; sound plays silently (QOB_AUDIO=none chooses this "
                       "without trying)\n",
                       stderr);
        return true;
    }
    void Write(const uint8_t* data, size_t bytes) override { device->Write(data, bytes); }
    void Pause() override { device->Pause(); }
    void Restart() override { device->Restart(); }
    void Reset() override { device->Reset(); }
    void Close() override { device->Close(); }

private:
    std::unique_ptr<AudioBackend> device;
};

}  // namespace

AudioDeviceList ListAudioDevices() {
    const char* choice = std::getenv("QOB_AUDIO");
    const std::string_view name = choice ? choice : "";
    AudioDeviceList devices;
    if (name.starts_with(kRecordPrefix)) {
        devices.push_back(MakePacedAudioBackend(ReadPace(), std::string(name.substr(kRecordPrefix.size()))));
        return devices;
    }
    if (name == "none") {
        devices.push_back(MakePacedAudioBackend(ReadPace()));
        return devices;
    }
    if (!name.empty())
        ReportUnusableSetting("QOB_AUDIO", name, "none or record:<file.wav>", "the sound device is used");
    if (auto sdl = MakeSdlAudioBackend()) devices.push_back(std::move(sdl));
    devices.push_back(std::make_unique<SilentFallback>(ReadPace()));
    return devices;
}

}  // namespace qob::platform
