// tests/platform/handles_test.cpp
// The handle table: kinds checked on use, no reuse, no collision with blocks.
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace qob::platform {
namespace {

TEST(Handles, LookUpChecksKindAndFreedHandlesStayDead) {
    int window = 0, brush = 0;
    const Handle w = NewHandle(HandleKind::Window, &window);
    const Handle b = NewHandle(HandleKind::Brush, &brush);
    ASSERT_NE(w, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(w, b);
    EXPECT_EQ(HandleObject(w, HandleKind::Window), &window);
    EXPECT_EQ(HandleObject(w, HandleKind::Brush), nullptr);
    EXPECT_EQ(HandleObject(b, HandleKind::Brush), &brush);
    EXPECT_EQ(KindOfHandle(b), HandleKind::Brush);

    FreeHandle(w);
    EXPECT_EQ(HandleObject(w, HandleKind::Window), nullptr);
    EXPECT_EQ(KindOfHandle(w), HandleKind::None);
    FreeHandle(w);  // twice: ignored
    const Handle again = NewHandle(HandleKind::Window, &window);
    EXPECT_NE(again, w);  // never reused
    EXPECT_EQ(HandleObject(w, HandleKind::Window), nullptr);
}

TEST(Handles, NumbersThatAreNoHandlesFailQuietly) {
    int object = 0;
    const Handle h = NewHandle(HandleKind::Font, &object);
    for (uintptr_t number : {uintptr_t{0}, uintptr_t{1}, h + 1, h + 1000, uintptr_t{0x7fffffff}}) {
        EXPECT_EQ(HandleObject(number, HandleKind::Font), nullptr) << number;
        EXPECT_EQ(KindOfHandle(number), HandleKind::None) << number;
        FreeHandle(number);
    }
    EXPECT_EQ(HandleObject(h, HandleKind::Font), &object);
    EXPECT_EQ(HandleObject(h, HandleKind::None), nullptr);
}

TEST(Handles, PositiveAsSigned32BitsAndApartFromLowMemoryBlocks) {
    int object = 0;
    const Handle h = NewHandle(HandleKind::Menu, &object);
    EXPECT_GT(static_cast<int32_t>(static_cast<uint32_t>(h)), 0);
    EXPECT_LT(h, kLowMemoryLimit);
    EXPECT_TRUE(IsHandleNumber(h));
    for (int i = 0; i < 64; ++i) {
        void* block = AllocateBlock(size_t{1} << (i % 20));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(IsHandleNumber(reinterpret_cast<uintptr_t>(block)));
        FreeBlock(block);
    }
}

// A program that makes and frees handles for ever (a brush a frame, a
// display made anew at each resolution change) holds no memory for the
// freed ones: the pages of their entries are given back. Their numbers stay
// dead, and a handle still live keeps its page and its object.
TEST(Handles, PagesOfFreedHandlesAreGivenBack) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    int object = 0;
    const Handle kept = NewHandle(HandleKind::Brush, &object);
    const size_t held = HandleTableBytesHeld();
    std::vector<Handle> dead;
    for (int i = 0; i < 100000; ++i) {
        const Handle h = NewHandle(HandleKind::Brush, &object);
        ASSERT_NE(h, 0u);
        if (i % 10000 == 0) dead.push_back(h);
        FreeHandle(h);
    }
    EXPECT_LE(HandleTableBytesHeld(), held + 2 * page);
    for (const Handle h : dead) {
        EXPECT_EQ(KindOfHandle(h), HandleKind::None) << h;
        EXPECT_EQ(HandleObject(h, HandleKind::Brush), nullptr) << h;
    }
    EXPECT_EQ(HandleObject(kept, HandleKind::Brush), &object);
    const Handle next = NewHandle(HandleKind::Brush, &object);
    EXPECT_GT(next, dead.back()) << "numbers are still never reused";
    FreeHandle(next);
    FreeHandle(kept);
}

}  // namespace
}  // namespace qob::platform
