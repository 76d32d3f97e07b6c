// tests/compiler/front_end/parser_state_test.cpp
// The token classifier: the code each shape of token text gets.
#include "compiler/front_end/parser_state.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/front_end/token_list.h"
#include "runtime/data/hash.h"
#include "runtime/registry/function_table.h"

namespace qob {
namespace {

TEST(ClassifyTokenTest, EachShapeOfTextGetsItsCode) {
    struct Case {
        const char* text;
        char code;
    };
    constexpr Case kCases[] = {
        {"&", 'a'},    {"=", '$'},     {"&=", '$'},   {"+=", '$'},   {"-=", '$'},   {"*=", '$'},   {"/=", '$'},
        {"|=", '$'},   {"^=", '$'},    {"==", '='},   {"<>", kCodeNotEqual}, {"<=", '!'}, {">=", '.'},
        {"%", '%'},    {"%1", 'V'},    {"12", 'V'},   {"\"x\"", 'V'}, {"&A$", 'v'}, {"&B%", 'v'},  {"&F", 'l'},
        {"::", 'n'},   {":X", 'C'},    {":", 'C'},    {",", ','},    {"~", '~'},    {"~A", '~'},   {"A$", 'O'},
        {"B%", 'O'},   {"++", 'p'},    {"--", 'm'},   {"+", '+'},    {"-", '-'},    {"+-", '+'},   {"*", '*'},
        {"/", '/'},    {"(", '('},     {")", ')'},    {"@", '@'},    {"[", '['},    {"]", ']'},    {"|", 'r'},
        {"||", 'r'},   {"^", 'x'},     {".X", 'F'},   {"AND", 'A'},  {"MOD", 'M'},  {";", ';'},    {"QWERTY", ' '},
        // A "$" or "%" ending outranks the operator shape, but not an
        // assignment operator, a number, a text, ":" or "~".
        {".X$", 'O'},  {"+X$", 'O'},   {"-$", 'O'},   {"*B%", 'O'},  {"(A$", 'O'},  {"|$", 'O'},   {"^$", 'O'},
        {",A$", 'O'},  {"=A$", 'O'},   {"&$", 'v'},   {"1$", 'V'},   {"\"A$\"", 'V'}, {"%=", 'V'}, {":A$", 'C'},
        {"~A$", '~'},  {"::X", 'C'},   {"--X", '-'},  {"+++", '+'},  {"&&", 'l'},   {",,", ' '},   {"=X", ' '},
    };
    ResetParserState();
    for (const Case& c : kCases) {
        TokenNode* token = nullptr;
        EmitToken(token, c.text, "shape.qob", 1, 1);
        int builtin = 0;
        EXPECT_EQ(ClassifyToken(token, builtin), c.code) << c.text;
        FreeTokenList(token);
    }
}

// A keyword gets its code, and the function-table record of its name as the
// table stands at each look-up: one registered, or the table freed, after
// the keyword was last classed is seen. PUBLIC and PRIVATE before "(" are
// calls.
TEST(ClassifyTokenTest, KeywordsTakeTheirBuiltInAsTheFunctionTableStands) {
    struct Case {
        const char* text;
        const char* next;  // the token after it, if any
        char code;
    };
    constexpr Case kCases[] = {
        {"AND", nullptr, 'A'}, {"MOD", "3", 'M'},       {"IF", "(", 'F'},      {"END", ";", 'F'},
        {"FUNC", nullptr, '2'}, {"PUBLIC", nullptr, 'e'}, {"PUBLIC", "(", 'F'}, {"PRIVATE", "(", 'F'},
        {"PRIVATE", ";", 'E'},  {"DEFAULT", ":", 'V'},
    };
    const BuiltinHandler handler = [] {};
    ResetParserState();
    for (const Case& c : kCases) {
        FreeFunctionTable();
        TokenNode* first = nullptr;
        EmitToken(first, c.text, "keyword.qob", 1, 1);
        TokenNode* last = first;
        if (c.next != nullptr) EmitToken(last, c.next, "keyword.qob", 1, 8);
        int builtin = 0;
        EXPECT_EQ(ClassifyToken(first, builtin), c.code) << c.text;
        EXPECT_EQ(builtin, -1) << c.text;
        const int index = RegisterFunction(c.text, handler);
        ASSERT_GE(index, 0) << c.text;
        for (int again = 0; again < 2; ++again) {
            builtin = -1;
            EXPECT_EQ(ClassifyToken(first, builtin), c.code) << c.text;
            EXPECT_EQ(builtin, index) << c.text;
        }
        FreeFunctionTable();
        builtin = 0;
        EXPECT_EQ(ClassifyToken(first, builtin), c.code) << c.text;
        EXPECT_EQ(builtin, -1) << c.text;
        FreeTokenList(last);
    }
}

// A kind byte and a name become one token whose hash is its text's, for
// names of every length around the short buffer's and bytes from 0x80 (which
// the hash takes as negative).
TEST(EmitKindTextTest, TheTokenHoldsTheKindAndNameWithTheirHash) {
    ResetParserState();
    const std::string longName(70, 'N');
    const std::string names[] = {"", "A", "X$", "NAME%", "\xE9T\xFC", longName.substr(0, 62), longName.substr(0, 63),
                                 longName};
    for (const unsigned char kind : {static_cast<unsigned char>('@'), static_cast<unsigned char>(0x83)}) {
        for (const std::string& name : names) {
            const TokenNode* token = EmitKindText(kind, name, nullptr);
            ASSERT_NE(token, nullptr);
            const std::string expected = std::string(1, static_cast<char>(kind)) + name;
            EXPECT_EQ(std::string(token->text), expected) << name.size();
            EXPECT_EQ(token->hash, HashName(expected.data(), expected.size())) << name.size();
        }
    }
    FreeTokenList(gParserState.output);
    ResetParserState();
}

}  // namespace
}  // namespace qob
