// runtime/memory/out_of_memory.h
// The run-time error of a value that could not be allocated.
#pragma once

namespace qob {

// Reports "Cannot allocate <what>, not enough memory!" as a run-time error
// that stops the program (inside TRY the report goes to ERROR%). The
// allocator's reserve is open while the report is made, so that it can be
// made when memory is full. A caller whose allocation failed reports this
// and makes no result: an empty or shortened value would pass for success.
void ReportOutOfMemory(const char* what);

}  // namespace qob
