// tests/sound/sound_voice_test.cpp
// Streamed voices over damaged Ogg Vorbis files (the fuzz findings): a loop
// starts over at each end of the data, and a voice whose decoder failed has
// no more data at any later refill.
#include "sound/sound_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sound/sound_mixer.h"
#include "sound/sound_sample.h"
#include "sound/vorbis_decoder.h"
#include "sound_file_support.h"
#include "sound_test_support.h"

namespace qob {
namespace {

using testing::MixSixteen;

// Both files hold 18,432 stereo frames at 48,000 Hz that decode; the first
// claims 251,840. At an output of 8,000 Hz stereo a pass of the data is 3,072
// output frames, 6,144 values.
constexpr const char* kDamaged = "ogg_loop_restart.ogg";
constexpr const char* kMinimized = "ogg_loop_restart_minimized.ogg";
constexpr size_t kPassValues = 6144;

std::string Finding(const std::string& name) {
    return testing::ReadWholeFile(std::string(QOB_TEST_SOURCE_DIR) + "/fuzz/findings/sound_sample/" + name)
        .value_or("");
}

class StreamedVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::UseManualDevices({&device});
        ASSERT_EQ(SoundOpen(mixer, 8000, 16, true, 1, 8), 0);
    }
    void TearDown() override {
        SoundClose(mixer);
        testing::RestoreDeviceOptions();
    }
    // Loads a finding streamed (flags 0) or decoded whole.
    void Load(SoundSample& sample, const char* name, int flags) {
        bytes[name] = Finding(name);
        const std::string& data = bytes[name];
        ASSERT_FALSE(data.empty()) << name;
        ASSERT_EQ(LoadOggMemory(sample, data.data(), data.size(), flags), 0) << name;
    }
    // The voice that plays sample, started paused with its loop set.
    SoundChannel* Start(const SoundSample& sample, bool loop) {
        const int id = SoundPlaySample(mixer, sample, kPlayFirstFree | kPlayPaused);
        EXPECT_GE(id, 0);
        SoundChannel* channel = SoundGetChannel(mixer, id);
        if (channel) ChannelSetLoop(*channel, loop);
        return channel;
    }

    testing::ManualDeviceState device;
    SoundMixer mixer;
    std::map<std::string, std::string> bytes;  // the loaded files, which the samples read in place
};

std::vector<int16_t> Pass(const std::vector<int16_t>& out, size_t pass) {
    return {out.begin() + static_cast<ptrdiff_t>(pass * kPassValues),
            out.begin() + static_cast<ptrdiff_t>((pass + 1) * kPassValues)};
}

// The library's own seek back to the start takes in a page its later reads
// overwrote on these files, and reading on from there moved memory by a
// negative length: the loop's restart reopens the decoder instead.
TEST_F(StreamedVoiceTest, LoopOverDamagedDataStartsOverAtEachEnd) {
    SoundSample whole, minimized, damaged;
    Load(whole, kMinimized, kLoadDecodeWhole);
    Load(minimized, kMinimized, 0);
    Load(damaged, kDamaged, 0);
    ASSERT_EQ(whole.length, 18432);

    ChannelResume(*Start(whole, true));
    const std::vector<int16_t> expected = MixSixteen(mixer, 4 * kPassValues);
    SoundStopAllVoices(mixer);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v != 0; }));

    for (const SoundSample* sample : {&minimized, &damaged}) {
        SoundChannel* channel = Start(*sample, true);
        ASSERT_NE(channel, nullptr);
        ChannelResume(*channel);
        const std::vector<int16_t> out = MixSixteen(mixer, 4 * kPassValues);
        for (size_t pass = 0; pass < 4; ++pass) EXPECT_EQ(Pass(out, pass), Pass(expected, 0)) << "pass " << pass;
        EXPECT_EQ(SoundCountPlayingVoices(mixer), 1) << "still looping";
        SoundStopAllVoices(mixer);
    }
}

// A far seek on the damaged file leaves the library's packet state not
// adding up: the seek fails, and the voice has no more data, whether it is
// refilled on, seeked again or started over by a loop.
TEST_F(StreamedVoiceTest, FailedDecoderEndsTheVoiceForGood) {
    SoundSample damaged;
    Load(damaged, kDamaged, 0);
    SoundVoice voice;
    voice.kind = SampleKind::Streamed;
    voice.eightBit = 0;
    voice.stereo = 1;
    voice.length = static_cast<uint64_t>(damaged.length) << 8;
    voice.streamBuffer.reset(new uint8_t[kStreamBufferBytes]());
    voice.decoder = OpenVorbisDecoder(damaged.stream.get());
    ASSERT_NE(voice.decoder, nullptr);
    ASSERT_EQ(voice.Refill(kRefillNoSeek), 0);
    EXPECT_EQ(voice.Refill(int64_t{100000} << 8), -1);
    EXPECT_TRUE(voice.decoder->failed);
    for (int64_t seek : {int64_t{kRefillNoSeek}, int64_t{0}, int64_t{1000} << 8, int64_t{kRefillNoSeek}}) {
        EXPECT_EQ(voice.Refill(seek), -1) << seek;
        EXPECT_EQ(voice.bufferEnd, 0u) << seek;
    }

    // Through the mixer: a looping voice whose position was set there plays
    // silence and stops.
    SoundChannel* channel = Start(damaged, true);
    ASSERT_NE(channel, nullptr);
    channel->SetPosition((int64_t{100000} << 8) >> static_cast<SoundVoice*>(channel)->PositionShift());
    ChannelResume(*channel);
    const std::vector<int16_t> out = MixSixteen(mixer, 2000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(SoundCountPlayingVoices(mixer), 0);
}

}  // namespace
}  // namespace qob
