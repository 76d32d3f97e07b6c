// compiler/compiled_file/record_checks.h
// What the loader keeps while it checks a file's records: the records once
// checked, procedure headers, node identities and procedure names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/compiled_file/record_reader.h"
#include "compiler/front_end/token_list.h"
#include "runtime/data/hash.h"
#include "runtime/registry/function_table.h"

namespace qob::compiled {

// The next record of an image that ReadRecord has read whole once without a
// fault: the same fields in the same order, with nothing left to check.
class CheckedImage {
public:
    explicit CheckedImage(std::span<const uint8_t> bytes, size_t at = 0)
        : next(bytes.data() + at), end(bytes.data() + bytes.size()) {}

    bool AtEnd() const { return next == end; }

    // Inline: out of line, the build pass calls it for every record and
    // copies the record it returns.
    [[gnu::always_inline]] FileRecord NextRecord() {
        FileRecord record;
        Take(record.flags);
        uint8_t opcode;
        Take(opcode);
        record.opcode = opcode;
        const uint16_t flags = record.flags;
        if (flags & kRecordLeadFields) {
            if (flags & kRecordNumber) Take(record.number);
            if (flags & kRecordText) TakeText(record.text);
            if (flags & kRecordSecondText) TakeText(record.secondText);
        }
        if (flags & kRecordTailFields) {
            if (flags & kRecordLinkValue) {
                record.link = next;
                next += sizeof(uint64_t);
            }
            if (flags & kRecordFusedStep) Take(record.fusedOpcode);
            if (flags & kRecordExtraWord) Take(record.extraWord);
            if (flags & kRecordFlagByte) Take(record.flagByte);
            if (flags & kRecordNamespace) Take(record.namespaceWord);
            if (flags & kRecordTarget) Take(record.targetId);
            if (flags & kRecordIdentity) Take(record.ownId);
        }
        return record;
    }

    // A plain node's record (see PlainNode); false, with nothing taken, when
    // the next record is not such a one.
    [[gnu::always_inline]] bool TakePlainNode(const OpcodeTraitTable& traits, PlainNode& node) {
        uint16_t flags;
        std::memcpy(&flags, next, sizeof flags);
        const uint8_t opcode = next[2];
        if ((flags & ~kPlainNodeFields) || !(traits[opcode] & kPlainOpcode)) return false;
        next += 3;
        node.opcode = opcode;
        node.flags = flags;
        if (flags & kRecordNumber) Take(node.number);
        if (flags & kRecordText) TakeText(node.text);
        if (flags & kRecordExtraWord) Take(node.extraWord);
        if (flags & kRecordNamespace) Take(node.namespaceWord);
        if (flags & kRecordTarget) Take(node.targetId);
        if (flags & kRecordIdentity) Take(node.ownId);
        return true;
    }

    // A record of a built-in call that carries its link value and nothing
    // else, the most common record after the plain ones: passed over, as
    // its node needs nothing of it but the link the survey resolved. False,
    // with nothing taken, for any other record.
    [[gnu::always_inline]] bool TakeBareBuiltinCall() {
        uint16_t flags;
        std::memcpy(&flags, next, sizeof flags);
        if (flags != kRecordLinkValue || next[2] != static_cast<uint8_t>(Opcode::INTERNALCALL)) return false;
        next += 3 + sizeof(uint64_t);
        return true;
    }

private:
    template <typename T>
    void Take(T& value) {
        std::memcpy(&value, next, sizeof(T));
        next += sizeof(T);
    }
    void TakeText(std::string_view& text) {
        uint32_t n;
        Take(n);
        text = std::string_view(reinterpret_cast<const char*>(next), n - 1);
        next += n - 1;
    }

    const uint8_t* next;
    const uint8_t* end;
};

// A procedure header text: kind byte, "_" or blank, count + 32, a blank or
// the force-link mark, then the procedure key.
struct ProcedureHeader {
    uint8_t kind;
    bool underscore;
    uint8_t countByte;
    std::string_view name;
};

inline std::optional<ProcedureHeader> ParseProcedureHeader(std::string_view text) {
    if (text.size() <= kProcHeaderKeyOffset || static_cast<uint8_t>(text[2]) < 0x20) return std::nullopt;
    return ProcedureHeader{static_cast<uint8_t>(text[0]), text[1] == '_', static_cast<uint8_t>(text[2] - 0x20),
                           text.substr(kProcHeaderKeyOffset)};
}

// The nodes of a file by their identities. The writer numbers nodes by their
// places in the list, so identities are mostly small: a bit per number says
// which are taken, and a node's slot is the count of taken numbers below its
// own (a count per 64 numbers, the rest counted in one word). Any other
// numbering falls back to maps. Identities of data records are known (no
// identity may be given twice) but lead nowhere: no node stands for a data
// record.
class IdentityTable {
public:
    // False when an identity is 0 or given twice.
    bool Take(const std::vector<uint32_t>& nodeIds, const std::vector<uint32_t>& dataIds, size_t recordCount) {
        uint32_t largest = 0;
        for (const std::vector<uint32_t>* ids : {&nodeIds, &dataIds})
            for (uint32_t identity : *ids) {
                if (identity == 0) return false;
                largest = std::max(largest, identity);
            }
        dense = largest <= 4 * recordCount + 64;
        if (!dense) {
            for (const std::vector<uint32_t>* ids : {&nodeIds, &dataIds}) {
                const uint8_t kind = ids == &nodeIds ? kNode : kData;
                for (uint32_t identity : *ids)
                    if (!sparse.emplace(identity, kind).second) return false;
            }
            return true;
        }
        const size_t words = size_t{largest} / 64 + 1;
        nodeBits.assign(words, 0);
        std::vector<uint64_t> dataBits(words, 0);
        for (const std::vector<uint32_t>* ids : {&nodeIds, &dataIds}) {
            std::vector<uint64_t>& bits = ids == &nodeIds ? nodeBits : dataBits;
            for (uint32_t identity : *ids) {
                const uint64_t bit = uint64_t{1} << (identity % 64);
                if ((nodeBits[identity / 64] | dataBits[identity / 64]) & bit) return false;
                bits[identity / 64] |= bit;
            }
        }
        ranks.resize(words);
        uint32_t below = 0;
        for (size_t w = 0; w < words; ++w) {
            ranks[w] = below;
            below += CountBits(nodeBits[w]);
        }
        nodes.assign(below, nullptr);
        return true;
    }

    // For a file read once without Take: each identity placed is larger
    // than every one before it, so a node's slot is the count placed so far.
    void Append(uint32_t identity, Instruction* node) {
        const size_t word = identity / 64;
        while (ranks.size() <= word) {
            ranks.push_back(static_cast<uint32_t>(nodes.size()));
            nodeBits.push_back(0);
        }
        nodeBits[word] |= uint64_t{1} << (identity % 64);
        nodes.push_back(node);
    }

    // Whether a node (or the place of a record that makes none) has it.
    bool Contains(uint32_t identity) const {
        if (dense) return identity / 64 < nodeBits.size() && (nodeBits[identity / 64] >> (identity % 64)) & 1;
        const auto found = sparse.find(identity);
        return found != sparse.end() && found->second == kNode;
    }
    // Set only for an identity Contains answers true for; At answers null
    // for any other and while its node is not placed yet.
    void Set(uint32_t identity, Instruction* node) {
        if (dense) nodes[SlotOf(identity)] = node;
        else sparseNodes[identity] = node;
    }
    Instruction* At(uint32_t identity) const {
        if (dense) return Contains(identity) ? nodes[SlotOf(identity)] : nullptr;
        const auto found = sparseNodes.find(identity);
        return found == sparseNodes.end() ? nullptr : found->second;
    }

private:
    static constexpr uint8_t kNode = 1;
    static constexpr uint8_t kData = 2;

    // The set bits of a word, counted inline: built for any x86-64, the
    // library's count is a call, and every jump placed asks for one.
    static uint32_t CountBits(uint64_t word) {
        word -= (word >> 1) & 0x5555555555555555ull;
        word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
        word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<uint32_t>((word * 0x0101010101010101ull) >> 56);
    }

    size_t SlotOf(uint32_t identity) const {
        const uint64_t below = nodeBits[identity / 64] & ((uint64_t{1} << (identity % 64)) - 1);
        return ranks[identity / 64] + CountBits(below);
    }

    bool dense = true;
    std::vector<uint64_t> nodeBits;  // the taken numbers
    std::vector<uint32_t> ranks;     // taken numbers below each word's first
    std::vector<Instruction*> nodes;
    std::unordered_map<uint32_t, uint8_t> sparse;
    std::unordered_map<uint32_t, Instruction*> sparseNodes;
};

// The latest table position of each procedure name, in one open-addressed
// array of slots (a name's hash and the position): a name indexed takes no
// block of its own, and a lookup hashes the key once.
class NameIndex {
public:
    void Reserve(size_t names) {
        size_t size = 16;
        while (size < 2 * names) size *= 2;
        if (size > slots.size()) Rehash(size);
    }

    // The latest position of the key; -1 when none has it.
    int32_t Latest(std::string_view key, ProcedureRecord* const* table) const {
        if (slots.empty()) return -1;
        return slots[Find(key, HashName(key.data(), key.size()), table)].position;
    }

    // Makes the position the latest of its name; answers the one before (-1: none).
    int32_t Replace(const char* name, int32_t position, ProcedureRecord* const* table) {
        if (2 * (used + 1) > slots.size()) Rehash(std::max<size_t>(16, 2 * slots.size()));
        const std::string_view key(name);
        const uint32_t hash = HashName(key.data(), key.size());
        Slot& slot = slots[Find(key, hash, table)];
        const int32_t previous = slot.position;
        if (previous < 0) ++used;
        slot = {hash, position};
        return previous;
    }

    void Clear() {
        std::fill(slots.begin(), slots.end(), Slot{});
        used = 0;
    }

private:
    struct Slot {
        uint32_t hash = 0;
        int32_t position = -1;  // -1: empty
    };

    // The slot of the key, or the empty one where it would go.
    size_t Find(std::string_view key, uint32_t hash, ProcedureRecord* const* table) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.position < 0) return i;
            if (slot.hash != hash) continue;
            const char* name = table[slot.position]->name;
            if (std::strncmp(name, key.data(), key.size()) == 0 && name[key.size()] == '\0') return i;
        }
    }

    void Rehash(size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots);
        const size_t mask = size - 1;
        for (const Slot& slot : old) {
            if (slot.position < 0) continue;
            size_t i = slot.hash & mask;
            while (slots[i].position >= 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    std::vector<Slot> slots;  // a power of two of them, at most half taken
    size_t used = 0;
};

}  // namespace qob::compiled
