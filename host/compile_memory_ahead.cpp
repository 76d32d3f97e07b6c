// host/compile_memory_ahead.cpp
// Estimating a large compile's memory from its source's size, and the
// helpers that fault it in ahead.

#include "host/compile_memory_ahead.h"

#include <algorithm>

#include "platform/memory.h"
#include "runtime/memory/source_places.h"

namespace qob {

namespace {

// Measured on generated programs of small functions (256 KiB to 900 KiB of
// source): the C heap grows by 21.3 to 31 bytes per source byte, the pages
// of small blocks by 3 to 8, the instruction pool by 16.8 to 17.0. The
// figures stay under every one of them or, for the nodes, end in the huge
// page the last node fills; the nodes' room is made larger.
constexpr uint64_t kCHeapBytesPerSourceByte = 21;
constexpr uint64_t kBlockPageBytesPerSourceByte = 3;
constexpr uint64_t kNodeBytesPerSourceByte = 17;
constexpr uint64_t kNodeRoomBytesPerSourceByte = 20;
// Past these, a source is far from plain statements: no more is faulted in.
constexpr uint64_t kMostCHeapAhead = uint64_t{256} << 20;
constexpr uint64_t kMostBlockPagesAhead = uint64_t{64} << 20;

}  // namespace

CompileMemoryEstimate EstimateCompileMemory(uint64_t sourceBytes) {
    if (sourceBytes < static_cast<uint64_t>(kLargeSourceBytes)) return {};
    // sourceBytes * perByte, but no more than most (and never overflowing).
    auto scaled = [sourceBytes](uint64_t perByte, uint64_t most) {
        return sourceBytes >= most / perByte ? most : sourceBytes * perByte;
    };
    return {scaled(kCHeapBytesPerSourceByte, kMostCHeapAhead),
            scaled(kBlockPageBytesPerSourceByte, kMostBlockPagesAhead),
            scaled(kNodeBytesPerSourceByte, kLargestPoolRoom),
            scaled(kNodeRoomBytesPerSourceByte, kLargestPoolRoom)};
}

void CompileMemoryAhead::Start(uint64_t sourceBytes) {
    Release();
    estimate = EstimateCompileMemory(sourceBytes);
    if (estimate.cHeapBytes == 0) return;
    platform::SkipSmallPageHeap();
    if (!platform::CanRunHelpers() || !platform::HelpersRunBeside()) {
        (void)platform::ExpectManyBlocks();
        return;
    }
    // In the order the compile first needs them: the source read and its
    // tokens, then the code generator's texts, the places of its nodes, and
    // the nodes.
    cHeap.emplace(estimate.cHeapBytes);
    blockPageRoom = platform::ExpectManyBlocks(estimate.blockPageBytes);
    if (blockPageRoom.length) {
        blockPages = std::make_unique<platform::BackgroundPrefault>(blockPageRoom.start, blockPageRoom.length);
        blockPages->Allow(blockPageRoom.length);
    }
    placesCovered = ExpectManySourcePlaces(estimate.nodeBytes);
    nodeRoom = NodeRoomAhead(estimate.nodeRoomBytes);
    if (nodeRoom.Helping()) {
        nodeRoom.Allow(estimate.nodeBytes);
        nodeRoomCovered = {nodeRoom.Room().memory, std::min<size_t>(nodeRoom.Room().size, estimate.nodeBytes)};
    }
}

void CompileMemoryAhead::GiveNodeRoom(Pool* pool) {
    if (!nodeRoom.Room().allocation) return;
    (void)PreparePoolRoom(pool, estimate.nodeRoomBytes, nodeRoom.Room());
    if (!nodeRoom.Room().allocation)
        nodes = nodeRoom.TakeHelper();  // the pool's now: its helper goes on
    else
        nodeRoomCovered = {};
    nodeRoom = {};  // room the pool did not take goes back, its helper stopped first
}

void CompileMemoryAhead::PopulateFromNowOn() {
    if (cHeap) cHeap->PopulateFromNowOn();
    for (auto* helper : {blockPages.get(), nodes.get()})
        if (helper) helper->PopulateFromNowOn();
}

void CompileMemoryAhead::Release() {
    cHeap.reset();
    for (auto* helper : {&blockPages, &nodes}) {
        if (*helper) (*helper)->Release();
        helper->reset();
    }
    nodeRoom = {};
    if (placesCovered.length) EndSourcePlacesAhead();
    blockPageRoom = nodeRoomCovered = placesCovered = {};
}

platform::MemoryStretch CompileMemoryAhead::CHeapCovered() const {
    return cHeap ? cHeap->Covered() : platform::MemoryStretch{};
}

}  // namespace qob
