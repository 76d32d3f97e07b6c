// compiler/compiled_file/record_layout.h
// What the writer and the reader of compiled files share: the record flags'
// order, the fused steps, what an opcode's records carry, a record as read,
// and the refusal message.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/compile_messages.h"
#include "compiler/compiled_file/compiled_file.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "runtime/data/text_routines.h"
#include "runtime/registry/function_table.h"
#include "runtime/registry/registration.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob::compiled {

constexpr uint16_t kKnownRecordFlags = kRecordNumber | kRecordText | kRecordSecondText | kRecordLinkValue |
                                       kRecordFusedStep | kRecordExtraWord | kRecordFlagByte | kRecordNamespace |
                                       kRecordTarget | kRecordIdentity | kRecordOwnMethodCall;

// The fields in the order a record holds them: a record has few of them, so
// each group is skipped at once when it has none.
constexpr uint16_t kRecordLeadFields = kRecordNumber | kRecordText | kRecordSecondText;
constexpr uint16_t kRecordTailFields = kRecordLinkValue | kRecordFusedStep | kRecordExtraWord | kRecordFlagByte |
                                       kRecordNamespace | kRecordTarget | kRecordIdentity;

constexpr uint32_t kClassOpcode = 183;         // a class declaration; its name follows in a data record
constexpr int kDeclarationDataRecords = 6;     // export, library, count, result, UTF-16 flag, call kind
constexpr const char* kMessageCaption = "Runtime Error";

// Steps the optimiser fuses into a node's first handler slot, by the opcode
// that names them in a file.
struct FusedStep {
    uint8_t opcode;
    Handler handler;
};
constexpr FusedStep kFusedSteps[] = {
    {static_cast<uint8_t>(Opcode::SAVESP), Builtin___savesp},
    {static_cast<uint8_t>(Opcode::SAVESP2), Builtin___savesp2},
    {static_cast<uint8_t>(Opcode::WHILE), ConditionalJumpHandler},
    {static_cast<uint8_t>(Opcode::BRANCH), Handle_BRANCH},
    {static_cast<uint8_t>(Opcode::STACKDROP), Builtin_dropstack},
};

inline Handler FusedStepHandler(uint8_t opcode) {
    for (const FusedStep& step : kFusedSteps)
        if (step.opcode == opcode) return step.handler;
    return nullptr;
}

inline std::optional<uint8_t> FusedStepOpcode(Handler handler) {
    for (const FusedStep& step : kFusedSteps)
        if (step.handler == handler || OpcodeHandlerTable[step.opcode] == handler) return step.opcode;
    return std::nullopt;
}

inline bool Is(uint32_t opcode, Opcode named) { return opcode == static_cast<uint32_t>(named); }

// The nodes whose text is the 8 bytes of a double, not a text.
inline bool HoldsConstantBytes(uint32_t opcode) { return Is(opcode, Opcode::PUSHINTINT) || Is(opcode, Opcode::PUSHINTCASE); }
inline bool IsCall(uint32_t opcode) { return Is(opcode, Opcode::CALL) || Is(opcode, Opcode::SELFCALL); }
inline bool IsProcedureStart(uint32_t opcode) { return Is(opcode, Opcode::STARTPROC) || Is(opcode, Opcode::STARTPROCUNDEF); }
inline bool IsDeclaration(uint32_t opcode) {
    return opcode >= static_cast<uint32_t>(Opcode::DECLARE) && opcode <= static_cast<uint32_t>(Opcode::C_DECLAREAPI);
}

// The handler a node of this opcode runs when nothing else decides it: the
// table's, and the do-nothing handler for the list's first node and data nodes.
inline Handler OpcodeHandler(uint32_t opcode) {
    if (opcode == 0) return NopHandler;
    return opcode < static_cast<uint32_t>(kOpcodeTableSize) ? OpcodeHandlerTable[opcode] : nullptr;
}

inline Handler OwnHandler(const Instruction* node) { return node->secondHandler ? node->secondHandler : node->handler; }

inline const char* SecondTextOf(const Instruction* node) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(node->operand));
}

inline std::string FileNamePart(const char* path) {
    std::string name = path ? path : "";
    for (size_t i = name.size(); i > 0; --i)
        if (platform::IsPathSeparator(name[i - 1])) return name.substr(i);
    return name;
}

inline char* CopyToBlock(std::string_view text) {
    auto* copy = static_cast<char*>(platform::AllocateBlock(text.size() + 1));
    if (!copy) return nullptr;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

inline void ShowFileMessage(const std::string& text) { ShowMessageBox(text.c_str(), kMessageCaption, platform::MB_ICONWARNING); }

inline void ReportRefusedFile(const char* name, const std::string& reason) {
    ShowFileMessage("The compiled file " + FileNamePart(name) + " cannot be used: " + reason);
}

// A built-in's or native function's name hash, written as a double.
inline uint32_t LinkHashOf(uint64_t linkBits) {
    double value;
    std::memcpy(&value, &linkBits, sizeof value);
    return value >= 0.0 && value <= static_cast<double>(UINT32_MAX) ? static_cast<uint32_t>(value) : 0;
}

struct FileRecord {
    uint16_t flags = 0;
    uint32_t opcode = 0;
    double number = 0.0;
    // Both texts point into the decoded image, which outlives the records.
    std::string_view text;
    std::string_view secondText;
    // The link value's eight bytes where the image holds them (null: none).
    const uint8_t* link = nullptr;
    uint8_t fusedOpcode = 0;
    uint32_t extraWord = 0;
    uint8_t flagByte = 0;
    uint32_t namespaceWord = 0;
    uint32_t targetId = 0;
    uint32_t ownId = 0;

    bool Has(uint16_t flag) const { return (flags & flag) != 0; }
    uint32_t LinkHash() const {
        uint64_t bits = 0;
        if (link) std::memcpy(&bits, link, sizeof bits);
        return LinkHashOf(bits);
    }
    std::string_view TextOrEmpty() const { return text; }
};

// What the reader asks of a record's opcode, answered from one table made on
// first use instead of a chain of compares per record.
enum OpcodeTrait : uint16_t {
    kKnownOpcode = 0x001,       // a record may carry it: the data records' 0, a class, every named opcode
    kSecondTextOpcode = 0x002,  // HasSecondText
    kStartOpcode = 0x004,       // a procedure start
    kSkippedOpcode = 0x008,     // a declaration or class: no node, data records follow
    kForwardOpcode = 0x010,     // a forward declaration: no node
    kInternalOpcode = 0x020,    // a built-in call
    kNativeOpcode = 0x040,      // a native-function call
    kConstantOpcode = 0x080,    // HoldsConstantBytes
    kByNameOpcode = 0x100,      // a call or procedure address, linked by name at the end
    kHandledOpcode = 0x200,     // OpcodeHandler answers a handler
    kPlainOpcode = 0x400,       // handled, and none of the kinds above that the survey or the build treat apart
};

using OpcodeTraitTable = std::array<uint16_t, 256>;

// Per opcode, the record flags a node of it that the survey takes by offsets
// must carry (low half) and must not carry (high half). An opcode the
// survey walks apart (a procedure start, a declaration, a class, a forward
// declaration, an unknown or unhandled one) must carry every flag and none,
// which no record does.
using NodeFlagRules = std::array<uint32_t, 256>;

// A record of a plain node (see kPlainOpcode) that carries no field but a
// number, a text, an extra word, a namespace word, a jump target and its own
// identity: most records are such, and need neither a whole FileRecord nor
// the tests of the other fields. Absent fields read as 0.
struct PlainNode {
    uint8_t opcode = 0;
    uint16_t flags = 0;
    uint32_t extraWord = 0;
    uint32_t namespaceWord = 0;
    uint32_t targetId = 0;
    uint32_t ownId = 0;
    double number = 0.0;
    std::string_view text;
};
constexpr uint16_t kPlainNodeFields =
    kRecordNumber | kRecordText | kRecordExtraWord | kRecordNamespace | kRecordTarget | kRecordIdentity;

}  // namespace qob::compiled
