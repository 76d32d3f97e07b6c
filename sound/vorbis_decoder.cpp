// sound/vorbis_decoder.cpp
// Tremor's four stream callbacks, and the decoder handle: opening, checked
// reads and seeks that never read on from a failed state, closing.
#include "sound/vorbis_decoder.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>

namespace qob {

size_t VorbisReadCallback(void* buffer, size_t elementSize, size_t count, void* handle) {
    auto* decoder = static_cast<VorbisDecoder*>(handle);
    if (!decoder || !decoder->stream || elementSize == 0 || count == 0) return 0;
    SoundStream& stream = *decoder->stream;
    const int64_t size = stream.Size();
    if (decoder->readPosition < 0 || size < 0 || decoder->readPosition > size) return 0;
    const int64_t remembered = stream.Tell();
    if (!stream.Seek(decoder->readPosition, kSeekFromStart)) return 0;
    const size_t wanted = count > std::numeric_limits<size_t>::max() / elementSize ? std::numeric_limits<size_t>::max()
                                                                                   : elementSize * count;
    const size_t read = stream.Read(buffer, wanted);
    decoder->readPosition += static_cast<int64_t>(read);
    if (remembered >= 0) (void)stream.Seek(remembered, kSeekFromStart);
    return read / elementSize;
}

int VorbisSeekCallback(void* handle, ogg_int64_t offset, int origin) {
    auto* decoder = static_cast<VorbisDecoder*>(handle);
    if (!decoder || !decoder->stream) return -1;
    int64_t base;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = decoder->readPosition; break;
        case SEEK_END: base = decoder->stream->Size(); break;
        default: return -1;
    }
    if (base < 0) return -1;
    if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    decoder->readPosition = target;
    return 0;
}

int VorbisCloseCallback(void*) { return 0; }

long VorbisTellCallback(void* handle) {
    auto* decoder = static_cast<VorbisDecoder*>(handle);
    return decoder ? static_cast<long>(decoder->readPosition) : -1;
}

namespace {

constexpr int kMostSeekHoles = 64;  // gaps a seek decodes past before giving up

// Opens the library's state on the decoder's stream from its start; false
// when the data is not Ogg Vorbis (the library has then cleared the state).
bool OpenFromStart(VorbisDecoder& decoder) {
    decoder.file = {};
    decoder.readPosition = 0;
    const ov_callbacks callbacks{VorbisReadCallback, VorbisSeekCallback, VorbisCloseCallback, VorbisTellCallback};
    return ov_open_callbacks(&decoder, &decoder.file, nullptr, 0, callbacks) == 0;
}

int64_t Fail(VorbisDecoder& decoder) {
    decoder.failed = true;
    return -1;
}

// Decodes and drops the frames from reached up to frame; the frame reached.
int64_t SkipTo(VorbisDecoder& decoder, int64_t reached, int64_t frame) {
    const vorbis_info* info = ov_info(&decoder.file, -1);
    if (!info || info->channels < 1 || info->channels > 2) return Fail(decoder);
    const int frameBytes = info->channels * 2;
    uint8_t scratch[4096];
    int holes = 0;
    while (reached < frame) {
        const int64_t wanted = std::min<int64_t>(frame - reached, static_cast<int64_t>(sizeof scratch) / frameBytes);
        const long got = ReadVorbisDecoder(decoder, scratch, static_cast<int>(wanted) * frameBytes);
        if (got == OV_HOLE && ++holes <= kMostSeekHoles) continue;
        if (got == 0) break;
        if (got < 0) return Fail(decoder);
        reached += got / frameBytes;
    }
    return reached;
}

}  // namespace

VorbisDecoder* OpenVorbisDecoder(SoundStream* stream) {
    if (!stream) return nullptr;
    auto* decoder = new (std::nothrow) VorbisDecoder{};
    if (!decoder) return nullptr;
    decoder->stream = stream;
    if (!OpenFromStart(*decoder)) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void CloseVorbisDecoder(VorbisDecoder* decoder) {
    if (!decoder) return;
    ov_clear(&decoder->file);
    delete decoder;
}

bool VorbisStateIsSound(const OggVorbis_File& file) {
    const ogg_stream_state& os = file.os;
    if (os.body_returned < 0 || os.body_returned > os.body_fill || os.body_fill > os.body_storage) return false;
    if (os.lacing_returned < 0 || os.lacing_returned > os.lacing_packet || os.lacing_packet > os.lacing_fill ||
        os.lacing_fill > os.lacing_storage)
        return false;
    if (os.lacing_fill > 0 && !os.lacing_vals) return false;
    long pending = 0;
    for (long i = os.lacing_returned; i < os.lacing_fill; ++i) pending += os.lacing_vals[i] & 0xff;
    return pending == os.body_fill - os.body_returned;
}

long ReadVorbisDecoder(VorbisDecoder& decoder, void* buffer, int bytes) {
    if (decoder.failed || !buffer || bytes <= 0) return OV_EINVAL;
    if (!VorbisStateIsSound(decoder.file)) {
        decoder.failed = true;
        return OV_EFAULT;
    }
    int link = 0;
    long got = ov_read(&decoder.file, static_cast<char*>(buffer), bytes, &link);
    if (got > bytes) got = OV_EFAULT;
    if (got < 0 && got != OV_HOLE) decoder.failed = true;
    return got;
}

// The library's own seeks can end with a page that later reads overwrote
// taken in (see VorbisStateIsSound): a near frame is reached from a freshly
// opened decoder instead, which never seeks, and a far one checks the state
// the page seek left before it reads on. ov_pcm_seek is not used: it reads on
// itself before its caller can check anything.
int64_t SeekVorbisDecoder(VorbisDecoder& decoder, int64_t frame) {
    if (decoder.failed || frame < 0) return Fail(decoder);
    if (frame < kNearSeekFrames) {
        ov_clear(&decoder.file);
        if (!OpenFromStart(decoder)) return Fail(decoder);
        return SkipTo(decoder, 0, frame);
    }
    if (ov_pcm_seek_page(&decoder.file, frame) != 0 || !VorbisStateIsSound(decoder.file)) return Fail(decoder);
    const ogg_int64_t reached = ov_pcm_tell(&decoder.file);
    if (reached < 0 || reached > frame || frame - reached > kLongestSeekSkip) return Fail(decoder);
    return SkipTo(decoder, reached, frame);
}

}  // namespace qob
