// runtime/data/byte_counts.cpp
// Byte-value counts and the marker byte choice.
#include "runtime/data/byte_counts.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qob {

namespace {

// From this size on, counting the input's 16-bit pairs and summing them into
// bytes at the end does fewer steps: a count per two bytes, against a sum of
// 65536 counts once.
constexpr size_t kPairCountsWorth = size_t{1} << 18;
// Each pair count, and every sum of them, stays within 32 bits below this
// size.
constexpr uint64_t kPairCountsLimit = uint64_t{1} << 32;

// Counts the pairs of whole blocks of thirty-two bytes into counts and gives
// the bytes after them, which the caller counts one by one.
const uint8_t* CountPairs(const uint8_t* at, const uint8_t* end, ByteCounts& counts) {
    // Taken zeroed from the allocator: a block this large comes as fresh
    // pages, where clearing it would be a pass of its own.
    const std::unique_ptr<uint32_t, decltype(&std::free)> pairs(
        static_cast<uint32_t*>(std::calloc(65536, sizeof(uint32_t))), &std::free);
    if (!pairs)
        return at;
    uint32_t* const pair = pairs.get();
    // Indexed by the two bytes as a little-endian load reads them: the
    // first low, the second high. The order of counting changes no count.
    // A pair loaded on its own is one instruction, where taking it out of a
    // word read once is two or three.
    const auto countPair = [pair](const uint8_t* from) {
        uint16_t two;
        std::memcpy(&two, from, sizeof two);
        ++pair[two];
    };
    // Written out: a loop over the pairs is not unrolled by an -O2 build.
    const auto countEight = [&countPair](const uint8_t* from) {
        countPair(from);
        countPair(from + 2);
        countPair(from + 4);
        countPair(from + 6);
    };
    for (; end - at >= 32; at += 32) {
        countEight(at);
        countEight(at + 8);
        countEight(at + 16);
        countEight(at + 24);
    }
    // Every sum below counts pairs, fewer than 2^31 of them: 32 bits hold
    // it, and the sums over a row go several to an instruction.
    uint32_t firsts[256] = {};
    for (unsigned high = 0; high < 256; ++high) {
        const uint32_t* const row = pair + (high << 8);
        uint32_t rowTotal = 0;
        for (unsigned low = 0; low < 256; ++low) {
            firsts[low] += row[low];
            rowTotal += row[low];
        }
        counts[high] += rowTotal;
    }
    for (unsigned low = 0; low < 256; ++low)
        counts[low] += firsts[low];
    return at;
}

}  // namespace

ByteCounts CountByteValues(std::span<const uint8_t> input) {
    ByteCounts counts{};
    const uint8_t* at = input.data();
    const uint8_t* const end = at + input.size();
    if (input.size() >= kPairCountsWorth && input.size() < kPairCountsLimit) {
        at = CountPairs(at, end, counts);
    } else {
        // Eight bytes per load: each is a shift and a count, without the
        // loop's own test per byte. The order of counting changes no count.
        for (; end - at >= 8; at += 8) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            ++counts[word & 0xFF];
            ++counts[(word >> 8) & 0xFF];
            ++counts[(word >> 16) & 0xFF];
            ++counts[(word >> 24) & 0xFF];
            ++counts[(word >> 32) & 0xFF];
            ++counts[(word >> 40) & 0xFF];
            ++counts[(word >> 48) & 0xFF];
            ++counts[word >> 56];
        }
    }
    for (; at != end; ++at) ++counts[*at];
    return counts;
}

uint8_t PickMarkerByte(const ByteCounts& counts) {
    int best = 0;
    for (int value = 1; value < 256; ++value)
        if (counts[value] < counts[best])
            best = value;
    return static_cast<uint8_t>(best);
}

}  // namespace qob
