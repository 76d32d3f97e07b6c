// tests/fuzz/compiled_image_fuzz.cpp
// A compiled file's plain record stream: coded and enciphered here as a save
// would, so that every mutation passes the cipher's check and reaches the
// records, the prefix code and the node links behind it.

#include <optional>
#include <span>
#include <vector>

#include "compiler/compiled_file/compiled_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qob;
    fuzz::PrepareProcess();
    const std::optional<CodedFile> file = EncodeCompiledImage(std::span(data, size));
    if (file) fuzz::LoadCompiledBytes(*file);
    return 0;
}
