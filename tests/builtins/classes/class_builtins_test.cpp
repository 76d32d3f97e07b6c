// tests/builtins/classes/class_builtins_test.cpp
// The object steps, object built-ins, kind tests and eval records on a
// hand-made context: classes without code, instances, references, the
// class list, and numbers that name no instance or record.
#include "builtins/classes/class_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "builtins/operators/operator_fixture.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/memory/memory_links.h"
#include "runtime/memory/value_blocks.h"
#include "runtime/values/list_values.h"
#include "runtime/values/objects.h"
#include "runtime/vm/value_stack.h"

namespace qob::testing {
namespace {

// Turns a record pointer into the double form in which these tests push object values and
// addresses; HeadOf reverses it.
double Address(const void* record) { return static_cast<double>(reinterpret_cast<uintptr_t>(record)); }

// Reads an object variable's value as the address of its instance head record, so a variable whose
// value is 0 yields null.
VariableRecord* HeadOf(const VariableRecord* object) {
    return reinterpret_cast<VariableRecord*>(static_cast<uintptr_t>(object->value));
}

// Hashes the whole name without its terminator, the same hash the tests expect in classHash,
// nameHash and baseHash.
uint32_t Hash(const char* name) { return HashName(name, std::strlen(name)); }

// Adds class records, object variables and instance members to OperatorTest's hand-made context,
// so the class built-ins can run without generated code.
class ClassBuiltinsTest : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        // The records that AddClass links into the context's class list are never freed by the
        // fixture, so the context is marked as their owner.
        context->ownsClassRecords = 1;
    }

    // A class record as the code generator makes them, at the head of the list.
    void AddClass(const char* name, const char* base = nullptr) {
        // The block is zeroed, so a class given no base keeps a null baseName and a zero baseHash.
        auto* record = static_cast<ClassRecord*>(platform::AllocateZeroedBlock(sizeof(ClassRecord)));
        record->name = CopyText(name);
        // The name is stored exactly as given. The tests still expect lower-case queries such as
        // "b" to match a class added as "B".
        record->nameHash = Hash(name);
        if (base) {
            record->baseName = CopyText(base);
            record->baseHash = Hash(base);
        }
        // Each record is pushed onto the head of the list, so classes come out newest first. After
        // A, B and C are added, the classes built-in lists C, B, A.
        record->next = context->classRecords;
        context->classRecords = record;
    }

    // Runs a two-argument step with (class name text, variable).
    void RunOnVariable(void (*handler)(), const char* className, VariableRecord* variable) {
        // The class name goes below and the variable on top, the order the two-argument steps pop
        // them in.
        PushText(className);
        PushVariable(variable);
        handler();
    }

    // A variable owning a new instance of the class.
    VariableRecord* NewObject(const char* name, const char* className) {
        VariableRecord* variable = Variable(name);
        // __class upper-cases the name it is given: "shape" becomes the class SHAPE.
        RunOnVariable(Builtin___class, className, variable);
        return variable;
    }

    // A public member of an instance, as its class's member code makes one.
    static void AddMember(VariableRecord* head, const char* name, double value) {
        // The member is created on the instance's head record, the same chain that the ".X$"
        // lookups in the class3/class4 tests search.
        VariableRecord* member = CreateVariable(head, name, false);
        member->value = value;
        member->flags |= kVarPublic;
    }

    // Pushes one number, runs class on it and checks that class leaves exactly one cell, described
    // as "t:NAME" for an instance and "n:0" otherwise.
    std::string RunClassOf(double value) {
        PushNumber(value);
        Builtin_class();
        EXPECT_EQ(StackDepth(), 1);
        return PopDescription();
    }

private:
    static char* CopyText(const char* text) {
        // The block is one byte longer than the text so that strcpy's terminator fits.
        auto* copy = static_cast<char*>(platform::AllocateZeroedBlock(std::strlen(text) + 1));
        std::strcpy(copy, text);
        return copy;
    }
};

TEST_F(ClassBuiltinsTest, ClassGivesTheVariableANewInstance) {
    VariableRecord* shape = NewObject("S$", "shape");
    EXPECT_EQ(StackDepth(), 0);
    // A variable made by __class both marks itself as an object and owns its class-name text.
    EXPECT_EQ(shape->flags & (kVarObject | kVarOwnsData), kVarObject | kVarOwnsData);
    EXPECT_STREQ(shape->data, "SHAPE");
    EXPECT_EQ(shape->classHash, Hash("SHAPE"));
    VariableRecord* head = HeadOf(shape);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->data, "SHAPE");
    // The head's name is compared by pointer, so the variable and the head cannot share one
    // string.
    EXPECT_NE(head->data, shape->data) << "the head owns a copy of its own";
    EXPECT_EQ(head->flags, kVarOwnsData);
    EXPECT_EQ(RunClassOf(shape->value), "t:SHAPE");
}

// A second __class replaces the variable's instance and leaves the first one
// alive: another variable may still refer to it.
TEST_F(ClassBuiltinsTest, ClassOnAnObjectVariableLeavesTheOldInstanceAlive) {
    VariableRecord* shape = NewObject("S$", "shape");
    VariableRecord* first = HeadOf(shape);
    RunOnVariable(Builtin___class, "circle", shape);
    EXPECT_NE(HeadOf(shape), first);
    EXPECT_STREQ(shape->data, "CIRCLE");
    // The first instance is still found by its address after the variable moves on to CIRCLE.
    EXPECT_EQ(RunClassOf(Address(first)), "t:SHAPE");
    // No variable owns the first instance any more, so the test frees it itself.
    FreeObjectInstance(context, first);
}

TEST_F(ClassBuiltinsTest, Class2TypesAVariableWithoutAnInstance) {
    VariableRecord* typed = Variable("T$");
    SetText(typed, "old text");
    typed->value = 42;
    // The class name is given mixed-case here and must still come out upper-case.
    RunOnVariable(Builtin___class2, "Shape", typed);
    EXPECT_EQ(StackDepth(), 0);
    EXPECT_STREQ(typed->data, "SHAPE");
    // __class2 replaces the old text with the class name, marks the variable as an object and
    // clears kVarOwnsData, because no instance is made.
    EXPECT_EQ(typed->flags & (kVarObject | kVarOwnsData), kVarObject);
    EXPECT_EQ(typed->classHash, Hash("SHAPE"));
    EXPECT_EQ(typed->value, 42) << "the value is left as it is";
}

// The member access after __class3 / __class4 reads through
// __STACKTEMPOBJECT$, which refers to the object value and pushes nothing.
TEST_F(ClassBuiltinsTest, Class3And4LetMembersOfAnObjectValueBeReached) {
    VariableRecord* a = NewObject("A$", "shape");
    VariableRecord* b = NewObject("B$", "shape");
    AddMember(HeadOf(a), "X$", 7);
    AddMember(HeadOf(b), "X$", 8);
    struct Case { void (*handler)(); VariableRecord* object; double expected; };
    // The table alternates between a and b, so each call has to retarget the same temp record
    // instead of keeping the previous instance.
    const Case cases[] = {{Builtin___class3, a, 7}, {Builtin___class4, b, 8}, {Builtin___class3, b, 8},
                          {Builtin___class4, a, 7}};
    for (const Case& c : cases) {
        PushText("shape");
        PushNumber(c.object->value);  // an object value that no variable holds
        c.handler();
        EXPECT_EQ(StackDepth(), 0);
        // ".X$" is a member access through __STACKTEMPOBJECT$. Finding 7 or 8 shows which instance
        // the last call pointed it at.
        VariableRecord* member = FindVariable(".X$", 0);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->value, c.expected);
    }
    int temps = 0;
    // Counts every temp record in the frame's chain. Four calls must have left only one.
    for (VariableRecord* r = frame->next; r; r = r->next)
        temps += r->name && std::strcmp(r->name, "__STACKTEMPOBJECT$") == 0;
    EXPECT_EQ(temps, 1) << "one record, reused";
    VariableRecord* temp = FindVariable("__STACKTEMPOBJECT$", 0);
    EXPECT_EQ(temp->flags & (kVarObject | kVarOwnsData), kVarObject) << "it never owns the object";
}

// A number typed as an object that names no record (a plain number, an
// empty element, an address inside a record) leaves __STACKTEMPOBJECT$
// with no instance, so the call after it reports instead of reading that
// address as an instance; an instance typed after it is reached again.
TEST_F(ClassBuiltinsTest, Class3And4OfANumberNamingNoInstanceLeaveNoInstance) {
    VariableRecord* a = NewObject("A$", "shape");
    AddMember(HeadOf(a), "X$", 7);
    // The numbers are a small integer, zero, a negative, a value far beyond any address, and an
    // address 8 bytes inside the variable record a.
    const double kNoInstance[] = {5, 0, -3, 1e300, Address(a) + 8};
    for (void (*handler)() : {Builtin___class3, Builtin___class4}) {
        for (double number : kNoInstance) {
            PushText("shape");
            PushNumber(number);
            handler();
            EXPECT_EQ(StackDepth(), 0);
            VariableRecord* temp = FindVariable("__STACKTEMPOBJECT$", 0);
            ASSERT_NE(temp, nullptr);
            // A number that names no instance clears the temp's value to 0 instead of keeping
            // whatever it last pointed at.
            EXPECT_EQ(temp->value, 0) << number;
            EXPECT_EQ(FindVariable(".X$", 0), nullptr) << number;
            // A valid instance typed right after each bad number must make the member reachable
            // again, so a rejected number leaves no lasting state behind.
            PushText("shape");
            PushNumber(a->value);
            handler();
            VariableRecord* member = FindVariable(".X$", 0);
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(member->value, 7);
        }
    }
}

TEST_F(ClassBuiltinsTest, NewobjectMakesAnInstanceOrAReference) {
    VariableRecord* original = NewObject("A$", "shape");
    VariableRecord* reference = Variable("R$");
    // newobject takes the target variable at the bottom, then the class name, then the source on
    // top.
    PushVariable(reference);
    PushText("Shape");
    PushVariable(original);
    Builtin_newobject();
    EXPECT_EQ(StackDepth(), 0);
    // When the source is an existing instance, the target only refers to it: same value,
    // kVarObject set, kVarOwnsData clear.
    EXPECT_EQ(reference->value, original->value);
    EXPECT_EQ(reference->flags & (kVarObject | kVarOwnsData), kVarObject);
    EXPECT_STREQ(reference->data, "SHAPE");
    EXPECT_EQ(reference->classHash, Hash("SHAPE"));

    VariableRecord* fresh = Variable("N$");
    PushVariable(fresh);
    PushText("circle");
    // A source value of 0 makes newobject create a fresh instance of the named class, which the
    // target then owns.
    PushNumber(0);
    Builtin_newobject();
    EXPECT_EQ(fresh->flags & (kVarObject | kVarOwnsData), kVarObject | kVarOwnsData);
    EXPECT_NE(fresh->value, original->value);
    EXPECT_EQ(RunClassOf(fresh->value), "t:CIRCLE");
}

TEST_F(ClassBuiltinsTest, AssignMakesAVariableReferToAnInstance) {
    VariableRecord* original = NewObject("A$", "shape");
    VariableRecord* reference = Variable("R$");
    PushVariable(reference);
    PushNumber(original->value);
    Builtin_assign();
    EXPECT_EQ(StackDepth(), 0);
    EXPECT_EQ(reference->value, original->value);
    EXPECT_EQ(reference->flags & (kVarObject | kVarOwnsData), kVarObject);
    // Variable gives a fresh record with null data, and assign leaves it null, so only the value
    // and the object flag change.
    EXPECT_EQ(reference->data, nullptr) << "the class name is left unchanged";
}

TEST_F(ClassBuiltinsTest, ClassOfSomethingThatIsNoInstanceIsZero) {
    // A real variable record that heads no instance must still be reported as 0, just like the
    // arbitrary numbers below it.
    VariableRecord* nameless = AllocateVariableRecord(context, false);
    EXPECT_EQ(RunClassOf(Address(nameless)), "n:0");
    for (double number : {0.0, 4096.0, -1.0, 123456789.0}) EXPECT_EQ(RunClassOf(number), "n:0") << number;
    FreeVariableRecord(context, nameless);
}

TEST_F(ClassBuiltinsTest, IsFollowsTheBaseClasses) {
    AddClass("A");
    AddClass("B", "A");
    AddClass("C", "B");
    // The loop between X and Y must not stop the search. "Y" is found one step up, and "Z" ends
    // the search with 0.
    AddClass("X", "Y");  // a chain of bases that loops
    AddClass("Y", "X");
    VariableRecord* c = NewObject("C$", "c");
    VariableRecord* x = NewObject("X$", "x");
    // "nowhere" is in no class record. The case list expects is to give 0 for it even against its
    // own upper-cased name.
    VariableRecord* unknown = NewObject("U$", "nowhere");
    struct Case { VariableRecord* object; const char* className; double expected; };
    // The empty class name matches nothing.
    const Case cases[] = {{c, "C", 1}, {c, "b", 1}, {c, "a", 1}, {c, "D", 0}, {c, "", 0},
                          {x, "Y", 1}, {x, "Z", 0}, {unknown, "NOWHERE", 0}};
    for (const Case& test : cases) {
        PushVariable(test.object);
        PushText(test.className);
        Builtin_is();
        EXPECT_EQ(StackDepth(), 1);
        EXPECT_EQ(PopValue(), test.expected) << test.object->name << " is " << test.className;
    }
}

TEST_F(ClassBuiltinsTest, ClassesListsEveryClassInListOrder) {
    VariableRecord* list = Variable("L$");
    // The old text shows that classes replaces the variable's contents with a list even when there
    // are no classes.
    SetText(list, "replaced");
    PushVariable(list);
    Builtin_classes();
    // The result is the number of classes, 0 on an empty class list.
    EXPECT_EQ(PopValue(), 0);
    EXPECT_EQ(ListCount(list->currentNode), 0u);

    AddClass("A");
    AddClass("B", "A");
    AddClass("C");
    PushVariable(list);
    Builtin_classes();
    EXPECT_EQ(PopValue(), 3);
    std::vector<std::string> names;
    for (ListNode* node = ListFirst(list->currentNode); node; node = node->next) names.emplace_back(node->data);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
    // After filling, the list's current node is its first one, so describing the variable gives
    // the newest class, "t:C".
    EXPECT_EQ(list->currentNode, ListFirst(list->currentNode));
    EXPECT_EQ(Describe(list), "t:C");
}

TEST_F(ClassBuiltinsTest, ClassinheritGivesTheBaseName) {
    AddClass("A");
    // B's base is stored in lower case, and classinherit returns it as stored: both "b" and "B"
    // give "t:a".
    AddClass("B", "a");
    AddClass("7", "A");
    struct Case { const char* argument; const char* expected; };
    // "a" finds the base-less class A and gives 0. The number 7 finds the class named "7", whose
    // base is "A".
    const Case cases[] = {{"t:b", "t:a"}, {"t:B", "t:a"}, {"t:a", "n:0"}, {"t:nowhere", "n:0"}, {"n:7", "t:A"}};
    for (const Case& c : cases) {
        Push(c.argument);
        Builtin_classinherit();
        EXPECT_EQ(StackDepth(), 1);
        EXPECT_EQ(PopDescription(), c.expected) << c.argument;
    }
}

TEST_F(ClassBuiltinsTest, KindTestsCountTheirArguments) {
    VariableRecord* object = NewObject("O$", "shape");
    VariableRecord* matrix = Variable("M$");
    SetMatrix(matrix, "[1,2]");
    VariableRecord* array = Variable("A$");
    array->elementCount = 3;
    VariableRecord* structure = Variable("S$");
    structure->flags |= kVarStructure;
    VariableRecord* plain = Variable("P$");
    SetNumber(plain, 5);
    struct Case { void (*handler)(); std::vector<VariableRecord*> arguments; double expected; };
    // Each kind test counts the matching arguments in the frame: three objects give 3, and an
    // empty frame gives 0.
    const std::vector<Case> cases = {
        {Builtin_isobject, {object, object, object}, 3}, {Builtin_isobject, {plain}, 0},
        {Builtin_isobject, {object, plain}, 1},          {Builtin_isobject, {}, 0},
        {Builtin_ismatrix, {matrix, object}, 1},         {Builtin_isarray, {array, plain, array}, 2},
        {Builtin_isstruct, {structure}, 1},              {Builtin_isstruct, {plain, matrix}, 0},
    };
    for (const Case& c : cases) {
        OpenFrame();
        for (VariableRecord* argument : c.arguments) PushVariable(argument);
        c.handler();
        // Every kind test closes its frame before pushing its one count.
        EXPECT_EQ(context->argumentFrame.count, 0);
        EXPECT_EQ(StackDepth(), 1);
        EXPECT_EQ(PopValue(), c.expected);
    }
    // The element count and the structure flag were set by hand, with no elements or fields behind
    // them, so they are put back.
    array->elementCount = 0;
    structure->flags &= ~kVarStructure;
}

TEST_F(ClassBuiltinsTest, IspointerFindsABlockItsVariableOwns) {
    VariableRecord* owner = Variable("V$");
    SetText(owner, "fields");
    void* block = AllocateValueBlock(16);
    // The block is recorded as owned by owner. ispointer looks for that link between the pushed
    // variable and the address.
    AddMemoryLink(owner, block, nullptr, 0);
    struct Case { double value; VariableRecord* variable; double expected; };
    // Only the block's exact start, pushed with its owning variable, gives 1. An inner address, a
    // missing variable or 0 gives 0.
    const Case cases[] = {{Address(block), owner, 1}, {Address(block) + 8, owner, 0}, {Address(block), nullptr, 0},
                          {0, owner, 0}};
    for (const Case& c : cases) {
        PushValue(nullptr, c.value, c.variable);
        Builtin_ispointer();
        EXPECT_EQ(StackDepth(), 1);
        EXPECT_EQ(PopValue(), c.expected) << c.value;
    }
}

TEST_F(ClassBuiltinsTest, FreeevalFreesOnlyARecordAllocevalMade) {
    Builtin_alloceval();
    const double address = PopValue();
    auto* record = reinterpret_cast<VariableRecord*>(static_cast<uintptr_t>(address));
    ASSERT_NE(record, nullptr);
    // The block is exactly one VariableRecord in size, so the number is a record address and not a
    // pointer into a larger block.
    EXPECT_EQ(platform::GetBlockSize(record), sizeof(VariableRecord));
    // The member hangs off the record, so freeing the record later has a chain of its own to deal
    // with.
    VariableRecord* member = CreateVariable(record, "A$", false);
    SetText(member, "owned by the chain");

    VariableRecord* listed = Variable("L$");
    SetText(listed, "still here");
    // A listed variable's address and two plain numbers are each ignored: freeeval pops them, and
    // the variable's text and the record both survive.
    for (double number : {Address(listed), 0.0, 4096.0}) {
        PushNumber(number);
        Builtin_freeeval();
        EXPECT_EQ(StackDepth(), 0);
    }
    EXPECT_EQ(Describe(listed), "t:still here");
    EXPECT_TRUE(platform::IsLiveBlock(record));

    PushNumber(address);
    Builtin_freeeval();
    EXPECT_FALSE(platform::IsLiveBlock(record));
}

TEST_F(ClassBuiltinsTest, FreeobjectFreesVariablesAndInstancesByAddress) {
    VariableRecord* owner = NewObject("A$", "shape");
    VariableRecord* holder = NewObject("H$", "shape");
    VariableRecord* head = HeadOf(holder);
    AddMember(head, "X$", 1);
    holder->flags &= ~kVarOwnsData;  // the instance is now reachable by its address alone
    // freeobject takes every argument of the current frame and closes it.
    OpenFrame();
    PushVariable(owner);
    // The head of the holder's instance is pushed by address alone; owner is pushed as a variable.
    PushNumber(Address(head));
    PushNumber(4096);  // no instance there: nothing happens
    Builtin_freeobject();
    EXPECT_EQ(context->argumentFrame.count, 0);
    EXPECT_EQ(StackDepth(), 0);
    // A variable argument loses its object flag and its value. An address argument has its
    // instance block freed.
    EXPECT_EQ(owner->flags & kVarObject, 0u);
    EXPECT_EQ(owner->value, 0);
    EXPECT_FALSE(platform::IsLiveBlock(head));
}

// #OBJECT opens two frames before the constructor's arguments. A class
// without CREATE leaves them to the step, which closes both.
TEST_F(ClassBuiltinsTest, ClasscreateWithoutConstructorClosesTheFramesOfItsArguments) {
    VariableRecord* object = NewObject("O$", "shape");
    // Two frames stand in for the pair that #OBJECT opens before the constructor's arguments.
    OpenFrame();
    OpenFrame();
    PushNumber(1);
    PushText("two");
    PushVariable(object);
    Builtin___classcreate();
    // The class has no CREATE, so the step itself drops the arguments and closes both frames.
    EXPECT_EQ(context->argumentFrame.count, 0);
    EXPECT_EQ(StackDepth(), 0);
}

}  // namespace
}  // namespace qob::testing
