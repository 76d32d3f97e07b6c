// tests/compiler/number_function_programs_test.cpp
// Functions compiled from source that only compute with numbers: which of
// them get a number form (a body with any effect beyond its result must
// not), and that a call gives the same result with or without one, also
// where the form gives up and the nodes run instead.
#include <cstring>
#include <string>
#include <vector>

#include "codegen_support.h"
#include "runtime/registry/function_table.h"
#include "runtime/vm/instruction.h"
#include "runtime/vm/number_functions.h"
#include "runtime/vm/opcodes.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/value_stack.h"
#include "runtime/vm/vm.h"

namespace qob::testing {
namespace {

std::vector<double> number_traced;

// trace(x): appends a number to number_traced.
void Builtin_numbertrace() { number_traced.push_back(PopNumber()); }

class NumberFunctionTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        ASSERT_GE(RegisterBuiltin("trace", Builtin_numbertrace, 1, false), 0);
    }

    // Compiles and runs source; the values it traced.
    std::vector<double> Run(const std::string& source, bool optimize) {
        number_traced.clear();
        CompileSource(source, optimize);
        EXPECT_EQ(Errors(), "") << source;
        EXPECT_TRUE(RunEntry()) << source;
        EXPECT_EQ(context->callDepth, 0) << source;
        EXPECT_EQ(context->argumentFrame.count, 0) << source;
        EXPECT_EQ(CountStackEntries(context->stackTop), 1) << source;
        return number_traced;
    }

    // The STARTPROC node of the procedure whose name starts with name and "(".
    Instruction* Procedure(const char* name) const {
        const size_t length = std::strlen(name);
        for (Instruction* node = program; node; node = node->next)
            if (node->opcode == static_cast<uint32_t>(Opcode::STARTPROC) && node->text &&
                std::strlen(node->text) > 4 + length && std::strncmp(node->text + 4, name, length) == 0 &&
                node->text[4 + length] == '(')
                return node;
        return nullptr;
    }

    // What the first calls left in the procedure's side record: a form or not.
    bool HasForm(const char* name) const {
        const Instruction* start = Procedure(name);
        if (!start || !start->extra) return false;
        const NumberFunction* form = start->extra->numberForm;
        return form && reinterpret_cast<uintptr_t>(form) != kNoNumberForm;
    }
};

struct FormCase {
    const char* what;
    const char* source;  // defines F (and what it needs) and a MAIN that traces
    bool form;           // whether F gets a number form when optimised
    std::vector<double> trace;
};

const FormCase kFormCases[] = {
    {"recursion with two calls",
     "FUNC F(N$)\n IF (N$ < 2)\n  RETURN(N$);\n END;\n RETURN(F(N$ - 1) + F(N$ - 2));\nEND;\n"
     "PROC MAIN\n trace(F(15)); trace(F(1)); trace(F(-3));\nEND;\n",
     true,
     {610, 1, -3}},
    {"two parameters, ELSE and a call as an argument",
     "FUNC F(M$, N$)\n IF (M$ == 0)\n  RETURN(N$ + 1);\n ELSE\n  IF (N$ == 0)\n   RETURN(F(M$ - 1, 1));\n  END;\n"
     " END;\n RETURN(F(M$ - 1, F(M$, N$ - 1)));\nEND;\n"
     "PROC MAIN\n trace(F(2, 3)); trace(F(0, 7));\nEND;\n",
     true,
     {9, 8}},
    {"three parameters in order, assignments to them, every operator",
     "FUNC F(A$, B$, C$)\n A$ = A$ * 100 + B$ * 10;\n B$ = C$ - A$ / 4;\n"
     " RETURN(A$ + C$ + (B$ MOD 7) + (A$ DIV 3) + (A$ == 120) + (A$ <> 120) + (B$ < 0) + (B$ > 0) + (C$ <= 3) + "
     "(C$ >= 4) + 2 - C$);\nEND;\n"
     "PROC MAIN\n trace(F(1, 2, 3));\nEND;\n",
     true,
     {123 + (-27 % 7) + 40 + 1 + 0 + 1 + 0 + 1 + 0 + 2 - 3}},
    {"a call of another function with a form",
     "FUNC G(X$)\n RETURN(X$ * X$);\nEND;\n"
     "FUNC F(X$)\n RETURN(G(X$) + G(X$ + 1) / 2);\nEND;\n"
     "PROC MAIN\n trace(F(3));\nEND;\n",
     true,
     {17}},
    {"a global read", "FUNC F(X$)\n RETURN(X$ + G$);\nEND;\nPROC MAIN\n GLOBAL(G$);\n G$ = 5;\n trace(F(1));\nEND;\n",
     false,
     {6}},
    {"a global written",
     "FUNC F(X$)\n G$ = X$;\n RETURN(X$);\nEND;\nPROC MAIN\n GLOBAL(G$);\n trace(F(4)); trace(G$);\nEND;\n", false,
     {4, 4}},
    {"a built-in called", "FUNC F(X$)\n trace(X$);\n RETURN(X$);\nEND;\nPROC MAIN\n trace(F(2));\nEND;\n", false, {2, 2}},
    {"a text in the body",
     "FUNC F(X$)\n IF (X$ == \"2\")\n  RETURN(1);\n END;\n RETURN(0);\nEND;\nPROC MAIN\n trace(F(2));\nEND;\n",
     false,
     {1}},
    {"locals, a WHILE loop with BREAK and CONTINUE, steps and compound assignments",
     "FUNC F(A$, B$)\n LOCAL(T$, N$, S$);\n LOCAL(U$);\n WHILE (B$ <> 0)\n  T$ = A$ MOD B$;\n  A$ = B$;\n  B$ = T$;\n"
     "  N$++;\n END;\n WHILE (1)\n  U$ += 2;\n  IF (U$ < 6)\n   CONTINUE;\n  END;\n  IF (U$ > 9)\n   BREAK;\n  END;\n"
     "  S$ -= U$;\n END;\n S$ *= 3;\n N$--;\n RETURN(A$ * 1000 + N$ * 100 + S$ + U$);\nEND;\n"
     "PROC MAIN\n trace(F(48, 18)); trace(F(7, 0));\nEND;\n",
     true,
     {6000 + 200 - 42 + 10, 7000 - 100 - 42 + 10}},
    {"a local a global of its name stands for until it is declared",
     "FUNC F(X$)\n Y$ = X$;\n LOCAL(Y$);\n RETURN(Y$ + X$);\nEND;\nPROC MAIN\n trace(F(4)); trace(Y$);\nEND;\n", false,
     {8, 0}},
    {"a call of a function without a form",
     "FUNC G(X$)\n trace(X$);\n RETURN(X$);\nEND;\nFUNC F(X$)\n RETURN(G(X$) + 1);\nEND;\n"
     "PROC MAIN\n trace(F(2));\nEND;\n",
     false,
     {2, 3}},
    {"a procedure called", "PROC G(X$)\nEND;\nFUNC F(X$)\n G(X$);\n RETURN(X$);\nEND;\nPROC MAIN\n trace(F(2));\nEND;\n",
     false,
     {2}},
    // A form gives up when the nodes would run into what it does not do:
    // the call is then made the nodes' way, from the start.
    {"an end without RETURN",
     "FUNC F(X$)\n IF (X$ > 0)\n  RETURN(X$);\n END;\nEND;\nPROC MAIN\n trace(F(3)); trace(F(-1) + 10);\nEND;\n",
     true,
     {3, 10}},
    {"recursion nested too deeply inside TRY",
     "FUNC F(N$)\n IF (N$ == 0)\n  RETURN(0);\n END;\n RETURN(F(N$ - 1) + 1);\nEND;\n"
     "PROC MAIN\n ERROR% = 0;\n TRY\n  trace(F(1000000));\n EXCEPT\n END;\n trace(F(100));\nEND;\n",
     true,
     {448, 100}},
};

TEST_F(NumberFunctionTest, OnlyBodiesWithoutEffectsGetAFormAndEveryCallGivesTheNodesResult) {
    for (const FormCase& c : kFormCases) {
        for (const bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (optimize ? ", optimised" : ""));
            EXPECT_EQ(Run(c.source, optimize), c.trace);
            // (Unoptimised code keeps frames in nodes of their own, which no form takes.)
            EXPECT_EQ(HasForm("F"), c.form && optimize);
        }
    }
}

// ERROR% holding a text makes each call copy it into LASTERROR%: those
// calls take the nodes' way, and the copy is made.
TEST_F(NumberFunctionTest, ACallWhileErrorHoldsATextCopiesItToLastError) {
    EXPECT_EQ(Run("FUNC F(X$)\n RETURN(X$ + 1);\nEND;\n"
                  "PROC MAIN\n trace(F(1));\n LASTERROR% = 0;\n ERROR% = \"failed\";\n trace(F(2));\n"
                  " trace(LASTERROR% == \"failed\");\nEND;\n",
                  true),
              (std::vector<double>{2, 3, 1}));
    EXPECT_TRUE(HasForm("F"));
}

// Methods that only compute with numbers in their object's members, their
// parameters and their locals get a form too. The object's members take the
// form's results as the nodes would have stored them; a call whose object
// does not give the form what it takes (a member holding more than a
// number, a member standing for a parameter, a name that is no member)
// takes the nodes' way, with the same result.
struct MethodCase {
    const char* what;
    const char* source;  // defines class K with method F (and what it needs) and a MAIN that traces
    bool form;           // whether F gets a number form when optimised
    std::vector<double> trace;
};

const char kCounter[] =
    "#CLASS K\nPUBLIC(T$, U$);\nT$ = 0;\nU$ = 100;\n"
    "PUBLIC PROC F(N$)\n T$ = T$ + N$;\n U$ -= 1;\nEND;\n"
    "PUBLIC FUNC G\n RETURN(T$ * 1000 + U$);\nEND;\n#ENDCLASS\n";

const MethodCase kMethodCases[] = {
    {"a procedure on two members, many calls, two objects",
     "PROC MAIN\n LOCAL(I$);\n #OBJECT K A$;\n #OBJECT K B$;\n FOR (I$, 1, 50)\n  A.F(I$ MOD 7);\n END;\n"
     " B.F(5);\n trace(A.T$); trace(A.U$); trace(B.T$); trace(B.U$); trace(A.G()); trace(A.G() + B.G());\nEND;\n",
     true,
     {148, 50, 5, 99, 148050, 148050 + 5099}},
    {"a function called as a statement and inside an expression",
     "PROC MAIN\n #OBJECT K A$;\n A.F(2);\n A.G();\n trace(A.G() * 2); trace((A.G() - 99) / 2 + A.G());\nEND;\n",
     true,
     {2 * 2099, 1000 + 2099}},
    {"objects freed and made again between calls, maybe in the same place",
     "PROC MAIN\n LOCAL(I$);\n FOR (I$, 1, 3)\n  #OBJECT K A$;\n  A.F(I$);\n  A.F(I$);\n  trace(A.T$);\n"
     "  freeobject(A$);\n  #OBJECT K B$;\n  B.F(10);\n  trace(B.T$);\n  freeobject(B$);\n END;\nEND;\n",
     true,
     {2, 10, 4, 10, 6, 10}},
    // (A method run on many objects in turn keeps each one's member records;
    // an object made and freed between passes makes every one of them
    // looked up again, and one object's member holding a text for a pass
    // sends that object's calls the nodes' way.)
    {"many objects in turn, an object freed between passes, a member holding a text for a pass",
     "PROC MAIN\n LOCAL(I$, S$);\n L$ = [];\n FOR (I$, 1, 200)\n  #OBJECT K B$;\n  L$ = madd(L$, B$);\n END;\n"
     " #OBJECT K Z$;\n L$ = madd(L$, Z$);\n FOREACH (L$, O$)\n  K(O$).F(1);\n END;\n"
     " #OBJECT K Y$;\n freeobject(Y$);\n Z.U$ = \"x\";\n FOREACH (L$, O$)\n  K(O$).F(2);\n END;\n"
     " Z.U$ = 50;\n FOREACH (L$, O$)\n  K(O$).F(3);\n END;\n S$ = 0;\n FOREACH (L$, O$)\n  S$ += K(O$).G();\n END;\n"
     " trace(S$); trace(Z.T$); trace(Z.U$);\nEND;\n",
     true,
     {200 * 6097 + 6049, 6, 49}},
    {"a member holding a text, taken by the nodes, then a number again",
     "PROC MAIN\n #OBJECT K A$;\n A.F(1);\n A.U$ = \"x\";\n A.T$ = 10;\n A.F(2);\n A.U$ = 7;\n A.F(3);\n"
     " trace(A.T$); trace(A.U$);\nEND;\n",
     true,
     {15, 6}},
    {"a parameter a member of its name stands for",
     "#CLASS H\nPUBLIC(N$, T$);\nN$ = 40;\nT$ = 0;\nPUBLIC PROC F(N$)\n T$ = T$ + N$;\nEND;\n#ENDCLASS\n"
     "PROC MAIN\n #OBJECT H A$;\n A.F(1);\n A.F(2);\n trace(A.T$); trace(A.N$);\nEND;\n",
     true,
     {80, 40}},
    {"a name no member has",
     "#CLASS H\nPUBLIC(T$);\nT$ = 0;\nPUBLIC PROC F(N$)\n T$ = T$ + N$ + G$;\nEND;\n#ENDCLASS\n"
     "PROC MAIN\n GLOBAL(G$);\n G$ = 100;\n #OBJECT H A$;\n A.F(1);\n A.F(2);\n trace(A.T$);\nEND;\n",
     true,
     {203}},
    {"a loop and locals changing a member each pass, from another method through SELF",
     "#CLASS H\nPUBLIC(S$, P$);\nS$ = 0;\nP$ = 1;\n"
     "PUBLIC PROC F(N$)\n LOCAL(I$);\n FOR (I$, 1, N$)\n  S$ += I$;\n  IF (I$ MOD 2 == 0)\n   P$ *= 2;\n  END;\n END;\nEND;\n"
     "PUBLIC PROC TWICE(N$)\n SELF.F(N$);\n SELF.F(N$ + 1);\nEND;\n#ENDCLASS\n"
     "PROC MAIN\n #OBJECT H A$;\n A.TWICE(4);\n trace(A.S$); trace(A.P$);\nEND;\n",
     true,
     {25, 16}},
    // (A function called from a method looks its names up in the object's
    // members first: HALF's T$ is the member.)
    {"a call of a function with a form, one of whose names a member has",
     "FUNC SQ(X$)\n RETURN(X$ * X$);\nEND;\nFUNC HALF(T$)\n RETURN(T$ / 2);\nEND;\n"
     "#CLASS H\nPUBLIC(T$);\nT$ = 3;\nPUBLIC FUNC F(N$)\n RETURN(SQ(N$) + T$);\nEND;\n"
     "PUBLIC FUNC E(N$)\n RETURN(HALF(N$) + T$);\nEND;\n#ENDCLASS\n"
     "PROC MAIN\n #OBJECT H A$;\n trace(A.F(4)); trace(A.E(10)); trace(A.T$);\nEND;\n",
     true,
     {19, 4.5, 3}},
    {"a method that calls a built-in", "#CLASS H\nPUBLIC(T$);\nT$ = 3;\nPUBLIC PROC F(N$)\n trace(T$ + N$);\nEND;\n#ENDCLASS\n"
     "PROC MAIN\n #OBJECT H A$;\n A.F(1);\n trace(A.T$);\nEND;\n",
     false,
     {4, 3}},
};

TEST_F(NumberFunctionTest, MethodsOnNumberMembersGetAFormAndEveryCallGivesTheNodesResult) {
    for (const MethodCase& c : kMethodCases) {
        for (const bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (optimize ? ", optimised" : ""));
            const std::string source = std::string(kCounter) + c.source;
            EXPECT_EQ(Run(source, optimize), c.trace);
            // (Unoptimised, a body that opens no argument frame gets one too.)
            if (optimize) {
                EXPECT_EQ(HasForm(std::strstr(c.source, "#CLASS H") ? "__CLASSCODE_H.F" : "__CLASSCODE_K.F"), c.form);
            }
        }
    }
}

}  // namespace
}  // namespace qob::testing
