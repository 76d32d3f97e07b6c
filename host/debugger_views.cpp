// host/debugger_views.cpp
// The debugger's views. They read live machine state that a broken program
// may have damaged, so each runs under the fault guard and builds its items
// straight into the fixed reply buffer, keeping nothing that needs a
// destructor across code that may fault.

#include "host/debugger_views.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/command_line.h"
#include "host/debugger_link.h"
#include "host/driver.h"
#include "platform/faults.h"
#include "platform/memory.h"
#include "platform/page_populate.h"
#include "platform/text_codec.h"
#include "runtime/data/number_text.h"
#include "runtime/values/list_values.h"
#include "runtime/values/variable_store.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"
#include "windows/window_records.h"

namespace qob {

// --- the reply ---------------------------------------------------------------------

void ViewReply::Clear() {
    // Resets the write position, the item start, the count of finished items and both flags. The
    // bytes already in buffer stay there and are overwritten by later items.
    size = 0;
    itemStart = 0;
    count = 0;
    full = false;
    overflow = false;
}

void ViewReply::BeginItem() {
    // Records where the item begins so that EndItem can cut it back. Overflow starts equal to
    // full, so once the reply is full every later item writes nothing at all.
    itemStart = size;
    overflow = full;
    // Each item starts with a newline, which is why values must never contain one.
    AddRaw("\n");
}

void ViewReply::AddRaw(std::string_view text) {
    // After one piece of an item fails to fit, the item's later pieces are dropped as well, so no
    // item is left with a gap in its middle.
    if (overflow) return;
    // The check is written as capacity minus size so that size plus length is never computed and
    // cannot wrap. This relies on size never passing capacity, and only this method advances size.
    if (text.size() > kViewReplyCapacity - size) {
        overflow = true;
        return;
    }
    std::memcpy(buffer + size, text.data(), text.size());
    size += text.size();
}

void ViewReply::AddValueText(std::string_view text) {
    for (size_t i = 0; i < text.size() && !overflow; ++i) {
        char c = text[i];
        // A CRLF pair and a lone LF each become one \x01 byte, so a value cannot split the
        // newline-separated items. For example "a\r\nb" is written as the three bytes "a\x01b". A
        // lone CR passes through unchanged.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            c = '\x01';
            ++i;
        } else if (c == '\n') {
            c = '\x01';
        }
        AddRaw(std::string_view(&c, 1));
    }
}

void ViewReply::AddNumber(double value) {
    char digits[kNumberTextSize];
    // The number is formatted into a local array, so nothing is allocated.
    const size_t length = FormatNumber(value, digits);
    AddRaw(std::string_view(digits, length));
}

void ViewReply::AddAddress(const void* address) {
    char text[32];
    // The value is printed in uppercase hex, padded to at least eight digits. A 64-bit address
    // prints all sixteen digits, which the 32-byte array holds along with the prefix.
    const int length = std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<uintptr_t>(address));
    AddRaw(std::string_view(text, static_cast<size_t>(length)));
}

void ViewReply::EndItem() {
    // Once the reply is full, BeginItem has already set overflow, so nothing of this item was
    // written and there is nothing to undo.
    if (full) return;
    // An item that did not fit is cut back to its start and the reply is marked full, so the reply
    // holds only whole items and count counts exactly those. For example, with 25 bytes of
    // capacity and 10-byte items, two items fit; the third fails with 5 bytes left, size returns
    // to 20 and count stays at 2.
    if (overflow) {
        size = itemStart;
        full = true;
        return;
    }
    ++count;
}

namespace {

// --- frames the line hook saw -------------------------------------------------------

struct DebuggedFrame {
    // The context that was running when the hook noted this frame. It is compared by address and
    // checked for liveness before any use.
    ProgramContext* context;
    uint64_t contextId;          // tells a live context from a new one at the same address
    // The head of the frame's variable chain. Its address is the handle that CALLSTACK shows and
    // that the debugger sends back.
    VariableRecord* frame;
    const char* procedureName;   // points into the procedure's header, which lives as long as the context
};

// Holds at most 1024 frames. Once dead frames have been pruned and the table is still full,
// NoteDebuggedFrame drops the new frame.
constexpr int kMaxDebuggedFrames = 1024;
QOB_LARGE_ZEROED DebuggedFrame gFrames[kMaxDebuggedFrames];
// Entries at and above this index are stale and are never read.
int gFrameCount = 0;

bool IsLiveFrame(const DebuggedFrame& entry) {
    // Both checks are needed: the context must still be live, and its uniqueId must still match,
    // so that a new context at a reused address is not taken for the old one.
    return IsLiveContext(entry.context) && entry.context->uniqueId == entry.contextId;
}

// The address a handle token stands for ("0x..." as CALLSTACK shows it, or
// decimal); 0 for anything else.
uintptr_t HandleAddress(std::string_view handle) {
    char text[64];
    // The handle is cut to 63 characters and NUL-terminated, because StringToNumber reads a C
    // string.
    const size_t length = handle.size() < sizeof text - 1 ? handle.size() : sizeof text - 1;
    std::memcpy(text, handle.data(), length);
    text[length] = '\0';
    const double number = StringToNumber(text);
    // A failed conversion, zero, a negative value or NaN gives 0. NaN fails the greater-than test.
    // Callers treat 0 as no handle.
    if (ConversionFailedFlag || !(number > 0)) return 0;
    return static_cast<uintptr_t>(TruncToInt64(number));
}

// The frame of the current context whose handle the debugger sent, or null.
VariableRecord* FindDebuggedFrame(std::string_view handle) {
    const uintptr_t address = HandleAddress(handle);
    if (address == 0) return nullptr;
    // The search runs newest first. A handle is accepted only if it equals the address of a
    // recorded frame of the current, still-live context, so the debugger cannot name any other
    // memory.
    for (int i = gFrameCount - 1; i >= 0; --i) {
        const DebuggedFrame& entry = gFrames[i];
        if (reinterpret_cast<uintptr_t>(entry.frame) == address && entry.context == CurrentContext && IsLiveFrame(entry))
            return entry.frame;
    }
    return nullptr;
}

// --- values -----------------------------------------------------------------------

constexpr int kMaxNesting = 8;          // members of members: objects may refer to each other
constexpr int kMaxReferenceSteps = 64;  // a reference chain longer than this is taken as a loop

const VariableRecord* FollowReferences(const VariableRecord* variable) {
    // The walk stops after 64 steps even if the chain goes on, so a cycle yields the 64th variable
    // instead of looping forever.
    for (int i = 0; i < kMaxReferenceSteps && variable->reference; ++i) variable = variable->reference;
    return variable;
}

// A UTF-16 text as 8-bit text, a piece at a time (no allocation).
void AddWideText(ViewReply& reply, const uint16_t* text) {
    // Pieces of 256 UTF-16 units are encoded into a buffer of 1024 bytes, which allows up to four
    // bytes per unit.
    constexpr size_t kPiece = 256;
    size_t length = platform::WideTextLength(text);
    char out[kPiece * 4];
    while (length > 0 && !reply.IsFull()) {
        size_t take = length < kPiece ? length : kPiece;
        // A surrogate pair stays in one piece.
        if (take < length && text[take - 1] >= 0xD800 && text[take - 1] <= 0xDBFF) --take;
        const size_t bytes = platform::EncodeAnsi(std::span<const uint16_t>(text, take), std::span<char>(out, sizeof out));
        // The reported length is clamped to the buffer size, so the view never reads past out.
        reply.AddValueText(std::string_view(out, bytes < sizeof out ? bytes : sizeof out));
        text += take;
        length -= take;
    }
}

// "0x<address>:"<text>"".
void AddTextValue(ViewReply& reply, const void* text, bool wide, size_t maxBytes = SIZE_MAX) {
    reply.AddAddress(text);
    reply.AddRaw(":\"");
    if (wide) {
        AddWideText(reply, static_cast<const uint16_t*>(text));
    } else {
        const char* bytes = static_cast<const char*>(text);
        // For narrow text the length is bounded by maxBytes. For fixed-size text fields that bound
        // is the field size, so a field with no terminator is not read beyond its end.
        reply.AddValueText(std::string_view(bytes, strnlen(bytes, maxBytes)));
    }
    reply.AddRaw("\"");
}

// One element of typed storage.
void AddTypedValue(ViewReply& reply, const char* at, int32_t type) {
    // Negative type codes select numeric widths: -9 reads a signed 8-byte integer, -8 a double, -5
    // an unsigned 32-bit value, -4 and -3 a signed 32-bit value, -2 a signed 16-bit value and -1
    // one byte. A positive code is text of at most that many bytes, and any other code shows 0.
    // memcpy reads storage that may not be aligned.
    switch (type) {
        case -9: {
            int64_t value;
            std::memcpy(&value, at, sizeof value);
            reply.AddNumber(static_cast<double>(value));
            return;
        }
        case -8: {
            double value;
            std::memcpy(&value, at, sizeof value);
            reply.AddNumber(value);
            return;
        }
        case -5: {
            uint32_t value;
            std::memcpy(&value, at, sizeof value);
            reply.AddNumber(value);
            return;
        }
        case -4:
        case -3: {
            int32_t value;
            std::memcpy(&value, at, sizeof value);
            reply.AddNumber(value);
            return;
        }
        case -2: {
            int16_t value;
            std::memcpy(&value, at, sizeof value);
            reply.AddNumber(value);
            return;
        }
        case -1: reply.AddNumber(static_cast<unsigned char>(*at)); return;
        default:
            if (type > 0) AddTextValue(reply, at, false, static_cast<size_t>(type));
            else reply.AddNumber(0);
    }
}

void AddScalarValue(ViewReply& reply, const VariableRecord* v) {
    // The order of checks decides what is shown. Structures, matrices and arrays give only the
    // address of their data, since their contents follow as lines of their own. Objects show their
    // data as text. Typed storage that is not a list is decoded by type. Any other data is text,
    // and a variable with no data shows its numeric value.
    if (v->flags & (kVarStructure | kVarMatrix) || v->elementCount > 0) {
        reply.AddAddress(v->data);
    } else if (v->flags & kVarObject) {
        AddTextValue(reply, v->data ? v->data : "", false);
    } else if (v->type != 0 && v->data && !(v->flags & kVarList)) {
        AddTypedValue(reply, v->data, v->type);
    } else if (v->data) {
        AddTextValue(reply, v->data, (v->flags & kVarWideText) != 0);
    } else {
        reply.AddNumber(v->value);
    }
}

// "U", "C", ... then "<type>,<size>b" for typed storage.
void AddFlagText(ViewReply& reply, const VariableRecord* v) {
    static constexpr struct {
        uint32_t bit;
        const char* letters;
    } kLetters[] = {{kVarPublic, "U"},   {kVarOwnsData, "C"}, {kVarStructure, "S"},   {kVarMatrix, "M|"},
                    {kVarList, "L"},     {kVarObject, "O"},   {kVarHandedOver, "P"}, {kVarHoldsObject, "Y"}};
    char text[96];
    size_t length = 0;
    for (const auto& letter : kLetters)
        if (v->flags & letter.bit) length += static_cast<size_t>(std::snprintf(text + length, sizeof text - length, "%s", letter.letters));
    if (v->type != 0)
        length += static_cast<size_t>(std::snprintf(text + length, sizeof text - length, ",%db", ElementSize(v->type)));
    // With no flag set and type 0, nothing is written, not even the parentheses.
    if (length == 0) return;
    reply.AddRaw(" (");
    reply.AddRaw(std::string_view(text, length));
    reply.AddRaw(")");
}

void AddIndent(ViewReply& reply, int nesting) {
    for (int i = 0; i < nesting; ++i) reply.AddRaw("  ");
}

void AppendVariable(ViewReply& reply, const VariableRecord* variable, int nesting, bool withMembers);

void AppendArrayElements(ViewReply& reply, const VariableRecord* v, int nesting) {
    const int32_t size = ElementSize(v->type);
    // Element i starts at data plus i times the element size; for example, with 4-byte elements,
    // element 3 is read at data+12. The loop stops as soon as the reply fills.
    for (uint32_t i = 0; i < v->elementCount && !reply.IsFull(); ++i) {
        char index[32];
        const int length = std::snprintf(index, sizeof index, "[%" PRIu32 "]|", i);
        reply.BeginItem();
        AddIndent(reply, nesting);
        reply.AddRaw(std::string_view(index, static_cast<size_t>(length)));
        AddTypedValue(reply, v->data + static_cast<size_t>(i) * static_cast<size_t>(size), v->type);
        reply.EndItem();
    }
}

void AppendListElements(ViewReply& reply, const VariableRecord* v, int nesting) {
    const ListNode* node = v->currentNode;
    while (node->previous) node = node->previous;
    for (uint32_t i = 0; node && !reply.IsFull(); node = node->next, ++i) {
        char index[32];
        const int length = std::snprintf(index, sizeof index, "[%" PRIu32 "]|", i);
        reply.BeginItem();
        AddIndent(reply, nesting);
        reply.AddRaw(std::string_view(index, static_cast<size_t>(length)));
        // A node that holds a structure, matrix or object shows only its address; any other node
        // with data shows its text.
        if (node->data && !(node->flags & (kVarStructure | kVarMatrix | kVarObject)))
            AddTextValue(reply, node->data, (node->flags & kVarWideText) != 0);
        else if (node->data)
            reply.AddAddress(node->data);
        else
            reply.AddNumber(node->value);
        reply.EndItem();
    }
}

void AppendMembers(ViewReply& reply, const VariableRecord* v, int nesting) {
    // Objects may refer to each other, so listing stops at depth 8 and deeper members are left
    // out.
    if (nesting >= kMaxNesting) return;
    if (v->flags & kVarStructure) {
        for (const MemberDefinition* d = v->members; d && !reply.IsFull(); d = d->next)
            if (d->member) AppendVariable(reply, d->member, nesting + 1, true);
        return;
    }
    if (v->flags & kVarObject) {
        // For an object, the numeric value holds the address of the head of its member chain. That
        // chain is walked only if IsLiveBlock confirms the block. Members start after the head,
        // and only named members without a parent are listed.
        const auto* head = reinterpret_cast<const VariableRecord*>(static_cast<uintptr_t>(TruncToInt64(v->value)));
        if (!head || !platform::IsLiveBlock(head)) return;
        for (const VariableRecord* m = head->next; m && !reply.IsFull(); m = m->next)
            if (m->name && !m->parent) AppendVariable(reply, m, nesting + 1, true);
        return;
    }
    // An array is listed only when it has a type and data; a list is listed only when it has a
    // current node.
    if (v->elementCount > 0 && v->type != 0 && v->data) {
        AppendArrayElements(reply, v, nesting + 1);
        return;
    }
    if ((v->flags & kVarList) && v->currentNode) AppendListElements(reply, v, nesting + 1);
}

// The variable's line ("name [n] (flags)|value"), then its members or elements.
void AppendVariable(ViewReply& reply, const VariableRecord* named, int nesting, bool withMembers) {
    // The printed name comes from the variable as named, while the count, flags and value come
    // from the end of its reference chain.
    const VariableRecord* v = FollowReferences(named);
    reply.BeginItem();
    AddIndent(reply, nesting);
    reply.AddRaw(named->name);
    if (v->elementCount > 0) {
        char count[32];
        const int length = std::snprintf(count, sizeof count, " [%" PRIu32 "]", v->elementCount);
        reply.AddRaw(std::string_view(count, static_cast<size_t>(length)));
    }
    AddFlagText(reply, v);
    reply.AddRaw("|");
    AddScalarValue(reply, v);
    reply.EndItem();
    // Members come after the variable's own line, one level deeper, so they appear indented
    // beneath it.
    if (withMembers) AppendMembers(reply, v, nesting);
}

// Runs one view under the fault guard: a fault ends the view, not the poll.
template <typename Body>
void RunView(Body&& body) {
    (void)platform::RunGuarded(body);
}

// "1,234,567" for a whole number, without allocating.
std::string_view FormatGrouped(uint64_t value, char (&out)[40]) {
    char digits[24];
    // 24 bytes holds the 20 digits of the largest uint64_t. The 40-byte output holds those 20
    // digits plus 6 separators.
    const int length = std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    size_t at = 0;
    for (int i = 0; i < length; ++i) {
        // A separator goes before each digit that starts a group of three, counting from the
        // right. For 1234567 (length 7), separators come before i=1 and i=4, giving "1,234,567".
        if (i > 0 && (length - i) % 3 == 0) out[at++] = kThousandsCharacter;
        out[at++] = digits[i];
    }
    return {out, at};
}

}  // namespace

// --- frames ---------------------------------------------------------------------------

void NoteDebuggedFrame(ProgramContext* context, VariableRecord* frame, const char* procedureName) {
    if (!context) return;
    // If the frame is already recorded for the same live context, its name is updated and every
    // entry above it is dropped, which discards the frames deeper than the one being noted.
    for (int i = gFrameCount - 1; i >= 0; --i) {
        DebuggedFrame& entry = gFrames[i];
        if (entry.frame != frame || entry.context != context || entry.contextId != context->uniqueId) continue;
        entry.procedureName = procedureName;
        gFrameCount = i + 1;
        return;
    }
    // Frames of contexts that have ended since go first.
    int kept = 0;
    // Only entries that pass IsLiveFrame are kept, packed down in their original order.
    for (int i = 0; i < gFrameCount; ++i)
        if (IsLiveFrame(gFrames[i])) gFrames[kept++] = gFrames[i];
    gFrameCount = kept;
    // When the table is full of live frames, the new frame is not recorded and will not appear in
    // CALLSTACK.
    if (gFrameCount == kMaxDebuggedFrames) return;
    gFrames[gFrameCount++] = {context, context->uniqueId, frame, procedureName};
}

// Only the count is reset. The stale entries are never read again.
void ForgetDebuggedFrames() { gFrameCount = 0; }

// --- views ------------------------------------------------------------------------------

void AppendVariableItems(ViewReply& reply, const VariableRecord* head) {
    // Only named, top-level variables start a line; members are reached through AppendVariable.
    for (const VariableRecord* v = head; v && !reply.IsFull(); v = v->next)
        if (v->name && !v->parent) AppendVariable(reply, v, 0, true);
}

void AppendLocalView(ViewReply& reply) {
    RunView([&] { AppendVariableItems(reply, LocalVariableList); });
}

void AppendLocalStackView(ViewReply& reply, std::string_view frameHandle) {
    RunView([&] {
        // An unknown or stale handle produces an empty view.
        if (const VariableRecord* frame = FindDebuggedFrame(frameHandle)) AppendVariableItems(reply, frame);
    });
}

void AppendStackParamsView(ViewReply& reply, std::string_view recordHandle) {
    RunView([&] {
        // The record must lie in the chain of a frame the hook saw.
        const VariableRecord* record = nullptr;
        const uintptr_t address = HandleAddress(recordHandle);
        if (address == 0) return;
        for (int i = gFrameCount - 1; i >= 0 && !record; --i) {
            if (gFrames[i].context != CurrentContext || !IsLiveFrame(gFrames[i])) continue;
            for (const VariableRecord* v = gFrames[i].frame; v && !record; v = v->next)
                if (reinterpret_cast<uintptr_t>(v) == address) record = v;
        }
        if (!record) return;
        for (const VariableRecord* v = record->next; v && !reply.IsFull(); v = v->next)
            if (v->name) AppendVariable(reply, v, 0, false);
    });
}

void AppendApplicationGlobalView(ViewReply& reply) {
    RunView([&] {
        // With no current context the view stays empty.
        if (CurrentContext) AppendVariableItems(reply, CurrentContext->globalHead);
    });
}

void AppendGlobalView(ViewReply& reply) {
    RunView([&] { AppendVariableItems(reply, ConstantList); });
}

namespace {

// Whether the stack top lies above the cell.
bool IsAbove(const StackEntry* top, const StackEntry* cell) {
    // The cell itself does not count as above, so a stack that is back at the saved top reports
    // false.
    if (top == cell) return false;
    for (const StackEntry* c = top; c; c = c->below)
        if (c == cell) return true;
    return false;
}

}  // namespace

void AppendTraceView(ViewReply& reply, std::string_view expression) {
    ProgramContext* context = CurrentContext;
    if (!context) return;
    // The child must leave the stopped program exactly where it stands.
    Instruction* savedInstruction = CurrentInstruction;
    VariableRecord* savedLocals = LocalVariableList;
    const char* savedProcName = CurrentProcName;
    StackEntry* savedTop = context->stackTop;
    const bool savedRangeCheck = Switches.rangeCheck;
    Switches.rangeCheck = true;
    const std::string source(expression);
    // A child comes back alive; the values it left stay on the shared stack.
    if (ProgramContext* child = CompileAndRun(nullptr, source.c_str(), false, kContextSharedCurrentList))
        EndProgramContext(child);
    Switches.rangeCheck = savedRangeCheck;
    // The context, instruction, locals and procedure name are restored before anything is read, so
    // the stopped program resumes where it stood.
    CurrentContext = context;
    CurrentInstruction = savedInstruction;
    LocalVariableList = savedLocals;
    CurrentProcName = savedProcName;

    reply.BeginItem();
    reply.AddValueText(expression);
    reply.AddRaw("|");
    // A value is shown only if the stack grew past the saved top, and then only the topmost entry.
    // Otherwise the item holds the expression with nothing after the bar.
    if (IsAbove(context->stackTop, savedTop)) {
        const StackEntry* result = context->stackTop;
        if (result->text && (result->flags & kEntryMatrix)) reply.AddAddress(result->text);
        else if (result->text && (result->flags & kEntryWide)) AddWideText(reply, reinterpret_cast<const uint16_t*>(result->text));
        else if (result->text) reply.AddValueText(result->text);
        else reply.AddNumber(result->value);
    }
    reply.EndItem();
    while (IsAbove(context->stackTop, savedTop)) DropStackEntry();
}

void AppendCallStackView(ViewReply& reply) {
    RunView([&] {
        // Frames are listed newest first, and only the live frames of the current context are
        // shown.
        for (int i = gFrameCount - 1; i >= 0 && !reply.IsFull(); --i) {
            const DebuggedFrame& entry = gFrames[i];
            if (entry.context != CurrentContext || !IsLiveFrame(entry)) continue;
            const char* name = entry.procedureName ? entry.procedureName : "";
            // The name is cut at its first '(', so a header such as "Draw(x,y)" is shown as
            // "Draw".
            const char* open = std::strchr(name, '(');
            reply.BeginItem();
            reply.AddRaw(std::string_view(name, open ? static_cast<size_t>(open - name) : std::strlen(name)));
            reply.AddRaw("|");
            reply.AddAddress(entry.frame);
            reply.EndItem();
        }
    });
}

namespace {
RegisterSource gRegisterSource = nullptr;
}  // namespace

void SetRegisterSource(RegisterSource source) { gRegisterSource = source; }

void AppendRegistersView(ViewReply& reply) {
    // With no register source set, nothing is read and the view stays empty.
    if (!gRegisterSource) return;
    RunView([&] {
        RegisterValue registers[64];
        const size_t count = gRegisterSource(std::span<RegisterValue>(registers));
        // The count is clamped to the 64 slots, so a source that reports more than it filled
        // cannot make the loop read past the array.
        for (size_t i = 0; i < count && i < std::size(registers); ++i) {
            reply.BeginItem();
            reply.AddRaw(registers[i].name ? registers[i].name : "");
            reply.AddRaw("|");
            reply.AddNumber(registers[i].value);
            reply.EndItem();
        }
    });
}

void AppendStackView(ViewReply& reply) {
    RunView([&] {
        if (!CurrentContext) return;
        const StackEntry* top = CurrentContext->stackTop;
        // The top cell is numbered count minus one, and numbers decrease downwards; the loop stops
        // before the bottom cell. With four cells, items #3, #2 and #1 are shown.
        int32_t number = CountStackEntries(top) - 1;  // the bottom cell holds no value
        static constexpr struct {
            uint32_t bit;
            const char* letters;
        } kLetters[] = {{kEntryByReference, "R|"}, {kEntryMatrix, "M|"}, {0x100, "C|"}, {0x1000000, "P|"},
                        {kEntryListItem, "O|"}};
        for (const StackEntry* cell = top; cell && cell->below && !reply.IsFull(); cell = cell->below, --number) {
            char heading[32];
            const int length = std::snprintf(heading, sizeof heading, "Item #%d ", number);
            reply.BeginItem();
            reply.AddRaw(std::string_view(heading, static_cast<size_t>(length)));
            // Letters for every matching flag are appended in table order.
            for (const auto& letter : kLetters)
                if (cell->flags & letter.bit) reply.AddRaw(letter.letters);
            if (cell->variable && cell->variable->name) {
                reply.AddRaw(" (");
                reply.AddRaw(cell->variable->name);
                reply.AddRaw(")");
            }
            reply.AddRaw("|");
            if (cell->text && (cell->flags & kEntryMatrix)) reply.AddAddress(cell->text);
            else if (cell->text && (cell->flags & kEntryWide)) AddWideText(reply, reinterpret_cast<const uint16_t*>(cell->text));
            else if (cell->text) reply.AddValueText(cell->text);
            else reply.AddNumber(cell->value);
            reply.EndItem();
        }
    });
}

void AppendApplicationView(ViewReply& reply) {
    RunView([&] {
        const ProgramContext* context = CurrentContext;
        if (!context) return;
        int32_t windows = 0;
        // The windows are counted by walking the context's window list.
        for (const WindowRecord* w = context->windows; w; w = w->next) ++windows;
        const auto addGrouped = [&](const char* name, uint64_t value) {
            char grouped[40];
            reply.BeginItem();
            reply.AddRaw(name);
            reply.AddRaw("|");
            reply.AddRaw(FormatGrouped(value, grouped));
            reply.EndItem();
        };
        reply.BeginItem();
        reply.AddRaw("Name|");
        // The name and path go through AddValueText, so any newline in them cannot break the item.
        reply.AddValueText(context->appName ? context->appName : "");
        reply.EndItem();
        reply.BeginItem();
        reply.AddRaw("Path|");
        reply.AddValueText(context->appPath ? context->appPath : "");
        reply.EndItem();
        addGrouped("BufferSize", context->appSize);
        addGrouped("Stack count", static_cast<uint64_t>(CountStackEntries(context->stackTop)));
        addGrouped("Windows count", windows);
    });
}

void AppendDisassemblyView(ViewReply& reply) {
    RunView([&] {
        Instruction* current = CurrentInstruction;
        while (current && IsDebugStep(current)) current = current->next;
        if (!current) return;
        Instruction* first = current;
        // The walk goes back until 10 real instructions have been passed or the start is reached.
        // Debug steps are passed over without being counted.
        for (int before = 0; before < 10 && first->previous;) {
            first = first->previous;
            if (!IsDebugStep(first)) ++before;
        }
        // after becomes 0 at the current instruction and counts real instructions listed past it;
        // the 21st one stops the loop. The view is therefore up to 10 before, the current one, and
        // up to 20 after.
        int after = -1;  // instructions listed after the current one
        for (Instruction* node = first; node && !reply.IsFull(); node = node->next) {
            if (IsDebugStep(node)) continue;
            if (node == current) after = 0;
            else if (after >= 0 && ++after > 20) break;
            char* line = FormatInstructionLine(node);
            reply.BeginItem();
            reply.AddRaw(node == current ? "*" : " ");
            reply.AddValueText(line ? line : "");
            reply.EndItem();
            // The formatted line is freed as soon as it has been copied into the reply.
            platform::FreeBlock(line);
        }
    });
}

}  // namespace qob
