// tests/runtime/data/prefix_coder_test.cpp
// Shannon-Fano streams bit for bit, and the decoder on malformed trees and
// codes.
#include "runtime/data/prefix_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <span>
#include <string>

#include "runtime/data/bit_cursor.h"
#include "runtime/data/coder_samples.h"

namespace qob {
namespace {

using test::Bytes;

// Tree nodes written as text of bits, as the stream lays them out.
std::string Leaf(uint8_t symbol) {
    return std::string("1").append(std::bitset<8>(symbol).to_string()).append(" ");
}

// A present subtree is announced by a 1, a missing one is a 0.
std::string Branch(const std::string& subtree) {
    return subtree.empty() ? std::string("0") : std::string("1").append(subtree);
}

std::string Inner(const std::string& left, const std::string& right) {
    return std::string("0").append(Branch(left)).append(Branch(right));
}

// A complete tree `depth` levels deep whose leaves hold their own codes.
std::string CompleteTree(int depth, int code = 0) {
    if (depth == 0)
        return Leaf(static_cast<uint8_t>(code));
    return Inner(CompleteTree(depth - 1, code * 2), CompleteTree(depth - 1, code * 2 + 1));
}

// One leaf `depth` levels down, reached by left branches only.
std::string LeftChain(int depth, uint8_t symbol) {
    return depth == 0 ? Leaf(symbol) : Inner(LeftChain(depth - 1, symbol), "");
}

std::string Times(const std::string& bits, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += bits;
    return all;
}

// "ABAB..." of the given length.
Bytes Alternating(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = i % 2 ? 'B' : 'A';
    return bytes;
}

Bytes PrefixCompressed(const Bytes& input) {
    // Filled with ones: the unused bits of the last byte must come out 0.
    Bytes out(ShannonFanoCompressBound(input.size()), 0xFF);
    const CoderResult result = ShannonFanoCompress(input, out);
    EXPECT_TRUE(result.Ok());
    out.resize(result.length);
    return out;
}

TEST(PrefixCoder, WritesTheStreamBitForBit) {
    const std::string a = Leaf('A'), b = Leaf('B'), c = Leaf('C'), d = Leaf('D');
    struct Case {
        const char* name;
        Bytes input;
        std::string bits;  // tree, then the codes
    };
    const Case cases[] = {
        // One distinct byte: a split with only a left leaf, 1-bit codes.
        {"AAAA", test::BytesOf("AAAA"), Inner(a, "") + "0000"},
        {"A", test::BytesOf("A"), Inner(a, "") + "0"},
        {"AAB", test::BytesOf("AAB"), Inner(a, b) + "0 0 1"},
        // Equal counts keep ascending byte order: A left of B.
        {"BA", test::BytesOf("BA"), Inner(a, b) + "1 0"},
        // 3 of 6 reaches half at once: A, then B and C split again.
        {"AAABBC", test::BytesOf("AAABBC"), Inner(a, Inner(b, c)) + "0 0 0 10 10 11"},
        // 10 of 21 is short of half (11): A and B go left together.
        {"A10 B10 C", test::BytesOf(std::string(10, 'A') + std::string(10, 'B') + "C"),
         Inner(Inner(a, b), c) + Times("00", 10) + Times("01", 10) + "1"},
        {"ABC", test::BytesOf("ABC"), Inner(Inner(a, b), c) + "00 01 1"},
        {"ABCD", test::BytesOf("DCBA"), Inner(Inner(a, b), Inner(c, d)) + "11 10 01 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrefixCompressed(c.input), test::PackBits(c.bits)) << c.name;
    EXPECT_EQ(PrefixCompressed({}), Bytes{});
}

TEST(PrefixCoder, DecoderRefusesMalformedTreesAndCodes) {
    struct Case {
        const char* name;
        std::string bits;
        size_t outputSize;
        CoderStatus status;
        Bytes output;  // what was written before the decoder stopped
    };
    const Case cases[] = {
        {"empty output reads nothing", "", 0, CoderStatus::Ok, {}},
        {"empty stream", "", 1, CoderStatus::InputTruncated, {}},
        {"tree cut in a symbol", "0 1 1 0100", 1, CoderStatus::InputTruncated, {}},
        {"code cut", Inner(Leaf('A'), Leaf('B')) + "0 0 1", 4, CoderStatus::InputTruncated,
         test::BytesOf("AAB")},
        {"a leaf at the root takes no bits", Leaf('A'), 3, CoderStatus::Ok, test::BytesOf("AAA")},
        {"tree without leaves", Inner("", "") + "0000", 1, CoderStatus::UnknownCode, {}},
        {"code of the missing branch", Inner(Leaf('A'), "") + "0 1", 2, CoderStatus::UnknownCode,
         test::BytesOf("A")},
        {"256 leaves", CompleteTree(8) + "01000001 01000010", 2, CoderStatus::Ok,
         test::BytesOf("AB")},
        {"more than 256 leaves", CompleteTree(9) + "000000000", 1, CoderStatus::BadTree, {}},
        {"32 levels", LeftChain(32, 'Z') + std::string(64, '0'), 2, CoderStatus::Ok,
         test::BytesOf("ZZ")},
        {"33 levels", LeftChain(33, 'Z') + std::string(33, '0'), 1, CoderStatus::BadTree, {}},
        // Long runs go through the decoder's fast path, which must stop at
        // exactly the same code as the checked one: the padding bit of the
        // last byte is the missing branch here ...
        {"missing branch after a long run", Inner("", Leaf('A')) + std::string(100, '1'), 200,
         CoderStatus::UnknownCode, Bytes(100, 'A')},
        // ... and 21 tree bits and 107 code bits fill 16 bytes exactly.
        {"stream ends after a long run", Inner(Leaf('A'), Leaf('B')) + Times("01", 53) + "0", 200,
         CoderStatus::InputTruncated, Alternating(107)},
    };
    for (const Case& c : cases) {
        const Bytes stream = test::PackBits(c.bits);
        Bytes out(c.outputSize);
        const CoderResult result = ShannonFanoUncompress(stream, out);
        EXPECT_EQ(result.status, c.status) << c.name;
        ASSERT_EQ(result.length, c.output.size()) << c.name;
        EXPECT_TRUE(std::equal(c.output.begin(), c.output.end(), out.begin())) << c.name;
    }
}

// Skewed counts give codes far longer than the decoder's table next to
// one-bit ones; mixed in an irregular order, every kind of step between the
// table and the tree walk is taken, and the stream must come back whole.
TEST(PrefixCoder, LongAndShortCodesMixedRoundTrip) {
    Bytes input;
    for (int symbol = 0; symbol < 18; ++symbol)
        input.insert(input.end(), size_t{1} << (17 - symbol), static_cast<uint8_t>('a' + symbol));
    uint32_t state = 12345;
    for (size_t i = input.size() - 1; i > 0; --i) {
        state = state * 1103515245u + 12345u;
        std::swap(input[i], input[(state >> 8) % (i + 1)]);
    }
    const Bytes stream = PrefixCompressed(input);
    Bytes out(input.size());
    const CoderResult result = ShannonFanoUncompress(stream, out);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.length, input.size());
    EXPECT_EQ(out, input);
    // Without its last byte the stream cannot give every byte back.
    const Bytes cut(stream.begin(), stream.end() - 1);
    EXPECT_FALSE(ShannonFanoUncompress(cut, out).Ok());
}

// Every length up to a few hundred bytes, of data whose codes are mostly one
// or two bits (the output's end is met first) and of random bytes (the
// input's end is met first): the decoder's fast reads stop where they must
// and the careful steps finish the rest.
TEST(PrefixCoder, EveryShortLengthRoundTrips) {
    const Bytes skewed = test::SkewedBytes(400, 3);
    const Bytes random = test::RandomBytes(400, 4);
    for (const Bytes* source : {&skewed, &random})
        for (size_t length = 1; length <= source->size(); ++length) {
            const Bytes input(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(length));
            const Bytes stream = PrefixCompressed(input);
            Bytes out(length);
            const CoderResult result = ShannonFanoUncompress(stream, out);
            ASSERT_TRUE(result.Ok()) << length;
            EXPECT_EQ(out, input) << length;
        }
}

// The coding loops have a build for any x86-64 and one for BMI2, taken where
// the processor has it: both must write the same stream and read it back,
// over inputs long enough for the writer's pair loop (past 1 MiB) and the
// reader's run loop.
TEST(PrefixCoder, PlainAndBmi2LoopsAgree) {
    const bool saved = coder_internal::useBmi2;
    for (size_t length : {size_t{1}, size_t{9}, size_t{400}, size_t{100000}, (size_t{1} << 20) + 4099})
        for (const Bytes& input : {test::SkewedBytes(length, 5), test::RandomBytes(length, 6), Alternating(length)}) {
            Bytes streams[2];
            for (int bmi2 = 0; bmi2 < 2; ++bmi2) {
                coder_internal::useBmi2 = bmi2 == 1;
                streams[bmi2] = PrefixCompressed(input);
                Bytes out(input.size());
                const CoderResult result = ShannonFanoUncompress(streams[bmi2], out);
                EXPECT_TRUE(result.Ok()) << length << ' ' << bmi2;
                EXPECT_EQ(out, input) << length << ' ' << bmi2;
            }
            EXPECT_EQ(streams[0], streams[1]) << length;
        }
    coder_internal::useBmi2 = saved;
}

// The stream read into the end of the buffer the bytes are restored to,
// `lead` bytes beyond the longer of the two.
struct SharedBuffer {
    Bytes buffer;
    size_t streamAt;
};
SharedBuffer PlaceAtEnd(const Bytes& stream, size_t restored, size_t lead) {
    SharedBuffer shared{Bytes(std::max(restored, stream.size()) + lead, 0xEE), 0};
    shared.streamAt = shared.buffer.size() - stream.size();
    std::copy(stream.begin(), stream.end(), shared.buffer.begin() + static_cast<ptrdiff_t>(shared.streamAt));
    return shared;
}

// Restored over its own stream, a stream with room enough gives the bytes
// back, with either loop.
TEST(PrefixCoder, InPlaceDecodingRestoresTheBytesOverTheirStream) {
    const bool saved = coder_internal::useBmi2;
    for (size_t length : {size_t{1}, size_t{9}, size_t{400}, size_t{100000}, (size_t{1} << 20) + 4099})
        for (const Bytes& input : {test::SkewedBytes(length, 5), test::RandomBytes(length, 6), Alternating(length),
                                   test::TextLikeBytes(length, 7)}) {
            const Bytes stream = PrefixCompressed(input);
            for (int bmi2 = 0; bmi2 < 2; ++bmi2) {
                coder_internal::useBmi2 = bmi2 == 1;
                SharedBuffer shared = PlaceAtEnd(stream, input.size(), 4096);
                const CoderResult result =
                    ShannonFanoUncompressInPlace(shared.buffer, shared.streamAt, stream.size(), input.size());
                ASSERT_TRUE(result.Ok()) << length << ' ' << bmi2;
                EXPECT_TRUE(std::equal(input.begin(), input.end(), shared.buffer.begin())) << length << ' ' << bmi2;
            }
        }
    coder_internal::useBmi2 = saved;
}

// Bytes that code far better at the start than at the end catch the output
// up with the stream: with too little room it stops with OutputFull, and
// whenever it answers Ok the bytes are right (an output written over stream
// not yet read would garble what follows).
TEST(PrefixCoder, InPlaceDecodingNeverWritesOverStreamNotYetRead) {
    const bool saved = coder_internal::useBmi2;
    Bytes input(200000, 'A');
    const Bytes noise = test::RandomBytes(60000, 8);
    input.insert(input.end(), noise.begin(), noise.end());
    const Bytes stream = PrefixCompressed(input);
    for (int bmi2 = 0; bmi2 < 2; ++bmi2) {
        coder_internal::useBmi2 = bmi2 == 1;
        int refused = 0;
        int restored = 0;
        for (size_t lead : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{33}, size_t{64}, size_t{1000},
                            size_t{20000}, size_t{60000}, size_t{200000}}) {
            SharedBuffer shared = PlaceAtEnd(stream, input.size(), lead);
            const CoderResult result =
                ShannonFanoUncompressInPlace(shared.buffer, shared.streamAt, stream.size(), input.size());
            if (!result.Ok()) {
                EXPECT_EQ(result.status, CoderStatus::OutputFull) << lead;
                ++refused;
                continue;
            }
            EXPECT_TRUE(std::equal(input.begin(), input.end(), shared.buffer.begin())) << lead << ' ' << bmi2;
            ++restored;
        }
        // Both outcomes occur: the cases cover the edge between them.
        EXPECT_GT(refused, 0) << bmi2;
        EXPECT_GT(restored, 0) << bmi2;
    }
    coder_internal::useBmi2 = saved;
}

// Ranges outside the buffer, and an output that would end past the stream's
// end, are refused before anything is read or written.
TEST(PrefixCoder, InPlaceDecodingRefusesRangesOutsideItsBuffer) {
    struct Case {
        const char* what;
        size_t size, inputAt, inputLength, outputLength;
    };
    constexpr Case kCases[] = {
        {"input past the end", 100, 60, 41, 10},
        {"input starting past the end", 100, 101, 0, 10},
        {"output longer than the buffer", 100, 90, 10, 101},
        {"output past the stream's end", 100, 10, 20, 31},
    };
    for (const Case& c : kCases) {
        Bytes buffer(c.size, 0x5A);
        const CoderResult result = ShannonFanoUncompressInPlace(buffer, c.inputAt, c.inputLength, c.outputLength);
        EXPECT_EQ(result.status, CoderStatus::OutputFull) << c.what;
        EXPECT_EQ(result.length, 0u) << c.what;
        EXPECT_EQ(buffer, Bytes(c.size, 0x5A)) << c.what;
    }
}

// Restored in steps, a stream gives the same bytes as in one call, apart or
// in place, whatever the steps' sizes; no step writes at or past the end it
// was given (the byte there keeps what the buffer held).
TEST(PrefixCoder, DecodingInStepsGivesTheBytesOfOneCall) {
    const size_t length = 100000;
    const Bytes inputs[] = {test::SkewedBytes(length, 5), test::RandomBytes(length, 6), Alternating(length),
                            test::TextLikeBytes(length, 7)};
    for (const Bytes& input : inputs) {
        const Bytes stream = PrefixCompressed(input);
        for (size_t step : {size_t{1}, size_t{7}, size_t{64}, size_t{4093}, size_t{16} << 10, length}) {
            SharedBuffer shared = PlaceAtEnd(stream, input.size(), 4096);
            Bytes apart(input.size(), 0xEE);
            PrefixDecoding decodings[] = {
                PrefixDecoding(stream, apart),
                PrefixDecoding(shared.buffer, shared.streamAt, stream.size(), input.size())};
            const Bytes* const outputs[] = {&apart, &shared.buffer};
            for (int k = 0; k < 2; ++k) {
                PrefixDecoding& decoding = decodings[k];
                const Bytes& output = *outputs[k];
                // The last end lies past the output's, for most steps.
                for (size_t end = step; decoding.Restored() < input.size(); end += step) {
                    const size_t before = decoding.Restored();
                    ASSERT_TRUE(decoding.DecodeUpTo(end)) << step << ' ' << k;
                    const size_t now = decoding.Restored();
                    ASSERT_EQ(now, std::min(end, input.size())) << step << ' ' << k;
                    ASSERT_TRUE(std::equal(input.begin() + static_cast<ptrdiff_t>(before),
                                           input.begin() + static_cast<ptrdiff_t>(now),
                                           output.begin() + static_cast<ptrdiff_t>(before)))
                        << step << ' ' << k << " from " << before;
                    if (k == 0 && now < input.size()) {
                        ASSERT_EQ(output[now], 0xEE) << step << " written at " << now;
                    }
                }
                EXPECT_EQ(decoding.Status(), CoderStatus::Ok);
                EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << step << ' ' << k;
            }
        }
    }
}

// A reader that makes the stream ready only as the decoding goes (a file
// deciphered in pieces) relies on the bound InputRead gives: before a step
// that restores n bytes, the stream past InputRead() + 4n + 8 is still
// scrambled here, and a step that read any of it would restore other bytes
// or fail. The tree is made ready first: it takes at most 384 bytes.
TEST(PrefixCoder, AStepReadsNoStreamPastTheBoundItsInputReadGives) {
    Bytes longAndShort;
    for (int symbol = 0; symbol < 16; ++symbol)
        longAndShort.insert(longAndShort.end(), size_t{1} << (15 - symbol), static_cast<uint8_t>('a' + symbol));
    std::reverse(longAndShort.begin(), longAndShort.end());  // codes longer than the table's first
    const size_t length = 60000;
    const Bytes inputs[] = {test::SkewedBytes(length, 8), test::RandomBytes(length, 9), Alternating(length),
                            test::TextLikeBytes(length, 10), longAndShort};
    constexpr uint8_t kScramble = 0xA5;
    for (const Bytes& input : inputs) {
        const Bytes stream = PrefixCompressed(input);
        for (size_t step : {size_t{1}, size_t{61}, size_t{4096}, size_t{16} << 10}) {
            for (bool inPlace : {false, true}) {
                SharedBuffer shared = PlaceAtEnd(stream, input.size(), 4096);
                Bytes apart(input.size(), 0xEE);
                Bytes scrambled = stream;
                const std::span<uint8_t> coded =
                    inPlace ? std::span<uint8_t>(shared.buffer).subspan(shared.streamAt, stream.size())
                            : std::span<uint8_t>(scrambled);
                for (uint8_t& byte : coded) byte ^= kScramble;
                size_t ready = 0;
                const auto makeReady = [&](size_t upTo) {
                    for (upTo = std::min(upTo, coded.size()); ready < upTo; ++ready) coded[ready] ^= kScramble;
                };
                makeReady(400);
                PrefixDecoding decoding =
                    inPlace ? PrefixDecoding(shared.buffer, shared.streamAt, stream.size(), input.size())
                            : PrefixDecoding(scrambled, apart);
                for (size_t end = step; decoding.Restored() < input.size(); end += step) {
                    const size_t restoring = std::min(end, input.size()) - decoding.Restored();
                    makeReady(decoding.InputRead() + 4 * restoring + 8);
                    ASSERT_TRUE(decoding.DecodeUpTo(end)) << step << ' ' << inPlace << " at " << end;
                }
                const Bytes& output = inPlace ? shared.buffer : apart;
                EXPECT_TRUE(std::equal(input.begin(), input.end(), output.begin())) << step << ' ' << inPlace;
            }
        }
    }
}

// A stream that fails part of the way fails at the same byte and in the same
// way in steps as in one call; the steps before it succeed, and the decoding
// stays failed.
TEST(PrefixCoder, DecodingInStepsFailsWhereOneCallFails) {
    struct Case {
        const char* name;
        std::string bits;
        size_t outputSize;
        CoderStatus status;
        size_t failsAt;
    };
    const Case cases[] = {
        {"missing branch after a long run", Inner("", Leaf('A')) + std::string(100, '1'), 200,
         CoderStatus::UnknownCode, 100},
        {"stream ends after a long run", Inner(Leaf('A'), Leaf('B')) + Times("01", 53) + "0", 200,
         CoderStatus::InputTruncated, 107},
        {"tree without leaves", Inner("", "") + "0000", 10, CoderStatus::UnknownCode, 0},
        {"tree cut in a symbol", "0 1 1 0100", 10, CoderStatus::InputTruncated, 0},
    };
    for (const Case& c : cases) {
        const Bytes stream = test::PackBits(c.bits);
        for (size_t step : {size_t{1}, size_t{5}, size_t{64}}) {
            Bytes out(c.outputSize);
            PrefixDecoding decoding(stream, out);
            size_t end = 0;
            bool failed = false;
            while (!failed && end < c.outputSize) {
                end += step;
                failed = !decoding.DecodeUpTo(end);
                if (!failed) {
                    EXPECT_LE(end, c.failsAt) << c.name << ": a step past the fault succeeded";
                }
            }
            ASSERT_TRUE(failed) << c.name << ' ' << step;
            EXPECT_EQ(decoding.Status(), c.status) << c.name << ' ' << step;
            EXPECT_EQ(decoding.Restored(), c.failsAt) << c.name << ' ' << step;
            EXPECT_FALSE(decoding.DecodeUpTo(c.outputSize)) << c.name << ": failed once, failed for good";
        }
    }
}

}  // namespace
}  // namespace qob
