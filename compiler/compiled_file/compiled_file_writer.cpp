// compiler/compiled_file/compiled_file_writer.cpp
// Writing compiled files: a program's list of nodes as records, coded and
// enciphered, and the list's declarations given back to the pool after.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compiled_file/compiled_file.h"
#include "compiler/compiled_file/progress_report.h"
#include "compiler/compiled_file/record_reader.h"
#include "platform/files.h"
#include "runtime/data/cipher.h"
#include "runtime/data/hash.h"
#include "runtime/data/prefix_coder.h"
#include "runtime/memory/pool.h"
#include "runtime/registry/registration.h"
#include "runtime/vm/switches.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/version.h"

namespace qob {

namespace {

using namespace compiled;

// The order RememberListOrder was given, until the next save takes it.
std::vector<Instruction*> gRememberedOrder;

class ImageWriter {
public:
    void U8(uint8_t value) { *Room(1) = value; }
    void U16(uint16_t value) { Fixed(value); }
    void U32(uint32_t value) { Fixed(value); }
    void Bits64(uint64_t value) { Fixed(value); }
    void Number(double value) { Fixed(value); }
    void Text(std::string_view text) {
        U32(static_cast<uint32_t>(text.size() + 1));
        if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
    }

    std::span<const uint8_t> Bytes() const { return {bytes.get(), used}; }
    uint8_t* Data() { return bytes.get(); }
    // Forgets the bytes written, keeping the room.
    void Restart() { used = 0; }
    // Takes out the width bytes at each offset (in increasing order), moving
    // the bytes between them down.
    void Remove(std::span<const size_t> offsets, size_t width) {
        if (offsets.empty()) return;
        size_t write = offsets[0];
        for (size_t k = 0; k < offsets.size(); ++k) {
            const size_t read = offsets[k] + width;
            const size_t end = k + 1 < offsets.size() ? offsets[k + 1] : used;
            std::memmove(bytes.get() + write, bytes.get() + read, end - read);
            write += end - read;
        }
        used = write;
    }
    // The unwritten space, for a writer that keeps where it is in registers
    // (a byte written through a pointer could be any other byte, so fields
    // of this object would be read again after each): records are written
    // at next, each checked once to fit before end, and Commit takes the
    // bytes up to next.
    struct Space {
        uint8_t* next;
        uint8_t* end;
    };
    Space OpenSpace() { return {bytes.get() + used, bytes.get() + capacity}; }
    // Space for at least n more bytes after the ones up to next.
    [[gnu::noinline]] Space GrowSpace(const uint8_t* next, size_t n) {
        Commit(next);
        Grow(n);
        return OpenSpace();
    }
    void Commit(const uint8_t* end) { used = static_cast<size_t>(end - bytes.get()); }
    // Room for about this many bytes in one piece: each growth copies the
    // bytes so far and touches a new stretch of memory.
    void Expect(size_t total) {
        if (total > capacity) Resize(total);
    }

private:
    // Fields are little-endian, as this machine's own numbers are.
    static_assert(std::endian::native == std::endian::little);
    template <typename T>
    void Fixed(T value) {
        std::memcpy(Room(sizeof value), &value, sizeof value);
    }
    // n bytes to write at the end; the buffer grows by doubling, out of the
    // way of the common case, which stays small enough to inline.
    uint8_t* Room(size_t n) {
        if (capacity - used < n) [[unlikely]]
            Grow(n);
        uint8_t* at = bytes.get() + used;
        used += n;
        return at;
    }
    [[gnu::noinline]] void Grow(size_t n) { Resize(std::max(capacity * 2, used + n + 4096)); }
    // Bytes past the used ones are written before they are read: the buffer is left unfilled.
    void Resize(size_t total) {
        auto larger = std::make_unique_for_overwrite<uint8_t[]>(total);
        if (used != 0) std::memcpy(larger.get(), bytes.get(), used);
        bytes = std::move(larger);
        capacity = total;
    }

    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    size_t used = 0;
};

// Addresses (nodes, handlers) with a number each: open addressing over a
// table of a power of two slots, kept at most half full, with no allocation
// per entry.
template <class Address>
class AddressNumbers {
public:
    // Keeps the first number given: false when the address has one already.
    [[gnu::always_inline]] bool Add(Address address, uint32_t number) {
        if (2 * (count + 1) > slots.size()) Grow();
        Slot& slot = slots[IndexOf(address)];
        if (slot.address) return false;
        slot = {address, number};
        ++count;
        return true;
    }
    const uint32_t* Find(Address address) const {
        if (slots.empty()) return nullptr;
        const Slot& slot = slots[IndexOf(address)];
        return slot.address ? &slot.number : nullptr;
    }
    bool Contains(Address address) const { return Find(address) != nullptr; }
    size_t Size() const { return count; }
    // Room for expected addresses in all without growing on the way.
    void Reserve(size_t expected) {
        size_t size = slots.empty() ? 64 : slots.size();
        while (size < 2 * expected) size *= 2;
        if (size != slots.size()) Rehash(size);
    }

private:
    struct Slot {
        Address address = nullptr;
        uint32_t number = 0;
    };

    // The address's slot, or the empty one where it would go.
    size_t IndexOf(Address address) const {
        const size_t mask = slots.size() - 1;
        // Addresses are 8-aligned: the low bits say nothing, the multiply mixes.
        const auto bits = reinterpret_cast<uintptr_t>(address);
        size_t at = static_cast<size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (slots[at].address && slots[at].address != address) at = (at + 1) & mask;
        return at;
    }
    void Grow() { Rehash(slots.empty() ? 64 : slots.size() * 2); }
    void Rehash(size_t size) {
        std::vector<Slot> old = std::move(slots);
        slots.assign(size, Slot{});
        for (const Slot& slot : old)
            if (slot.address) slots[IndexOf(slot.address)] = slot;
    }

    std::vector<Slot> slots;
    size_t count = 0;
};
using NodeNumbers = AddressNumbers<const Instruction*>;
using HandlerHashes = AddressNumbers<Handler>;

class ProgramWriter {
public:
    explicit ProgramWriter(Instruction* first) : first(first) {}

    // The version bytes, and a little more than a record takes on the whole
    // (its header, a name or number, a position): the image's room is taken once.
    static constexpr size_t kImageHeaderBytes = 6;
    static constexpr size_t kExpectedRecordBytes = 24;

    // Builds the image; false when some node cannot be carried by the format.
    bool Write() {
        std::vector<Instruction*> known = std::move(gRememberedOrder);
        gRememberedOrder = {};
        // A loader program hears of every step: a walk that might start over
        // is left to lists whose progress goes to the status window alone.
        if (!known.empty() && known.front() == first && LoaderContext() == nullptr) {
            const Outcome outcome = WriteInKnownOrder(std::move(known));
            if (outcome != Outcome::Retry) return outcome == Outcome::Written;
            known = std::move(order);
            known.resize(listSize);
            Restart();
        }
        if (!NumberNodes(std::move(known))) return false;
        return WriteRecords<false>() == Outcome::Written;
    }

    std::span<const uint8_t> Bytes() const { return image.Bytes(); }

    // The declaration nodes, in list order, once Write has succeeded.
    const std::vector<Instruction*>& Declarations() const { return declarations; }

private:
    // A compiled list lies scattered in memory: following its links costs a
    // fetch from memory per node that nothing can start early. It is followed
    // once, into an array; the passes after it read the array and fetch the
    // nodes (and their side records and texts) some way ahead of use.
    static constexpr size_t kFetchDistance = 8;
    // The walk that follows the links cannot know the next node before it has
    // the one before. Nodes and side records are made one after the other from
    // the pool, mostly in list order: memory this far past a node holds the
    // nodes a few dozen places on, and is fetched while the walk gets there.
    static constexpr uintptr_t kLayoutAhead = 4096;

    // The order array runs on past the list's nodes (see kOrderTail): no
    // place fetched ahead of a node in the list is outside it.
    void FetchAhead(size_t i) const {
        __builtin_prefetch(order[i + 2 * kFetchDistance]);
        const Instruction* node = order[i + kFetchDistance];
        __builtin_prefetch(node->extra);
        __builtin_prefetch(node->text);
    }
    // After the list's nodes the order array holds this many copies of the
    // last one, so that the walks fetching ahead need no test of the end.
    static constexpr size_t kOrderTail = 2 * kFetchDistance;
    static void AddTail(std::vector<Instruction*>& nodes) {
        if (!nodes.empty()) nodes.insert(nodes.end(), kOrderTail, nodes.back());
    }

    // What the writer needs to know of each node before it writes: where the
    // declarations and the marked targets are, and what the jumps go to.
    [[gnu::always_inline]] void Note(const Instruction* node, size_t place) {
        if (IsDeclaration(node->opcode)) declarationPlaces.push_back(place);
        const InstructionExtra* extra = node->extra;
        if (!extra) return;
        if (extra->isJumpTarget) markedPlaces.push_back(place);
        if (extra->jumpTarget) targets.push_back(extra->jumpTarget);
    }

    enum class Outcome : uint8_t {
        Written,
        Refused,  // some node cannot be carried by the format
        Retry     // the walk in the known order cannot finish it: the full numbering must
    };

    // The records straight from the remembered order, in one walk: each node
    // is checked to be followed by the next one there as it is written, a
    // marked target is numbered when it is written, and the jumps' targets
    // are filled in at the end. A jump to a node without the target mark (it
    // is numbered only when some jump is known to go there) or a list that is
    // not in the remembered order is left to the full numbering.
    Outcome WriteInKnownOrder(std::vector<Instruction*> known) {
        listSize = known.size();
        nodeCount = static_cast<int32_t>(listSize);
        order = std::move(known);
        AddTail(order);
        identities.Reserve(listSize / 8);
        targetSlots.reserve(listSize / 4);
        if (const Outcome outcome = WriteRecords<true>(); outcome != Outcome::Written) return outcome;
        return FillTargets();
    }

    // Where a jump's target identity goes, written once every node is numbered.
    struct TargetSlot {
        size_t at;                   // the identity's offset in the image
        size_t header;               // the jump's record's offset
        const Instruction* target;
        bool call;                   // a call, which may go into another program's code
    };

    // A call into another program's code has no identity to go to: its slot
    // goes out of the image and its record loses the target flag, as if it
    // had been written without one.
    Outcome FillTargets() {
        uint8_t* const bytes = image.Data();
        std::vector<size_t> dropped;
        for (const TargetSlot& slot : targetSlots) {
            if (const uint32_t* found = identities.Find(slot.target)) {
                std::memcpy(bytes + slot.at, found, sizeof *found);
                continue;
            }
            if (!slot.call) return Outcome::Refused;  // a jump out of the program
            static_assert(kRecordTarget <= 0xFF, "the flag lies in the header's first byte");
            bytes[slot.header] &= static_cast<uint8_t>(~kRecordTarget);
            dropped.push_back(slot.at);
        }
        image.Remove(dropped, sizeof(uint32_t));
        return Outcome::Written;
    }

    void Restart() {
        image.Restart();
        identities = NodeNumbers{};
        declarations.clear();
        targetSlots.clear();
    }

    // Fails a declaration node that the format cannot carry: its data nodes
    // must follow it, and the list's head must stay.
    bool NoteDeclaration(size_t place) {
        if (listSize - place - 1 < kDeclarationDataRecords) return false;
        for (size_t d = 1; d <= kDeclarationDataRecords; ++d)
            if (order[place + d]->opcode != 0) return false;
        if (place == 0) return false;
        declarations.push_back(order[place]);
        return true;
    }

    template <bool kOneWalk>
    [[gnu::noinline]] Outcome WriteRecords() {
        image.Expect(kImageHeaderBytes + listSize * kExpectedRecordBytes);
        image.U8(static_cast<uint8_t>(kVersionMajor));
        image.U8(static_cast<uint8_t>(kVersionMinor));
        image.U8(static_cast<uint8_t>(kVersionRelease));
        image.U8(kCompiledFeatureLevel);
        image.U8(Switches.desktopPlatform ? 0 : 1);
        image.U8(kCompiledFormatVersion);
        ProgressReport progress;
        int64_t quietUntil = 0;
        ImageWriter::Space space = image.OpenSpace();
        for (size_t i = 0; i < listSize;) {
            // The records before the next report go without a test each; the
            // report comes after the record at place quietUntil (counted from 1).
            const int64_t due = std::max(quietUntil, static_cast<int64_t>(i + 1));
            const size_t end = std::min(listSize, static_cast<size_t>(due));
            for (; i < end; ++i) {
                FetchAhead(i);
                const Instruction* node = order[i];
                if constexpr (kOneWalk) {
                    // After the last node the order holds it again (kOrderTail).
                    if (node->next != order[i + 1] && (node->next || i + 1 != listSize)) [[unlikely]]
                        return Outcome::Retry;
                }
                if (const Outcome outcome = WriteRecord<kOneWalk>(node, static_cast<uint32_t>(i + 1), space);
                    outcome != Outcome::Written) [[unlikely]]
                    return outcome;
            }
            if (static_cast<int64_t>(i) >= quietUntil) {
                progress.At(static_cast<int32_t>(i), nodeCount);
                quietUntil = progress.QuietUntil();
            }
        }
        image.Commit(space.next);
        return Outcome::Written;
    }

    // The remembered order of the list, when it is this list's: every node
    // its link says, from the first to the last, each noted with its place;
    // false (order left empty) when the order is not the list's.
    bool TakeKnownOrder(std::vector<Instruction*> known) {
        if (known.empty() || known.front() != first) return false;
        const size_t count = known.size();
        AddTail(known);
        for (size_t i = 0; i + 1 < count; ++i) {
            __builtin_prefetch(known[i + 2 * kFetchDistance]);
            __builtin_prefetch(known[i + kFetchDistance]->extra);
            const Instruction* node = known[i];
            if (node->next != known[i + 1]) return false;
            Note(node, i);
        }
        if (known[count - 1]->next) return false;
        Note(known[count - 1], count - 1);
        order = std::move(known);
        listSize = count;
        return true;
    }

    // Identities are positions in the list, so a file never depends on where
    // the nodes happened to lie in memory. Only nodes that carry one in the
    // file (jump targets) are kept in the map.
    bool NumberNodes(std::vector<Instruction*> known) {
        // The one walk over the nodes reads all it needs of each node (its
        // side record mostly lies right after it); what comes after it reads
        // the arrays it fills, or nodes it can fetch ahead.
        if (!TakeKnownOrder(std::move(known))) {
            order.clear();
            markedPlaces.clear();
            declarationPlaces.clear();
            targets.clear();
            for (Instruction* node = first; node; node = node->next) {
                __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(node) + kLayoutAhead));
                order.push_back(node);
                Note(node, order.size() - 1);
            }
            listSize = order.size();
            AddTail(order);
        }
        // A target is marked as one when the jump to it is set: a target
        // without the mark is looked up by address, and there are hardly any.
        for (size_t i = 0; i < targets.size(); ++i) {
            if (i + 2 * kFetchDistance < targets.size()) __builtin_prefetch(targets[i + 2 * kFetchDistance]);
            if (i + kFetchDistance < targets.size()) __builtin_prefetch(targets[i + kFetchDistance]->extra);
            const Instruction* target = targets[i];
            if (!(target->extra && target->extra->isJumpTarget)) unmarkedTargets.Add(target, 0);
        }
        identities.Reserve(markedPlaces.size() + unmarkedTargets.Size());
        numbered.assign(listSize, 0);
        for (const size_t place : markedPlaces) {
            identities.Add(order[place], static_cast<uint32_t>(place + 1));
            numbered[place] = 1;
        }
        if (unmarkedTargets.Size() != 0) {
            for (size_t place = 0; place < listSize; ++place) {
                if (numbered[place] || !unmarkedTargets.Contains(order[place])) continue;
                identities.Add(order[place], static_cast<uint32_t>(place + 1));
                numbered[place] = 1;
            }
        }
        for (const size_t place : declarationPlaces)
            if (!NoteDeclaration(place)) return false;
        nodeCount = static_cast<int32_t>(listSize);
        return true;
    }


    // Most texts are names of a character or three: their ends are found
    // byte by byte, before the library's call is worth making.
    static size_t TextLength(const char* text) {
        if (!text[0]) return 0;
        if (!text[1]) return 1;
        if (!text[2]) return 2;
        if (!text[3]) return 3;
        return 4 + std::strlen(text + 4);
    }

    // A record's fields, each little-endian straight after the other.
    template <typename T>
    static uint8_t* Put(uint8_t* at, T value) {
        std::memcpy(at, &value, sizeof value);
        return at + sizeof value;
    }
    [[gnu::always_inline]] static uint8_t* PutText(uint8_t* at, const char* text, size_t length) {
        at = Put(at, static_cast<uint32_t>(length + 1));
        CopyText(at, text, length);
        return at + length;
    }
    // Most texts are names of a few characters, too short to be worth a
    // library call: two overlapping words (or the first, middle and last
    // byte) cover 1 to 16 characters without reading outside the text.
    [[gnu::always_inline]] static void CopyText(uint8_t* to, const char* text, size_t length) {
        if (length > 16) {
            std::memcpy(to, text, length);
        } else if (length >= 8) {
            CopyWord<uint64_t>(to, text);
            CopyWord<uint64_t>(to + length - 8, text + length - 8);
        } else if (length >= 4) {
            CopyWord<uint32_t>(to, text);
            CopyWord<uint32_t>(to + length - 4, text + length - 4);
        } else if (length > 0) {
            to[0] = static_cast<uint8_t>(text[0]);
            to[length / 2] = static_cast<uint8_t>(text[length / 2]);
            to[length - 1] = static_cast<uint8_t>(text[length - 1]);
        }
    }
    template <typename T>
    static void CopyWord(uint8_t* to, const char* from) {
        T word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(to, &word, sizeof word);
    }
    // Every field a record can have but the two texts: header, number, two
    // text lengths, link value, fused step, extra word, flag byte, namespace,
    // target and identity.
    static constexpr size_t kMostFixedRecordBytes = 3 + 8 + 4 + 4 + 8 + 1 + 4 + 1 + 4 + 4 + 4;

    // What the writer asks of a record's opcode, from a table made once.
    enum OpcodeTrait : uint8_t {
        kNumberRebuilt = 1,      // the number operand is an address or an index, rebuilt on load
        kTwoTexts = 2,           // the number operand is the address of a second text
        kTextIsConstant = 4,     // the text is the 8 bytes of a double
        kNativeCall = 8,
        kHandlerNotChecked = 16,  // the loader finds the handler by other means than the opcode
        kInternalCall = 32,       // the link value is the name hash of the built-in the node runs
        kDeclaration = 64,
        kRunsOwnMethod = 128  // the opcode's handler is the own method call
    };
    static std::array<uint8_t, kOpcodeTableSize> MakeOpcodeTraits() {
        std::array<uint8_t, kOpcodeTableSize> traits{};
        for (uint32_t opcode = 0; opcode < traits.size(); ++opcode) {
            uint8_t& t = traits[opcode];
            if (HasSecondText(opcode)) t |= kTwoTexts | kNumberRebuilt;
            if (Is(opcode, Opcode::PUSHPROCADDR)) t |= kNumberRebuilt;
            if (IsNativeCallOpcode(opcode)) t |= kNativeCall | kNumberRebuilt;
            if (HoldsConstantBytes(opcode)) t |= kTextIsConstant;
            if (Is(opcode, Opcode::INTERNALCALL)) t |= kInternalCall;
            if (IsDeclaration(opcode)) t |= kDeclaration;
            if (OpcodeHandler(opcode) == CallOwnMethod) t |= kRunsOwnMethod;
            if (Is(opcode, Opcode::INTERNALCALL) || IsDeclaration(opcode) || opcode == kClassOpcode ||
                Is(opcode, Opcode::FORWARDPROC))
                t |= kHandlerNotChecked;
        }
        return traits;
    }

    // What a loaded node of each opcode runs.
    static std::array<Handler, kOpcodeTableSize> MakeOpcodeHandlers() {
        std::array<Handler, kOpcodeTableSize> handlers{};
        for (uint32_t opcode = 0; opcode < handlers.size(); ++opcode) handlers[opcode] = OpcodeHandler(opcode);
        return handlers;
    }

    // identity: the node's place in the list, counted from 1. In one walk
    // (kOneWalk) the marked targets are numbered as they come and the jumps'
    // targets are left for FillTargets.
    template <bool kOneWalk>
    [[gnu::always_inline]] Outcome WriteRecord(const Instruction* node, uint32_t identity, ImageWriter::Space& space) {
        constexpr Outcome kRefused = Outcome::Refused;
        const uint32_t opcode = node->opcode;
        if (opcode >= static_cast<uint32_t>(kOpcodeTableSize)) return kRefused;
        const uint8_t traits = opcodeTraits[opcode];
        if constexpr (kOneWalk) {
            if (traits & kDeclaration) [[unlikely]]
                if (!NoteDeclaration(identity - 1)) return kRefused;
        }
        const Handler own = OwnHandler(node);
        // Loading gives every node its opcode's handler (a SELFCALL the own
        // method call when its record says so); a node running something else
        // would come back changed. Most nodes run their opcode's handler.
        bool ownMethod;
        if (own == opcodeHandlers[opcode]) [[likely]] {
            ownMethod = (traits & kRunsOwnMethod) != 0;
            if (ownMethod && !Is(opcode, Opcode::SELFCALL)) return kRefused;
        } else {
            ownMethod = own == CallOwnMethod;
            if (ownMethod ? !Is(opcode, Opcode::SELFCALL) : !(traits & kHandlerNotChecked)) return kRefused;
        }
        const char* text = node->text && !(traits & (kTextIsConstant | kNativeCall)) ? node->text : nullptr;
        const size_t textLength = text ? TextLength(text) : 0;
        const char* second = nullptr;
        size_t secondLength = 0;
        if (traits & kTwoTexts) {
            second = SecondTextOf(node);
            if (!second) return kRefused;
            secondLength = TextLength(second);
        }
        // The fields go straight after a header whose flags are known last.
        const size_t most = kMostFixedRecordBytes + textLength + secondLength;
        if (static_cast<size_t>(space.end - space.next) < most) [[unlikely]]
            space = image.GrowSpace(space.next, most);
        uint8_t* const header = space.next;
        uint8_t* at = header + 3;
        header[2] = static_cast<uint8_t>(opcode);
        uint16_t flags = ownMethod ? kRecordOwnMethodCall : 0;

        // A number operand that is an address (a second text, a procedure's
        // start) or a function-table index is rebuilt on load, not written.
        uint64_t numberBits;
        std::memcpy(&numberBits, &node->operand, sizeof numberBits);
        if (!(traits & kNumberRebuilt) && numberBits != 0) {
            flags |= kRecordNumber;
            at = Put(at, node->operand);
        }
        if (text) {
            flags |= kRecordText;
            at = PutText(at, text, textLength);
        }
        if (second) {
            flags |= kRecordSecondText;
            at = PutText(at, second, secondLength);
        }
        if (traits & (kInternalCall | kNativeCall | kTextIsConstant)) {
            if (traits & kInternalCall) {
                const uint32_t* hash = builtinHashes.Find(own);
                if (!hash) return kRefused;
                at = Put(at, static_cast<double>(*hash));
            } else if (traits & kNativeCall) {
                const FunctionRecord* record = FunctionRecordAt(static_cast<int>(node->operand));
                if (!record) return kRefused;
                at = Put(at, static_cast<double>(record->nameHash));
            } else {
                if (!node->text) return kRefused;
                uint64_t bits;
                std::memcpy(&bits, node->text, sizeof bits);
                at = Put(at, bits);
            }
            flags |= kRecordLinkValue;
        }
        if (node->secondHandler) {
            const std::optional<uint8_t> step = FusedStepOpcode(node->handler);
            if (!step) return kRefused;
            flags |= kRecordFusedStep;
            at = Put(at, *step);
        }
        if (node->extraWord != 0) {
            if (node->extraWord > UINT32_MAX) return kRefused;
            flags |= kRecordExtraWord;
            at = Put(at, static_cast<uint32_t>(node->extraWord));
        }
        if (const InstructionExtra* extra = node->extra) {
            // In one walk a node carries its identity when it is marked.
            const bool plain = kOneWalk && !HasFlagMarkOrNamespace(extra);
            if (!plain && extra->flagByte) {
                flags |= kRecordFlagByte;
                at = Put(at, extra->flagByte);
            }
            if (!plain && extra->namespaceHash) {
                flags |= kRecordNamespace;
                at = Put(at, extra->namespaceHash);
            }
            if (const Instruction* target = extra->jumpTarget) {
                if constexpr (kOneWalk) {
                    if (!(target->extra && target->extra->isJumpTarget)) [[unlikely]]
                        return Outcome::Retry;
                    flags |= kRecordTarget;
                    targetSlots.push_back({static_cast<size_t>(at - image.Data()),
                                           static_cast<size_t>(header - image.Data()), target, IsCall(opcode)});
                    at += sizeof(uint32_t);
                } else if (const uint32_t* found = identities.Find(target)) {
                    flags |= kRecordTarget;
                    at = Put(at, *found);
                } else if (!IsCall(opcode)) {
                    return kRefused;  // a jump out of the program
                }
                // A call into another program's code is linked by name on load.
            }
            bool carriesIdentity;
            if constexpr (kOneWalk) {
                carriesIdentity = !plain && extra->isJumpTarget;
                if (carriesIdentity) identities.Add(node, identity);
            } else {
                carriesIdentity = numbered[identity - 1];
            }
            if (carriesIdentity) {
                flags |= kRecordIdentity;
                at = Put(at, identity);
            }
        }
        header[0] = static_cast<uint8_t>(flags);
        header[1] = static_cast<uint8_t>(flags >> 8);
        space.next = at;
        return Outcome::Written;
    }

    // The flag byte, the target mark and the namespace word lie side by side
    // after the column: one load tells when all three are zero, as they are
    // for most nodes.
    static bool HasFlagMarkOrNamespace(const InstructionExtra* extra) {
        static_assert(offsetof(InstructionExtra, flagByte) == offsetof(InstructionExtra, column) + 2 &&
                      offsetof(InstructionExtra, isJumpTarget) == offsetof(InstructionExtra, column) + 3 &&
                      offsetof(InstructionExtra, namespaceHash) == offsetof(InstructionExtra, column) + 4 &&
                      sizeof(InstructionExtra::column) == 2 && sizeof(InstructionExtra::namespaceHash) == 4);
        uint64_t word;
        std::memcpy(&word, &extra->column, sizeof word);
        return (word >> 16) != 0;
    }

    // The name hash of the function-table record of each handler (the first
    // record, when records share one): an INTERNALCALL node is written with it.
    static HandlerHashes MakeBuiltinHashes() {
        HandlerHashes hashes;
        hashes.Reserve(static_cast<size_t>(FunctionCount()));
        for (int i = 0, count = FunctionCount(); i < count; ++i)
            if (const FunctionRecord* record = FunctionRecordAt(i); record && record->handler)
                hashes.Add(record->handler, record->nameHash);
        return hashes;
    }

    Instruction* first;
    std::vector<Instruction*> order;         // the list's nodes in list order, then kOrderTail more
    size_t listSize = 0;                     // how many nodes the list has
    std::vector<Instruction*> declarations;  // declaration nodes, each with its data nodes after it
    ImageWriter image;
    int32_t nodeCount = 0;
    NodeNumbers identities;
    NodeNumbers unmarkedTargets;  // nodes some node jumps to without the target mark (numbered 0 here)
    std::vector<size_t> markedPlaces;       // list places of the nodes marked as targets
    std::vector<size_t> declarationPlaces;  // list places of the declaration nodes
    std::vector<const Instruction*> targets;  // what the jumps go to, in list order of the jumps
    std::vector<uint8_t> numbered;  // by list place: whether the node carries its identity
    std::vector<TargetSlot> targetSlots;  // in one walk: the jumps' targets, in list order of the jumps
    const std::array<uint8_t, kOpcodeTableSize> opcodeTraits = MakeOpcodeTraits();
    const std::array<Handler, kOpcodeTableSize> opcodeHandlers = MakeOpcodeHandlers();
    const HandlerHashes builtinHashes = MakeBuiltinHashes();
};

// Each declaration node goes with the data nodes after it.
void DeleteDeclarationNodes(const std::vector<Instruction*>& declarations, Pool* pool) {
    for (Instruction* node : declarations) {
        Instruction* after = node;
        for (int i = 0; i <= kDeclarationDataRecords; ++i) after = after->next;
        while (node != after) {
            Instruction* next = node->next;
            DeleteInstruction(pool, nullptr, node, true);
            node = next;
        }
    }
}

}  // namespace

std::optional<CodedFile> EncodeCompiledImage(std::span<const uint8_t> image) {
    if (image.empty() || image.size() > INT32_MAX / 8) return std::nullopt;
    // The coder's bound is four times the image: a buffer left unfilled keeps
    // the pages the stream never reaches untouched. The file is the stream
    // where the coder wrote it, the length appended after it.
    const size_t bound = ShannonFanoCompressBound(image.size());
    auto stream = std::make_unique_for_overwrite<uint8_t[]>(bound + 4);
    const CoderResult result = ShannonFanoCompress(image, std::span(stream.get(), bound));
    if (!result.Ok() || result.length == 0) return std::nullopt;
    const auto length = static_cast<uint32_t>(image.size());
    for (int i = 0; i < 4; ++i) stream[result.length + i] = static_cast<uint8_t>(length >> (8 * i));
    const size_t size = result.length + 4;
    CipherBytes(stream.get(), static_cast<int32_t>(size), kCompiledFileKey, false, 0);
    return CodedFile(std::move(stream), size);
}

SaveStatus WriteCompiledFile(const char* fileName, const std::optional<CodedFile>& codedFile) {
    if (!codedFile) {
        (void)platform::DeleteFile(fileName);
        return SaveStatus::CompressionFailed;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(codedFile->data()), codedFile->size());
    if (!platform::WriteFileBytes(fileName, bytes)) {
        (void)platform::DeleteFile(fileName);
        return SaveStatus::CannotWrite;
    }
    return SaveStatus::Saved;
}

void RememberListOrder(std::vector<Instruction*> nodes) { gRememberedOrder = std::move(nodes); }

SaveStatus SaveCompiledProgram(const char* fileName, Instruction* firstInstruction, Pool* pool) {
    UpdateStatusWindow(("Saving (" + FileNamePart(fileName) + ")...").c_str(), 0, 0);
    ProgramWriter writer(firstInstruction);
    if (!writer.Write()) {
        (void)platform::DeleteFile(fileName);
        return SaveStatus::Unrepresentable;
    }
    const std::optional<CodedFile> codedFile = EncodeCompiledImage(writer.Bytes());
    DeleteDeclarationNodes(writer.Declarations(), pool);
    return WriteCompiledFile(fileName, codedFile);
}

}  // namespace qob
