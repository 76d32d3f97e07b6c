// runtime/vm/procedure_lookup.cpp
// Procedure keys are "NAME(inputs,outputs)"; these lookups compare keys as
// texts, with the tolerances the parser relies on.
#include "runtime/vm/procedure_lookup.h"

#include <cstring>
#include <string>
#include <string_view>

#include "runtime/data/hash.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/program_context.h"

namespace qob {

// Procedure records and start nodes are found by comparing their keys as text. FindProc searches a
// table from its latest record back and asks FindParentProcedure when nothing matches;
// CandidateKey builds the key each record offers, and ProcedureNameMatches is the shared
// comparison of a record name or node text with a searched name. FindClassCode builds
// "__CLASSCODE_" keys along a class's base chain and hands them to FindProcedureNode.
ProgramContext* CompileParentContext = nullptr;

namespace {

// Procedure start nodes carry a 4-byte header (kind byte and flags) before
// the key.
constexpr size_t kProcedureHeaderLength = 4;

// The procedure-name matching shared by the node and table walks.
bool ProcedureNameMatches(std::string_view candidate, std::string_view name) {
    if (name.find('(') != std::string_view::npos) {
        size_t comma = candidate.find(',');
        // When the candidate's result count is not '0', only the name and argument count up to the
        // comma must agree: "F(2,1)" matches a search for "F(2,3)".
        if (comma != std::string_view::npos && comma + 1 < candidate.size() && candidate[comma + 1] != '0')
            return name.substr(0, comma + 1) == candidate.substr(0, comma + 1);
        return name == candidate;
    }
    // A bare name matches the key's name before its "(": "MAIN" matches "MAIN(0,0)".
    return name == candidate.substr(0, candidate.find('('));
}

// The key a table record offers to a search for name (see FindProc).
std::string CandidateKey(const ProcedureRecord& record, std::string_view name, bool byBaseName) {
    std::string_view recordName = record.name ? record.name : "";
    if (byBaseName) return std::string(recordName.substr(0, recordName.find('(')));
    // Only a record declared before its code is rebuilt; the others offer their own name
    // unchanged.
    if (!record.undefinedStart) return std::string(recordName);
    // Declared before its code: the searched argument count replaces the record's.
    size_t recordOpen = recordName.find('(');
    size_t nameOpen = name.find('(');
    if (recordOpen == std::string_view::npos || nameOpen == std::string_view::npos) return std::string(recordName);
    size_t nameComma = name.find(',', nameOpen);
    size_t recordComma = recordName.find(',', recordOpen);
    std::string key(recordName.substr(0, recordOpen));
    // Record "F(0,1)" searched as "F(3,1)": "F" plus "(3" plus ",1)" gives "F(3,1)", so any
    // argument count matches.
    key += name.substr(nameOpen, nameComma == std::string_view::npos ? std::string_view::npos : nameComma - nameOpen);
    if (recordComma != std::string_view::npos) key += recordName.substr(recordComma);
    return key;
}

// Bounds FindClassCode's walk of the base chain, so a chain that loops still ends.
int CountClasses(const ClassRecord* list) {
    int count = 0;
    for (; list; list = list->next) ++count;
    return count;
}

const ClassRecord* FindClassByHash(const ClassRecord* list, uint32_t hash) {
    for (; list; list = list->next)
        if (list->nameHash == hash) return list;
    return nullptr;
}

Instruction* LastInstruction(Instruction* node) {
    while (node && node->next) node = node->next;
    return node;
}

ProcLookup FindInParentContexts(const char* name) {
    if (const ProcedureRecord* record = FindParentProcedure(name)) return {-1, record->start};
    return {};
}

}  // namespace

ProcLookup FindProc(const char* name, ProcedureRecord* const* table, int count, bool keepCount, bool byBaseName,
                    bool exact) {
    std::string_view searched = name;
    size_t comma = searched.find(',');
    // Whether the searched key's result count (the character after its comma) is anything but '0',
    // i.e. the call wants a result.
    bool expectsResult = comma != std::string_view::npos && comma + 1 < searched.size() && searched[comma + 1] != '0';
    // Walking from the end makes the latest record win when several match.
    for (int i = count - 1; i >= 0; --i) {
        const ProcedureRecord* record = table[i];
        if (!record) continue;
        // A namespace hash of 0 marks a record that matches in every namespace.
        if (record->namespaceHash != 0 && record->namespaceHash != CurrentNamespaceHash) continue;
        std::string candidate = CandidateKey(*record, searched, byBaseName);
        size_t comparedLength = candidate.size();
        if (!keepCount && !byBaseName && expectsResult && record->countByte != 0) {
            // The digit before the "," (the argument count) is left out.
            size_t candidateComma = candidate.find(',');
            // For "F(2,1)" the comma is at 3, so only "F(" is compared and a function of another
            // one-digit argument count also matches. A candidate without a comma keeps npos, which
            // compares it whole.
            comparedLength = candidateComma == std::string::npos ? std::string::npos : candidateComma - 1;
        }
        bool equal = exact ? std::strcmp(candidate.c_str(), name) == 0
                           : std::strncmp(candidate.c_str(), name, comparedLength) == 0;
        if (!equal) continue;
        // By base name, a candidate that is only a prefix of the searched name (e.g. "FOO" for
        // "FOOBAR") is refused.
        if (byBaseName && comparedLength < searched.size()) continue;
        // A bare key (MAIN, WINMAIN, class main code) compared whole matches
        // only where the searched name ends or its argument list begins.
        if (!exact && comparedLength == candidate.size() && name[comparedLength] != '\0' &&
            name[comparedLength] != '(')
            continue;
        // An index into the given table; parentStart stays null.
        return {i, nullptr};
    }
    // Yields an empty ProcLookup when no child context is being compiled or no parent has the
    // procedure.
    return FindInParentContexts(name);
}

Instruction* FindProcedureNode(Instruction* node, BuiltinHandler handler, const char* name) {
    // Walks backwards through previous links, so the nearest matching node before the starting
    // node wins.
    for (; node; node = node->previous) {
        if (node->handler != handler || !node->text) continue;
        std::string_view text = node->text;
        // Texts shorter than the header hold no key and are skipped before the substring.
        if (text.size() < kProcedureHeaderLength) continue;
        if (ProcedureNameMatches(text.substr(kProcedureHeaderLength), name)) return node;
    }
    return nullptr;
}

Instruction* FindProcedureByName(const ProgramContext* context, const char* name) {
    for (int i = 0; i < context->procedureCount && i < kMaxProcedures; ++i) {
        const ProcedureRecord* record = context->procedures[i];
        if (record && record->name && ProcedureNameMatches(record->name, name)) return record->start;
    }
    return nullptr;
}

const ProcedureRecord* FindParentProcedure(const char* name) {
    const std::string_view searched = name;
    // Nearest parent first; each context's table is searched from its first record.
    for (const ProgramContext* context = CompileParentContext; context; context = context->parent) {
        for (int i = 0; i < context->procedureCount && i < kMaxProcedures; ++i) {
            const ProcedureRecord* record = context->procedures[i];
            if (!record || !record->name || !record->start) continue;
            // An N form takes any number of arguments: the searched count stands in its key.
            const std::string candidate = CandidateKey(*record, searched, false);
            if (ProcedureNameMatches(candidate, searched)) return record;
        }
    }
    return nullptr;
}

Instruction* FindClassCode(ProgramContext* context, BuiltinHandler startHandler, const char* className,
                           const char* methodName) {
    // The class records come from CurrentContext, whichever context is being searched.
    const ClassRecord* classes = CurrentContext ? CurrentContext->classRecords : nullptr;
    int maxSteps = CountClasses(classes);
    for (; context; context = context->parent) {
        Instruction* last = LastInstruction(context->instructions);
        std::string_view name = className;
        // The walk allows one step more than there are classes, enough for the longest chain
        // without a loop; the class name is taken afresh for each context.
        for (int step = 0; step <= maxSteps; ++step) {
            const ClassRecord* cls = FindClassByHash(classes, HashName(name.data(), name.size()));
            if (!cls) break;
            // For class Dog and method "Speak(0,0)" the key is "__CLASSCODE_Dog.Speak(0,0)".
            std::string key = "__CLASSCODE_" + std::string(name) + "." + methodName;
            if (Instruction* code = FindProcedureNode(last, startHandler, key.c_str())) return code;
            // A class with no base name ends its chain here.
            if (!cls->baseName || !*cls->baseName) break;
            name = cls->baseName;
        }
    }
    return nullptr;
}

}  // namespace qob
