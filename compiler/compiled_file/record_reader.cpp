// compiler/compiled_file/record_reader.cpp
// The opcode tables the record reader checks against, and one record read
// whole with its reason for a refusal.

#include "compiler/compiled_file/record_reader.h"

namespace qob::compiled {

// Built on the first call and kept: one 16-bit trait word for each of the 256 byte values, so a
// lookup by a record's opcode byte never goes out of range.
const OpcodeTraitTable& OpcodeTraits() {
    static const OpcodeTraitTable traits = [] {
        std::array<uint16_t, 256> table{};
        for (uint32_t code = 0; code < table.size(); ++code) {
            uint16_t t = 0;
            // Opcode 0 and kClassOpcode count as known without a name. OpcodeName is asked only
            // below kOpcodeTableSize, so its lookup stays inside its table.
            if (code == 0 || code == kClassOpcode ||
                (code < static_cast<uint32_t>(kOpcodeTableSize) && OpcodeName(code) != nullptr))
                t |= kKnownOpcode;
            if (HasSecondText(code)) t |= kSecondTextOpcode;
            if (IsProcedureStart(code)) t |= kStartOpcode;
            if (IsDeclaration(code) || code == kClassOpcode) t |= kSkippedOpcode;
            if (Is(code, Opcode::FORWARDPROC)) t |= kForwardOpcode;
            if (Is(code, Opcode::INTERNALCALL)) t |= kInternalOpcode;
            if (IsNativeCallOpcode(code)) t |= kNativeOpcode;
            if (HoldsConstantBytes(code)) t |= kConstantOpcode;
            if (IsCall(code) || Is(code, Opcode::PUSHPROCADDR)) t |= kByNameOpcode;
            if (OpcodeHandler(code)) t |= kHandledOpcode;
            // Plain means the opcode has a handler and none of these traits, each of which needs
            // its own reading.
            constexpr uint16_t kApart = kSkippedOpcode | kForwardOpcode | kStartOpcode | kSecondTextOpcode |
                                        kInternalOpcode | kNativeOpcode | kConstantOpcode;
            if ((t & kHandledOpcode) && !(t & kApart)) t |= kPlainOpcode;
            table[code] = t;
        }
        return table;
    }();
    return traits;
}

const NodeFlagRules& NodeFlagRulesOfOpcodes() {
    static const NodeFlagRules rules = [] {
        const OpcodeTraitTable& traits = OpcodeTraits();
        NodeFlagRules table{};
        // The high half of a rule holds the flags a record must not carry: every bit outside
        // kKnownRecordFlags, plus the own-method mark.
        constexpr uint32_t kApartFlags = static_cast<uint16_t>(~kKnownRecordFlags) | kRecordOwnMethodCall;
        for (size_t code = 0; code < table.size(); ++code) {
            const uint16_t t = traits[code];
            // Internal, native and constant opcodes need their link value, so they are not refused
            // for lacking a handler.
            const bool needsLink = t & (kInternalOpcode | kNativeOpcode | kConstantOpcode);
            const bool apart = (t & (kSkippedOpcode | kForwardOpcode | kStartOpcode)) || !(t & kKnownOpcode) ||
                               (!needsLink && !(t & kHandledOpcode));
            uint32_t required = 0;
            if (t & kSecondTextOpcode) required |= kRecordSecondText;
            if (needsLink) required |= kRecordLinkValue;
            // 0xFFFFFFFF refuses every record: for any flags, (~flags & rule) | (flags & rule)
            // fills the low 16 bits. Otherwise the low half lists the required flags; an opcode
            // with a second text but a record without kRecordSecondText leaves that bit in ~flags
            // & rule.
            table[code] = apart ? 0xFFFFFFFFu : (kApartFlags << 16) | required;
        }
        return table;
    }();
    return rules;
}

// The steps are head, flags, opcode, fields, then fused step. Flags are checked before Fields, so
// the sizing only sees known flags. Each refusal sets reason and returns false through the comma
// operator.
bool ReadRecord(ImageReader& in, const OpcodeTraitTable& traits, FileRecord& record, std::string& reason) {
    uint8_t opcode;
    if (!in.Head(record.flags, opcode)) return reason = "a record is cut off", false;
    record.opcode = opcode;
    if (record.flags & ~kKnownRecordFlags) return reason = "unknown record flags", false;
    if (!(traits[opcode] & kKnownOpcode)) [[unlikely]]
        return reason = "unknown opcode " + std::to_string(opcode), false;
    if (!in.Fields(record)) return reason = "a record runs past the end of the image", false;
    // This comes after Fields, because fusedOpcode is only filled in there.
    if (record.Has(kRecordFusedStep) && !FusedStepHandler(record.fusedOpcode))
        return reason = "an unknown fused step", false;
    return true;
}

}  // namespace qob::compiled
