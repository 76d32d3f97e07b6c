// tests/sound/vorbis_decoder_test.cpp
// The decoder handle's reads and seeks on damaged Ogg Vorbis files (the
// fuzz findings): every call ends with data, the end, or a failed decoder
// that refuses every later call; none reads on from a state that does not
// add up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sound/sound_stream.h"
#include "sound/vorbis_decoder.h"
#include "sound_file_support.h"

namespace qob {
namespace {

// Damaged files whose pages lead the library's own seeks astray: a seek to a
// frame before the first page's granule position took in a page that later
// reads had overwritten.
const char* const kDamagedFiles[] = {"ogg_loop_restart.ogg", "ogg_loop_restart_minimized.ogg"};

std::string VorbisFinding(const std::string& name) {
    return testing::ReadWholeFile(std::string(QOB_TEST_SOURCE_DIR) + "/fuzz/findings/sound_sample/" + name)
        .value_or("");
}

// Reads a decoder to its end (or its failure); the frames read.
int64_t ReadToEnd(VorbisDecoder& decoder, int frameBytes) {
    int64_t frames = 0;
    uint8_t buffer[1024];
    for (int i = 0; i < 100000; ++i) {
        const long got = ReadVorbisDecoder(decoder, buffer, sizeof buffer);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        frames += got / frameBytes;
    }
    return frames;
}

// What the check of the packet state is for: on these files the library's
// page seek to a frame before the first granule position reports success and
// leaves packets to hand out that run past the page data it holds.
TEST(VorbisDecoder, PageSeekBeforeTheFirstGranuleLeavesAnUnsoundState) {
    for (const char* name : kDamagedFiles) {
        const std::string bytes = VorbisFinding(name);
        MemoryStream stream;
        ASSERT_EQ(stream.Open(bytes.data(), bytes.size()), 1);
        VorbisDecoder* decoder = OpenVorbisDecoder(&stream);
        ASSERT_NE(decoder, nullptr) << name;
        EXPECT_TRUE(VorbisStateIsSound(decoder->file)) << name;
        EXPECT_EQ(ov_pcm_seek_page(&decoder->file, 0), 0) << name;
        EXPECT_FALSE(VorbisStateIsSound(decoder->file)) << name;
        CloseVorbisDecoder(decoder);
    }
}

// A near seek reopens the decoder and decodes up to its frame (or the end of
// the data); a far one on these files meets the unsound state and fails, and
// the failed decoder refuses every later read and seek, a restart included.
TEST(VorbisDecoder, SeeksInDamagedFilesEndCleanly) {
    for (const char* name : kDamagedFiles) {
        const std::string bytes = VorbisFinding(name);
        ASSERT_FALSE(bytes.empty()) << name;
        MemoryStream stream;
        ASSERT_EQ(stream.Open(bytes.data(), bytes.size()), 1);
        VorbisDecoder* first = OpenVorbisDecoder(&stream);
        ASSERT_NE(first, nullptr) << name;
        const int frameBytes = ov_info(&first->file, -1)->channels * 2;
        const int64_t total = ov_pcm_total(&first->file, -1);
        const int64_t decodable = ReadToEnd(*first, frameBytes);
        EXPECT_FALSE(first->failed) << name;
        CloseVorbisDecoder(first);
        ASSERT_EQ(decodable, 18432) << name;

        for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{5000}, decodable, kNearSeekFrames - 1, kNearSeekFrames,
                              int64_t{100000}, total / 2, total, total + 1}) {
            const std::string where = std::string(name) + " at " + std::to_string(frame);
            VorbisDecoder* decoder = OpenVorbisDecoder(&stream);
            ASSERT_NE(decoder, nullptr);
            const int64_t reached = SeekVorbisDecoder(*decoder, frame);
            if (frame < kNearSeekFrames) {
                EXPECT_EQ(reached, std::min(frame, decodable)) << where;
                EXPECT_EQ(ReadToEnd(*decoder, frameBytes), decodable - reached) << where;
                EXPECT_FALSE(decoder->failed) << where;
            } else {
                EXPECT_EQ(reached, -1) << where;
                EXPECT_TRUE(decoder->failed) << where;
                uint8_t buffer[1024];
                EXPECT_LT(ReadVorbisDecoder(*decoder, buffer, sizeof buffer), 0) << where;
                EXPECT_EQ(SeekVorbisDecoder(*decoder, 0), -1) << where;
            }
            CloseVorbisDecoder(decoder);
        }
    }
}

}  // namespace
}  // namespace qob
