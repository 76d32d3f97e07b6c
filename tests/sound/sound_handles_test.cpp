// tests/sound/sound_handles_test.cpp
// Sound handles over a mixer on a test device: handle numbers, the lowest
// free index after a free, range checks, negative and stale channel ids,
// stored settings, and what s_init and s_shut leave.
#include "sound/sound_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temp_directory.h"
#include "sound/sound_codes.h"
#include "sound/sound_mixer.h"
#include "sound_file_support.h"
#include "sound_test_support.h"
#include "synthetic_module_support.h"

namespace qob {
namespace {

using testing::TempDirectory;
using testing::Utf16;

// Output rate passed to Init, and the rate the wave is built at, so a voice playing the wave
// reports this frequency until it is changed.
constexpr int kHandleRate = 22050;

// Each test gets a mixer on a manual test device that handles.Init opens, plus in-memory bytes for
// a small synthetic module and a 16-bit mono wave. Samples take handles from 0 upward and modules
// from 1024 upward, each kind with its own pool. TearDown shuts the handles and restores the
// device options.
class SoundHandlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseManualDevices({&device});
        handles.Init(kHandleRate, 16, false, 2, 8);
        ASSERT_TRUE(mixer.open);
        // A minimal module, so that module handles have something to load and play.
        testing::SyntheticModule image;
        image.samples = {testing::ConstantSample(64, 100)};
        image.Set(0, 0, 0, {1, 428, 0, 0});
        moduleBytes = image.Bytes();
        // 4,000 frames of 16-bit mono at the output rate.
        waveBytes = testing::PcmWave(1, kHandleRate, 16, std::string(8000, '\x10'));
    }
    void TearDown() override {
        handles.Shut();
        testing::RestoreDeviceOptions();
    }
    // The last LoadMemory argument picks the kind: 0 loads a sample, 1 loads a module.
    int LoadSample() { return handles.LoadMemory(waveBytes.data(), waveBytes.size(), 0); }
    int LoadModule() { return handles.LoadMemory(moduleBytes.data(), moduleBytes.size(), 1); }
    // Looks up the mixer channel recorded in a handle's play state, or gives nullptr when the
    // handle has no play state.
    SoundChannel* ChannelOfState(int handle) {
        const SoundPlayState* state = handles.PlayState(handle);
        return state ? SoundGetChannel(mixer, state->channelId) : nullptr;
    }

    testing::ManualDeviceState device;
    SoundMixer mixer;
    // Members initialize in declaration order, so mixer exists before handles binds to it; moving
    // this line above mixer would bind a reference to an object not yet constructed.
    SoundHandles handles{mixer};
    std::vector<uint8_t> moduleBytes;
    std::string waveBytes;
};

// Traced numbering: wave with 0 gives 0, tune with 1 gives 1024, tune with 7 gives 1025, wave with
// 3 gives 1. The two failed loads take no index, so the next wave gets 2. A null block is refused
// with kSoundNoMemory for either kind.
TEST_F(SoundHandlesTest, FirstHandlesOfEachKind) {
    TempDirectory dir;
    const std::string wave = dir.Write("a.wav", waveBytes);
    const std::string tune = dir.Write("a.mod", std::string(moduleBytes.begin(), moduleBytes.end()));
    EXPECT_EQ(handles.LoadFile(Utf16(wave), 0), 0);
    EXPECT_EQ(handles.LoadFile(Utf16(tune), 1), 1024);
    EXPECT_EQ(handles.LoadFile(Utf16(tune), 7), 1025);
    EXPECT_EQ(handles.LoadFile(Utf16(wave), 3), 1);
    EXPECT_EQ(handles.LoadFile(Utf16(dir.Join("missing.wav")), 0), kSoundCannotOpen);
    EXPECT_EQ(handles.LoadFile(Utf16(wave), 1), kSoundUnknownFormat) << "a WAVE file is no module";
    EXPECT_EQ(handles.LoadFile(Utf16(wave), 2), 2) << "failed loads keep the lowest free index";
    EXPECT_EQ(handles.LoadMemory(nullptr, 100, 0), kSoundNoMemory);
    EXPECT_EQ(handles.LoadMemory(nullptr, 100, 1), kSoundNoMemory);
}

// Free stops the object's voice but leaves every other play state where it was. Indices refill
// from the lowest free one: freeing 1 gives 1 back, freeing 0 gives 0, and with 0 to 2 taken the
// next load gets 3.
TEST_F(SoundHandlesTest, FreeingKeepsHandlesAndTheirStates) {
    ASSERT_EQ(LoadSample(), 0);
    ASSERT_EQ(LoadSample(), 1);
    ASSERT_EQ(LoadSample(), 2);
    handles.SetVolume(2, 20);
    handles.Play(1);
    const SoundChannel* voice = ChannelOfState(1);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->IsPlaying());
    handles.Free(1);
    EXPECT_TRUE(voice->stopped.load()) << "freeing stops the voice that plays the object";
    EXPECT_FALSE(handles.IsLoaded(1));
    EXPECT_EQ(handles.PlayState(2)->volume, 20) << "play states never shift";
    EXPECT_EQ(LoadSample(), 1) << "the lowest free index";
    handles.Free(0);  // never played: freed all the same
    EXPECT_FALSE(handles.IsLoaded(0));
    EXPECT_EQ(LoadSample(), 0);
    EXPECT_EQ(LoadSample(), 3);
    // A module handle the same way.
    ASSERT_EQ(LoadModule(), 1024);
    ASSERT_EQ(LoadModule(), 1025);
    handles.Play(1024);
    EXPECT_EQ(handles.State(1024), 1);
    handles.Free(1024);
    EXPECT_EQ(SoundCountPlayingMusic(mixer), 0);
    EXPECT_EQ(handles.State(1024), 0);
    EXPECT_EQ(LoadModule(), 1024);
}

// The handles tried are negatives, unloaded ones (1, 1025) and ones out of range (2048 and above).
// Every setter does nothing and every query returns 0 or nullptr. The final checks show the loaded
// sample and module are still playing.
TEST_F(SoundHandlesTest, HandlesThatNameNothingDoNothing) {
    ASSERT_EQ(LoadSample(), 0);
    ASSERT_EQ(LoadModule(), 1024);
    handles.Play(0);
    handles.Play(1024);
    for (const int handle : {-1, -2, -1000, 1, 1023, 1025, 2047, 2048, 4096, 1 << 30}) {
        handles.Play(handle);
        handles.Stop(handle);
        handles.Pause(handle);
        handles.Resume(handle);
        handles.SetVolume(handle, 10);
        handles.SetFrequency(handle, 1000);
        handles.SetPan(handle, 10);
        handles.SetLoop(handle, 1);
        handles.Free(handle);
        EXPECT_EQ(handles.State(handle), 0) << handle;
        EXPECT_EQ(handles.Volume(handle), 0) << handle;
        EXPECT_EQ(handles.Frequency(handle), 0) << handle;
        EXPECT_EQ(handles.Pan(handle), 0) << handle;
        EXPECT_EQ(handles.Loop(handle), 0) << handle;
        EXPECT_EQ(handles.PlayState(handle), nullptr) << handle;
    }
    EXPECT_EQ(handles.State(0), 1);
    EXPECT_EQ(handles.State(1024), 1);
    EXPECT_EQ(SoundCountPlayingVoices(mixer), 1);
    EXPECT_EQ(SoundCountPlayingMusic(mixer), 1);
}

// Each kind holds kSoundObjects objects. One load past that gives kSoundUnavailable, and freeing
// handle 1524 makes it the next index handed out.
TEST_F(SoundHandlesTest, TheLoadAfterTheLastObjectFails) {
    for (int i = 0; i < kSoundObjects; ++i) ASSERT_EQ(LoadModule(), kModuleHandleBase + i);
    EXPECT_EQ(LoadModule(), kSoundUnavailable);
    handles.Free(kModuleHandleBase + 500);
    EXPECT_EQ(LoadModule(), kModuleHandleBase + 500);
    EXPECT_EQ(LoadSample(), 0) << "the other kind has its own objects";
}

// Before Play only the volume survives: 300 is stored as 255, while pan, frequency and loop set
// earlier are dropped. After Play the queries report the stored volume, the sample's pan of 128
// and kHandleRate. The loop query returns the stored value 5, while the channel only keeps a flag.
// State reports 1 for playing, 2 for paused and 0 for stopped.
TEST_F(SoundHandlesTest, StoredSettingsAndState) {
    ASSERT_EQ(LoadSample(), 0);
    handles.SetVolume(0, 300);
    EXPECT_EQ(handles.PlayState(0)->volume, 255);
    handles.SetPan(0, 10);  // no channel yet: forgotten
    handles.SetFrequency(0, 1000);
    handles.SetLoop(0, 1);
    EXPECT_EQ(handles.Volume(0), 0) << "no channel: queries give 0";
    handles.Play(0);
    SoundChannel* voice = ChannelOfState(0);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->volume.load(), 64) << "255 is outside the channel's 0..64";
    EXPECT_EQ(handles.Volume(0), 255);
    EXPECT_EQ(handles.Pan(0), 128) << "the sample's own pan";
    EXPECT_EQ(handles.Frequency(0), kHandleRate);
    EXPECT_EQ(handles.Loop(0), 0);
    handles.SetPan(0, 30);
    EXPECT_EQ(voice->pan.load(), 30);
    EXPECT_EQ(handles.Pan(0), 30);
    handles.SetVolume(0, 32);
    EXPECT_EQ(voice->volume.load(), 32);
    handles.SetLoop(0, 5);
    EXPECT_TRUE(voice->loop.load());
    EXPECT_EQ(handles.Loop(0), 5);
    handles.SetFrequency(0, 11025);
    EXPECT_EQ(voice->frequency.load(), 11025);

    EXPECT_EQ(handles.State(0), 1);
    handles.Pause(0);
    EXPECT_EQ(handles.State(0), 2);
    handles.Resume(0);
    EXPECT_EQ(handles.State(0), 1);
    handles.Stop(0);
    EXPECT_EQ(handles.State(0), 0);
}

// With the mixer closed, Play records kSoundUnavailable as the channel id, and later calls and
// queries act on nothing. TearDown calls Shut again, so a second Shut must be allowed.
TEST_F(SoundHandlesTest, AFailedPlayLeavesNoChannel) {
    SoundClose(mixer);  // as after a failed s_init
    ASSERT_EQ(LoadSample(), 0);
    ASSERT_EQ(LoadModule(), 1024);
    for (const int handle : {0, 1024}) {
        handles.Play(handle);
        EXPECT_EQ(handles.PlayState(handle)->channelId, kSoundUnavailable);
        handles.Stop(handle);
        handles.Pause(handle);
        handles.SetPan(handle, 3);
        EXPECT_EQ(handles.State(handle), 0);
        EXPECT_EQ(handles.Pan(handle), 0);
    }
    handles.Shut();
}

// The module takes music slot 0 and the sample its own voice, so channel ids are counted per kind.
// Shut closes the mixer and unloads everything, yet a later load still starts again at index 0.
TEST_F(SoundHandlesTest, ShutWhilePlayingClosesAndReleases) {
    ASSERT_EQ(LoadModule(), 1024);
    ASSERT_EQ(LoadSample(), 0);
    handles.Play(1024);
    handles.Play(0);
    ASSERT_EQ(handles.PlayState(1024)->channelId, 0) << "music slot 0 is a channel like any other";
    handles.Shut();
    EXPECT_FALSE(mixer.open);
    EXPECT_FALSE(handles.IsLoaded(1024));
    EXPECT_FALSE(handles.IsLoaded(0));
    EXPECT_EQ(LoadSample(), 0);
}

// 8 bytes are 4 frames, so mixing 64 values runs past the short sample's end. Its ended voice
// still reports volume 64 until handle 1 reuses that voice. After that, calls through handle 0
// leave the voice untouched.
TEST_F(SoundHandlesTest, StaleChannelIdsActOnNothing) {
    // A short sample ends by itself; another sound then takes its voice.
    const std::string shortWave = testing::PcmWave(1, kHandleRate, 16, std::string(8, '\x10'));
    ASSERT_EQ(handles.LoadMemory(shortWave.data(), shortWave.size(), 0), 0);
    ASSERT_EQ(LoadSample(), 1);
    handles.Play(0);
    const int voiceId = handles.PlayState(0)->channelId;
    testing::MixSixteen(mixer, 64);
    EXPECT_EQ(handles.State(0), 0) << "it ended";
    EXPECT_EQ(handles.Volume(0), 64) << "its voice still holds it";
    handles.Play(1);
    ASSERT_EQ(handles.PlayState(1)->channelId, voiceId) << "the first free voice again";
    handles.Stop(0);
    handles.Pause(0);
    handles.SetVolume(0, 5);
    EXPECT_EQ(handles.State(1), 1) << "the first handle no longer reaches the voice";
    EXPECT_EQ(SoundGetChannel(mixer, voiceId)->volume.load(), 64);
    EXPECT_EQ(handles.State(0), 0);
    EXPECT_EQ(handles.Volume(0), 0);
}

// Calling Init again on an open mixer stops every voice and music, forgets every load, and
// restarts both index pools. The single mixed value expected is half of the wave's 0x1010 sample
// value.
TEST_F(SoundHandlesTest, InitForgetsLoadsAndStopsWhatPlays) {
    ASSERT_EQ(LoadSample(), 0);
    ASSERT_EQ(LoadModule(), 1024);
    handles.Play(0);
    handles.Play(1024);
    handles.Init(kHandleRate, 16, false, 2, 8);  // the mixer is open already: it stays so
    EXPECT_TRUE(mixer.open);
    EXPECT_EQ(SoundCountPlayingVoices(mixer), 0);
    EXPECT_EQ(SoundCountPlayingMusic(mixer), 0);
    EXPECT_FALSE(handles.IsLoaded(0));
    EXPECT_EQ(LoadSample(), 0);
    EXPECT_EQ(LoadModule(), 1024);
    // The new objects play, and the mixer reads only what is loaded.
    handles.Play(0);
    EXPECT_EQ(testing::MixSixteen(mixer, 1)[0], 0x1010 / 2);
}

}  // namespace
}  // namespace qob
