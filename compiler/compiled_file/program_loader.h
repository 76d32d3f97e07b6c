// compiler/compiled_file/program_loader.h
// Building a program from a decoded compiled image: checked and built in one
// walk where the file allows, else read the careful way, which names a fault.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/memory/node_room_ahead.h"

namespace qob {
struct Instruction;
struct ProcedureRecord;
struct ProgramContext;
}  // namespace qob

namespace qob::compiled {

class FollowedImage;

// Nodes and side records of a program take about this many bytes per byte
// of its image (a record of a dozen bytes makes a node and, one in four or
// five, a side record); below kPrefaultedRoom the memory is not worth a
// helper thread.
constexpr uint64_t kRoomPerImageByte = 8;
constexpr uint64_t kPrefaultedRoom = uint64_t{4} << 20;

// Builds the program of a decoded image in the context. A large program's
// nodes fill fresh memory, which the kernel zeroes page by page as they are
// first written: the room they will take is made first and faulted in on a
// helper thread while the image is read, as far as the nodes need.
//
// An image still being decoded (followed) is built by the one walk as it is
// restored; the careful walk waits for the whole. A decoding that fails
// leaves nothing built, and null is returned without a message: the caller
// finds out why from the decoding.
Instruction* LoadProgram(std::span<uint8_t> image, const char* name, ProgramContext* context,
                         ProcedureRecord** procedureTable, int32_t& procedureCount, bool& isWinMain,
                         NodeRoomAhead nodeRoom, FollowedImage* followed);

}  // namespace qob::compiled
