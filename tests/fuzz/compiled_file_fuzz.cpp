// tests/fuzz/compiled_file_fuzz.cpp
// A compiled file's bytes as they stand on disk: deciphered, decoded and
// rebuilt into a program context, or refused.

#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qob;
    fuzz::PrepareProcess();
    fuzz::LoadCompiledBytes(std::span(data, size));
    return 0;
}
