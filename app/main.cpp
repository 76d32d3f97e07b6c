// app/main.cpp
// The qob executable: its arguments joined with "|" into the one command
// line the runtime splits, so "qob prog.qob Q" and "qob 'prog.qob|Q'" agree.

#include <cstddef>
#include <string>

#include "host/startup.h"
#include "platform/huge_pages.h"
#include "platform/page_populate.h"

// Where the link gathers the functions a start runs (app/startup_order.ld);
// absent, and so null, where the executable is linked without that stretch.
extern "C" [[gnu::weak]] char qob_start_code_begin[];
extern "C" [[gnu::weak]] char qob_start_code_end[];

namespace {

// The first of the large zero-filled objects: this file is the first the
// executable is linked from.
QOB_LARGE_ZEROED char gLargeZeroedStart[1];

// How deep start-up and a small program's run go into the stack, about.
constexpr size_t kStartStackBytes = 64 << 10;

// Ahead of every other static constructor: they and start-up run the code
// gathered for them, touch the small zero-filled objects here and there, and
// go deep into the stack.
[[gnu::constructor(101)]] void MapCodeAndDataFirst() {
    qob::platform::PopulateCode(qob_start_code_begin, qob_start_code_end);
    qob::platform::PopulateSmallStaticData(gLargeZeroedStart);
    qob::platform::PopulateStackBelow(kStartStackBytes);
}

// What start-up and a small program take from the C heap, about: its pages
// are made present in one call rather than by a fault each.
constexpr size_t kStartHeapBytes = 256 << 10;

}  // namespace

int main(int argc, char** argv) {
    qob::platform::PrepareCHeap();
    qob::platform::PopulateCHeapStart(kStartHeapBytes);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += '|';
        commandLine += argv[i];
    }
    return qob::WinMain(commandLine);
}
