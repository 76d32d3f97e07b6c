// host/compile_memory_ahead.h
// The fresh memory a large compile fills, faulted in on helper threads ahead
// of its first use: the C heap's next stretch, the pages small blocks are cut
// from, the room of the program's nodes and that of their source places.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/huge_pages.h"
#include "runtime/memory/node_room_ahead.h"
#include "runtime/memory/pool.h"

namespace qob {

// A source of this size or more makes a large compile: its tokens, texts and
// nodes fill megabytes, which are then taken in huge pages from the start.
constexpr int64_t kLargeSourceBytes = 256 << 10;

// What a large compile is expected to fill, by where it lies. Each figure is
// what programs of plain statements take per source byte at the least, so
// that faulting it in ahead leaves the process no larger than the compile
// would make it anyway. All zero below kLargeSourceBytes.
struct CompileMemoryEstimate {
    uint64_t cHeapBytes = 0;      // the source read, tokens, texts, the compiled image and its coded form
    uint64_t blockPageBytes = 0;  // pages of blocks up to 32 KiB: the nodes' texts, lists of the code generator
    uint64_t nodeBytes = 0;       // the instruction pool: nodes and their side records
    // The room made for the nodes: more than nodeBytes, so that a program a
    // little larger than estimated still fits it. Memory only where it is
    // filled (or faulted in, no further than nodeBytes).
    uint64_t nodeRoomBytes = 0;
};
[[nodiscard]] CompileMemoryEstimate EstimateCompileMemory(uint64_t sourceBytes);

// Started as soon as a large source's size is known, before it is read;
// released once the compile has ended, before anything it covers can be
// given back. Where no helper can run, or none would run beside the compile
// (one processor), Start does what a large compile needs anyway (the pages of
// small blocks in huge pages) and nothing more.
class CompileMemoryAhead {
public:
    CompileMemoryAhead() = default;
    ~CompileMemoryAhead() { Release(); }
    CompileMemoryAhead(const CompileMemoryAhead&) = delete;
    CompileMemoryAhead& operator=(const CompileMemoryAhead&) = delete;

    // For a source of sourceBytes: nothing below kLargeSourceBytes.
    void Start(uint64_t sourceBytes);
    // The pool that takes the program's nodes takes the room made for them
    // (which goes on being faulted in); with no room made, or a pool that
    // does not take it, nothing changes. Called once its expected bytes are
    // set.
    void GiveNodeRoom(Pool* pool);
    // The compile's last steps must not wait for a helper a busy machine
    // keeps from running: see BackgroundPrefault::PopulateFromNowOn.
    void PopulateFromNowOn();
    // The helpers touch nothing more (none is waited for to end); room made
    // and not taken is given back.
    void Release();

    const CompileMemoryEstimate& Estimate() const { return estimate; }
    // What each helper was given, for the tests; empty where none runs.
    platform::MemoryStretch CHeapCovered() const;
    platform::MemoryStretch BlockPagesCovered() const { return blockPages ? blockPageRoom : platform::MemoryStretch{}; }
    platform::MemoryStretch NodeRoomCovered() const { return nodeRoomCovered; }
    platform::MemoryStretch SourcePlacesCovered() const { return placesCovered; }

private:
    CompileMemoryEstimate estimate;
    std::optional<platform::CHeapPrefault> cHeap;
    platform::MemoryStretch blockPageRoom;
    std::unique_ptr<platform::BackgroundPrefault> blockPages;
    NodeRoomAhead nodeRoom;  // until a pool takes it
    std::unique_ptr<platform::BackgroundPrefault> nodes;  // its helper, once a pool took the room
    platform::MemoryStretch nodeRoomCovered;  // while a helper faults the room in
    platform::MemoryStretch placesCovered;  // the source places' room, while its helper runs
};

}  // namespace qob
