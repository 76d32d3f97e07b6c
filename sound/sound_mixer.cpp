// sound/sound_mixer.cpp
// Opening and closing the mixer, starting channels on it, and SoundMix.
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "sound/sound_codes.h"
#include "sound/vorbis_decoder.h"

namespace qob {

// The one process-wide mixer; constinit makes its initial state part of static initialization. Its
// destructor closes it at exit.
constinit SoundMixer Mixer;

// Closing in the destructor closes an open device, frees the channels and takes the mixer off the
// mixer list before its storage goes.
SoundMixer::~SoundMixer() { SoundClose(*this); }

// While a device exists, its lock guards the channels. The same lock is used by the voices'
// decoders reading streams. Without a device, the mixer's own idleLock does that job.
std::recursive_mutex& LockOf(SoundMixer& mixer) { return mixer.device ? mixer.device->DeviceLock() : mixer.idleLock; }

// SoundClose on a mixer that was never opened only drops the device pointer and frees channels, so
// it can run first. The buffer length then returns to its default.
void SoundMixerInit(SoundMixer& mixer) {
    SoundClose(mixer);
    mixer.bufferLength = kDefaultBufferLength;
}

// The length can change only while closed, because SoundOpen turns it into the device's buffer
// size in frames.
int SoundSetBufferLength(SoundMixer& mixer, int milliseconds) {
    if (mixer.open) return kSoundAlreadyOpen;
    if (milliseconds < kShortestBufferLength) return kSoundBufferTooShort;
    mixer.bufferLength = milliseconds;
    return 0;
}

int SoundGetBufferLength(const SoundMixer& mixer) { return mixer.bufferLength; }

namespace {

// Every mixer that has voices, so that a sample about to free its data can
// stop the voices that play it on any of them. Never destroyed: samples in
// static storage clear themselves at exit, in no fixed order with it.
struct MixerList {
    std::mutex mutex;
    std::vector<SoundMixer*> mixers;
};

// The list is heap-allocated on first use and never deleted. It therefore still exists when static
// mixers and samples run their destructors at exit.
MixerList& Mixers() {
    static MixerList* list = new MixerList;
    return *list;
}

// The pointer is added only if absent, so a mixer opened again is listed once.
void ListMixer(SoundMixer& mixer) {
    MixerList& list = Mixers();
    std::lock_guard guard(list.mutex);
    if (std::find(list.mixers.begin(), list.mixers.end(), &mixer) == list.mixers.end()) list.mixers.push_back(&mixer);
}

// std::erase removes every copy of the pointer and does nothing when it is absent.
void UnlistMixer(SoundMixer& mixer) {
    MixerList& list = Mixers();
    std::lock_guard guard(list.mutex);
    std::erase(list.mixers, &mixer);
}

// The channels and their scratch arrays; false when memory runs out.
bool MakeChannels(SoundMixer& mixer, int slots, int voices) {
    // All four arrays are requested before any check, so a failure can leave some of them set. The
    // caller's FreeChannels releases them.
    mixer.musicSlots.reset(new (std::nothrow) MusicChannel[slots]);
    mixer.playingSlots.reset(new (std::nothrow) MusicChannel*[slots]);
    mixer.voices.reset(new (std::nothrow) SoundVoice[voices]);
    mixer.playingVoices.reset(new (std::nothrow) SoundVoice*[voices]);
    if (!mixer.musicSlots || !mixer.playingSlots || !mixer.voices || !mixer.playingVoices) return false;
    // The counts are set only after every array exists. Loops bounded by voiceCount or
    // musicSlotCount therefore never index a null array.
    mixer.musicSlotCount = slots;
    mixer.voiceCount = voices;
    for (int i = 0; i < slots; ++i) mixer.musicSlots[i].mixer = &mixer;
    for (int i = 0; i < voices; ++i) mixer.voices[i].mixer = &mixer;
    // A mixer is listed only once it has channels, so the stop functions that walk the list find
    // arrays to scan.
    ListMixer(mixer);
    return true;
}

void FreeChannels(SoundMixer& mixer) {
    // Unlisting comes before the arrays are freed. Walks through the list then no longer reach
    // this mixer. The zeroed counts make its own loops do nothing.
    UnlistMixer(mixer);
    mixer.musicSlots.reset();
    mixer.playingSlots.reset();
    mixer.voices.reset();
    mixer.playingVoices.reset();
    mixer.musicSlotCount = 0;
    mixer.voiceCount = 0;
}

}  // namespace

int SoundOpen(SoundMixer& mixer, int rate, int bits, bool stereo, int musicSlots, int voices) {
    if (mixer.open) return kSoundAlreadyOpen;
    // A failed Open returns without dropping the device, so the one it left is dropped here before
    // a new one is made.
    mixer.device.reset();  // the device kept by a failed open
    mixer.device.reset(new (std::nothrow) WaveOutDevice);
    if (!mixer.device) return kSoundNoDeviceObject;
    // Any bits value other than 8 selects signed 16-bit samples; 8 selects unsigned 8-bit.
    const bool sixteenBit = bits != 8;
    const WaveOutFormat format{rate, sixteenBit ? kWaveFormat16Bit | kWaveFormatSigned : kWaveFormat8Bit | kWaveFormatUnsigned,
                               stereo ? 2 : 1};
    // The buffer size is milliseconds times rate over 1000, computed in 64 bits. For example, 100
    // ms at 44100 Hz gives 4410 frames.
    const int64_t bufferFrames = static_cast<int64_t>(mixer.bufferLength) * rate / 1000;
    // The mixer's address is the callback's user pointer, which SoundFillCallback receives back.
    // On failure, open stays false and the code is returned.
    if (const int code = mixer.device->Open(&format, bufferFrames, SoundFillCallback, &mixer); code != 0) return code;

    mixer.rate = rate;
    mixer.sixteenBit = sixteenBit;
    mixer.stereo = stereo;
    // The step and note tables depend on the output rate, so they are rebuilt on each open before
    // any channel starts.
    BuildStepTable(mixer.stepTable, rate);
    BuildNoteTable(mixer.noteTable);
    FreeChannels(mixer);
    // The counts are clamped: music slots to 1 through kMostMusicSlots, voices to kFewestVoices
    // through kMostVoices.
    if (!MakeChannels(mixer, std::clamp(musicSlots, 1, kMostMusicSlots), std::clamp(voices, kFewestVoices, kMostVoices))) {
        FreeChannels(mixer);
        return kSoundNoMemory;
    }
    // Each open resets both master volumes to full.
    mixer.musicVolume.store(kFullVolume, std::memory_order_relaxed);
    mixer.soundVolume.store(kFullVolume, std::memory_order_relaxed);
    // The device resumes only once channels and tables are ready. The open flag is set last.
    mixer.device->Resume();
    mixer.devicePaused = false;
    mixer.open = true;
    return 0;
}

// The device is closed only if open, but it is dropped either way, together with a device a failed
// open left. The function always returns 0.
int SoundClose(SoundMixer& mixer) {
    if (mixer.open) {
        mixer.device->Close();
        mixer.open = false;
    }
    mixer.device.reset();
    FreeChannels(mixer);
    return 0;
}

// Channel ids put the music slots first, then the voices. With 4 slots and 16 voices, id 5 is
// voice 1, and id 20 gives null.
SoundChannel* SoundGetChannel(SoundMixer& mixer, int channelId) {
    if (channelId < 0) return nullptr;
    if (channelId < mixer.musicSlotCount) return &mixer.musicSlots[channelId];
    if (channelId - mixer.musicSlotCount < mixer.voiceCount) return &mixer.voices[channelId - mixer.musicSlotCount];
    return nullptr;
}

namespace {

// The voice for a sample by the flags and its voice limit, or -1.
int ChooseVoice(SoundMixer& mixer, const SoundSample& sample, int flags) {
    // With kPlayFirstFree and no limit, the lowest free voice is returned at once. With a limit,
    // the loop scans all voices and keeps the last free one, counting the voices that play this
    // sample. For example, with limit 2 and two voices already playing it, the result is -1.
    const int limit = sample.voiceLimit;
    if (flags & kPlayFirstFree) {
        int chosen = -1;
        int busy = 0;  // voices playing this sample's data
        for (int i = 0; i < mixer.voiceCount; ++i) {
            const SoundVoice& voice = mixer.voices[i];
            if (voice.IsFree()) {
                chosen = i;
                if (limit == kNoVoiceLimit) return chosen;
            } else if (voice.Plays(sample)) {
                ++busy;
            }
        }
        return limit != kNoVoiceLimit && busy >= limit ? -1 : chosen;
    }
    // Otherwise the low 16 bits of flags name the voice, which must be free. Here the limit counts
    // busy voices of every sample.
    const int index = flags & 0xFFFF;
    if (index >= mixer.voiceCount || !mixer.voices[index].IsFree()) return -1;
    if (limit != kNoVoiceLimit) {
        int busy = 0;  // voices of every sample
        for (int i = 0; i < mixer.voiceCount; ++i) busy += mixer.voices[i].IsFree() ? 0 : 1;
        if (busy >= limit) return -1;
    }
    return index;
}

}  // namespace

namespace {

// Whether a voice could play the sample: a sample without frames would leave
// it nothing to read.
bool IsPlayable(const SoundSample& sample) {
    // A zero or negative length, a memory sample without data, or a streamed sample without a
    // stream makes the sample unplayable.
    if (sample.length <= 0) return false;
    if (sample.kind == SampleKind::Memory) return sample.data != nullptr;
    return sample.kind == SampleKind::Streamed && sample.stream;
}

}  // namespace

int SoundPlaySample(SoundMixer& mixer, const SoundSample& sample, int flags) {
    // The lock is held across the whole start, so a fill does not see a voice half set up.
    std::lock_guard guard(LockOf(mixer));
    if (!mixer.open || !IsPlayable(sample)) return kSoundUnavailable;
    const int index = ChooseVoice(mixer, sample, flags);
    if (index < 0) return kSoundUnavailable;

    SoundVoice& voice = mixer.voices[index];
    voice.ReleaseStream();
    if (sample.kind == SampleKind::Streamed) {
        // Each voice decodes the sample's stream with a decoder of its own;
        // the decoders read the stream only under the device lock.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kStreamBufferBytes]());
        if (!buffer) return kSoundNoMemory;
        VorbisDecoder* decoder = OpenVorbisDecoder(sample.stream.get());
        if (!decoder) return kSoundUnavailable;
        voice.decoder = decoder;
        voice.streamBuffer = std::move(buffer);
        voice.data = voice.streamBuffer.get();
    } else {
        voice.data = sample.data;
    }
    voice.kind = sample.kind;
    voice.soundRate = sample.rate;
    voice.frequency.store(sample.frequency, std::memory_order_relaxed);
    voice.stepDirty.store(true, std::memory_order_relaxed);
    voice.playedPosition = 0;
    // The length is held as frames times 256; for example, 1000 frames become 256000.
    voice.length = static_cast<uint64_t>(sample.length) << 8;
    voice.loop.store(sample.loop, std::memory_order_relaxed);
    voice.pan.store(sample.pan, std::memory_order_relaxed);
    voice.eightBit = sample.eightBit;
    voice.stereo = sample.stereo;
    // Zeroed buffer bounds make the voice's buffer start empty.
    voice.bufferEnd = 0;
    voice.bufferPosition = 0;
    voice.SetVolume(sample.volume);
    // The voice starts only after every field is set, paused when kPlayPaused is given.
    ChannelStart(voice, (flags & kPlayPaused) != 0);
    // The result is the voice's channel id, numbered as SoundGetChannel expects.
    return mixer.musicSlotCount + index;
}

int SoundPlayModule(SoundMixer& mixer, const SoundModule* module, int flags) {
    std::lock_guard guard(LockOf(mixer));
    if (!mixer.open || !module || !module->data) return kSoundUnavailable;
    // A tag may name up to 99 channels; a slot has 32 tracks.
    if (module->channelCount < 1 || module->channelCount > kMostTracks) return kSoundUnavailable;
    int index = -1;
    // The slot is the lowest free one, or the one named by the low 16 bits of flags.
    if (flags & kPlayFirstFree) {
        for (int i = 0; i < mixer.musicSlotCount && index < 0; ++i)
            if (mixer.musicSlots[i].IsFree()) index = i;
    } else if ((flags & 0xFFFF) < mixer.musicSlotCount && mixer.musicSlots[flags & 0xFFFF].IsFree()) {
        index = flags & 0xFFFF;
    }
    if (index < 0) return kSoundUnavailable;
    MusicChannel& slot = mixer.musicSlots[index];
    // The module is started before the slot's fields are set, so a failure leaves them untouched.
    if (!MusicPlayer.startModule(slot, *module)) return kSoundUnavailable;
    slot.module = module;
    slot.SetVolume(module->volume);
    slot.SetPan(module->pan);
    slot.loop.store(module->loop, std::memory_order_relaxed);
    ChannelStart(slot, (flags & kPlayPaused) != 0);
    // A slot index is also its channel id, since music slots come first.
    return index;
}

// The list mutex is held throughout, and each mixer's lock is taken in turn. A voice is stopped if
// it plays the memory block directly or decodes the given stream. Null arguments match nothing.
void SoundStopVoicesOf(const uint8_t* data, const SoundStream* stream) {
    MixerList& list = Mixers();
    std::lock_guard listGuard(list.mutex);
    for (SoundMixer* mixer : list.mixers) {
        std::lock_guard guard(LockOf(*mixer));
        for (int i = 0; i < mixer->voiceCount; ++i) {
            SoundVoice& voice = mixer->voices[i];
            const bool usesData = data && voice.kind == SampleKind::Memory && voice.data == data;
            const bool usesStream = stream && voice.decoder && voice.decoder->stream == stream;
            if (usesData || usesStream) voice.Stop();
        }
    }
}

void SoundStopMusicOf(const SoundModule* module) {
    MixerList& list = Mixers();
    std::lock_guard listGuard(list.mutex);
    for (SoundMixer* mixer : list.mixers) {
        std::lock_guard guard(LockOf(*mixer));
        for (int i = 0; i < mixer->musicSlotCount; ++i)
            if (mixer->musicSlots[i].module == module) mixer->musicSlots[i].Stop();
    }
}

void SoundStopAllVoices(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.voiceCount; ++i) mixer.voices[i].Stop();
}

void SoundStopAllMusic(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.musicSlotCount; ++i) mixer.musicSlots[i].Stop();
}

void SoundPauseAllVoices(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.voiceCount; ++i) ChannelPause(mixer.voices[i]);
}

void SoundResumeAllVoices(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.voiceCount; ++i) ChannelResume(mixer.voices[i]);
}

void SoundPauseAllMusic(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.musicSlotCount; ++i) ChannelPause(mixer.musicSlots[i]);
}

void SoundResumeAllMusic(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    for (int i = 0; i < mixer.musicSlotCount; ++i) ChannelResume(mixer.musicSlots[i]);
}

void SoundPauseDevice(SoundMixer& mixer) {
    // The devicePaused flag makes repeated pauses or resumes do nothing.
    if (!mixer.open || mixer.devicePaused) return;
    mixer.device->Pause();
    mixer.devicePaused = true;
}

void SoundResumeDevice(SoundMixer& mixer) {
    if (!mixer.open || !mixer.devicePaused) return;
    mixer.device->Resume();
    mixer.devicePaused = false;
}

namespace {

// Master volumes are clamped to 0 through kFullVolume.
int ClampMasterVolume(int volume) { return std::clamp(volume, 0, kFullVolume); }

}  // namespace

void SoundSetSoundVolume(SoundMixer& mixer, int volume) {
    mixer.soundVolume.store(ClampMasterVolume(volume), std::memory_order_relaxed);
    // After the new master is stored, each voice is set again to the volume it already has.
    for (int i = 0; i < mixer.voiceCount; ++i) mixer.voices[i].SetVolume(mixer.voices[i].volume.load(std::memory_order_relaxed));
}

void SoundSetMusicVolume(SoundMixer& mixer, int volume) {
    mixer.musicVolume.store(ClampMasterVolume(volume), std::memory_order_relaxed);
    for (int i = 0; i < mixer.musicSlotCount; ++i)
        mixer.musicSlots[i].SetVolume(mixer.musicSlots[i].volume.load(std::memory_order_relaxed));
}

int SoundGetSoundVolume(const SoundMixer& mixer) { return mixer.soundVolume.load(std::memory_order_relaxed); }

int SoundGetMusicVolume(const SoundMixer& mixer) { return mixer.musicVolume.load(std::memory_order_relaxed); }

int SoundGetVoiceCount(const SoundMixer& mixer) { return mixer.voiceCount; }

int SoundCountPlayingMusic(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    int playing = 0;
    // The count is taken under the lock, so it reflects one moment of the slots' state.
    for (int i = 0; i < mixer.musicSlotCount; ++i) playing += mixer.musicSlots[i].IsPlaying() ? 1 : 0;
    return playing;
}

int SoundCountPlayingVoices(SoundMixer& mixer) {
    std::lock_guard guard(LockOf(mixer));
    int playing = 0;
    for (int i = 0; i < mixer.voiceCount; ++i) playing += mixer.voices[i].IsPlaying() ? 1 : 0;
    return playing;
}

void SoundFillCallback(void* mixer, uint8_t* buffer, size_t bytes) {
    // The pointer is the one given to the device at Open. A null pointer leaves the buffer
    // unfilled.
    if (mixer) SoundMix(*static_cast<SoundMixer*>(mixer), buffer, bytes);
}

}  // namespace qob
