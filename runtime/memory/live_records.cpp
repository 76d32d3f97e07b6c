// runtime/memory/live_records.cpp
// The live set and the queue of retired records.
#include "runtime/memory/live_records.h"

#include "platform/memory.h"

namespace qob {

// When the first allocation fails and retired records are being held, all of them are freed and
// the allocation is tried once more; a null result passes through enter, which ignores it.
void* LiveRecords::allocate(size_t size) {
    void* record = platform::AllocateZeroedBlock(size);
    if (!record && !held_.empty()) {
        releaseHeld();
        record = platform::AllocateZeroedBlock(size);
    }
    enter(record);
    return record;
}

void LiveRecords::enter(void* record) {
    if (record) live_.insert(record);
}

bool LiveRecords::retire(void* record) {
    if (!record || live_.erase(record) == 0) return false;
    held_.push_back(record);
    // Only the newest reuseDelay retired records are kept, oldest freed first: with a delay of 2,
    // retiring A, B and C frees A; with a delay of 0 a record is freed at once.
    while (held_.size() > reuseDelay_) {
        platform::FreeBlock(held_.front());
        held_.pop_front();
    }
    return true;
}

void LiveRecords::releaseHeld() {
    for (void* record : held_) platform::FreeBlock(record);
    held_.clear();
}

}  // namespace qob
