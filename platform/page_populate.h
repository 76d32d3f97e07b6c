// platform/page_populate.h
// Making pages present and writable ahead of their first writes, in one call
// instead of one fault per page.
#pragma once

#include <cstddef>

namespace qob::platform {

// Makes the whole small pages that lie inside [start, start + length) present
// and writable now, without changing a byte. For zero-filled memory that is
// about to be written all over: each of its pages would otherwise fault on its
// first touch, twice when that touch is a read (the shared zero page first,
// then a copy of it), and on a virtual machine each fault costs far more than
// the zeroing. The edges stay as they are. A kernel without the request does
// nothing; nothing fails either way.
void PopulateForWriting(void* start, size_t length);

}  // namespace qob::platform
