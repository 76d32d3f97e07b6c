// tests/fuzz/prefix_decoder_fuzz.cpp
// The prefix-code decoder on its own, over any stream and any output capacity;
// and the same stream restored over itself, which must give the same bytes
// whenever it gives any.

#include <algorithm>
#include <vector>

#include "decoder_fuzz.h"
#include "runtime/data/prefix_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return qob::fuzz::DecodeWithCapacity(data, size, [](auto input, auto output) {
        const qob::CoderResult result = qob::ShannonFanoUncompress(input, output);
        // The stream at the end of a buffer a few bytes longer than the longer
        // of the two: small leads put the output right behind the stream.
        const size_t lead = input.size() % 67;
        std::vector<uint8_t> shared(std::max(output.size(), input.size()) + lead);
        const size_t at = shared.size() - input.size();
        std::copy(input.begin(), input.end(), shared.begin() + static_cast<ptrdiff_t>(at));
        const qob::CoderResult inPlace = qob::ShannonFanoUncompressInPlace(shared, at, input.size(), output.size());
        if (inPlace.length > output.size()) __builtin_trap();
        if (inPlace.Ok() && (!result.Ok() || !std::equal(output.begin(), output.end(), shared.begin())))
            __builtin_trap();
        return result;
    });
}
