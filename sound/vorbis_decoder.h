// sound/vorbis_decoder.h
// The Ogg Vorbis decoder handle: Tremor's decoder state over a SoundStream,
// with a read position of its own so that several decoders share a stream.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstddef>
#include <cstdint>

#include "sound/sound_stream.h"

namespace qob {

struct VorbisDecoder {
    OggVorbis_File file{};          // zeroed: the library may look at it before filling it
    int64_t readPosition = 0;       // the decoder's own offset in the stream
    SoundStream* stream = nullptr;  // the sample's; not owned
    bool failed = false;            // a call reported an error: never read again
};

// Frames a seek reaches by reopening the decoder and decoding from the start
// (every seek below this, the restart of a loop among them); and the most
// frames a seek decodes forward from the page the library found.
constexpr int64_t kNearSeekFrames = int64_t{1} << 15;
constexpr int64_t kLongestSeekSkip = kNearSeekFrames * 4;

// Tremor's callbacks over a decoder handle. The read callback leaves the
// stream's own position as it found it, so every read must happen under the
// one lock that all users of the stream hold (the device lock).
size_t VorbisReadCallback(void* buffer, size_t elementSize, size_t count, void* handle);
// C library origins (SEEK_SET, SEEK_CUR, SEEK_END with the offset added to
// the size); 0, or -1 for another origin or a position below 0.
int VorbisSeekCallback(void* handle, ogg_int64_t offset, int origin);
int VorbisCloseCallback(void* handle);  // 0: the stream belongs to the sample
long VorbisTellCallback(void* handle);

// A decoder opened on the stream, or null when the data is not Ogg Vorbis or
// memory runs out.
[[nodiscard]] VorbisDecoder* OpenVorbisDecoder(SoundStream* stream);
// ov_clear and free; a null decoder is ignored.
void CloseVorbisDecoder(VorbisDecoder* decoder);

// Up to bytes of 16-bit PCM (whole frames) from ov_read: their count, 0 at
// the end of the data, OV_HOLE for a gap the caller may read past, or another
// negative code, after which the decoder is failed and refuses every call.
[[nodiscard]] long ReadVorbisDecoder(VorbisDecoder& decoder, void* buffer, int bytes);
// Moves the decoder to frame: the frame it reached (below frame only when
// the data ends first), or -1 when the seek failed, the decoder then failed.
// A near frame reopens the decoder and decodes up to it; a far one finds its
// page (ov_pcm_seek_page) and decodes forward from there.
[[nodiscard]] int64_t SeekVorbisDecoder(VorbisDecoder& decoder, int64_t frame);
// Whether the library's packet assembly state adds up: the packets it has
// still to hand out lie inside the page data it holds. A seek that ends on
// the stream's first page can leave it otherwise (the library takes in that
// page from a buffer that later reads have overwritten), and reading on then
// moves memory by a negative length.
[[nodiscard]] bool VorbisStateIsSound(const OggVorbis_File& file);

}  // namespace qob
