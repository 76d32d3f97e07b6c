// tests/fuzz/compiled_large_image_fuzz.cpp
// A large compiled image: a sound program of more than half a megabyte, as
// the runtime writes one, and after it the input as the records that follow.
// A file is read and built in one walk, which gives up at the first record
// it cannot take (here: anywhere in the input) and leaves the image as it
// found it for the careful walk; the input reaches both, and here with the
// room of a file that large faulted in on a helper thread meanwhile.

#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compiler/compiled_file/compiled_file.h"
#include "fuzz_support.h"
#include "runtime/data/hash.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/version.h"

namespace {

using namespace qob;

// Records with the writer's numbering: a node's identity is its place,
// counted from 1.
class Records {
public:
    uint32_t Record(uint16_t flags, Opcode opcode) { return Record(flags, static_cast<uint8_t>(opcode)); }
    uint32_t Record(uint16_t flags, uint8_t opcode) {
        U8(flags & 0xFF).U8(flags >> 8).U8(opcode);
        return ++count;
    }
    Records& U8(uint8_t v) { return bytes.push_back(v), *this; }
    Records& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Records& F64(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Records& Text(const std::string& text) {
        U32(static_cast<uint32_t>(text.size() + 1));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }

    std::vector<uint8_t> bytes;
    uint32_t count = 0;
};

// Every kind of record a compiled program is mostly made of: texts, second
// texts, constants, built-in calls plain and fused, jumps back and forward,
// identities, namespaces, a procedure, a class and a forward declaration.
std::vector<uint8_t> SoundProgram() {
    Records r;
    r.U8(static_cast<uint8_t>(kVersionMajor)).U8(static_cast<uint8_t>(kVersionMinor));
    r.U8(static_cast<uint8_t>(kVersionRelease)).U8(kCompiledFeatureLevel).U8(1).U8(kCompiledFormatVersion);
    const double dropstack = HashName("DROPSTACK", 9);
    r.Record(kRecordText, 0);
    r.Text("large.qob");
    r.Record(kRecordText, 183);
    r.Text("");
    r.Record(kRecordText, 0);
    r.Text("SHAPE");
    r.Record(kRecordText, Opcode::FORWARDPROC);
    r.Text("\xE7 \x21 TWICE(1,1)");
    const uint32_t main = r.count + 1;
    r.Record(kRecordText | kRecordIdentity, Opcode::STARTPROC);
    r.Text("\xE9   MAIN").U32(main);
    for (int i = 0; r.bytes.size() < (size_t{600} << 10); ++i) {
        const uint32_t top = r.count + 1;
        r.Record(kRecordNumber | kRecordIdentity, Opcode::PUSHINT);
        r.F64(i).U32(top);
        r.Record(kRecordText, Opcode::PUSHSTR);
        r.Text("text " + std::to_string(i));
        r.Record(kRecordText | kRecordSecondText, Opcode::PUSHSTRVAR);
        r.Text("A$").Text("left " + std::to_string(i));
        r.Record(kRecordNumber | kRecordLinkValue, Opcode::PUSHINTINT);
        r.F64(i).F64(i + 0.5);
        r.Record(kRecordLinkValue | kRecordFusedStep, Opcode::INTERNALCALL);
        r.F64(dropstack).U8(181);
        r.Record(kRecordLinkValue, Opcode::INTERNALCALL);
        r.F64(dropstack);
        // IF jumps forward to the label, three records on.
        r.Record(kRecordTarget, Opcode::IF);
        r.U32(r.count + 3);
        r.Record(kRecordText | kRecordNamespace, Opcode::PUSHVAR);
        r.Text("B$").U32(0xABC);
        r.Record(kRecordNumber | kRecordIdentity, Opcode::PUSHINT);
        r.F64(-0.25).U32(r.count);
        r.Record(kRecordTarget, Opcode::BRANCH);
        r.U32(top);
        r.Record(kRecordText, Opcode::CALL);
        r.Text("TWICE(1,1)");
    }
    r.Record(kRecordText, Opcode::ENDPROC);
    r.Text("\xE9   MAIN");
    const uint32_t twice = r.count + 1;
    r.Record(kRecordText | kRecordIdentity, Opcode::STARTPROC);
    r.Text("\xEC_\x21 TWICE(1,1)").U32(twice);
    r.Record(kRecordTarget, Opcode::BRANCH);
    r.U32(main);
    r.Record(kRecordText, Opcode::ENDPROC);
    r.Text("\xEC_\x21 TWICE(1,1)");
    return r.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PrepareProcess();
    static const std::vector<uint8_t> sound = SoundProgram();
    std::vector<uint8_t> image = sound;
    image.insert(image.end(), data, data + size);
    const std::optional<CodedFile> file = EncodeCompiledImage(image);
    if (file) fuzz::LoadCompiledBytes(*file);
    return 0;
}
