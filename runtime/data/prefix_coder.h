// runtime/data/prefix_coder.h
// The Shannon-Fano prefix coder: a code tree built from the byte counts,
// then the code of every input byte; compiled program files use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/data/coder_result.h"

namespace qob {

// Stream: the code tree depth-first, then each input byte's code, all as one
// bit stream filling bytes from their most significant bit down; the unused
// bits of the last byte are 0. Tree nodes:
//   leaf          1, then the symbol in 8 bits
//   inner node    0; then 1 and the left subtree, or 0 when there is none;
//                 then 1 and the right subtree, or 0 when there is none
// A left branch adds bit 0 to a code, a right branch bit 1. The stream
// carries no length: the caller keeps the number of bytes to restore.

// The largest stream of `inputLength` bytes: codes are at most 32 bits, and
// the tree of 256 leaves and 255 inner nodes takes at most 384 bytes.
constexpr size_t ShannonFanoCompressBound(size_t inputLength) {
    return inputLength > (SIZE_MAX - 384) / 4 ? SIZE_MAX : 4 * inputLength + 384;
}

// Writes the stream for `input` into `output`; an empty input writes nothing
// and gives length 0. Fails with CodeTooLong when a code would need more than
// 32 bits (only huge inputs with extremely skewed counts need that), and with
// OutputFull when `output` is smaller than the stream.
[[nodiscard]] CoderResult ShannonFanoCompress(std::span<const uint8_t> input,
                                              std::span<uint8_t> output);

// Restores exactly output.size() bytes from `input`. Fails on a tree of more
// than 256 leaves or deeper than 32 levels, on bits that lead to no leaf,
// and on a tree or code cut off by the end of the input.
[[nodiscard]] CoderResult ShannonFanoUncompress(std::span<const uint8_t> input,
                                                std::span<uint8_t> output);

// The same, with the stream inside the buffer the bytes are restored to:
// inputLength bytes from inputAt on, restored to the buffer's first
// outputLength bytes, so that no second buffer is needed. A byte is only
// written over stream that has been read: where the bytes restored would
// reach the stream not yet read, it stops with OutputFull (the stream is
// partly written over by then). Also OutputFull when the ranges do not lie
// in the buffer or the output would end past the stream's end.
[[nodiscard]] CoderResult ShannonFanoUncompressInPlace(std::span<uint8_t> buffer, size_t inputAt,
                                                       size_t inputLength, size_t outputLength);

// One stream restored in steps, for a reader that follows the bytes as they
// are restored (on another thread, or between its own steps). The tree is
// read when the decoding is made; each DecodeUpTo restores the bytes up to
// an end, and the bytes below Restored() are final. A step writes no byte
// at or past the end it was given. The same checks as the calls above hold,
// and a decoding that failed stays failed.
class PrefixDecoding {
public:
    // Where the input lies when it shares the output's buffer: its first
    // byte is this many bytes after the output's first. kApart: in a buffer
    // of its own.
    static constexpr size_t kApart = SIZE_MAX;

    PrefixDecoding(std::span<const uint8_t> input, std::span<uint8_t> output, size_t inputAt = kApart);
    // In place, as ShannonFanoUncompressInPlace.
    PrefixDecoding(std::span<uint8_t> buffer, size_t inputAt, size_t inputLength, size_t outputLength);
    PrefixDecoding(PrefixDecoding&&) noexcept;
    PrefixDecoding& operator=(PrefixDecoding&&) noexcept;
    ~PrefixDecoding();

    // Restores the bytes up to end (at most the output's length); false when
    // the stream fails, with Status() saying how.
    [[nodiscard]] bool DecodeUpTo(size_t end);
    CoderStatus Status() const { return status; }
    size_t Restored() const { return restored; }
    // The input bytes read whole so far (the tree's, then the codes'). The
    // next step reads at most 4 bytes more per byte it restores (a code
    // has at most 32 bits), and looks at most 8 bytes past those.
    size_t InputRead() const;

private:
    struct State;

    std::span<const uint8_t> input;
    std::span<uint8_t> output;
    size_t inputAt = kApart;
    CoderStatus status = CoderStatus::Ok;
    size_t restored = 0;
    std::unique_ptr<State> state;
};

}  // namespace qob
