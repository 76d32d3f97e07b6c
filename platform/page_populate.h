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

// Maps the read-only segments (code and constant data) of the executable and
// of the shared libraries loaded with it, in one call each. A start runs code
// from all over them, and each first touch of a 64 KiB stretch of it faults
// (the kernel maps that stretch then): a start made some sixty such faults,
// where mapping every page of the files at once costs about as much as ten.
// Called once, before anything else runs. Nothing changes that a program
// could see; a kernel without the request does nothing. The sanitizer's build
// is left as it is: its code is five times as large, and mapping all of it
// costs more than the faults it saves.
void PopulateLoadedImages();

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
