// compiler/compiled_file/program_loader.cpp
// The loader of compiled images. It trusts nothing: a file is checked whole
// before the program it holds is kept, and a fault leaves nothing built.

#include "compiler/compiled_file/program_loader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/compiled_file/followed_image.h"
#include "compiler/compiled_file/progress_report.h"
#include "compiler/compiled_file/record_checks.h"
#include "platform/huge_pages.h"
#include "runtime/memory/pool.h"
#include "runtime/registry/registration.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/switches.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/version.h"

namespace qob::compiled {

namespace {

// The nodes and side records of a load, taken front to back from the pool's
// current block without a call per allocation: the block's used bytes and
// live count are brought up to date when the run is closed (and before a new
// block is taken), so that the pool sees what PoolAllocZeroed would have
// left. Nothing else may allocate from the pool while the run is open.
class PoolRun {
public:
    // A run that may not take a new block answers null when its block is full.
    explicit PoolRun(Pool* pool, bool mayRefill = true) : pool(pool), mayRefill(mayRefill) { Open(); }
    PoolRun(const PoolRun&) = delete;
    PoolRun& operator=(const PoolRun&) = delete;
    ~PoolRun() { Close(); }

    // Zeroed room for a T (its size a multiple of 8), or null when no block
    // can be made.
    template <typename T>
    [[gnu::always_inline]] T* Take() {
        static_assert(sizeof(T) % 8 == 0 && sizeof(T) <= UINT32_MAX);
        if (static_cast<size_t>(end - at) >= sizeof(T)) [[likely]] {
            uint8_t* taken = at;
            // The room is fresh memory, not in any cache: its lines are
            // fetched for writing a few nodes ahead, so that the first read
            // of a node (its side record, when it has one) does not wait for
            // memory. A fetch past the room's end is a hint, never a fault.
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(taken) + kFetchAhead;
            __builtin_prefetch(reinterpret_cast<const void*>(ahead), 1, 3);
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64), 1, 3);
            at += sizeof(T);
            ++made;
            lastSize = sizeof(T);
            return reinterpret_cast<T*>(taken);
        }
        return mayRefill ? static_cast<T*>(Refill(sizeof(T))) : nullptr;
    }

    // The bytes taken since the run opened (in its first block).
    size_t Taken() const { return static_cast<size_t>(at - opened); }

    // Gives back everything a run that may not take a new block has taken,
    // zeroed again, as if nothing had been.
    void Rewind() {
        if (at != opened) std::memset(opened, 0, Taken());
        at = opened;
        made = 0;
    }

    // The side record of a node, made here when it has none.
    [[gnu::always_inline]] InstructionExtra* Extra(Instruction* node) {
        if (node->extra) return node->extra;
        node->extra = Take<InstructionExtra>();
        if (node->extra) ++InstructionExtrasMade;
        return node->extra;
    }

    void Close() {
        if (!block) return;
        block->used = static_cast<uint32_t>(at - block->memory);
        block->count += made;
        if (made) LastPoolRequest = lastSize;
        made = 0;
        block = nullptr;
        at = end = nullptr;
    }

private:
    static constexpr size_t kFetchAhead = 1024;

    void Open() {
        block = pool->current;
        if (!block || !block->memory) {
            block = nullptr;
            return;
        }
        at = opened = block->memory + block->used;
        end = block->memory + block->size;
    }

    // The block is full (or there is none): the pool makes the next one.
    [[gnu::noinline]] void* Refill(uint32_t size) {
        Close();
        void* taken = PoolAllocZeroed(pool, size);
        Open();
        return taken;
    }

    Pool* const pool;
    const bool mayRefill;
    PoolBlock* block = nullptr;
    uint8_t* opened = nullptr;
    uint8_t* at = nullptr;
    uint8_t* end = nullptr;
    uint32_t made = 0;
    uint32_t lastSize = 0;
};

// What the walks of one load share: the bar, and the helper faulting the
// nodes' room in.
struct LoadWalk {
    ProgressReport progress;
    int64_t toldUpTo = -1;  // the last position the bar was told of
    platform::BackgroundPrefault* prefault = nullptr;
};

class ProgramLoader {
public:
    ProgramLoader(const char* name, ProgramContext* context, ProcedureRecord** table, int32_t& count, LoadWalk& walk)
        : name(name), context(context), table(table), count(count), initialCount(count),
          initialClasses(context->classRecords), walk(walk), prefault(walk.prefault) {}

    // A file this runtime wrote (its identities are the places of its
    // records, counted from 1) is checked and built in one walk, in the room
    // made for its nodes, when it declares no native function. Null for any
    // other file, or any fault, or when the room is too small: nothing is
    // left built then, the image's bytes are as they were, and Load walks it
    // again the careful way (which names the fault). On success the image's
    // bytes are the nodes' texts, as after Load.
    //
    // With a decoding to follow, the image is still being restored (its
    // header is): the walk reads only the bytes restored, and waits for
    // more where it reaches them. It gives up, as at any fault, when the
    // decoding fails; a record longer than kFollowMargin that the restored
    // bytes cut off gives it up too (the careful walk takes the whole image).
    Instruction* LoadInOneWalk(std::span<uint8_t> image, bool& isWinMain, FollowedImage* followed = nullptr) {
        std::string reason;
        following = followed;
        body = image.subspan(std::min(image.size(), kCompiledHeaderSize));
        imageEnd = body.data() + body.size();
        if (!CheckHeader(image, reason)) return nullptr;
        Pool* savedPool = CurrentCompilerPool;
        CurrentCompilerPool = context->pool;
        const bool built = BuildInOneWalk();
        CurrentCompilerPool = savedPool;
        if (!built) return nullptr;
        ShowHeaderWarnings(image);
        return Finish(isWinMain);
    }

    // The image's bytes become the texts of the nodes built (each moved one
    // byte down over its length word, to make room for its terminator): on
    // success the caller keeps them as long as the nodes.
    Instruction* Load(std::span<uint8_t> image, bool& isWinMain) {
        std::string reason;
        body = image.subspan(std::min(image.size(), kCompiledHeaderSize));
        imageEnd = body.data() + body.size();
        if (!CheckHeader(image, reason) || !Survey(reason)) {
            ReportRefusedFile(name, reason);
            return nullptr;
        }
        ShowHeaderWarnings(image);
        Declare();
        if (!CheckLinks(reason)) {
            ReportRefusedFile(name, reason);
            return nullptr;
        }
        Pool* savedPool = CurrentCompilerPool;
        CurrentCompilerPool = context->pool;
        AllowPrefault();
        latestByName.Reserve(static_cast<size_t>(count) + procedureStarts);
        previousWithName.reserve(static_cast<size_t>(count) + procedureStarts);
        const bool built = Build();
        CurrentCompilerPool = savedPool;
        if (!built) {
            RollBack();
            ReportRefusedFile(name, "not enough memory to rebuild it");
            return nullptr;
        }
        return Finish(isWinMain);
    }

private:
    // A call the function table must know, a built-in or a native function,
    // as the survey writes it; the link check writes over it what the node
    // takes: a built-in's handler, a native function's table position.
    union Link {
        struct {
            uint32_t hash;
            uint32_t internal;
        } call;
        Handler handler;
        int32_t index;
    };
    static_assert(sizeof(Link) == 8, "one link per call of a large program");

    Instruction* Finish(bool& isWinMain) {
        LinkAll();
        if (!entry && count == initialCount) entry = first;
        context->entry = entry;
        context->entryIsWinMain = entryIsWinMain;
        isWinMain = entryIsWinMain;
        return first;
    }

    // Tells the bar of the position reached; a walk that starts over tells it
    // only of positions past those told already.
    void Progress(size_t at, int64_t& quietUntil) {
        if (static_cast<int64_t>(at) > walk.toldUpTo) {
            walk.progress.At(static_cast<int32_t>(at), static_cast<int32_t>(body.size()));
            walk.toldUpTo = static_cast<int64_t>(at);
        }
        quietUntil = walk.progress.QuietUntil();
    }

    static constexpr size_t kBytesPerNodeRecord = sizeof(Instruction) + sizeof(InstructionExtra) / 4;

    // A walk that builds at once keeps the helper this far ahead of the
    // nodes made, and tells it so every kPrefaultSteps-th of the image.
    static constexpr size_t kPrefaultAhead = size_t{4} << 20;
    static constexpr size_t kPrefaultSteps = 64;

    // The helper may fault in the room up to kPrefaultAhead past the nodes
    // made so far, but not past where the nodes will end as the share of
    // the image read so far tells (with a 64th more): a page past the
    // last node would be zeroed for nothing, and the walk's end would wait
    // for it. Answers the position at which to tell it again.
    size_t AllowPrefaultAhead(size_t at) {
        const uint64_t taken = run->Taken();
        const uint64_t expected = taken * body.size() / std::max<size_t>(at, 1);
        prefault->Allow(static_cast<size_t>(std::min(taken + kPrefaultAhead, expected + expected / 64)));
        return at + std::max<size_t>(body.size() / kPrefaultSteps, 1);
    }

    // The node records counted so far may be faulted in.
    void AllowPrefault() {
        if (prefault) prefault->Allow((nodeRecords + procedureStarts) * kBytesPerNodeRecord);
    }

    bool CheckHeader(std::span<const uint8_t> image, std::string& reason) {
        if (image.size() < kCompiledHeaderSize) return reason = "its header is cut off", false;
        if (image[5] != kCompiledFormatVersion)
            return reason = "format version " + std::to_string(image[5]) + ", not " +
                            std::to_string(kCompiledFormatVersion), false;
        return true;
    }

    void ShowHeaderWarnings(std::span<const uint8_t> image) {
        const auto major = static_cast<int8_t>(image[0]);
        const auto minor = static_cast<int8_t>(image[1]);
        const auto release = static_cast<int8_t>(image[2]);
        if (image[4] != 1) {
            ShowFileMessage("2. This program was built on a different platform, it might not work properly!");
        } else if (major == kVersionMajor && minor == kVersionMinor && release > kVersionRelease) {
            ShowFileMessage("3. The version of this runtime is older, the program might not work properly!");
        } else if (major == kVersionMajor && minor > kVersionMinor) {
            ShowFileMessage("4. The version of this runtime is older, the program might not work properly!");
        } else if (major > kVersionMajor) {
            ShowFileMessage("5. The version of this runtime is older, the program might not work properly!");
        }
        if (image[3] > kCompiledFeatureLevel)
            ShowFileMessage("6. The runtime might not support all the features used by this program, the program "
                            "might not work properly!");
    }

    // One pass over the records checks each one and the groups they form,
    // keeping only what the later steps ask for, so no copy of the records
    // is held. A record that cannot be read is reported before any fault of
    // the structure; of those, an identity given twice comes first, then the
    // earliest record's fault (a jump's target is checked first in its record).
    bool Survey(std::string& reason) {
        ImageReader in(body);
        size_t index = 0;
        // Room for more entries than these lists ever take: a list that grows
        // copies itself onto fresh memory, while room never written costs
        // nothing.
        const size_t room = body.size() / 16;
        for (auto* ids : {&nodeIds, &dataIds}) ids->reserve(room);
        targets.reserve(room);
        links.reserve(room);
        int64_t quietUntil = 0;
        size_t at = 0;
        while (!in.AtEnd()) {
            if (owed == 0 && !fault) {
                index = SurveyNodes(in, index, quietUntil);
                AllowPrefault();
                if (in.AtEnd()) break;
            }
            at = in.Position();
            FileRecord record;
            if (!ReadRecord(in, opcodeTraits, record, reason)) return false;
            CheckRecord(record, index, static_cast<uint32_t>(at));
            ++index;
            at = in.Position();
            if (static_cast<int64_t>(at) >= quietUntil) Progress(at, quietUntil);
        }
        if (owed > 0) Fail(owingRecord, "a declaration is cut off");
        if (!identities.Take(nodeIds, dataIds, index)) return reason = "a node identity is given twice", false;
        for (const auto& [recordIndex, target] : targets) {
            if (recordIndex > faultIndex) break;
            if (!identities.Contains(target)) return reason = "a jump to a node that is not in the file", false;
        }
        if (fault) return reason = *fault, false;
        if (!nodeBefore) return reason = "it holds no instructions", false;
        // The jumps are made again by Build, no more of them than were seen
        // here; the survey's own lists are done with.
        pendingTargets.reserve(targets.size());
        std::vector<std::pair<uint32_t, uint32_t>>().swap(targets);
        std::vector<uint32_t>().swap(nodeIds);
        std::vector<uint32_t>().swap(dataIds);
        return true;
    }

    // The node records that TakeNode passes, one after the other from the
    // reader's place: what CheckRecord does for each of them, with nothing of
    // its state to change between them but the lists. The reader is copied
    // for the run, so that the stores into the lists cannot change it as far
    // as the compiler knows. Gives the index of the first record after them.
    size_t SurveyNodes(ImageReader& reader, size_t index, int64_t& quietFrom) {
        ImageReader in = reader;
        int64_t quietUntil = quietFrom;
        const OpcodeTraitTable& traits = opcodeTraits;
        const NodeFlagRules& rules = nodeFlagRules;
        const size_t first = index;
        ImageReader::NodeFields node;
        while (in.TakeNode(traits, rules, node)) {
            if (node.flags & kRecordIdentity) nodeIds.push_back(node.ownId);
            if (node.flags & kRecordTarget) targets.emplace_back(static_cast<uint32_t>(index), node.targetId);
            if (node.traits & (kInternalOpcode | kNativeOpcode)) {
                Link link;
                link.call = {LinkHashOf(node.linkBits), (node.traits & kInternalOpcode) != 0};
                links.push_back(link);
            }
            ++index;
            const size_t at = in.Position();
            if (static_cast<int64_t>(at) >= quietUntil) [[unlikely]] Progress(at, quietUntil);
        }
        reader = in;
        quietFrom = quietUntil;
        if (index != first) {
            nodeBefore = true;
            nodeRecords += index - first;
        }
        return index;
    }

    void Fail(size_t index, std::string what) {
        if (fault) return;
        fault = std::move(what);
        faultIndex = index;
    }

    // The checks of one record in file order; the data records of a
    // declaration or class are checked only for being data records.
    void CheckRecord(const FileRecord& record, size_t index, uint32_t at) {
        if (record.Has(kRecordIdentity)) (owed > 0 ? dataIds : nodeIds).push_back(record.ownId);
        if (owed > 0) {
            if (record.opcode != 0) Fail(owingRecord, "a declaration is cut off");
            if (--owed == 0 && owingJumpedInto) Fail(owingRecord, "a jump to a declaration");
            return;
        }
        if (fault) return;
        const uint32_t opcode = record.opcode;
        const uint16_t traits = opcodeTraits[opcode];
        if (record.Has(kRecordTarget)) targets.emplace_back(static_cast<uint32_t>(index), record.targetId);
        if (record.Has(kRecordOwnMethodCall) && !Is(opcode, Opcode::SELFCALL))
            return Fail(index, "an own-method mark on another node");
        if (traits & kSkippedOpcode) {
            const bool declaration = opcode != kClassOpcode;
            if (declaration) declarations.push_back(at);
            owed = declaration ? kDeclarationDataRecords : 1;
            owingRecord = index;
            owingJumpedInto = record.Has(kRecordIdentity) && !nodeBefore;
            return;
        }
        const bool start = traits & kStartOpcode;
        const bool forward = traits & kForwardOpcode;
        if ((start || forward) && !ParseProcedureHeader(record.TextOrEmpty()))
            return Fail(index, "a damaged procedure header");
        if (forward) {
            if (record.Has(kRecordIdentity) && !nodeBefore) Fail(index, "a jump to a declaration");
            return;
        }
        nodeBefore = true;
        ++nodeRecords;
        if (start && ++procedureStarts + static_cast<size_t>(initialCount) > kMaxProcedures)
            return Fail(index, "too many procedures");
        if ((traits & kSecondTextOpcode) && !record.Has(kRecordSecondText))
            return Fail(index, "a push without its second text");
        const bool internalCall = traits & kInternalOpcode;
        const bool needsLink = traits & (kInternalOpcode | kNativeOpcode | kConstantOpcode);
        if (needsLink && !record.Has(kRecordLinkValue)) return Fail(index, "a call without its link value");
        if (!needsLink && !(traits & kHandledOpcode))
            return Fail(index, "a node of opcode " + std::to_string(opcode) + " that has no handler");
        if (traits & (kInternalOpcode | kNativeOpcode)) {
            Link& link = links.emplace_back();
            link.call = {record.LinkHash(), internalCall};
        }
    }

    // Native functions are declared (and, with immediate linking, linked) as
    // the file names them; their calls are checked against the table after.
    void Declare() {
        const bool savedLinking = ImmediateLinking;
        ImmediateLinking = true;
        for (uint32_t at : declarations) {
            CheckedImage in(body, at);
            const FileRecord declaration = in.NextRecord();
            FileRecord data[kDeclarationDataRecords];
            for (FileRecord& record : data) record = in.NextRecord();
            DeclareDllFunction(declaration.TextOrEmpty(), data[0].TextOrEmpty(), data[1].TextOrEmpty(),
                               DeclaredArgumentCount(data[2].number), data[3].number != 0.0, data[4].number != 0.0,
                               data[5].number != 0.0);
        }
        ImmediateLinking = savedLinking;
    }

    // The table positions found here are the ones the nodes take.
    bool CheckLinks(std::string& reason) {
        for (Link& link : links) {
            const bool internal = link.call.internal;
            if (!Resolve(link))
                return reason = internal ? "a call of an unknown built-in" : "a call of an undeclared native function",
                       false;
        }
        return true;
    }

    // Writes over a call's link what its node takes; false when the table
    // has no such function. A program calls few distinct functions many
    // times: the latest lookups are kept by hash.
    [[gnu::always_inline]] bool Resolve(Link& link) {
        const auto call = link.call;
        KnownFunction& slot = knownFunctions[(call.hash ^ (call.hash >> 8) ^ (call.hash >> 16)) & 0xFF];
        if (slot.index < 0 || slot.hash != call.hash) [[unlikely]] {
            const int found = FindFunctionByHash(call.hash);
            slot = {call.hash, found, FunctionRecordAt(found)};
        }
        const FunctionRecord* function = slot.function;
        if (call.internal) {
            if (!function || !function->handler) return false;
            link.handler = function->handler;
        } else {
            if (!function || !function->declaredNative) return false;
            link.index = slot.index;
        }
        return true;
    }

    // The handler a built-in call with that link value takes, as Resolve
    // finds it (null: the table has no such built-in). A program makes many
    // calls of few built-ins: the latest are kept by the link value's bits,
    // which spares most calls turning the value into a hash to look it up.
    [[gnu::always_inline]] Handler BuiltinCallHandler(uint64_t linkBits) {
        KnownCall& slot = knownCalls[(linkBits * 0x9E3779B97F4A7C15ull) >> 56];
        if (slot.handler && slot.linkBits == linkBits) [[likely]]
            return slot.handler;
        Link link;
        link.call = {LinkHashOf(linkBits), 1};
        if (!Resolve(link)) return nullptr;
        slot = {linkBits, link.handler};
        return link.handler;
    }

    bool Build() {
        extrasBefore = InstructionExtrasMade;
        ExpectPoolBytes(context->pool, nodeRecords * sizeof(Instruction));
        PoolRun nodes(context->pool);
        run = &nodes;
        const bool built = BuildRecords();
        run = nullptr;
        return built;
    }

    // See LoadInOneWalk. The nodes come from the room made for them and
    // from nowhere else, so that giving up only gives the room back.
    bool BuildInOneWalk() {
        extrasBefore = InstructionExtrasMade;
        if (prefault) prefault->Allow(kPrefaultAhead);
        PoolRun nodes(context->pool, false);
        run = &nodes;
        identitiesInOrder = true;
        const bool built = BuildRecordsInOneWalk() && JumpsLand();
        if (!built) {
            UndoTexts();
            nodes.Rewind();
            InstructionExtrasMade = extrasBefore;
            first = last = nullptr;
            RollBackRecords();
        }
        run = nullptr;
        if (built) ExpectPoolBytes(context->pool, uint64_t{nodeCount} * sizeof(Instruction));
        return built;
    }

    // The reader of a walk that follows the decoding may read as far as the
    // image is restored: the walk waits until that is kFollowMargin past the
    // reader, or the whole image. Reaching followAt, it asks again. False
    // when the decoding failed first.
    static constexpr size_t kFollowMargin = size_t{4} << 10;
    bool FollowImage(ImageReader& in, uintptr_t& followAt) {
        const size_t least = kCompiledHeaderSize + in.Position() + kFollowMargin;
        const size_t restored = following->WaitFor(least);
        if (restored >= kCompiledHeaderSize + body.size()) {
            imageEnd = body.data() + body.size();
            in.Reach(imageEnd);
            followAt = UINTPTR_MAX;
            return true;
        }
        if (restored < least) return false;
        imageEnd = body.data() + (restored - kCompiledHeaderSize);
        in.Reach(imageEnd);
        followAt = reinterpret_cast<uintptr_t>(imageEnd) - kFollowMargin;
        return true;
    }

    [[gnu::noinline]] bool BuildRecordsInOneWalk() {
        ImageReader in(body);
        uintptr_t followAt = UINTPTR_MAX;  // where the reader asks for more of the image
        if (following && !FollowImage(in, followAt)) return false;
        size_t index = 0;
        int64_t quietUntil = 0;
        size_t allowFrom = prefault ? 0 : SIZE_MAX;  // the position where the helper is next allowed further
        int64_t nextMark = 0;                        // the nearer of the two
        // ... as an address, compared with the reader's without a position
        // worked out per record (below the start: every record reaches it;
        // past the end: none does).
        const auto markAddress = [&] {
            const uint64_t mark = nextMark <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(nextMark), body.size() + 1);
            return reinterpret_cast<uintptr_t>(body.data()) + static_cast<uintptr_t>(mark);
        };
        uintptr_t markAt = std::min(markAddress(), followAt);
        for (;;) {
            PlainNode plain;
            uint64_t linkBits;
            const bool far = in.FarFromEnd();
            if (!far && in.AtEnd()) break;
            if (far && in.TakePlainNode(opcodeTraits, plain)) [[likely]] {
                if ((plain.flags & kRecordIdentity) && plain.ownId != index + 1) return false;
                if (!BuildPlainNode(plain)) return false;
            } else if (far && in.TakeBareBuiltinCall(linkBits)) {
                const Handler handler = BuiltinCallHandler(linkBits);
                if (!handler || !BuildBareBuiltinCall(handler)) return false;
            } else if (FileRecord record; in.TakeNodeRecord(nodeFlagRules, record)) {
                if (record.Has(kRecordIdentity) && record.ownId != index + 1) return false;
                if (const uint16_t traits = opcodeTraits[record.opcode]; traits & kInternalOpcode) {
                    uint64_t linkBits;
                    std::memcpy(&linkBits, record.link, sizeof linkBits);
                    const Handler handler = BuiltinCallHandler(linkBits);
                    if (!handler) return false;
                    links.emplace_back().handler = handler;
                } else if (traits & kNativeOpcode) {
                    Link& link = links.emplace_back();
                    link.call = {record.LinkHash(), 0};
                    if (!Resolve(link)) return false;
                }
                if (!BuildNode(record)) return false;
                links.clear();
                nextLink = 0;
            } else if (!BuildCheckedRecord(in, index)) {
                return false;
            }
            ++index;
            if (in.Address() >= markAt) [[unlikely]] {
                if (in.Address() >= followAt && !FollowImage(in, followAt)) return false;
                const size_t at = in.Position();
                if (static_cast<int64_t>(at) >= quietUntil) Progress(at, quietUntil);
                if (at >= allowFrom) allowFrom = AllowPrefaultAhead(at);
                nextMark = std::min(quietUntil, static_cast<int64_t>(std::min<size_t>(allowFrom, INT64_MAX)));
                markAt = std::min(markAddress(), followAt);
            }
        }
        return owed == 0 && first != nullptr;
    }

    // Any other record, read and checked as the survey reads and checks it,
    // then built as BuildRecords builds it. A declaration gives up: its
    // function is declared only once the whole file is found sound.
    bool BuildCheckedRecord(ImageReader& in, size_t& index) {
        FileRecord record;
        if (!ReadCheckedRecord(in, index, record)) return false;
        const uint16_t traits = opcodeTraits[record.opcode];
        if (traits & kSkippedOpcode) {
            FileRecord nameRecord;
            if (record.opcode != kClassOpcode || in.AtEnd() || !ReadCheckedRecord(in, ++index, nameRecord) ||
                !AddClass(record, nameRecord))
                return false;
            RememberSkipped(record);
            return true;
        }
        if (traits & kForwardOpcode) {
            if (!AddForward(record)) return false;
            RememberSkipped(record);
            return true;
        }
        if ((traits & (kInternalOpcode | kNativeOpcode)) && !Resolve(links.back())) return false;
        const bool built = BuildNode(record);
        links.clear();
        nextLink = 0;
        return built;
    }

    // A record read with every check ReadRecord and CheckRecord make, whose
    // identity (if any) is its place.
    bool ReadCheckedRecord(ImageReader& in, size_t index, FileRecord& record) {
        const size_t at = in.Position();
        std::string reason;
        if (!ReadRecord(in, opcodeTraits, record, reason)) return false;
        if (record.Has(kRecordIdentity) && record.ownId != index + 1) return false;
        nodeBefore = first != nullptr;
        CheckRecord(record, index, static_cast<uint32_t>(at));
        // Of what the survey keeps, the links alone are taken (by BuildNode).
        nodeIds.clear();
        dataIds.clear();
        targets.clear();
        return !fault;
    }

    // Every jump of a walk that builds at once lands on a node of the file.
    bool JumpsLand() const {
        for (const auto jumps : {Waiting(), std::span<const Jumper>(pendingTargets)})
            for (const auto& [node, identity] : jumps)
                if (!identities.At(identity)) return false;
        return true;
    }

    // Puts the texts of the nodes built back where the image had them, as
    // EndTextInPlace found them: the characters one byte up again, and the
    // last byte of the length word (a text holds no 0).
    void UndoTexts() {
        const auto moveBack = [](char* to) {
            const size_t length = std::strlen(to);
            std::memmove(to + 1, to, length);
            to[0] = static_cast<char>((length + 1) >> 24);
        };
        for (Instruction* node = first; node; node = node->next) {
            const uint16_t traits = opcodeTraits[node->opcode];
            if (node->text && !(traits & kConstantOpcode)) moveBack(node->text);
            if (traits & kSecondTextOpcode) moveBack(reinterpret_cast<char*>(static_cast<uintptr_t>(node->operand)));
        }
    }

    bool BuildRecords() {
        CheckedImage in(body);
        while (!in.AtEnd()) {
            PlainNode plain;
            if (in.TakePlainNode(opcodeTraits, plain)) [[likely]] {
                if (!BuildPlainNode(plain)) return false;
                continue;
            }
            if (in.TakeBareBuiltinCall()) {
                if (!BuildBareBuiltinCall(links[nextLink++].handler)) return false;
                continue;
            }
            const FileRecord record = in.NextRecord();
            if (!(opcodeTraits[record.opcode] & (kSkippedOpcode | kForwardOpcode))) [[likely]] {
                if (!BuildNode(record)) return false;
            } else if (IsDeclaration(record.opcode)) {
                for (int i = 0; i < kDeclarationDataRecords; ++i) (void)in.NextRecord();
                RememberSkipped(record);
            } else if (record.opcode == kClassOpcode) {
                if (!AddClass(record, in.NextRecord())) return false;
                RememberSkipped(record);
            } else if (Is(record.opcode, Opcode::FORWARDPROC)) {
                if (!AddForward(record)) return false;
                RememberSkipped(record);
            }
        }
        return first != nullptr;
    }

    // A record that makes no node: a jump to it goes on after the node built
    // before it, which is where it would have gone on.
    void RememberSkipped(const FileRecord& record) {
        if (record.Has(kRecordIdentity)) Place(record.ownId, last);
    }

    // A text of the image made a node's: its characters move one byte down,
    // over the last byte of the length word already read, and the terminator
    // follows them. Nothing read later lies there. With a hash, it answers
    // the text's HashName, taken in the same pass.
    char* EndTextInPlace(std::string_view text, uint32_t* hash) {
        const size_t length = text.size();
        char* const to = const_cast<char*>(text.data()) - 1;
        if (!hash && length - 1 < 8 && imageEnd - reinterpret_cast<const uint8_t*>(text.data()) >= 8) {
            // A short text without a hash moves as one word, which keeps the
            // bytes after the terminator's place as they are (all read
            // before any is written).
            uint64_t word;
            uint64_t before;
            std::memcpy(&word, text.data(), sizeof word);
            std::memcpy(&before, to, sizeof before);
            const uint64_t past = (~uint64_t{0} << (4 * length)) << (4 * length);
            word = (word & ~past) | (before & past);
            std::memcpy(to, &word, sizeof word);
        } else if (!hash || length > 32) {
            std::memmove(to, text.data(), length);
            if (hash) *hash = HashName(to, length);
        } else {
            // Each byte is read before the byte after it is written over.
            uint32_t h = 0;
            for (size_t i = 0; i < length; ++i) {
                const char c = to[i + 1];
                to[i] = c;
                h = h * 65599u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
            }
            *hash = h & 0x7FFFFFFFu;
        }
        to[length] = '\0';
        return to;
    }

    // A node after the last one built, made as AppendInstruction makes it,
    // from the run.
    [[gnu::always_inline]] Instruction* Append(Handler handler, double operand, uint32_t opcode,
                                               uint32_t namespaceHash) {
        Instruction* node = run->Take<Instruction>();
        if (!node) return nullptr;
        node->handler = handler;
        node->operand = operand;
        node->opcode = opcode;
        if (namespaceHash)
            if (InstructionExtra* extra = run->Extra(node)) extra->namespaceHash = namespaceHash;
        if (last) {
            node->previous = last;
            last->next = node;
        } else {
            first = node;
        }
        last = node;
        return node;
    }

    // Makes node jump to target as SetFirstJumpTarget does, their side
    // records made from the run (in the order it makes them) so that it
    // makes none from the pool.
    void LinkJump(Instruction* node, Instruction* target) {
        if (!target) return;
        if (run->Extra(node) && run->Extra(target)) SetFirstJumpTarget(context->pool, node, target);
    }

    // What BuildNode does for such a record.
    [[gnu::always_inline]] bool BuildPlainNode(const PlainNode& record) {
        Instruction* node = Append(opcodeHandlers[record.opcode], record.number, record.opcode, record.namespaceWord);
        if (!node) return false;
        node->extraWord = record.extraWord;
        if (record.flags & kRecordText) {
            node->text = EndTextInPlace(record.text, &node->textHash);
            textBytes += static_cast<uint32_t>(record.text.size() + 1);
        }
        if (record.flags & kRecordIdentity) {
            InstructionExtra* extra = run->Extra(node);
            if (!extra) return false;
            extra->isJumpTarget = 1;
            Place(record.ownId, node);
        }
        if (record.flags & kRecordTarget) Jump(node, record.targetId);
        if (opcodeTraits[record.opcode] & kByNameOpcode) linkedByName.push_back(node);
        ++nodeCount;
        return true;
    }

    // What BuildNode does for a built-in call with no field but its link.
    bool BuildBareBuiltinCall(Handler handler) {
        if (!Append(handler, 0.0, static_cast<uint32_t>(Opcode::INTERNALCALL), 0)) return false;
        ++nodeCount;
        return true;
    }

    bool BuildNode(const FileRecord& record) {
        uint32_t opcode = record.opcode;
        const uint16_t traits = opcodeTraits[opcode];
        Handler own;
        double operand = record.number;
        bool hasText = record.Has(kRecordText);
        if (traits & kPlainOpcode) [[likely]] {
            own = opcodeHandlers[opcode];
        } else {
            if (traits & kStartOpcode) {
                const uint8_t kind = ParseProcedureHeader(record.TextOrEmpty())->kind;
                const bool undefinedStart = kind == 0xEA || kind == 0xC4;
                opcode = static_cast<uint32_t>(undefinedStart ? Opcode::STARTPROCUNDEF : Opcode::STARTPROC);
            }
            own = opcodeHandlers[opcode];
            hasText = hasText && !(traits & (kNativeOpcode | kConstantOpcode));
            if (traits & kInternalOpcode) own = links[nextLink++].handler;
            if (traits & kNativeOpcode) operand = links[nextLink++].index;
        }
        if (record.Has(kRecordOwnMethodCall)) own = CallOwnMethod;
        Instruction* node = Append(own, operand, opcode, record.namespaceWord);
        if (!node) return false;
        // A text moves only once its node is in the list, where a walk that
        // gives up finds it to move it back.
        if (traits & kSecondTextOpcode)
            node->operand = static_cast<double>(reinterpret_cast<uintptr_t>(EndTextInPlace(record.secondText, nullptr)));
        node->extraWord = record.extraWord;
        if (hasText) node->text = EndTextInPlace(record.text, &node->textHash);
        if (traits & kConstantOpcode) {
            // The constant's eight bytes stay where the image holds them, as
            // the texts do: nothing read later lies there, and freeing a node
            // leaves what is not a block of its own alone.
            node->text = const_cast<char*>(reinterpret_cast<const char*>(record.link));
            node->textHash = 0;
            textBytes += sizeof(uint64_t);
        } else if (node->text) {
            textBytes += static_cast<uint32_t>(record.text.size() + 1);
        }
        if (record.Has(kRecordFusedStep)) {
            node->secondHandler = own;
            node->handler = FusedStepHandler(record.fusedOpcode);
        }
        const bool start = traits & kStartOpcode;
        if (record.flagByte || record.Has(kRecordIdentity) || start) {
            InstructionExtra* extra = run->Extra(node);
            if (!extra) return false;
            extra->flagByte = record.flagByte;
            if (record.Has(kRecordIdentity)) extra->isJumpTarget = 1;
        }
        if (record.Has(kRecordIdentity)) Place(record.ownId, node);
        if (record.Has(kRecordTarget)) Jump(node, record.targetId);
        if (traits & kByNameOpcode) linkedByName.push_back(node);
        ++nodeCount;
        // The survey found every start's header sound.
        if (start)
            return StartProcedure(node, *ParseProcedureHeader({node->text, record.text.size()}), record.namespaceWord);
        return true;
    }

    // Jumps are linked while their nodes are fresh in the cache: a jump back
    // at once, a jump forward when its target is placed. Jumps forward that
    // pile up (the nodes between are many) wait for the end of the load.
    static constexpr size_t kMaxWaitingJumps = 64;

    // Most jumps of a walk that places identities in order go forward past
    // every identity placed: such a one waits, as JumpAnyWay would make it,
    // without the look-up and the call.
    [[gnu::always_inline]] void Jump(Instruction* node, uint32_t target) {
        if (identitiesInOrder && target > lastPlaced && waitingCount < kMaxWaitingJumps) [[likely]] {
            waitingJumps[waitingCount++] = {node, target};
            return;
        }
        JumpAnyWay(node, target);
    }

    [[gnu::noinline]] void JumpAnyWay(Instruction* node, uint32_t target) {
        if (Instruction* placed = identities.At(target)) {
            LinkJump(node, placed);
        } else if (waitingCount < kMaxWaitingJumps) {
            waitingJumps[waitingCount++] = {node, target};
        } else {
            pendingTargets.emplace_back(node, target);
        }
    }

    void Place(uint32_t identity, Instruction* node) {
        if (identitiesInOrder) {
            identities.Append(identity, node);
            lastPlaced = identity;
        } else {
            identities.Set(identity, node);
        }
        for (size_t i = 0; i < waitingCount;) {
            if (waitingJumps[i].second != identity) {
                ++i;
                continue;
            }
            LinkJump(waitingJumps[i].first, node);
            waitingJumps[i] = waitingJumps[--waitingCount];
        }
    }

    bool StartProcedure(Instruction* node, const ProcedureHeader& header, uint32_t namespaceWord) {
        const bool undefinedStart = header.kind == 0xEA || header.kind == 0xC4;
        const bool counted = header.kind == 0xEC || header.kind == 0xC4;
        ProcedureRecord* procedure = FindRecord(header.name, namespaceWord);
        if (!procedure) {
            procedure = AddRecord(header.name, namespaceWord, header.underscore);
            if (!procedure) return false;
            procedure->undefinedStart = undefinedStart;
            procedure->countByte = counted ? header.countByte : 0;
        }
        procedure->start = node;
        node->operand = procedure->countByte;
        node->extraWord = procedure->undefinedStart;
        node->extra->isJumpTarget = 1;
        if (header.name == "MAIN" && procedure->countByte == 0) {
            entry = node;
            entryIsWinMain = false;
        } else if (header.name == "WINMAIN" && procedure->countByte != 0) {
            entry = node;
            entryIsWinMain = true;
        }
        return true;
    }

    bool AddForward(const FileRecord& record) {
        const ProcedureHeader header = *ParseProcedureHeader(record.TextOrEmpty());
        ProcedureRecord* procedure = AddRecord(header.name, record.namespaceWord, header.underscore);
        if (!procedure) return false;
        procedure->undefinedStart = header.kind == 0xEB || header.kind == 0xEF;
        procedure->countByte = header.kind == 0xE7 || header.kind == 0xEF ? header.countByte : 0;
        return true;
    }

    // The class record's text is its base class (empty for none); the data
    // record after it names the class.
    bool AddClass(const FileRecord& record, const FileRecord& nameRecord) {
        auto* added = static_cast<ClassRecord*>(platform::AllocateZeroedBlock(sizeof(ClassRecord)));
        if (!added) return false;
        const std::string_view className = nameRecord.TextOrEmpty();
        const std::string_view baseName = record.TextOrEmpty();
        added->name = CopyToBlock(className);
        added->nameHash = HashName(className.data(), className.size());
        if (!baseName.empty()) {
            added->baseName = CopyToBlock(baseName);
            added->baseHash = HashName(baseName.data(), baseName.size());
        }
        added->next = context->classRecords;
        context->classRecords = added;
        return added->name && (baseName.empty() || added->baseName);
    }

    // The latest record of that key whose namespace is the node's or global.
    // Every procedure start and call asks, so the table is indexed by name.
    ProcedureRecord* FindRecord(std::string_view key, uint32_t namespaceWord) {
        IndexRecordsUpTo(count);
        for (int32_t i = latestByName.Latest(key, table); i >= 0; i = previousWithName[i]) {
            ProcedureRecord* record = table[i];
            if (record->namespaceHash == 0 || record->namespaceHash == namespaceWord) return record;
        }
        return nullptr;
    }

    void IndexRecordsUpTo(int32_t end) {
        for (; indexedCount < end; ++indexedCount) {
            int32_t previous = -1;
            if (const ProcedureRecord* record = table[indexedCount]; record && record->name)
                previous = latestByName.Replace(record->name, indexedCount, table);
            previousWithName.push_back(previous);
        }
    }

    ProcedureRecord* AddRecord(std::string_view key, uint32_t namespaceWord, bool underscore) {
        if (count >= kMaxProcedures) return nullptr;
        auto* record = static_cast<ProcedureRecord*>(platform::AllocateZeroedBlock(sizeof(ProcedureRecord)));
        if (!record) return nullptr;
        record->name = CopyToBlock(key);
        if (!record->name) {
            platform::FreeBlock(record);
            return nullptr;
        }
        record->underscore = underscore;
        record->namespaceHash = namespaceWord;
        table[count++] = record;
        return record;
    }

    Instruction* StartOf(const Instruction* node) {
        if (!node->text) return nullptr;
        std::string_view key = node->text;
        if (!key.empty() && key[0] == '&') key.remove_prefix(1);
        const ProcedureRecord* record = FindRecord(key, node->extra ? node->extra->namespaceHash : 0);
        return record ? record->start : nullptr;
    }

    // Jumps by identity; calls without one and procedure addresses by name.
    // The program is sized from what Build counted and the side records the
    // links add, without a walk over the whole list (which would fetch every
    // node from memory once more).
    void LinkAll() {
        for (const auto jumps : {Waiting(), std::span<const Jumper>(pendingTargets)})
            for (auto [node, identity] : jumps) SetFirstJumpTarget(context->pool, node, identities.At(identity));
        for (Instruction* node : linkedByName) LinkCall(node);
        const uint64_t extras = InstructionExtrasMade - extrasBefore;
        context->appSize = static_cast<uint32_t>(textBytes + nodeCount * sizeof(Instruction) +
                                                 extras * sizeof(InstructionExtra));
    }

    void LinkCall(Instruction* node) {
        const bool call = IsCall(node->opcode) && !JumpTarget(node);
        const bool address = Is(node->opcode, Opcode::PUSHPROCADDR) && node->operand == 0.0;
        if (!call && !address) return;
        Instruction* start = StartOf(node);
        if (!start) {
            const std::string message = std::string("Cannot resolve [") + (node->text ? node->text : "") + "] address";
            ReportCompileMessage(name, message, nullptr, -1, false);
            return;
        }
        if (call) SetFirstJumpTarget(context->pool, node, start);
        else node->operand = static_cast<double>(reinterpret_cast<uintptr_t>(start));
    }

    void RollBack() {
        if (last) DeleteInstructionChain(context, last);
        first = last = nullptr;
        RollBackRecords();
    }

    // The procedure and class records added, taken away again.
    void RollBackRecords() {
        for (int32_t i = initialCount; i < count; ++i) {
            platform::FreeBlock(table[i]->name);
            platform::FreeBlock(table[i]);
            table[i] = nullptr;
        }
        count = initialCount;
        latestByName.Clear();
        previousWithName.clear();
        indexedCount = 0;
        while (context->classRecords != initialClasses) {
            ClassRecord* added = context->classRecords;
            context->classRecords = added->next;
            platform::FreeBlock(added->name);
            platform::FreeBlock(added->baseName);
            platform::FreeBlock(added);
        }
    }

    const char* name;
    ProgramContext* context;
    ProcedureRecord** table;
    int32_t& count;
    const int32_t initialCount;
    ClassRecord* const initialClasses;
    LoadWalk& walk;
    const OpcodeTraitTable& opcodeTraits = OpcodeTraits();
    const NodeFlagRules& nodeFlagRules = NodeFlagRulesOfOpcodes();
    // What a built node of each opcode runs, by the byte a record carries.
    const std::array<Handler, 256> opcodeHandlers = [] {
        std::array<Handler, 256> handlers{};
        for (uint32_t opcode = 0; opcode < handlers.size(); ++opcode) handlers[opcode] = OpcodeHandler(opcode);
        return handlers;
    }();
    std::span<uint8_t> body;  // the records, after the header
    const uint8_t* imageEnd = nullptr;  // the end of body (of the bytes restored, while following)
    FollowedImage* following = nullptr;  // the decoding a walk follows, or null
    platform::BackgroundPrefault* const prefault;  // faulting the nodes' room in, or null

    // What the survey keeps.
    std::optional<std::string> fault;  // the earliest fault of the structure
    size_t faultIndex = SIZE_MAX;      // its record
    size_t owed = 0;                   // data records a declaration or class still needs
    size_t owingRecord = 0;
    bool owingJumpedInto = false;      // it has an identity and no node comes before it
    bool nodeBefore = false;           // a record before this one makes a node
    size_t procedureStarts = 0;
    size_t nodeRecords = 0;            // records that make a node
    std::vector<uint32_t> nodeIds;
    std::vector<uint32_t> dataIds;
    std::vector<std::pair<uint32_t, uint32_t>> targets;  // record, identity it jumps to
    std::vector<uint32_t> declarations;                // where their records start
    std::vector<Link> links;  // in file order
    size_t nextLink = 0;
    struct KnownFunction {
        uint32_t hash = 0;
        int index = -1;
        const FunctionRecord* function = nullptr;
    };
    std::array<KnownFunction, 256> knownFunctions{};  // the latest lookup of each hash's slot
    struct KnownCall {
        uint64_t linkBits = 0;
        Handler handler = nullptr;  // null: none kept
    };
    std::array<KnownCall, 256> knownCalls{};  // the latest built-in call of each link value's slot

    IdentityTable identities;
    bool identitiesInOrder = false;  // placed as they come (a walk that builds at once)
    uint32_t lastPlaced = 0;         // ... the latest identity placed then
    uint32_t textBytes = 0;  // blocks of the nodes' own texts
    uint32_t nodeCount = 0;
    uint64_t extrasBefore = 0;                  // the side-record count when Build began
    std::vector<Instruction*> linkedByName;    // calls and procedure addresses, in list order
    PoolRun* run = nullptr;                    // where Build takes nodes and side records from
    Instruction* first = nullptr;
    Instruction* last = nullptr;
    Instruction* entry = nullptr;
    bool entryIsWinMain = false;
    using Jumper = std::pair<Instruction*, uint32_t>;  // a jump and its target's identity
    std::array<Jumper, kMaxWaitingJumps> waitingJumps;  // jumps forward, their targets not placed yet,
    size_t waitingCount = 0;                            // ... this many of them
    std::vector<Jumper> pendingTargets;                 // jumps linked at the end
    std::span<const Jumper> Waiting() const { return {waitingJumps.data(), waitingCount}; }
    // Table positions by name: the latest, and for each the one before it.
    NameIndex latestByName;
    std::vector<int32_t> previousWithName;  // -1: none
    int32_t indexedCount = 0;  // table entries indexed so far
};

// The helper faulting in the room of a program built is not waited for: it
// may be zeroing a huge page past the last node, and on a busy machine it may
// not run again for a while. The room stays the program's pool's.
void ReleaseHelper(std::unique_ptr<platform::BackgroundPrefault>& faulting) {
    if (faulting) faulting->Release();
    faulting.reset();
}

}  // namespace

// Builds the program of a decoded image in the context. A large program's
// nodes fill fresh memory, which the kernel zeroes page by page as they are
// first written: the room they will take is made first and faulted in on a
// helper thread while the image is read, as far as the nodes need.
//
// An image still being decoded (followed) is built by the one walk as it is
// restored; the careful walk waits for the whole. A decoding that fails
// leaves nothing built, and null is returned without a message: the caller
// finds out why from the decoding.
Instruction* LoadProgram(std::span<uint8_t> image, const char* name, ProgramContext* context,
                         ProcedureRecord** procedureTable, int32_t& procedureCount, bool& isWinMain,
                         NodeRoomAhead nodeRoom, FollowedImage* followed) {
    LoadWalk walk;
    std::unique_ptr<platform::BackgroundPrefault> faulting;
    const uint64_t body = image.size() - std::min(image.size(), kCompiledHeaderSize);
    const uint64_t room = body * kRoomPerImageByte;
    PoolBlock* const blockBefore = context->pool->current;
    // The room made ahead, when the pool takes it, comes with its helper.
    const PoolRoom made = PreparePoolRoom(context->pool, room, nodeRoom.Room());
    if (!nodeRoom.Room().allocation) faulting = nodeRoom.TakeHelper();
    nodeRoom = {};
    if (!faulting && made.start && room >= kPrefaultedRoom)
        faulting = std::make_unique<platform::BackgroundPrefault>(made.start, made.length);
    // The walk's end must not wait for a helper a busy machine keeps from
    // running (see ReleaseHelper): from here on it asks the kernel.
    if (faulting) faulting->PopulateFromNowOn();
    walk.prefault = faulting.get();
    // A file is built in one walk in the room made for it before anything
    // is built, which the walk gives back if it gives up. The walk gives up
    // after it may have started procedures: it starts none that the table
    // held before (a fresh context's table is empty). Nothing but the walk
    // may take from the pool while it builds: a loader program that hears of
    // its progress runs meanwhile, so it walks the careful way.
    if (made.start && procedureCount == 0 && !LoaderContext()) {
        ProgramLoader oneWalk(name, context, procedureTable, procedureCount, walk);
        if (Instruction* first = oneWalk.LoadInOneWalk(image, isWinMain, followed)) {
            ReleaseHelper(faulting);
            return first;
        }
    }
    Instruction* first = nullptr;
    if (!followed || followed->Finish()) {
        ProgramLoader loader(name, context, procedureTable, procedureCount, walk);
        first = loader.Load(image, isWinMain);
    }
    if (!first) {
        // A refused file leaves the pool as it found it: the room made for
        // its nodes goes back too.
        faulting.reset();
        DropUnusedPoolRoom(context->pool, blockBefore);
    }
    ReleaseHelper(faulting);
    return first;
}

}  // namespace qob::compiled
