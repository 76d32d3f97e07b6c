// runtime/memory/node_room_ahead.h
// Room for a pool's nodes made ahead of the pool, with the helper that
// faults it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/huge_pages.h"
#include "runtime/memory/pool.h"

namespace qob {

// The room a large program's nodes will take, made before the pool that
// takes it and faulted in by a helper meanwhile (while a compiled file is
// read and decoded, or while a large source is parsed); the pool's owner
// takes both over. Given back, the helper stopped first, when no pool does.
class NodeRoomAhead {
public:
    NodeRoomAhead() = default;
    // The helper faults a lead (memory needed before the nodes) in first.
    explicit NodeRoomAhead(uint64_t bytes, std::span<uint8_t> lead = {}) : room(MakePoolRoomAhead(bytes)) {
        if (room.allocation)
            helper = std::make_unique<platform::BackgroundPrefault>(room.memory, room.size, lead.data(), lead.size());
    }
    NodeRoomAhead(NodeRoomAhead&& other) noexcept
        : room(std::exchange(other.room, {})), helper(std::move(other.helper)) {}
    NodeRoomAhead& operator=(NodeRoomAhead&& other) noexcept {
        if (this != &other) {
            GiveBack();
            room = std::exchange(other.room, {});
            helper = std::move(other.helper);
        }
        return *this;
    }
    NodeRoomAhead(const NodeRoomAhead&) = delete;
    ~NodeRoomAhead() { GiveBack(); }

    PoolRoomAhead& Room() { return room; }
    bool Helping() const { return helper != nullptr; }
    void Allow(size_t bytes) {
        if (helper) helper->Allow(bytes);
    }
    // The lead is the caller's again (see BackgroundPrefault::EndLead).
    void EndLead() {
        if (helper) helper->EndLead();
    }
    // The helper, for the pool that took the room.
    std::unique_ptr<platform::BackgroundPrefault> TakeHelper() { return std::move(helper); }

private:
    void GiveBack() {
        helper.reset();
        FreePoolRoomAhead(room);
    }

    PoolRoomAhead room;
    std::unique_ptr<platform::BackgroundPrefault> helper;
};

}  // namespace qob
