// engine/builtins/builtin_arguments.h
// The argument and result shapes the engine's property and query built-ins
// share: handles as numbers, rectangles, texts, output variables and lists
// of handles.
#pragma once

#include <cstdint>
#include <string>

#include "display/rect.h"

namespace qob {

struct Instruction;
struct PixelSurface;
struct Sprite;
struct VariableRecord;

// A handle is the record's address (below 2 GiB) truncated to 32 bits. Sprite
// and surface handles are looked up among the live records first: a number
// that names none (0, a freed record, a record of another kind) gives null,
// and the built-in then does nothing and pushes its "none" result, never
// reading the memory the number names. BUFFER% is a live surface.
[[nodiscard]] Sprite* PopSprite();
[[nodiscard]] PixelSurface* PopSurface();
// For an argument where 0 stands for none: the record, or null for 0; false
// for any other number that names no live record.
[[nodiscard]] bool PopSpriteOrNone(Sprite*& sprite);
[[nodiscard]] bool PopSurfaceOrNone(PixelSurface*& surface);
// Whether the address is a live surface a program may name.
[[nodiscard]] bool IsScriptSurface(const void* address);
[[nodiscard]] void* PopAddress();
void PushAddress(const void* address);

// left, top, right, bottom as integers (bottom popped first).
[[nodiscard]] Rect PopRectArguments();

// A text argument as an 8-bit copy held until the calling procedure returns;
// a number comes formatted.
[[nodiscard]] const char* PopTextArgument();

// A text argument as a string of its own (empty for none): it outlives the
// script procedures a call runs, which push; a number comes formatted.
[[nodiscard]] std::string PopTextString();

// A number that is no procedure of the running program stands for none, so
// that no event ever runs from an address that holds no code.
[[nodiscard]] Instruction* PopProcedure();

// An output variable: the one passed by reference, or the one its text (or
// number as text) names, made when missing. Null when none can be had.
[[nodiscard]] VariableRecord* PopOutputVariable();

// A block freed when the calling procedure returns.
void TrackCallBlock(void* block);

// Builds a list variable of handles: the first call for a list releases the
// variable and makes it an empty list (StartHandleList), each append adds one
// number; FinishHandleList loads the first (or last) element as current. A
// null list takes nothing.
void StartHandleList(VariableRecord* list);
void AppendHandleItem(VariableRecord* list, const void* handle);
void AppendNumberItem(VariableRecord* list, double value);
void FinishHandleList(VariableRecord* list, bool firstCurrent);

}  // namespace qob
