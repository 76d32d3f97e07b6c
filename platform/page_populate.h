// platform/page_populate.h
// Making pages present ahead of their first use, in one call instead of one
// fault per page.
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

// Maps the executable's code in [begin, end) (its whole pages) in one call:
// for the stretch where the link gathers the functions a start runs. Each
// first touch of a page of code otherwise faults, or costs a miss of the
// address translation on a virtual machine; mapping the whole code (3.7 MB)
// or the shared libraries' costs more than the faults it saves. Nothing
// changes that a program could see; a kernel without the request, or an
// empty range (an executable linked without that stretch), does nothing.
void PopulateCode(const void* begin, const void* end);

// Marks a large zero-filled object of static duration that start-up leaves
// alone. The linker places such objects after all the other zero-filled ones,
// so that those, which start-up touches here and there, lie together on a few
// pages instead of among the large ones (see PopulateSmallStaticData).
#define QOB_LARGE_ZEROED [[gnu::section(".lbss")]]

// Makes the executable's small zero-filled objects of static duration present
// in one call: the pages from the start of its zero-filled data up to the one
// holding largeStart, the first object of the executable marked
// QOB_LARGE_ZEROED (the first that the link places). Nothing happens when
// that reads as no stretch, or as one larger than such objects ever take,
// 1 MiB.
void PopulateSmallStaticData(const void* largeStart);

// Makes the bytes of the calling thread's stack below the caller's frame
// present in one call: start-up goes that deep, a fault a page otherwise.
// The stack must reach that far already (as the main thread's does, for its
// first 128 KiB); where it does not, nothing happens.
void PopulateStackBelow(size_t bytes);

}  // namespace qob::platform
