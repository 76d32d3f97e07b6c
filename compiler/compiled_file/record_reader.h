// compiler/compiled_file/record_reader.h
// Reading the records of a compiled image with every check, and the tables
// of what each opcode's records may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "compiler/compiled_file/record_layout.h"

namespace qob::compiled {

// The records of an image read with every check: a field that runs past
// the end, a text length of 0 and a text holding a NUL all fail the read.
class ImageReader {
public:
    explicit ImageReader(std::span<const uint8_t> bytes)
        : start(bytes.data()), next(bytes.data()), end(bytes.data() + bytes.size()) {}

    bool AtEnd() const { return next == end; }
    // The reader may read up to a new end (the image restored so far).
    void Reach(const uint8_t* newEnd) { end = newEnd; }
    size_t Position() const { return static_cast<size_t>(next - start); }
    uintptr_t Address() const { return reinterpret_cast<uintptr_t>(next); }

    // The fields of a record whose flags and opcode are already taken. The
    // fixed part of the fields (all but the characters of the texts) is
    // sized from the flags and checked at once: if it does not fit, reading
    // field by field would have failed too. Each text is then checked
    // against what is left after the fixed part still to come.
    [[gnu::always_inline]] bool Fields(FileRecord& record) {
        const uint16_t flags = record.flags;
        const uint8_t* p = next;
        size_t fixedLeft = FixedSize(flags);
        if (fixedLeft > static_cast<size_t>(end - p)) return false;
        if (flags & kRecordLeadFields) {
            if (flags & kRecordNumber) Take(p, record.number, fixedLeft);
            if ((flags & kRecordText) && !TakeText(p, record.text, fixedLeft)) return false;
            if ((flags & kRecordSecondText) && !TakeText(p, record.secondText, fixedLeft)) return false;
        }
        if (flags & kRecordTailFields) {
            if (flags & kRecordLinkValue) {
                record.link = p;
                p += sizeof(uint64_t);
                fixedLeft -= sizeof(uint64_t);
            }
            if (flags & kRecordFusedStep) Take(p, record.fusedOpcode, fixedLeft);
            if (flags & kRecordExtraWord) Take(p, record.extraWord, fixedLeft);
            if (flags & kRecordFlagByte) Take(p, record.flagByte, fixedLeft);
            if (flags & kRecordNamespace) Take(p, record.namespaceWord, fixedLeft);
            if (flags & kRecordTarget) Take(p, record.targetId, fixedLeft);
            if (flags & kRecordIdentity) Take(p, record.ownId, fixedLeft);
        }
        next = p;
        return true;
    }

    // What the survey keeps of a node's record.
    struct NodeFields {
        uint16_t flags = 0;
        uint16_t traits = 0;
        uint32_t targetId = 0;
        uint32_t ownId = 0;
        uint64_t linkBits = 0;
    };

    // Most records make a node and are neither a procedure start nor a
    // declaration, a class or a forward declaration, and carry no own-method
    // mark: their fields lie at offsets the flags give, so only the texts'
    // lengths and characters, the fused step, the link value and the two
    // identities are looked at, and the checks of such a node's fields are
    // made here. False, with nothing taken, for any other record and for one
    // with a fault of any kind: Head, Fields and the survey's checks then
    // read it again and name the fault.
    [[gnu::always_inline]] bool TakeNode(const OpcodeTraitTable& traits, const NodeFlagRules& rules, NodeFields& node) {
        // Far from the end, the fixed part of any record fits: only the
        // texts are checked against the end.
        const uint8_t* p = next;
        if (end - p < static_cast<ptrdiff_t>(kLongestFixedPart)) return false;
        uint16_t flags;
        std::memcpy(&flags, p, sizeof flags);
        const uint32_t rule = rules[p[2]];
        if (((~flags & rule) | (flags & (rule >> 16))) & 0xFFFF) return false;
        p += 3;
        size_t fixedLeft = FixedSize(flags);
        if (flags & kRecordNumber) {
            p += sizeof(double);
            fixedLeft -= sizeof(double);
        }
        if ((flags & kRecordText) && !PassText(p, fixedLeft)) return false;
        if ((flags & kRecordSecondText) && !PassText(p, fixedLeft)) [[unlikely]] return false;
        // p is at the tail fields, fixedLeft bytes of them: the link value
        // first, then the fused step, the identities last.
        if ((flags & kRecordFusedStep) && !FusedStepHandler(p[(flags & kRecordLinkValue) ? 8 : 0])) return false;
        const uint8_t* const recordEnd = p + fixedLeft;
        node.flags = flags;
        node.traits = traits[next[2]];
        if (flags & kRecordLinkValue) std::memcpy(&node.linkBits, p, sizeof node.linkBits);
        if (flags & kRecordIdentity) std::memcpy(&node.ownId, recordEnd - 4, sizeof node.ownId);
        if (flags & kRecordTarget)
            std::memcpy(&node.targetId, recordEnd - ((flags & kRecordIdentity) ? 8 : 4), sizeof node.targetId);
        next = recordEnd;
        return true;
    }

    // The record of a node that TakeNode would pass, read whole with every
    // check ReadRecord and the survey make of it; false, with nothing taken,
    // for any other record and for one with a fault.
    [[gnu::always_inline]] bool TakeNodeRecord(const NodeFlagRules& rules, FileRecord& record) {
        const uint8_t* const from = next;
        if (end - from < 3) return false;
        uint16_t flags;
        std::memcpy(&flags, from, sizeof flags);
        const uint32_t rule = rules[from[2]];
        if (((~flags & rule) | (flags & (rule >> 16))) & 0xFFFF) return false;
        record.flags = flags;
        record.opcode = from[2];
        next += 3;
        if (!Fields(record) || ((flags & kRecordFusedStep) && !FusedStepHandler(record.fusedOpcode))) {
            next = from;
            return false;
        }
        return true;
    }

    // Whether the fixed part of any record fits before the end.
    bool FarFromEnd() const { return end - next >= static_cast<ptrdiff_t>(kLongestFixedPart); }

    // A plain node's record read with every check ReadRecord and the survey
    // make of it, FarFromEnd: false, with nothing taken, for any other record
    // and for one with a fault. A text is checked against the end as if the
    // record carried every field: one whose record ends that close to the
    // end is refused here and read the exact way.
    [[gnu::always_inline]] bool TakePlainNode(const OpcodeTraitTable& traits, PlainNode& node) {
        const uint8_t* p = next;
        uint16_t flags;
        std::memcpy(&flags, p, sizeof flags);
        const uint8_t opcode = p[2];
        if ((flags & ~kPlainNodeFields) || !(traits[opcode] & kPlainOpcode)) return false;
        p += 3;
        size_t fixedLeft = kLongestFixedPart - 3;
        node.opcode = opcode;
        node.flags = flags;
        if (flags & kRecordNumber) Take(p, node.number, fixedLeft);
        if (flags & kRecordText) {
            const uint8_t* const characters = p + sizeof(uint32_t);
            if (!PassText(p, fixedLeft)) return false;
            node.text = std::string_view(reinterpret_cast<const char*>(characters), static_cast<size_t>(p - characters));
        }
        if (flags & kRecordExtraWord) Take(p, node.extraWord, fixedLeft);
        if (flags & kRecordNamespace) Take(p, node.namespaceWord, fixedLeft);
        if (flags & kRecordTarget) Take(p, node.targetId, fixedLeft);
        if (flags & kRecordIdentity) Take(p, node.ownId, fixedLeft);
        next = p;
        return true;
    }

    // A built-in call that carries its link value and nothing else,
    // FarFromEnd; false, with nothing taken, for any other record.
    [[gnu::always_inline]] bool TakeBareBuiltinCall(uint64_t& linkBits) {
        uint16_t flags;
        std::memcpy(&flags, next, sizeof flags);
        if (flags != kRecordLinkValue || next[2] != static_cast<uint8_t>(Opcode::INTERNALCALL)) return false;
        std::memcpy(&linkBits, next + 3, sizeof linkBits);
        next += 3 + sizeof linkBits;
        return true;
    }

    // The length word and characters of a text at p, checked as TakeText
    // checks them, passed over.
    [[gnu::always_inline]] bool PassText(const uint8_t*& p, size_t& fixedLeft) const {
        uint32_t n;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        fixedLeft -= sizeof n;
        if (n == 0 || n - 1 > static_cast<size_t>(end - p) - fixedLeft) return false;
        const size_t length = n - 1;
        if (length <= 8 && end - p >= 8) {
            // Most texts are a few characters: one load, the bytes past the
            // text set so that they hold no 0.
            const uint64_t past = (~uint64_t{0} << (4 * length)) << (4 * length);
            if (HasZeroByte(Load<uint64_t>(reinterpret_cast<const char*>(p)) | past)) return false;
        } else if (HoldsNul(std::string_view(reinterpret_cast<const char*>(p), length))) {
            return false;
        }
        p += length;
        return true;
    }

    // The flags and the opcode; false when the image ends first.
    bool Head(uint16_t& flags, uint8_t& opcode) {
        if (end - next < 3) return false;
        std::memcpy(&flags, next, sizeof flags);
        opcode = next[2];
        next += 3;
        return true;
    }

private:
    // Fields are little-endian, as this machine's own numbers are.
    static_assert(std::endian::native == std::endian::little);

    // Each field's size, a text's counting its length word only.
    static constexpr std::pair<uint16_t, uint8_t> kFieldSizes[] = {
        {kRecordNumber, 8},    {kRecordText, 4},      {kRecordSecondText, 4}, {kRecordLinkValue, 8},
        {kRecordFusedStep, 1}, {kRecordExtraWord, 4}, {kRecordFlagByte, 1},   {kRecordNamespace, 4},
        {kRecordTarget, 4},    {kRecordIdentity, 4}};
    // The head and every field a record can carry.
    static constexpr size_t kLongestFixedPart = [] {
        size_t total = 3;
        for (const auto& field : kFieldSizes) total += field.second;
        return total;
    }();

    // The bytes of the fields that flags announce, counting a text as its
    // length word only; from one table per flag byte.
    static size_t FixedSize(uint16_t flags) {
        static constexpr auto kSizes = [] {
            struct Sizes {
                std::array<uint8_t, 256> low{};
                std::array<uint8_t, 256> high{};
            } sizes;
            for (unsigned byte = 0; byte < 256; ++byte)
                for (const auto& [flag, size] : kFieldSizes) {
                    if (flag & byte) sizes.low[byte] = static_cast<uint8_t>(sizes.low[byte] + size);
                    if ((flag >> 8) & byte) sizes.high[byte] = static_cast<uint8_t>(sizes.high[byte] + size);
                }
            return sizes;
        }();
        return size_t{kSizes.low[flags & 0xFF]} + kSizes.high[flags >> 8];
    }

    template <typename T>
    static void Take(const uint8_t*& p, T& value, size_t& fixedLeft) {
        std::memcpy(&value, p, sizeof(T));
        p += sizeof(T);
        fixedLeft -= sizeof(T);
    }

    // n = length + 1, then the characters; n of 0 cannot be written.
    bool TakeText(const uint8_t*& p, std::string_view& text, size_t& fixedLeft) const {
        uint32_t n;
        Take(p, n, fixedLeft);
        if (n == 0) return false;
        const size_t length = n - 1;
        if (length > static_cast<size_t>(end - p) - fixedLeft) return false;
        text = std::string_view(reinterpret_cast<const char*>(p), length);
        p += length;
        return !HoldsNul(text);
    }

    // Most texts are names of a few characters, too short to be worth a
    // library call: a word of them is tested at once, and two overlapping
    // words cover 4 to 16 bytes without reading outside the text.
    static bool HoldsNul(std::string_view text) {
        const char* p = text.data();
        const size_t n = text.size();
        if (n > 16) return std::memchr(p, '\0', n) != nullptr;
        if (n >= 8) return HasZeroByte(Load<uint64_t>(p)) || HasZeroByte(Load<uint64_t>(p + n - 8));
        if (n >= 4) return HasZeroByte(Load<uint32_t>(p)) || HasZeroByte(Load<uint32_t>(p + n - 4));
        // The first, middle and last byte are every byte of 1 to 3.
        return n > 0 && (p[0] == '\0' || p[n / 2] == '\0' || p[n - 1] == '\0');
    }
    template <typename T>
    static T Load(const char* p) {
        T word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    template <typename T>
    static bool HasZeroByte(T word) {
        constexpr T kOnes = static_cast<T>(~T{0}) / 0xFF;
        return ((word - kOnes) & ~word & (kOnes << 7)) != 0;
    }

    const uint8_t* start;
    const uint8_t* next;
    const uint8_t* end;
};

// Records carry opcodes in a byte: every one has an entry.
const OpcodeTraitTable& OpcodeTraits();
// Per opcode, the flags a record the survey takes by offsets must and must
// not carry (see NodeFlagRules).
const NodeFlagRules& NodeFlagRulesOfOpcodes();
// One record; the reason names what was wrong.
bool ReadRecord(ImageReader& in, const OpcodeTraitTable& traits, FileRecord& record, std::string& reason);

}  // namespace qob::compiled
