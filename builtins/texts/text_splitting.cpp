// builtins/texts/text_splitting.cpp
// Texts cut into pieces for lists and arrays, lists joined into one text, and
// structures' member names and values as lists.
#include "builtins/texts/text_splitting.h"

#include <algorithm>
#include <new>
#include <string>

#include "builtins/lists/container_items.h"
#include "builtins/lists/list_builtins.h"
#include "builtins/operators/operator_values.h"
#include "builtins/texts/text_arguments.h"
#include "platform/memory.h"
#include "runtime/data/number_text.h"
#include "runtime/data/wide_text.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/matrix_values.h"
#include "runtime/values/typed_fields.h"
#include "runtime/values/variable_store.h"

namespace qob {
namespace {

// One piece after the chain's last node: its text, or the number its text
// stands for (the text, made to be read, goes again).
template <class Char>
ListNode* AppendPiece(ListNode* last, std::basic_string_view<Char> piece, PieceKind kind) {
    // Char of two bytes means the pieces are UTF-16 and their items are marked wide.
    constexpr bool wide = sizeof(Char) == 2;
    if (kind == PieceKind::Text) return AppendTextItem(last, piece.data(), piece.size(), wide);
    // A number piece is first stored as a text item, so the reading below gets a zero-terminated
    // copy. The block is then unregistered and freed, and the node becomes a plain number with its
    // flags cleared.
    ListNode* node = AppendTextItem(last, piece.data(), piece.size(), wide);
    if (!node) return nullptr;
    double number = 0.0;
    if (!wide) {
        // An item with no text block reads as 0.
        number = node->data ? StringToNumber(node->data) : 0.0;
    } else if (node->data) {
        // StringToNumber reads bytes, so a UTF-16 piece is first narrowed. If the narrowing fails,
        // the number is 0.
        char* narrow = WideToAnsi(reinterpret_cast<const uint16_t*>(node->data));
        number = narrow ? StringToNumber(narrow) : 0.0;
        platform::FreeBlock(narrow);
    }
    // The block is taken off the value registry before it is freed, so the registry holds no freed
    // block.
    UnregisterValueBlock(node->data);
    FreeValueBlock(node->data);
    node->data = nullptr;
    node->flags = 0;
    node->value = number;
    StampListNode(node);
    return node;
}

// The pieces of the text in order. Each search for the next separator starts
// where the last piece ended: the whole scan is one pass over the text.
template <class Char>
ListNode* SplitPieces(std::basic_string_view<Char> text, std::basic_string_view<Char> separator, bool anyCharacter,
                      PieceKind kind) {
    using View = std::basic_string_view<Char>;
    // Empty text gives no chain at all, so the callers count 0 pieces. An empty separator gives
    // the whole text as one piece.
    if (text.empty()) return nullptr;
    if (separator.empty()) return AppendPiece(nullptr, text, kind);
    // With anyCharacter, any one unit of the separator ends a piece, so the scan steps over one
    // unit. Otherwise it steps over the whole separator. Example: "a;b,c" with ",;" gives "a",
    // "b", "c", and "a,,b" with "," gives "a", "", "b".
    const size_t width = anyCharacter ? 1 : separator.size();
    ListNode* last = nullptr;
    size_t start = 0;
    for (;;) {
        // Both searches start at `start`, so no unit before the last separator is read again.
        const size_t found = anyCharacter ? text.find_first_of(separator, start) : text.find(separator, start);
        // The piece runs from start to the separator found, or to the end of the text when none is
        // left.
        ListNode* node = AppendPiece(last, text.substr(start, (found == View::npos ? text.size() : found) - start), kind);
        if (!node) break;  // no memory left: the pieces so far
        last = node;
        if (found == View::npos) break;
        start = found + width;  // a separator that ends the text leaves one empty piece
    }
    // The last node is returned, not the first. Callers reach the head through ListFirst or
    // ListCount.
    return last;
}

// The text and separator arguments cut into a new chain, both read as UTF-16
// when the text is.
ListNode* SplitArguments(const StackEntry& text, const StackEntry& separator, bool anyCharacter, PieceKind kind) {
    // The width is chosen by the text alone. The separator is read at that same width, so both
    // views have one unit type.
    const bool wide = IsWide(text);
    const TextSpan whole = ArgumentText(text, wide);
    const TextSpan cut = ArgumentText(separator, wide);
    if (wide)
        return SplitWideTextToPieces({static_cast<const char16_t*>(whole.units), whole.length},
                                     {static_cast<const char16_t*>(cut.units), cut.length}, anyCharacter, kind);
    return SplitTextToPieces({static_cast<const char*>(whole.units), whole.length},
                             {static_cast<const char*>(cut.units), cut.length}, anyCharacter, kind);
}

// (text, separator, list): the pieces are made before the list is released.
void SplitIntoList(bool anyCharacter, PieceKind kind) {
    // Operands come off in reverse of argument order: the list argument was pushed last.
    StackEntry listCell = TakeOperand();
    StackEntry separatorCell = TakeOperand();
    StackEntry textCell = TakeOperand();
    // The pieces are made before the list argument is resolved. When the third argument is no
    // list, they are freed and the result is 0.
    ListNode* chain = SplitArguments(textCell, separatorCell, anyCharacter, kind);
    VariableRecord* list = ListArgument(listCell);
    int64_t count = 0;
    // The count pushed is the one RebuildList returns for the new contents.
    if (list) count = RebuildList(list, chain);
    else ListFree(chain, true);
    ReleaseOperand(listCell);
    ReleaseOperand(separatorCell);
    ReleaseOperand(textCell);
    PushNumberResult(static_cast<double>(count));
}

// (text, separator, array): the pieces go to the elements in order, as many
// as the array holds; the result counts every piece.
void SplitIntoArray(PieceKind kind) {
    StackEntry arrayCell = TakeOperand();
    StackEntry separatorCell = TakeOperand();
    StackEntry textCell = TakeOperand();
    ListNode* chain = SplitArguments(textCell, separatorCell, false, kind);
    // Pieces are counted before anything is stored, so the result covers pieces that find no
    // element. Example: 5 pieces into a 3-element array stores 3 and returns 5.
    const uint32_t pieces = chain ? ListCount(chain) : 0;
    VariableRecord* array = ListArgument(arrayCell);
    // Nothing is stored when there are no pieces. A variable that is not yet an array is made a
    // double array of exactly `pieces` elements. If that fails, nothing is stored but the count is
    // still returned.
    if (array && pieces > 0 && (IsArrayVariable(array) || MakeDoubleArray(array, pieces))) {
        const uint32_t stored = std::min(pieces, array->elementCount);
        ListNode* node = ListFirst(chain);
        for (uint32_t i = 0; i < stored; ++i, node = node->next) {
            unsigned char* element = ArrayElement(array, i);
            // A Number split, or a piece that has no text block, stores node->value.
            if (kind == PieceKind::Number || !node->data) {
                StoreArrayNumber(array, element, node->value);
                continue;
            }
            const bool wide = (node->flags & kVarWideText) != 0;
            // The length passed is in units, less one for the terminator. Example: a wide "ab"
            // block of 6 bytes gives 6/2-1 = 2.
            StoreArrayText(array, element, node->data, TextBytes(node->data, wide) / (wide ? 2 : 1) - 1, wide);
        }
    }
    // The chain is freed in every case, including after its texts were stored into the elements.
    ListFree(chain, true);
    ReleaseOperand(arrayCell);
    ReleaseOperand(separatorCell);
    ReleaseOperand(textCell);
    PushNumberResult(static_cast<double>(pieces));
}

// The units of an item's text, read no further than its block.
template <class Char>
std::basic_string_view<Char> BlockUnits(const char* data) {
    // A size of 0 falls back to reading up to the first zero unit. Otherwise the search stops at
    // the block's end, even without a terminator. Example: a 7-byte block read as char16_t gives
    // room for 3 units.
    const size_t size = platform::GetBlockSize(data);
    const auto* units = reinterpret_cast<const Char*>(data);
    if (size == 0) return std::basic_string_view<Char>(units);
    const size_t room = size / sizeof(Char);
    return {units, static_cast<size_t>(std::find(units, units + room, Char{0}) - units)};
}

void AppendNarrow(std::u16string& out, std::string_view text) {
    // AnsiToWide takes a zero-terminated text, and a view may have none, hence the copy. When the
    // conversion fails, nothing is appended.
    const std::string copy(text);
    uint16_t* wide = AnsiToWide(copy.c_str());
    if (!wide) return;
    out += reinterpret_cast<const char16_t*>(wide);
    platform::FreeBlock(wide);
}

// An item as text of the result's width: its text, a number formatted, a
// matrix in its bracket form.
template <class String>
void AppendItem(String& out, const ListNode* node) {
    constexpr bool wide = sizeof(typename String::value_type) == 2;
    if (!node->data) {
        // A number item (no data) is formatted into the fixed buffer. For a wide result, that
        // narrow text is widened.
        char number[kNumberTextSize];
        const size_t length = FormatNumber(node->value, number);
        if constexpr (wide) AppendNarrow(out, {number, length});
        else out.append(number, length);
        return;
    }
    if (node->flags & kVarMatrix) {
        const auto* cells = reinterpret_cast<const MatrixCell*>(node->data);
        // MatrixToStringCount sizes the buffer. MatrixToString returns the end of what it wrote,
        // and the resize trims the string to that length.
        std::string form(MatrixToStringCount(cells), '\0');
        form.resize(static_cast<size_t>(MatrixToString(cells, form.data(), true) - form.data()));
        if constexpr (wide) AppendNarrow(out, form);
        else out += form;
        return;
    }
    if (node->flags & kVarWideText) {
        const std::u16string_view units = BlockUnits<char16_t>(node->data);
        if constexpr (wide) {
            out += units;
        } else {
            // The copy gives WideToAnsi a terminator that the bounded view may lack. A failed
            // narrowing adds nothing.
            const std::u16string terminated(units);
            char* narrow = WideToAnsi(reinterpret_cast<const uint16_t*>(terminated.c_str()));
            if (narrow) out += narrow;
            platform::FreeBlock(narrow);
        }
        return;
    }
    const std::string_view bytes = BlockUnits<char>(node->data);
    if constexpr (wide) AppendNarrow(out, bytes);
    else out += bytes;
}

// Each item is wrapped in `before` and `after`, and the separator goes only between items.
// Example: items 1 and 2 with "," "[" "]" give "[1],[2]". String is std::string or std::u16string,
// and the three arguments are read at that width. The result is a new text from CopyText.
template <class String>
void* JoinList(ListNode* first, const StackEntry& separator, const StackEntry& before, const StackEntry& after) {
    constexpr bool wide = sizeof(typename String::value_type) == 2;
    using View = std::basic_string_view<typename String::value_type>;
    const TextSpan s = ArgumentText(separator, wide);
    const TextSpan b = ArgumentText(before, wide);
    const TextSpan a = ArgumentText(after, wide);
    const View sep(static_cast<const typename View::value_type*>(s.units), s.length);
    const View pre(static_cast<const typename View::value_type*>(b.units), b.length);
    const View post(static_cast<const typename View::value_type*>(a.units), a.length);
    String out;
    try {
        for (const ListNode* node = first; node; node = node->next) {
            out += pre;
            AppendItem(out, node);
            out += post;
            if (node->next) out += sep;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;  // the caller reports it as any text that could not be made
    }
    return CopyText({out.data(), out.size()}, wide);
}

// A member's short name: after the first ".", without the last character.
std::string_view ShortMemberName(const VariableRecord* member) {
    // A null name is treated as empty, and an empty name is returned before remove_suffix, which
    // needs one character. Example: "S.X$" gives "X".
    std::string_view name(member->name ? member->name : "");
    if (name.empty()) return name;
    name.remove_suffix(1);
    const size_t dot = name.find('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

VariableRecord* StructureArgument(const StackEntry& cell) {
    VariableRecord* structure = ListArgument(cell);
    // Only a variable flagged kVarStructure counts. Any other gives null, so the member loops
    // below run zero times.
    return structure && (structure->flags & kVarStructure) ? structure : nullptr;
}

bool IsWideMember(const VariableRecord* member) { return member->type == kTypeWideText; }

}  // namespace

ListNode* SplitTextToPieces(std::string_view text, std::string_view separator, bool anyCharacter, PieceKind kind) {
    return SplitPieces(text, separator, anyCharacter, kind);
}

ListNode* SplitWideTextToPieces(std::u16string_view text, std::u16string_view separator, bool anyCharacter,
                                PieceKind kind) {
    return SplitPieces(text, separator, anyCharacter, kind);
}

// The "ex" forms split at any one character of the separator, and the "int" forms store numbers.
// Both array forms always split at the whole separator.
void Builtin_strtolist() { SplitIntoList(false, PieceKind::Text); }
void Builtin_strtolistex() { SplitIntoList(true, PieceKind::Text); }
void Builtin_strtolistint() { SplitIntoList(false, PieceKind::Number); }
void Builtin_strtolistintex() { SplitIntoList(true, PieceKind::Number); }
void Builtin_strtoarray() { SplitIntoArray(PieceKind::Text); }
void Builtin_strtoarrayint() { SplitIntoArray(PieceKind::Number); }

void Builtin_listtostr() {
    // Operands come off in reverse: `after` was pushed last.
    StackEntry after = TakeOperand();
    StackEntry before = TakeOperand();
    StackEntry separator = TakeOperand();
    StackEntry listCell = TakeOperand();
    VariableRecord* list = ListArgument(listCell);
    // The join always starts at the chain's first node, wherever the list's current item is. A
    // list with no current item gives an empty text.
    if (HasCurrentItem(list)) {
        ListNode* first = ListFirst(list->currentNode);
        bool wide = false;
        // The scan stops at the first wide-text item that is not a matrix. One such item makes the
        // whole result UTF-16, with narrow items and numbers widened.
        for (const ListNode* node = first; node && !wide; node = node->next)
            wide = node->data && (node->flags & (kVarWideText | kVarMatrix)) == kVarWideText;
        void* result = wide ? JoinList<std::u16string>(first, separator, before, after)
                            : JoinList<std::string>(first, separator, before, after);
        // A join that failed for lack of memory passes null here.
        PushTextResult(result, wide);
    } else {
        PushEmptyTextResult();
    }
    ReleaseOperand(after);
    ReleaseOperand(before);
    ReleaseOperand(separator);
    ReleaseOperand(listCell);
}

void Builtin_structdeftolist() {
    StackEntry listCell = TakeOperand();
    StackEntry structureCell = TakeOperand();
    VariableRecord* structure = StructureArgument(structureCell);
    ListNode* chain = nullptr;
    // The member names are appended as narrow text. A failed append leaves the chain as it was, so
    // that name is missing from the list.
    for (MemberDefinition* d = structure ? structure->members : nullptr; d; d = d->next) {
        const std::string_view name = ShortMemberName(d->member);
        if (ListNode* node = AppendTextItem(chain, name.data(), name.size(), false)) chain = node;
    }
    VariableRecord* list = ListArgument(listCell);
    // Without a list argument, the names are freed. The result is 0 either way.
    if (list) RebuildList(list, chain);
    else ListFree(chain, true);
    ReleaseOperand(listCell);
    ReleaseOperand(structureCell);
    PushNumberResult(0.0);
}

void Builtin_isstructdef() {
    StackEntry nameCell = TakeOperand();
    StackEntry structureCell = TakeOperand();
    VariableRecord* structure = StructureArgument(structureCell);
    const TextSpan text = ArgumentText(nameCell, false);
    // Only ASCII letters are raised. The result is compared byte for byte with each short name.
    std::string name(static_cast<const char*>(text.units), text.length);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool found = false;
    // The loop stops at the first member whose short name matches.
    for (MemberDefinition* d = structure ? structure->members : nullptr; d && !found; d = d->next)
        found = ShortMemberName(d->member) == name;
    ReleaseOperand(nameCell);
    ReleaseOperand(structureCell);
    PushNumberResult(found ? 1.0 : 0.0);
}

void Builtin_structtolist() {
    StackEntry listCell = TakeOperand();
    StackEntry structureCell = TakeOperand();
    VariableRecord* structure = StructureArgument(structureCell);
    ListNode* chain = nullptr;
    for (MemberDefinition* d = structure ? structure->members : nullptr; d; d = d->next) {
        char* text = nullptr;
        double value = 0.0;
        // GetVariableValue sets either a text block or a number. A text member becomes a text item
        // at the member's width, and any other member becomes a number item.
        GetVariableValue(d->member, &text, &value, nullptr);
        ListNode* node = nullptr;
        if (text) {
            const bool wide = IsWideMember(d->member);
            // The text's length is bounded by its block, as in BlockUnits.
            const size_t units = wide ? BlockUnits<char16_t>(text).size() : BlockUnits<char>(text).size();
            node = AppendTextItem(chain, text, units, wide);
        } else {
            node = AppendNumberItem(chain, value);
        }
        // A failed append skips that member. The count pushed is RebuildList's, so it counts only
        // items that were made.
        if (node) chain = node;
    }
    VariableRecord* list = ListArgument(listCell);
    int64_t count = 0;
    if (list) count = RebuildList(list, chain);
    else ListFree(chain, true);
    ReleaseOperand(listCell);
    ReleaseOperand(structureCell);
    PushNumberResult(static_cast<double>(count));
}

void Builtin_listtostruct() {
    // The structure was pushed last, so it comes off first.
    StackEntry structureCell = TakeOperand();
    StackEntry listCell = TakeOperand();
    VariableRecord* list = ListArgument(listCell);
    VariableRecord* structure = StructureArgument(structureCell);
    int64_t assigned = 0;
    if (HasCurrentItem(list) && structure) {
        ListNode* node = ListFirst(list->currentNode);
        // Members and items pair up in order until either runs out, and `assigned` counts the
        // pairs. Example: 3 members and 5 items assign 3.
        for (MemberDefinition* d = structure->members; d && node; d = d->next, node = node->next, ++assigned) {
            VariableRecord* member = d->member;
            // Number items, and matrix items too, are assigned their node->value.
            if (!node->data || (node->flags & kVarMatrix)) {
                SetVariableValue(member, nullptr, node->value, nullptr, 0);
                continue;
            }
            const bool wide = (node->flags & kVarWideText) != 0;
            const size_t units = wide ? BlockUnits<char16_t>(node->data).size() : BlockUnits<char>(node->data).size();
            // The member gets the item's text, bounded by its block, at the item's width.
            StoreMemberText(member, node->data, units, wide);
        }
    }
    ReleaseOperand(structureCell);
    ReleaseOperand(listCell);
    PushNumberResult(static_cast<double>(assigned));
}

}  // namespace qob
