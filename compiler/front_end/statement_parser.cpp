// compiler/front_end/statement_parser.cpp
// The statement loop, statement keywords, procedure definitions,
// declarations, namespaces, classes and the marker emitters.
#include "compiler/front_end/statement_parser.h"

#include <array>
#include <initializer_list>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/class_list.h"
#include "compiler/front_end/expression_parser.h"
#include "compiler/front_end/parser_state.h"
#include "compiler/front_end/token_list.h"
#include "compiler/procedure_table.h"
#include "runtime/data/file_routines.h"
#include "runtime/registry/function_table.h"
#include "runtime/registry/keywords.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/switches.h"

namespace qob {
namespace {

namespace msg = parser_message;

// Statements compare a token's hash against these table entries rather than its text, so one
// integer comparison tests for a keyword.
uint32_t Hash(Keyword keyword) { return KeywordHashes[keyword]; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The groups of words a statement's first token is tested against. One
// look-up of the token's hash in an open table answers every group at once.
enum WordGroup : uint16_t {
    kConditionWord = 1 << 0,    // IF, __ELSEIF, CASE, UNTIL
    kDeclarationWord = 1 << 1,  // LOCAL GLOBAL FORCEGLOBAL PUBLIC PRIVATE
    kNoSeparatorWord = 1 << 2,  // statements that need no ";" or "," after them
    kDeclarationStart = 1 << 3, // statements after which no FIRST_OP goes
    kLoopStart = 1 << 4,        // WHILE FOR FOREACH FOREACHREV
    // WHILE, FOR, FOREACH and FOREACHREV (kLoopStart) get their debugger hook from
    // ParseKeywordStatement, after the loop's start marker. REPEAT and END get it after their
    // separator (kBlockEnd). #CODE gets none, because EmitDebugToken returns early for it.
    kOwnDebugPlace = 1 << 5,    // REPEAT END #CODE: the debugger's hook goes elsewhere
    kModeDirective = 1 << 6,    // #RANGECHECK #EXPLICIT
    kBlockEnd = 1 << 7,         // REPEAT END
};

// One slot of the open-addressing table. A slot whose groups is 0 counts as empty, which is why a
// word must belong to at least one group to be stored.
struct WordGroupSlot {
    uint32_t hash = 0;
    uint16_t groups = 0;  // never 0 in a used slot
};
// The 38 keywords added below take fewer than a fifth of the slots (51). The table is therefore
// never full, so every probe run reaches an empty slot and every search ends.
constexpr size_t kWordGroupSlots = 256;  // a power of two, under a fifth full

// Multiplicative hashing: the product wraps at 32 bits and its top eight bits (>> 24) pick a slot
// in 0..255. The mask keeps the index in range if kWordGroupSlots is ever made smaller.
constexpr size_t WordGroupSlotOf(uint32_t hash) { return (hash * 0x9E3779B1u >> 24) & (kWordGroupSlots - 1); }

// Built at compile time with linear probing. A keyword added to several groups keeps a single
// slot, and the groups are ORed into it. For example, REPEAT ends up with kNoSeparatorWord |
// kOwnDebugPlace | kBlockEnd, so one look-up answers all three tests.
constexpr auto kWordGroups = [] {
    std::array<WordGroupSlot, kWordGroupSlots> slots{};
    auto add = [&](std::initializer_list<Keyword> keywords, uint16_t group) {
        for (Keyword keyword : keywords) {
            const uint32_t hash = KeywordHashes[keyword];
            size_t at = WordGroupSlotOf(hash);
            while (slots[at].groups != 0 && slots[at].hash != hash) at = (at + 1) & (kWordGroupSlots - 1);
            slots[at].hash = hash;
            slots[at].groups |= group;
        }
    };
    add({Keyword::If, Keyword::ElseIfMarker, Keyword::Case, Keyword::Until}, kConditionWord);
    add({Keyword::Local, Keyword::Global, Keyword::ForceGlobal, Keyword::Public, Keyword::Private}, kDeclarationWord);
    // IF, __ELSEIF and CASE also appear in kConditionWord; their slots end up with both bits.
    add({Keyword::If, Keyword::ElseIfMarker, Keyword::Repeat, Keyword::While, Keyword::ForEach, Keyword::ForEachRev,
         Keyword::For, Keyword::Case, Keyword::Else, Keyword::DebugMarker, Keyword::DirectiveDebugFile,
         Keyword::DirectiveDebugOn, Keyword::DirectiveDebugOff, Keyword::DirectiveNoWarning, Keyword::DirectiveCode,
         Keyword::DirectiveClass, Keyword::DirectiveEndClass, Keyword::DirectiveObject, Keyword::DirectiveInherited,
         Keyword::Try, Keyword::Except, Keyword::Finally, Keyword::DirectiveNamespace, Keyword::DirectiveEndNamespace,
         Keyword::ScopeSeparator, Keyword::DirectiveRangeCheck, Keyword::DirectiveExplicit},
        kNoSeparatorWord);
    add({Keyword::Proc, Keyword::Func, Keyword::NProc, Keyword::NFunc, Keyword::Global, Keyword::ForceGlobal,
         Keyword::Local, Keyword::Public, Keyword::Private, Keyword::DirectiveCode},
        kDeclarationStart);
    add({Keyword::While, Keyword::For, Keyword::ForEach, Keyword::ForEachRev}, kLoopStart);
    add({Keyword::Repeat, Keyword::End, Keyword::DirectiveCode}, kOwnDebugPlace);
    add({Keyword::DirectiveRangeCheck, Keyword::DirectiveExplicit}, kModeDirective);
    add({Keyword::Repeat, Keyword::End}, kBlockEnd);
    return slots;
}();

// The groups of the word with this hash; 0 for any other word.
uint16_t WordGroupsOf(uint32_t hash) {
    // The search walks from the home slot until it reaches an empty slot. Unlike WordGroupSlotOf's
    // table builder, it never writes.
    for (size_t at = WordGroupSlotOf(hash); kWordGroups[at].groups != 0; at = (at + 1) & (kWordGroupSlots - 1))
        if (kWordGroups[at].hash == hash) return kWordGroups[at].groups;
    return 0;
}

// The most outputs a header can carry: its count byte is 32 + outputs.
constexpr int kMaxOutputs = 255 - 32;

// --- blocks -------------------------------------------------------------------

void LowerBlockDepth() {
    // Closes one block level, never going below 0. Only when the depth reaches 0 is the procedure
    // body over. For example, after "PROC Foo.bar" the END that takes the depth from 1 to 0 also
    // drops the class Foo that the dotted name opened. A class opened by #CLASS stays open.
    ParserState& p = Parser();
    if (p.blockDepth > 0) --p.blockDepth;
    if (p.blockDepth > 0) return;
    p.procedureKey.clear();
    p.classMainOpen = false;
    if (p.classFromDottedName) {
        p.currentClass = nullptr;
        p.classFromDottedName = false;
    }
}

// Ends a class's member code with END (at its first procedure or #ENDCLASS).
void CloseClassMainCode(const TokenNode* at) {
    // Does nothing unless a #CLASS member body (the __INIT code) is open. It closes that body as
    // if it were a procedure: END, its locals from level 1 on, depth 0 and no procedure key.
    ParserState& p = Parser();
    if (!p.classMainOpen) return;
    EmitMarker(Keyword::End, at);
    DropLocalNamesFrom(1);
    p.classMainOpen = false;
    p.blockDepth = 0;
    p.procedureKey.clear();
}

// --- statement keywords --------------------------------------------------------

void ParseDeclaration(const FunctionRecord& record, bool structure) {
    // Inside a procedure body, declarations are allowed only at the body's own level (blockDepth
    // 1), not in a nested block. Outside any procedure (empty key) they go anywhere.
    // declarationMode is 2 for STRUCT and 1 otherwise, only while ParseBuiltinCall runs; it is
    // cleared right after.
    ParserState& p = Parser();
    if (!p.procedureKey.empty() && p.blockDepth != 1) ReportParserError(msg::kDeclarationLevel);
    if (!structure) EmitFixedText(kNoExplicitCheckMarker, p.input);
    p.declarationMode = structure ? 2 : 1;
    p.structName.clear();
    ParseBuiltinCall(record, false);
    p.declarationMode = 0;
}

// Statement keywords with a form of their own; false for any other word.
bool ParseKeywordStatement() {
    // A negative builtinIndex means the token matched no builtin record, so no keyword form
    // applies. The debugger hook is never emitted in child mode.
    ParserState& p = Parser();
    if (p.builtinIndex < 0) return false;
    const FunctionRecord& record = *FunctionRecordAt(p.builtinIndex);
    TokenNode* token = p.input;
    const uint32_t hash = token->hash;
    const bool debugHere = Switches.debugMode && !p.childMode;

    // Loop starts emit their start marker first and the debugger hook after it, which is why
    // ParseOneStatement skips kLoopStart words. FOR and FOREACH also save the stack pointer; WHILE
    // does not. Each loop opens one block level.
    if (hash == Hash(Keyword::While) || hash == Hash(Keyword::For) || hash == Hash(Keyword::ForEach) ||
        hash == Hash(Keyword::ForEachRev)) {
        const bool isWhile = hash == Hash(Keyword::While);
        const bool isFor = hash == Hash(Keyword::For);
        EmitMarker(isWhile ? Keyword::StartWhile : isFor ? Keyword::StartFor : Keyword::StartForEach, token);
        if (debugHere) EmitDebugToken(token);
        if (!isWhile) EmitMarker(Keyword::SaveSp, token);
        ParseBuiltinCall(record, true);
        ++p.blockDepth;
        return true;
    }
    if (hash == Hash(Keyword::Repeat)) {
        EmitMarker(Keyword::StartRepeat, token);
        if (debugHere) EmitDebugToken(token);
        ParseBuiltinCall(record, false);
        ++p.blockDepth;
        return true;
    }
    // The group table is consulted only after the loop and REPEAT tests above, which compare
    // hashes directly.
    const uint16_t groups = WordGroupsOf(hash);
    if (groups & kConditionWord) {
        ParseBuiltinCall(record, true);
        // UNTIL ends a REPEAT: it drops the locals declared in the block and lowers the depth.
        // __ELSEIF stays at the level of its IF; IF and CASE open one.
        if (hash == Hash(Keyword::Until)) {
            DropLocalNamesFrom(p.blockDepth);
            LowerBlockDepth();
        } else if (hash != Hash(Keyword::ElseIfMarker)) {
            ++p.blockDepth;
        }
        return true;
    }
    if (hash == Hash(Keyword::Except)) {
        ParseBuiltinCall(record, false);
        ++p.blockDepth;
        return true;
    }
    // END and ELSE both drop the locals declared in the block so far. ELSE keeps the level because
    // the same IF goes on; only END lowers it.
    if (hash == Hash(Keyword::End) || hash == Hash(Keyword::Else)) {
        DropLocalNamesFrom(p.blockDepth);
        ParseBuiltinCall(record, false);
        if (hash == Hash(Keyword::End)) LowerBlockDepth();
        return true;
    }
    if (groups & kDeclarationWord) {
        ParseDeclaration(record, false);
        return true;
    }
    if (hash == Hash(Keyword::Struct)) {
        ParseDeclaration(record, true);
        return true;
    }
    // Any other word goes back to ParseOtherStatement, which tries an unknown call and then an
    // operand.
    return false;
}

// --- procedures ---------------------------------------------------------------

struct Parameter {
    std::string name;
    // The parameter's token supplies the position its emitted name carries in OpenProcedureBody.
    TokenNode* token;
};

// params: '(' [variable {',' variable}] ')'   -- "()" is an empty list
void ParseParameterList(std::vector<Parameter>& parameters) {
    // Entered on "(" and consumes it first. "(a, )" and "(a,,b)" report a missing variable. After
    // any error the tokens are skipped up to and past ")". Without an error the list must end in
    // ")". An end at ";" or at the end of input falls through to the missing-parenthesis report
    // below.
    ParserState& p = Parser();
    NextToken();
    bool failed = false;
    if (p.code != ')') {
        for (;;) {
            if (p.code != 'O') {
                ReportParserError(msg::kVariableExpected);
                failed = true;
                break;
            }
            parameters.push_back({std::string(CurrentText()), p.input});
            NextToken();
            if (p.code == ',') {
                NextToken();
                if (p.code == ',' || p.code == ')') {
                    ReportParserError(msg::kVariableExpected);
                    failed = true;
                    break;
                }
                continue;
            }
            // A parameter followed by ";" or the end of input is not a syntax error here; the
            // missing ")" is reported once, below.
            if (p.code != ')' && p.code != ';' && p.code != kCodeEnd) {
                ReportParserError(msg::kSyntaxError);
                failed = true;
            }
            break;
        }
    }
    if (failed)
        SkipPastClosingParenthesis();
    else if (p.code == ')')
        NextToken();
    else
        ReportParserError(msg::kClosingParenthesisMissing);
}

// ": n" after the parameters: the number of outputs, -1 when not written.
int ParseOutputCount() {
    // Reads ": n" only when the ":" token follows the parameters. For example, ": 3" gives 3. ":
    // 300" exceeds 223 and gives -1 after consuming the number. A non-number is reported and
    // skipped unless it is a separator. -1 leaves the caller's default count in place.
    ParserState& p = Parser();
    if (p.code != 'C' || CurrentText() != ":") return -1;
    NextToken();
    if (p.code != 'V' || !IsDigit(CurrentText()[0])) {
        ReportParserError(msg::kNumericValueExpected);
        SkipUnlessSeparator();
        return -1;
    }
    int count = std::atoi(std::string(CurrentText()).c_str());
    if (count > kMaxOutputs) {
        ReportParserError(msg::kNumericValueExpected);
        count = -1;
    }
    NextToken();
    return count;
}

// CREATE and DESTROY of a class have fixed forms.
void CheckClassProcedureForm(uint32_t methodHash, bool nForm, int outputs, bool isPrivate) {
    // CREATE must be an NPROC with no outputs and DESTROY a PROC with no outputs, both private.
    // Other method names are not checked.
    if (methodHash == Hash(Keyword::Create)) {
        if (!nForm || outputs != 0) ReportParserError(msg::kCreateMustBeNProc);
        if (!isPrivate) ReportParserError(msg::kCreateMustBePrivate);
    } else if (methodHash == Hash(Keyword::Destroy)) {
        if (nForm || outputs != 0) ReportParserError(msg::kDestroyMustBeProc);
        if (!isPrivate) ReportParserError(msg::kDestroyMustBePrivate);
    }
}

// Enters the finished header into the procedure table, or checks it against
// the record its key already has.
void RegisterProcedure(TokenNode* header, const std::string& key, int inputs, int outputs, bool nForm,
                       const ProcModifiers& modifiers, uint32_t namespaceHash) {
    // A new key is added, and a negative result from AddUnitProcedure means the table had no room.
    // A known key must match its record's counts. For N forms with a nonzero undefinedStart only
    // the output count is compared, because their input count is not fixed.
    const int found = FindUnitProcedure(key, namespaceHash, false, false, false);
    if (found < 0) {
        if (AddUnitProcedure(key, outputs, nForm, modifiers.isPrivate, namespaceHash,
                             {inputs, modifiers.forward, modifiers.forceLink}) < 0)
            ReportParserError(msg::kTooManyProcedures);
        return;
    }
    ProcedureRecord& record = *UnitProcedureAt(found);
    ProcedureFacts& facts = *UnitProcedureFactsAt(found);
    const bool sameCounts = (nForm && record.undefinedStart != 0) || facts.inputs == inputs;
    if (!sameCounts || record.countByte != outputs) {
        ReportParserError(FormatParserMessage(msg::kDifferentDeclaration, key));
        return;
    }
    // An earlier full definition of the key: a second one is an error, unless OVERRIDE is given,
    // in which case it is accepted without a report.
    if (!facts.forward) {
        if (!modifiers.override)
            ReportParserError(
                FormatParserMessage(modifiers.forward ? msg::kDuplicateForward : msg::kDuplicateProc, key));
        return;
    }
    if (modifiers.forward) {
        // Declared forward twice: the second header goes again.
        RemoveOutputToken(header);
        return;
    }
    // A definition that fulfils a FORWARD header: the record stops being forward. A force-link
    // from either header is kept, and privacy is taken from the definition.
    facts.forward = false;
    facts.forceLink = facts.forceLink || modifiers.forceLink;
    record.underscore = modifiers.isPrivate ? 1 : 0;
}

// The name a definition gives its key: class code is
// "__CLASSCODE_<class>.<name>"; "Class.name" outside a class opens that class
// for the procedure's body.
struct ProcedureName {
    std::string keyName;
    // In the dotted case this is the hash of the part after the dot. In the other cases it is the
    // whole name token's hash.
    uint32_t methodHash = 0;  // of the name within its class
    bool bare = false;        // MAIN and WINMAIN are keyed without counts
};

// Handles three cases. Inside a #CLASS block the name is keyed under that class. A dotted name
// outside one looks up the class by the text before the dot. For example, "Foo.bar" hashes "Foo"
// and takes methodHash from "bar". That class becomes current only for a real definition, not for
// FORWARD. Otherwise the only flag set is whether the name is MAIN or WINMAIN.
ProcedureName ResolveProcedureName(const ProcModifiers& modifiers) {
    ParserState& p = Parser();
    const std::string name(CurrentText());
    ProcedureName resolved{name, p.input->hash, false};
    const size_t dot = name.find('.');
    if (p.currentClass != nullptr && !p.classFromDottedName) {
        resolved.keyName = ClassCodeName(p.currentClass->name);
        resolved.keyName.append(".").append(name);
    } else if (dot != std::string::npos) {
        const std::string className = name.substr(0, dot);
        resolved.methodHash = HashText(std::string_view(name).substr(dot + 1));
        resolved.keyName = ClassCodeName(name);
        ClassRecord* owner = FindUnitClass(HashText(className));
        if (owner == nullptr) {
            ReportParserError(FormatParserMessage(msg::kClassNotFound, className));
        } else if (!modifiers.forward) {
            p.currentClass = owner;
            p.classFromDottedName = true;
        }
    } else {
        resolved.bare = resolved.methodHash == Hash(Keyword::Main) || resolved.methodHash == Hash(Keyword::WinMain);
    }
    return resolved;
}

// The body's local names, the parameters (the last first: they take their
// values from the stack in that order) and the end of the declarations.
void OpenProcedureBody(const std::string& key, const std::vector<Parameter>& parameters, bool nForm,
                       const TokenNode* keywordToken) {
    // Local names go in this order: parameters, then SELF$ and OBJECTNAME$ in class code, then
    // ARGS$ for N forms. The parameter texts are emitted last first. For example, "(a, b)" emits b
    // and then a, before the end-of-declarations marker.
    ParserState& p = Parser();
    ++p.blockDepth;
    p.procedureKey = key;
    for (const Parameter& parameter : parameters) AddLocalName(parameter.name);
    if (p.currentClass != nullptr) {
        AddLocalName("SELF$");
        AddLocalName("OBJECTNAME$");
    }
    if (nForm) AddLocalName("ARGS$");
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) EmitText(it->name, it->token);
    EmitMarker(nForm ? Keyword::EndDecl2 : Keyword::EndDecl, keywordToken);
    if (Switches.profiling) EmitProfileToken(keywordToken);
}

// procedure: {modifier} (PROC | NPROC | FUNC | NFUNC) [:: namespace] name
//            [params] [':' outputs]
void ParseProcedureDefinition() {
    // Inside a #CLASS member body that body holds depth 1, so a procedure there still counts as
    // top level. Any other open block is reported, but parsing goes on. Procedures in a #CLASS
    // block default to private; modifiers may change that.
    ParserState& p = Parser();
    const int openDepth = p.blockDepth - (p.classMainOpen ? 1 : 0);
    if (openDepth > 0) ReportParserError(msg::kEmbeddedDefinition);
    ProcModifiers modifiers;
    modifiers.isPrivate = p.currentClass != nullptr && !p.classFromDottedName;
    ParseProcModifiers(modifiers);
    if (p.code != '1' && p.code != '2') {
        ReportParserError(msg::kProcOrFuncExpected);
        SkipUnlessSeparator();
        return;
    }
    TokenNode* keywordToken = p.input;
    const bool isFunc = p.code == '2';
    // NPROC and NFUNC are told apart from PROC and FUNC by their leading "N".
    const bool nForm = keywordToken->text[0] == 'N';
    int outputs = isFunc ? 1 : 0;
    p.firstOperationDone = false;
    // The first procedure of a class ends the class's member code before this header is emitted.
    CloseClassMainCode(keywordToken);
    NextToken();
    uint32_t namespaceHash = p.currentNamespace;
    // Only a FORWARD header may name another namespace ("::" then a name). The name's hash
    // replaces the current namespace for registration.
    if (modifiers.forward && p.code == 'n') {
        NextToken();
        if (p.input != nullptr) namespaceHash = p.input->hash;
        NextToken();
    }
    if (p.code == kCodeEnd || p.code == ';' || p.code == '(' || p.code == ',') {
        ReportParserError(msg::kSyntaxError);
        return;
    }
    const ProcedureName name = ResolveProcedureName(modifiers);
    // Here outputs is still 1 for FUNC and NFUNC and 0 for PROC and NPROC; a written ": n" is read
    // further down.
    if (p.currentClass != nullptr) CheckClassProcedureForm(name.methodHash, nForm, outputs, modifiers.isPrivate);
    // The header token is placed now, ahead of the parameter tokens, and filled in at the end once
    // the counts, and so the key, are known.
    TokenNode* header = EmitText(" ", keywordToken);  // its text is known once the counts are
    NextToken();

    std::vector<Parameter> parameters;
    if (p.code == '(') {
        // Room for the usual few at once, where growing one by one would
        // allocate again for the second and the third.
        parameters.reserve(8);
        if (nForm) ReportParserError(msg::kNFormParameters);
        ParseParameterList(parameters);
        // N forms take no parameters: the list is parsed only to consume it and is then emptied,
        // so their key counts 0 inputs.
        if (nForm) parameters.clear();
    }
    if (int written = ParseOutputCount(); written >= 0) {
        if (isFunc)
            outputs = written;
        else
            ReportParserError(msg::kProcOutputs);
    }
    const int inputs = static_cast<int>(parameters.size());
    // For example, "FUNC f(a, b)" gives the key "f(2,1)" and "FUNC f(a) : 3" gives "f(1,3)". MAIN
    // and WINMAIN keep the bare name.
    const std::string key =
        name.bare ? name.keyName : name.keyName + "(" + std::to_string(inputs) + "," + std::to_string(outputs) + ")";
    if (!modifiers.forward) OpenProcedureBody(key, parameters, nForm, keywordToken);
    std::string headerText = MakeProcHeaderText(modifiers.isPrivate, outputs, modifiers.forceLink, key);
    SetProcHeaderKind(headerText.data(), outputs, nForm, modifiers.forward);
    SetTokenText(header, headerText);
    RegisterProcedure(header, key, inputs, outputs, nForm, modifiers, namespaceHash);
}

// --- namespaces, #CODE, classes ------------------------------------------------

void ParseNamespace(bool opening) {
    // The directive's own text is emitted in both cases. Closing with an empty stack returns to no
    // namespace (0). Nesting A and then B leaves the stack holding the namespaces in force before
    // each, so closing B restores A.
    ParserState& p = Parser();
    EmitText(CurrentText(), p.input);
    NextToken();
    if (!opening) {
        if (p.namespaceStack.empty()) {
            p.currentNamespace = 0;
        } else {
            p.currentNamespace = p.namespaceStack.back();
            p.namespaceStack.pop_back();
        }
        return;
    }
    if (p.code == kCodeEnd || p.code == ';') {
        ReportParserError(msg::kSyntaxError);
        return;
    }
    EmitText(CurrentText(), p.input);
    p.namespaceStack.push_back(p.currentNamespace);
    p.currentNamespace = p.input->hash;
    NextToken();
}

// #CODE "file,line": the following tokens come from this file.
void ParseCodeDirective() {
    // Takes the quoted operand, strips both quotes and keeps the text before the first ",". For
    // example, "\"a.q,12\"" gives "a.q". A name shorter than two characters sets no file name. A
    // non-string operand is left for the statement loop.
    ParserState& p = Parser();
    NextToken();
    if (p.code != 'V' || CurrentText()[0] != '"') return;
    std::string_view text = CurrentText();
    text = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
    text = text.substr(0, text.find(','));
    SetParserFileName(text.size() >= 2 ? std::string(text).c_str() : nullptr);
    NextToken();
}

// ASCII letters or underscore only; a null token is not a word.
bool IsWord(const TokenNode* token) {
    if (token == nullptr) return false;
    const char first = token->text[0];
    return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
}

void EndClass(const TokenNode* at) {
    ParserState& p = Parser();
    CloseClassMainCode(at);
    p.currentClass = nullptr;
    p.classFromDottedName = false;
}

// class: #CLASS name [base]   -- a base is a class declared before, written
// after the name (a word followed by "(" is a statement instead)
void ParseClassDirective() {
    // A new #CLASS first ends any open one. A following token with code 'y' is taken as the base
    // unless it is the class's own name or is followed by "(" (a statement). Emits the class
    // marker, the base (an empty text when none) and the name. It then opens the class's
    // __INIT(0,0) body at depth 1, registered once per namespace. Its member code starts by
    // calling the base's __INIT.
    ParserState& p = Parser();
    TokenNode* directive = p.input;
    if (p.currentClass != nullptr) EndClass(directive);
    NextToken();
    if (!IsWord(p.input)) {
        ReportParserError(msg::kSyntaxError);
        return;
    }
    TokenNode* nameToken = p.input;
    const std::string name(CurrentText());
    NextToken();
    std::string base;
    const TokenNode* baseToken = directive;
    if (p.code == 'y' && p.input->hash != nameToken->hash &&
        !(p.input->next != nullptr && p.input->next->text[0] == '(')) {
        base = CurrentText();
        baseToken = p.input;
        NextToken();
    }
    ClassRecord* record = AddUnitClass(name, base);
    EmitMarker(Keyword::DirectiveClass, directive);
    EmitText(base, baseToken);
    EmitText(name, nameToken);
    const std::string key = ClassCodeName(name).append(".__INIT(0,0)");
    std::string header = MakeProcHeaderText(false, 0, false, key);
    SetProcHeaderKind(header.data(), 0, false, false);
    EmitText(header, nameToken);
    EmitMarker(Keyword::EndDecl, nameToken);
    if (FindUnitProcedure(key, p.currentNamespace, false, false, true) < 0 &&
        AddUnitProcedure(key, 0, false, false, p.currentNamespace, {}) < 0)
        ReportParserError(msg::kTooManyProcedures);
    p.currentClass = record;
    p.classFromDottedName = false;
    // When AddUnitClass gives no record, no member body is marked open, so CloseClassMainCode
    // emits no END for it.
    p.classMainOpen = record != nullptr;
    p.blockDepth = 1;
    p.procedureKey = key;
    p.firstOperationDone = false;
    AddLocalName("SELF$");
    AddLocalName("OBJECTNAME$");
    if (!base.empty()) EmitKindText(kKindInheritedCall, ClassCodeName(base).append(".__INIT(0,0)"), baseToken);
}

void ParseEndClassDirective() {
    ParserState& p = Parser();
    // Only a class opened by #CLASS can be ended; one opened by a dotted procedure name ends with
    // its procedure.
    if (p.currentClass == nullptr || p.classFromDottedName)
        ReportParserError(msg::kSyntaxError);
    else
        EndClass(p.input);
    NextToken();
}

void ParseInheritedDirective() {
    ParserState& p = Parser();
    if (p.currentClass == nullptr) {
        ReportParserError(msg::kSyntaxError);
        NextToken();
        return;
    }
    if (p.currentClass->baseHash == 0)
        ReportParserError(FormatParserMessage(msg::kNoInheritanceDefined, p.currentClass->name));
    // Set even when the error was reported. ParseOneStatement clears it after any statement that
    // does not start with #INHERITED.
    p.inheritedPending = true;
    NextToken();
}

// object: #OBJECT class variable ['(' arguments ')']
void ParseObjectDirective() {
    // Emits the quoted class name, the variable, the class marker and a stack save. An unknown
    // class is reported, but the object is still built. The constructor's arguments are parsed
    // with the value count restored afterwards, so they are never dropped as unused results.
    ParserState& p = Parser();
    TokenNode* directive = p.input;
    NextToken();
    if (!IsWord(p.input)) {
        ReportParserError(msg::kSyntaxError);
        return;
    }
    const std::string className(CurrentText());
    if (FindUnitClass(p.input->hash) == nullptr) ReportParserError(FormatParserMessage(msg::kClassNotFound, className));
    NextToken();
    if (p.code != 'O') {
        ReportParserError(msg::kVariableExpected);
        return;
    }
    const std::string quoted = QuotedText(className);
    const std::string variable(CurrentText());
    TokenNode* variableToken = p.input;
    EmitText(quoted, directive);
    EmitText(variable, variableToken);
    EmitFixedText(kClassMarker, directive);
    EmitMarker(Keyword::SaveSp2, directive);
    NextToken();
    if (p.code == '(') {
        const int saved = p.valueCount;
        ParseArgumentList();
        p.valueCount = saved;
    }
    // The constructor step takes the variable: its instance is the object.
    EmitText(variable, variableToken);
    EmitFixedText(kClassCreateMarker, directive);
}

// class-typing: class '(' variable {',' variable} ')'   -- __CLASS2 per
// variable when the statement ends there, else __CLASS3 (a value)
void ParseClassTyping() {
    // Each typed variable is parsed into its own detached list. p.output is swapped with null and
    // then swapped back, so its tokens can be replayed after the quoted class name once the whole
    // list is known. An address operand ('v') drops its first character and adds a
    // variable-address marker.
    ParserState& p = Parser();
    TokenNode* classToken = p.input;
    const std::string quoted = QuotedText(CurrentText());
    NextToken();
    if (p.code != '(') {
        ReportParserError(msg::kExpressionExpected);
        return;
    }
    ++p.parenthesisDepth;
    NextToken();
    struct Typed {
        TokenNode* side;
        bool indexed;
    };
    std::vector<Typed> typed;
    while (p.code != ')' && p.code != ';' && p.code != kCodeEnd) {
        const bool address = p.code == 'v';
        if (p.code != 'O' && !address) {
            ReportParserError(msg::kVariableExpected);
            SkipPastClosingParenthesis();
            --p.parenthesisDepth;
            // The detached lists are not in the output, so they are freed here.
            for (const Typed& item : typed) FreeTokenList(item.side);
            return;
        }
        TokenNode* nameToken = p.input;
        std::string name(CurrentText().substr(address ? 1 : 0));
        NextToken();
        TokenNode* saved = std::exchange(p.output, nullptr);
        bool indexed = false;
        if (p.code == '[') {
            indexed = true;
            EmitKindText(kKindWorkedOn, name, nameToken);
            ParseOffsetIndex(address);
        } else {
            EmitText(name, nameToken);
            if (address) EmitMarker(Keyword::VarAddr, nameToken);
        }
        typed.push_back({std::exchange(p.output, saved), indexed});
        if (p.code != ',') break;
        NextToken();
    }
    --p.parenthesisDepth;
    if (p.code == ')')
        NextToken();
    else
        ReportParserError(msg::kClosingParenthesisMissing);
    const bool statementEnds = p.code == ';' || p.code == kCodeEnd;
    // A "." token not ending in a sigil starts a method call. The class steps then go into a list
    // of their own, which ParseCallChain receives as the call's object.
    const bool methodFollows = p.input != nullptr && p.input->text[0] == '.' && !EndsWithSigil(CurrentText());
    // "Class(x$).method(...)": the method runs on the typed object; the class
    // step goes after the method's arguments (see EmitLateBoundCall).
    TokenNode* saved = methodFollows ? std::exchange(p.output, nullptr) : nullptr;
    for (const Typed& item : typed) {
        EmitText(quoted, classToken);
        if (statementEnds && item.indexed) ReportParserError(msg::kClassTypeArray);
        EmitSideList(item.side);
        EmitText(statementEnds ? kClassTypeMarker : kClassValueMarker, classToken);
        // As a value each typed variable leaves one value, unless a method call takes it. For
        // example, "Foo(a$, b$) + x" counts two.
        if (!statementEnds && !methodFollows) ++p.valueCount;
    }
    if (methodFollows) ParseCallChain(CallObject{std::exchange(p.output, saved), true});
}

// --- the statement loop -------------------------------------------------------

bool IsProcedureCode(char code) {
    // PROC, FUNC and the modifier codes that ParseProcModifiers reads ('3' forward, 'k'
    // force-link, '4' override, 'E' private, 'e' public). Each of them starts a procedure header.
    return code == '1' || code == '2' || code == '3' || code == '4' || code == 'k' || code == 'e' || code == 'E';
}

// Tokens that may only start a statement: procedure heads, the class, object and namespace
// directives, and #CODE. Inside an expression or an argument list they are a syntax error.
bool IsStatementOnlyCode(char code) {
    switch (code) {
    case '1': case '2': case '3': case '4': case 'k': case 'e': case 'E':
    case 'S': case 's': case 'o': case 'U': case 'u': case '`':
        return true;
    default:
        return false;
    }
}

bool BeginsStatement(char code) {
    switch (code) {
    case 'V': case 'O': case 'F': case 'v': case '1': case '2': case '3': case '4': case 'k': case '`':
    case 'S': case 's': case 'o': case 'y': case 'e': case 'E': case 'i': case '(': case '-': case 'U':
    case 'u': case 'n':
        return true;
    default:
        return false;
    }
}

// A statement that starts with a value, "(" or "-" is a CASE label; no other statement can start
// that way.
bool IsCaseLabelStart(char code) { return code == 'V' || code == '(' || code == '-'; }

// A word nothing knows, followed by "(": a call of a procedure not defined.
bool IsUnknownCall(const TokenNode* token, char code) {
    // Code ' ' is a word no table knows.
    return code == ' ' && token != nullptr && token->next != nullptr && token->next->text[0] == '(';
}

// Statements that need no ";" or "," after them.
bool EndsWithoutSeparator(uint16_t firstGroups, char firstCode) {
    // Procedure heads and 'C' and 'y' tokens end without a separator, as do the words in
    // kNoSeparatorWord.
    if (IsProcedureCode(firstCode) || firstCode == 'C' || firstCode == 'y') return true;
    return (firstGroups & kNoSeparatorWord) != 0;
}

// Statements after which no FIRST_OP goes: declarations and procedure heads.
bool IsDeclarationStart(uint16_t firstGroups, char firstCode) {
    if (IsProcedureCode(firstCode)) return true;
    return (firstGroups & kDeclarationStart) != 0;
}

// case-label: value {',' value} ':'
void ParseCaseLabel() {
    // Emits the start-of-label marker, then each value, then ":" joined to the count. For example,
    // "1, 2, 3:" emits ":3". Once the depth limit is hit the loop stops and no colon error is
    // added. The label's values are not counted as leftovers.
    ParserState& p = Parser();
    TokenNode* first = p.input;
    const int saved = p.valueCount;
    EmitMarker(Keyword::StartCase, first);
    p.inCaseLabel = true;
    int values = 0;
    for (;;) {
        ParseExpression(0);
        ++values;
        if (p.code != ',' || p.depthExceeded) break;
        NextToken();
    }
    p.inCaseLabel = false;
    if (p.code == 'C' && CurrentText() == ":") {
        EmitText(std::string(":").append(std::to_string(values)), p.input);
        NextToken();
    } else if (!p.depthExceeded) {
        ReportParserError(msg::kColonOrCommaExpected);
    }
    p.valueCount = saved;
}

// Emits the marker once per procedure or class body, before its first statement that starts with a
// variable, a function, an address, a class typing or a namespace and is not a declaration.
// firstOperationDone is reset at every procedure header and #CLASS.
void MaybeEmitFirstOperation(uint16_t firstGroups, char firstCode) {
    ParserState& p = Parser();
    const bool operation = firstCode == 'O' || firstCode == 'F' || firstCode == 'v' || firstCode == 'y' ||
                           firstCode == 'n';
    if (p.firstOperationDone || !operation || IsDeclarationStart(firstGroups, firstCode)) return;
    EmitMarker(Keyword::FirstOp, p.input);
    p.firstOperationDone = true;
}

// Skips the rest of a statement whose expression went too deep.
void SkipBrokenStatement() {
    // Drops the rest of the statement up to ";" and puts every counter back to its
    // start-of-statement value. That clears the flag, which otherwise stays set until here.
    ParserState& p = Parser();
    ReportParserError(msg::kTooDeep);
    p.depthExceeded = false;
    while (p.code != ';' && p.code != kCodeEnd) NextToken();
    p.valueCount = 0;
    p.targetCount = 1;
    p.parseDepth = 0;
    p.argumentDepth = 0;
    p.parenthesisDepth = 0;
    p.valueWanted = false;
    p.inCaseLabel = false;
    p.declarationMode = 0;
    p.pendingNamespace = PendingNamespace{};
}

// The separator after a statement: ";" or ",", or else "Syntax error" and
// one token (and a ":" after it) skipped.
void ParseSeparator(TokenNode* first, bool exempt) {
    // Only ";" resets the value and target counts. After "," they carry over into the next
    // statement. When profiling, every separated statement emits its profile record.
    ParserState& p = Parser();
    if (p.code == ';' || p.code == ',') {
        if (Switches.profiling) EmitProfileToken(first);
        if (p.code == ';') {
            p.valueCount = 0;
            p.targetCount = 1;
        }
        NextToken();
        return;
    }
    // The end of the input ends the last statement as well.
    if (exempt || p.code == kCodeEnd) return;
    ReportParserError(msg::kSyntaxError);
    SkipToken();
    if (p.code == 'C') SkipToken();
}

// The debugger hook goes before each statement except case labels and the loop and own-place
// words. Mode directives are copied through as they stand.
void ParseOneStatement(TokenNode* first) {
    ParserState& p = Parser();
    const uint32_t firstHash = first->hash;
    const char firstCode = p.code;
    const bool caseLabel = IsCaseLabelStart(firstCode);
    const bool debug = Switches.debugMode;
    const uint16_t firstGroups = WordGroupsOf(firstHash);
    if (debug && !caseLabel && (firstGroups & (kLoopStart | kOwnDebugPlace)) == 0) EmitDebugToken(first);

    const bool directive = (firstGroups & kModeDirective) != 0;
    if (directive) {
        EmitText(CurrentText(), first);
        NextToken();
    } else if (caseLabel) {
        ParseCaseLabel();
    } else if (BeginsStatement(firstCode) || IsUnknownCall(first, firstCode)) {
        MaybeEmitFirstOperation(firstGroups, firstCode);
        ParseStatement();
    }
    if (firstCode != 'i') p.inheritedPending = false;
    if (p.depthExceeded) {
        SkipBrokenStatement();
    } else if (p.targetCount <= 1) {
        // A call whose result no one takes.
        for (; p.valueCount > 0; --p.valueCount) EmitFixedText(kDropStackMarker, first);
        p.valueCount = 0;
    }
    ParseSeparator(first, directive || caseLabel || EndsWithoutSeparator(firstGroups, firstCode));
    if (debug && (firstGroups & kBlockEnd)) EmitDebugToken(first);
}

// A child's text: expression items whose values stay for the caller.
void ParseChildItem(TokenNode* first) {
    // In child mode each item is an expression whose values stay on the stack; none are dropped.
    ParserState& p = Parser();
    ParseExpression(0);
    if (p.depthExceeded) SkipBrokenStatement();
    ParseSeparator(first, false);
}

// ASCII only; other bytes are copied unchanged.
std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

namespace {

// ParseStatement for every token but a variable or a value. Apart, so that
// those two, the most common, run without the frame this one needs.
[[gnu::noinline]] void ParseOtherStatement() {
    // The tests run in this order: statement-only codes outside statement level, then procedure
    // heads, keyword statements (only at statement level), unknown calls, the directives, and
    // finally an operand. Something that is no operand at a separator is reported as a missing
    // expression and left in place. Anything else is reported and skipped.
    ParserState& p = Parser();
    const bool statementLevel = !p.valueWanted && !InArguments();
    if (IsStatementOnlyCode(p.code) && !statementLevel) {
        ReportParserError(msg::kSyntaxError);
        SkipToken();
    } else if (IsProcedureCode(p.code)) {
        ParseProcedureDefinition();
    } else if (p.code == 'F' && statementLevel && ParseKeywordStatement()) {
        // done
    } else if (IsUnknownCall(p.input, p.code)) {
        ParseCall();  // reported there, after its arguments
    } else {
        switch (p.code) {
        case 'S': ParseClassDirective(); break;
        case 's': ParseEndClassDirective(); break;
        case 'o': ParseObjectDirective(); break;
        case 'i':
            // Inside an expression the inherited call is the operand itself.
            ParseInheritedDirective();
            // In an expression, #INHERITED is followed by the operand it applies to, which is
            // parsed here as well.
            if (!statementLevel) ParseStatement();
            break;
        case 'U': ParseNamespace(true); break;
        case 'u': ParseNamespace(false); break;
        case '`': ParseCodeDirective(); break;
        case 'y': ParseClassTyping(); break;
        default:
            if (ParseOperand()) break;
            if (p.code == ';' || p.code == ',' || p.code == kCodeEnd) {
                ReportParserError(msg::kExpressionExpected);
            } else {
                ReportParserError(msg::kSyntaxError);
                SkipToken();
            }
        }
    }
}

}  // namespace

// Every statement and operand passes through here, so parseDepth bounds the recursion. Once over
// kMaxParseDepth, depthExceeded stays set and every further call returns at once until
// SkipBrokenStatement clears it.
void ParseStatement() {
    ParserState& p = Parser();
    if (p.depthExceeded) return;
    if (p.parseDepth >= kMaxParseDepth) {
        p.depthExceeded = true;
        return;
    }
    ++p.parseDepth;
    // A variable or a value, the most common: none of the tests below applies.
    if (p.code == 'O' || p.code == 'V')
        ParseOperand();
    else
        ParseOtherStatement();
    --p.parseDepth;
}

// Consumes modifier tokens until the first other code, which is left for the caller. Of PRIVATE
// and PUBLIC, the last one written wins. OVERRIDE is reported inside a #CLASS block but still
// recorded.
void ParseProcModifiers(ProcModifiers& modifiers) {
    ParserState& p = Parser();
    for (;; NextToken()) {
        switch (p.code) {
        case '3': modifiers.forward = true; continue;
        case 'k': modifiers.forceLink = true; continue;
        case '4':
            if (p.currentClass != nullptr && !p.classFromDottedName) ReportParserError(msg::kOverrideInClass);
            modifiers.override = true;
            continue;
        case 'E': modifiers.isPrivate = true; continue;
        case 'e': modifiers.isPrivate = false; continue;
        default: return;
        }
    }
}

void EmitDebugToken(const TokenNode* statement) {
    if (statement->hash == Hash(Keyword::DirectiveCode)) return;
    EmitMarker(Keyword::DebugMarker, statement);
}

// The shown name is computed once per file name and cached in the parser state, which saves a
// file-system look-up per statement. All three emitted tokens (quoted name, line number, profile
// marker) carry the statement's position.
void EmitProfileToken(const TokenNode* statement) {
    ParserState& p = Parser();
    // The file name: its name part when the file exists, else the text as
    // it stands, lower-cased either way. Looked up once per name.
    std::string shown = "<null>";
    if (p.hasFileName) {
        if (p.profileFileFor != p.fileName || p.profileFileShown.empty()) {
            p.profileFileFor = p.fileName;
            p.profileFileShown =
                LowerCase(FileExists(p.fileName) ? ExtractFileName(p.fileName) : std::string_view(p.fileName));
        }
        shown = p.profileFileShown;
    }
    EmitTextAt(QuotedText(shown), statement->line, statement->column);
    EmitTextAt(std::to_string(statement->line), statement->line, statement->column);
    EmitTextAt(kProfileMarker, statement->line, statement->column);
}

// NextToken(true) reads the first token. A statement that consumed nothing is stepped over, so the
// loop always advances. The input tokens read so far are freed after each statement, so the input
// list never holds more than the current statement. Returns the last output token.
TokenNode* ParseStatementList() {
    ParserState& p = Parser();
    NextToken(true);
    while (p.code != kCodeEnd) {
        TokenNode* first = p.input;
        p.statementFirst = first;
        p.declarationMode = 0;
        if (p.childMode)
            ParseChildItem(first);
        else
            ParseOneStatement(first);
        // Nothing consumed: step over the token so the loop always ends.
        if (p.input == first) SkipToken();
        // The statement's input tokens are read: free them.
        DeleteTokensBefore(first, p.input);
    }
    return p.output;
}

// Any nonzero mode parses child text (expression items). The input starts at the head of the list
// that ends at lastInputToken. The parser state is reset before the parse and again after it, so
// no state leaks into the next call.
TokenNode* ParseSource(const char* fileName, int mode, TokenNode* lastInputToken) {
    ResetParserState();
    ParserState& p = Parser();
    p.childMode = mode != 0;
    SetParserFileName(fileName);
    const TokenListHead head = FindTokenListHead(lastInputToken);
    p.input = head.first;
    p.tokenTotal = head.count;
    if (const auto& hooks = GetParserProgressHooks(); hooks.showText != nullptr)
        hooks.showText(std::string("Parsing (").append(ExtractFileName(p.fileName)).append(")..."));
    TokenNode* last = ParseStatementList();
    ResetParserState();
    return last;
}

}  // namespace qob
