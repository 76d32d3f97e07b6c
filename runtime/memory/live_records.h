// runtime/memory/live_records.h
// Records that programs hold as numbers (their addresses): the set of live
// ones, so that a number is checked before it is used, and a delay before a
// freed record's memory can be handed out again, so that a stale number is
// refused rather than naming a newer record of the same kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>

namespace qob {

class LiveRecords {
public:
    // A retired record's memory is held until reuseDelay more records of
    // this set have been retired after it.
    explicit LiveRecords(size_t reuseDelay) : reuseDelay_(reuseDelay) {}
    LiveRecords(const LiveRecords&) = delete;
    LiveRecords& operator=(const LiveRecords&) = delete;

    // A zero-filled record from low memory, live from now on. When memory
    // has run out the held records are let go and the allocation tried once
    // more; null when it still fails.
    [[nodiscard]] void* allocate(size_t size);

    // A record made elsewhere (a block of the low-memory allocator) becomes
    // live. Null does nothing.
    void enter(void* record);

    // Whether the address is a live record of this set (one lookup).
    [[nodiscard]] bool contains(const void* record) const {
        return record != nullptr && live_.count(record) != 0;
    }

    // The record is no longer live; its memory is freed after the delay.
    // False, touching nothing, for an address that is not a live record.
    bool retire(void* record);

    // Frees the memory of every retired record held now.
    void releaseHeld();

    [[nodiscard]] size_t liveCount() const { return live_.size(); }
    [[nodiscard]] size_t heldCount() const { return held_.size(); }
    [[nodiscard]] size_t reuseDelay() const { return reuseDelay_; }

private:
    std::unordered_set<const void*> live_;
    std::deque<void*> held_;
    size_t reuseDelay_;
};

}  // namespace qob
