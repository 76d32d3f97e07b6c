// builtins/operators/operator_values.cpp
// Operand access, result pushes, named-variable lookup and the push-result
// step shared by the operator handlers.

#include "builtins/operators/operator_values.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/text_codec.h"
#include "runtime/data/number_text.h"
#include "runtime/data/wide_text.h"
#include "runtime/memory/allocation_tracking.h"
#include "runtime/memory/memory_links.h"
#include "runtime/memory/out_of_memory.h"
#include "runtime/values/assignment.h"
#include "runtime/values/matrix_values.h"
#include "runtime/values/typed_fields.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/push_instructions.h"
#include "runtime/vm/vm.h"

namespace qob {
namespace {

// What a value that could not be made stands for, once the failure is
// reported: the handler still leaves the cells its registration promises.
// Nobody frees a pushed text, so a static empty text is a valid cell.
constexpr uint16_t kEmptyText[1] = {0};

// kEmptyText is a single zero UTF-16 unit, so its first byte is also 0 and it reads as an empty
// text at either width.
const char* EmptyTextAfterReport() {
    ReportOutOfMemory("text");
    return reinterpret_cast<const char*>(kEmptyText);
}

// Tracked at the current call depth, so the block lives until the running procedure returns.
void* TrackTemporary(void* block) {
    TrackAllocation(CurrentContext, block, 0, kTrackedBlock);
    return block;
}

// The bracket form of a matrix in a block of the current call depth.
const char* MatrixText(const StackEntry& operand) {
    const auto* cells = reinterpret_cast<const MatrixCell*>(operand.text);
    const uint64_t size = MatrixToStringCount(cells) + 1;
    auto* text = static_cast<char*>(size <= platform::kMaxBlockSize ? platform::AllocateZeroedBlock(size) : nullptr);
    if (!text) return EmptyTextAfterReport();
    MatrixToString(cells, text, true);
    return static_cast<const char*>(TrackTemporary(text));
}

}  // namespace

// The popped cell's links are cleared after the copy, so the copy is their only owner and a later
// push reusing the cell cannot free them twice.
StackEntry TakeOperand() {
    StackEntry* cell = PopStackEntry();
    StackEntry operand = *cell;
    cell->ownedLinks = nullptr;
    return operand;
}

// Links are cleared before freeing, so a second call on the same operand frees nothing.
void ReleaseOperand(StackEntry& operand) {
    MemoryLink* links = operand.ownedLinks;
    operand.ownedLinks = nullptr;
    if (links) FreeLinkChain(links);
}

// A null variable gives an all-zero operand, the number 0. The matrix and UTF-16 marks are copied
// only without a field, since a field's value is not the variable's whole value.
StackEntry VariableOperand(VariableRecord* variable, void* field) {
    StackEntry operand{};
    if (!variable) return operand;
    char* text = nullptr;
    GetVariableValue(variable, &text, &operand.value, field);
    operand.text = text;
    operand.variable = variable;
    if (!field && (variable->flags & kVarMatrix)) operand.flags |= kEntryMatrix;
    if (!field && (variable->flags & kVarWideText)) operand.flags |= kEntryWide;
    return operand;
}

// A UTF-16 text is narrowed into a short-lived block, freed at once. A failed narrowing counts as
// not a number.
bool IsNumberText(const char* text, bool wide) {
    if (!text || !wide) return IsNumberString(text);
    char* narrow = WideToAnsi(reinterpret_cast<const uint16_t*>(text));
    const bool number = narrow && IsNumberString(narrow);
    platform::FreeBlock(narrow);
    return number;
}

// A failed narrowing reads as the empty text.
double TextNumber(const char* text, bool wide) {
    if (!text || !wide) return StringToNumber(text);
    char* narrow = WideToAnsi(reinterpret_cast<const uint16_t*>(text));
    const double value = StringToNumber(narrow ? narrow : "");
    platform::FreeBlock(narrow);
    return value;
}

bool IsNumeric(const StackEntry& operand) {
    if (IsMatrix(operand)) return false;
    return IsNumberText(operand.text, IsWide(operand));
}

double OperandNumber(const StackEntry& operand) {
    // A null text means a plain number. A matrix's text word is its cell run, so its value word is
    // used instead.
    if (!operand.text || IsMatrix(operand)) return operand.value;
    return TextNumber(operand.text, IsWide(operand));
}

// When UTF-16 is asked for, a UTF-16 operand is used in place. Otherwise the 8-bit form, or a
// matrix's bracket form, is widened into a tracked block, or the empty text after a report.
TextSpan OperandText(const StackEntry& operand, bool wide) {
    if (wide) {
        if (IsWide(operand)) {
            const auto* units = reinterpret_cast<const uint16_t*>(operand.text);
            return {units, platform::WideTextLength(units)};
        }
        const char* narrow = IsMatrix(operand) ? MatrixText(operand) : StackEntryString(&operand);
        auto* units = AnsiToWide(narrow);
        if (!units) return {EmptyTextAfterReport(), 0};
        TrackTemporary(units);
        return {units, platform::WideTextLength(units)};
    }
    const char* text = IsMatrix(operand) ? MatrixText(operand) : StackEntryString(&operand);
    // A null 8-bit text stands as the empty text of length 0.
    if (!text) return {kEmptyText, 0};
    return {text, std::strlen(text)};
}

const char* NarrowOperandText(const StackEntry& operand) {
    if (IsMatrix(operand)) return MatrixText(operand);
    if (!operand.text) return nullptr;
    if (!IsWide(operand)) return operand.text;
    char* narrow = WideToAnsi(reinterpret_cast<const uint16_t*>(operand.text));
    if (!narrow) return EmptyTextAfterReport();
    return static_cast<const char*>(TrackTemporary(narrow));
}

namespace {

// Counts cells from the top down to the saved cell, stopping at the bottom cell (no below), which
// is never counted. With two arguments pushed above saved, count is 2.
inline FrameArguments CountArgumentsAbove(const ProgramContext* context, StackEntry* saved) {
    int64_t count = 0;
    for (const StackEntry* cell = context->stackTop; cell && cell != saved && cell->below; cell = cell->below) ++count;
    return {saved, count};
}

}  // namespace

FrameArguments FrameArgumentsAbove(StackEntry* saved) { return CountArgumentsAbove(CurrentContext, saved); }

// Closing the frame yields the saved top, and the cells above it are its arguments.
FrameArguments CloseFrameArguments() {
    ProgramContext* context = CurrentContext;
    return CountArgumentsAbove(context, CloseArgumentFrame(context));
}

// Walks up from the saved cell, freeing each argument's links, then resets the top. With count 0
// the top is left as it is.
void DropFrameArguments(const FrameArguments& arguments) {
    StackEntry* cell = arguments.saved;
    for (int64_t i = 0; i < arguments.count; ++i) {
        cell = cell->above;
        MemoryLink* links = cell->ownedLinks;
        cell->ownedLinks = nullptr;
        if (links) FreeLinkChain(links);
    }
    if (arguments.count > 0) CurrentContext->stackTop = arguments.saved;
}

bool AnyWideArgument(const FrameArguments& arguments) {
    const StackEntry* cell = arguments.saved;
    for (int64_t i = 0; i < arguments.count; ++i) {
        cell = cell->above;
        if (IsWide(*cell)) return true;
    }
    return false;
}

namespace {

// Calls visit with each argument's text in the order written. A number is
// formatted into a buffer of this frame, so the 8-bit texts of numbers and
// texts need no block at all.
template <typename Visit>
void VisitArgumentTexts(const FrameArguments& arguments, bool wide, Visit&& visit) {
    // In 8-bit mode a plain number without text is formatted into a stack buffer of this call.
    // Texts, matrices and every UTF-16 request go through OperandText.
    const StackEntry* cell = arguments.saved;
    for (int64_t i = 0; i < arguments.count; ++i) {
        cell = cell->above;
        if (wide || IsMatrix(*cell) || cell->text) {
            visit(OperandText(*cell, wide));
            continue;
        }
        char number[kNumberTextSize];
        const size_t length = FormatNumber(cell->value, number);
        visit(TextSpan{number, length});
    }
}

}  // namespace

// Measures every text in a first walk, allocates once, then copies in a second walk. The measuring
// walk's total is in units, scaled by the unit size.
void* JoinFrameArguments(const FrameArguments& arguments, bool wide) {
    const size_t unit = wide ? sizeof(uint16_t) : 1;
    uint64_t total = 0;
    VisitArgumentTexts(arguments, wide, [&total](TextSpan text) { total += text.length; });
    // Keeps (total + 1) * unit within kMaxBlockSize: for UTF-16 a total of half the maximum
    // already fails.
    if (total >= platform::kMaxBlockSize / unit) return nullptr;
    // The zeroed block already holds the terminator after the copied units.
    auto* joined = static_cast<char*>(platform::AllocateZeroedBlock((total + 1) * unit));
    if (!joined) return nullptr;
    // The second walk reads what the first one read: it cannot fault, and it
    // never writes past the length the first one measured.
    uint64_t left = total;
    char* out = joined;
    VisitArgumentTexts(arguments, wide, [&](TextSpan text) {
        const uint64_t length = text.length < left ? text.length : left;
        if (length) std::memcpy(out, text.units, length * unit);
        out += length * unit;
        left -= length;
    });
    return joined;
}

// A target that refuses the number gets nothing, and the result is written over the cell.
// Otherwise the cell is popped and the machine resumes at the "=2" node, so that node is not run
// again.
void AssignTargetOrSetResult(StackEntry* cell, double value, Instruction* next, VariableRecord* target) {
    if (!AssignNumberToTarget(target, value)) return SetNumberResult(cell, value);
    CurrentInstruction = next;
    CurrentContext->stackTop = cell->below;
}

void PushNumberResult(double value) {
    StackEntry* cell = PushCell(CurrentContext);
    cell->value = value;
    cell->text = nullptr;
    cell->variable = nullptr;
    cell->extra = 0;
    cell->flags = 0;
}

void PushTruthResult(bool value) { PushNumberResult(value ? 1.0 : 0.0); }

namespace {

void PushTextCell(const char* text, bool wide) {
    StackEntry* cell = PushCell(CurrentContext);
    cell->value = 0.0;
    cell->text = text;
    cell->variable = nullptr;
    cell->extra = 0;
    cell->flags = wide ? kEntryWide : 0;
}

}  // namespace

// Pushes the static empty text with no report, unlike a failed allocation.
void PushEmptyTextResult() { PushTextCell(reinterpret_cast<const char*>(kEmptyText), false); }

// A null block is reported and the static empty text stands in its place.
void PushTextResult(void* block, bool wide) {
    PushTextCell(block ? static_cast<const char*>(TrackTemporary(block)) : EmptyTextAfterReport(), wide);
}

// Only a plain 8-bit text names a variable by itself. For a UTF-16 or matrix cell, or a number,
// the cell's number formatted as text is the name looked up or made.
VariableRecord* TargetVariable(const StackEntry& target) {
    if (target.variable) return target.variable;
    if (target.text && !(target.flags & (kEntryWide | kEntryMatrix)))
        return RequireVariable(LocalVariableList, target.text);
    char number[kNumberTextSize];
    FormatNumber(target.value, number);
    return RequireVariable(LocalVariableList, number);
}

void PushRequestedValue(VariableRecord* variable) {
    // The request is cleared before pushing, so it serves one assignment only. A null variable
    // pushes 0.
    SetPushPending = 0;
    if (!variable) {
        PushNumberResult(0.0);
        return;
    }
    PushVariableCell(variable);
}

void PushRequestedValueBeforeChange(VariableRecord* variable) {
    PushRequestedValue(variable);
    // Pushes first, then replaces the pushed cell's text or matrix with a copy, before the caller
    // changes the variable.
    if (variable) CopyOutOfVariable(*CurrentContext->stackTop);
}

void CopyOutOfVariable(StackEntry& cell) {
    if (!cell.text) return;
    if (cell.flags & kEntryMatrix) {
        MemoryLink* links = nullptr;
        MatrixCell* copy = CopyMatrixCells(reinterpret_cast<const MatrixCell*>(cell.text), &links);
        // The copy is linked with no owning cell, so the cell's link chain frees the copy run
        // itself along with its nested blocks. A failed copy leaves the cell's text null.
        if (copy) PushMemoryLink(&links, copy, nullptr, kTypeDouble);
        cell.text = copy ? reinterpret_cast<const char*>(copy) : nullptr;
        cell.ownedLinks = links;
        return;
    }
    char* copy = CopyCellText(cell.text, (cell.flags & kEntryWide) != 0);
    // A text copy is tracked at the current depth. A failed copy becomes the empty text after a
    // report.
    cell.text = copy ? static_cast<const char*>(TrackTemporary(copy)) : EmptyTextAfterReport();
}

void StoreText(VariableRecord* variable, const void* block, bool wide, void* field) {
    const size_t units = wide ? platform::WideTextLength(static_cast<const uint16_t*>(block))
                              : std::strlen(static_cast<const char*>(block));
    // The byte count includes the terminator: the UTF-16 text "ab" gives (2 + 1) * 2 = 6.
    const size_t bytes = (units + 1) * (wide ? sizeof(uint16_t) : 1);
    SetVariableValue(variable, static_cast<const char*>(block), 0.0, field, static_cast<int64_t>(bytes));
    // The UTF-16 mark describes the variable's whole value, so storing into a field leaves it
    // unchanged.
    if (!field) {
        if (wide) variable->flags |= kVarWideText;
        else variable->flags &= ~kVarWideText;
    }
}

}  // namespace qob
