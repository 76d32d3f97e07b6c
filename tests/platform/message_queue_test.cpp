// tests/platform/message_queue_test.cpp
// Per-thread queues: order, posts to a window's thread, refused posts, the
// quit request, and the timed wait on the test clock.
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace qob::platform {
namespace {

constexpr uint64_t kQueueMillisecond = 1'000'000;

class MessageQueueTest : public ::testing::Test {
protected:
    // Every test runs on the same thread and so shares its queue; draining here keeps messages an
    // earlier test left behind from coming out first.
    void SetUp() override { Drain(); }
    void TearDown() override {
        Drain();
        // The timed-wait tests set the test clock, and clearing it here keeps that time from
        // carrying into later tests.
        ClearTestClock();
    }

    static void Drain() {
        MSG message;
        // The empty body is intended: each call removes one message, and the loop stops once
        // PeekMessageW reports the queue empty.
        while (PeekMessageW(&message, PM_REMOVE)) {
        }
    }

    // The messages left in the calling thread's queue, in order.
    static std::vector<uint32_t> TakeAll() {
        std::vector<uint32_t> numbers;
        MSG message;
        while (PeekMessageW(&message, PM_REMOVE)) numbers.push_back(message.message);
        return numbers;
    }
};

TEST_F(MessageQueueTest, MessagesComeOutInTheOrderTheyWerePostedWithTheirWords) {
    constexpr HWND kWindow = 0x4000'0010;
    BindWindowToThread(kWindow);
    // A post to window 0 is a thread message for the poster; because kWindow is bound to this
    // thread, both posts land in this one queue in posting order, and -2 checks that a negative
    // lParam comes through unchanged.
    ASSERT_TRUE(PostMessageW(0, 0x400, 1, -2));
    ASSERT_TRUE(PostMessageW(kWindow, 0x8001, 0, 0x4000'1234));
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, PM_NOREMOVE));
    EXPECT_EQ(message.message, 0x400u) << "a look without removal leaves the message";
    ASSERT_TRUE(PeekMessageW(&message, PM_REMOVE));
    EXPECT_EQ(message.hwnd, 0u);
    EXPECT_EQ(message.message, 0x400u);
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_EQ(message.lParam, -2);
    ASSERT_TRUE(PeekMessageW(&message, PM_REMOVE));
    EXPECT_EQ(message.hwnd, kWindow);
    EXPECT_EQ(message.message, 0x8001u);
    EXPECT_EQ(message.lParam, 0x4000'1234);
    // Both messages have been taken, so the queue is empty again.
    EXPECT_FALSE(PeekMessageW(&message, PM_REMOVE));
    // Unbinding keeps the handle from staying owned by the shared test thread.
    UnbindWindow(kWindow);
}

TEST_F(MessageQueueTest, AWindowsMessagesGoToTheThreadThatOwnsIt) {
    constexpr HWND kWindow = 0x4000'0020;
    std::promise<ThreadId> bound;
    std::promise<void> posted;
    std::promise<std::vector<uint32_t>> received;
    std::thread owner([&] {
        BindWindowToThread(kWindow);
        // Waiting on this promise also guarantees the bind has happened before the main thread
        // posts; otherwise the post could be refused, as the next test shows.
        bound.set_value(GetCurrentThreadId());
        // The owner drains only after both posts, so whatever it receives was routed there at post
        // time.
        posted.get_future().wait();
        received.set_value(TakeAll());
    });
    const ThreadId ownerId = bound.get_future().get();
    EXPECT_NE(ownerId, GetCurrentThreadId());
    EXPECT_TRUE(PostMessageW(kWindow, 0x111, 0, 0));
    EXPECT_TRUE(PostMessageW(0, 0x222, 0, 0));  // a thread message stays with the poster
    posted.set_value();
    EXPECT_EQ(received.get_future().get(), std::vector<uint32_t>{0x111});
    owner.join();
    // After the join, the thread message is still in the main thread's queue, and nothing else is.
    EXPECT_EQ(TakeAll(), std::vector<uint32_t>{0x222});
}

TEST_F(MessageQueueTest, PostsToAWindowNoLiveThreadOwnsAreRefused) {
    constexpr HWND kNeverMade = 0x4000'0030;
    constexpr HWND kDestroyed = 0x4000'0040;
    constexpr HWND kOfAnEndedThread = 0x4000'0050;
    BindWindowToThread(kDestroyed);
    UnbindWindow(kDestroyed);
    // The thread ends without unbinding, and its window then counts as having no live owner.
    std::thread([] { BindWindowToThread(kOfAnEndedThread); }).join();
    for (HWND window : {kNeverMade, kDestroyed, kOfAnEndedThread})
        EXPECT_FALSE(PostMessageW(window, 0x8001, 0, 1)) << window;
    // A refused post is not queued anywhere, not even with the poster.
    EXPECT_TRUE(TakeAll().empty());
}

TEST_F(MessageQueueTest, TheQuitRequestComesOnceAfterTheMessagesBeforeIt) {
    ASSERT_TRUE(PostMessageW(0, 0x401, 0, 0));
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(0, 0x402, 0, 0));
    MSG message{};
    // GetMessageTimeout returns 1 for an ordinary message, 0 for the quit request and -1 when the
    // time runs out; with messages waiting, a zero timeout still takes one.
    EXPECT_EQ(GetMessageTimeout(&message, 0), 1);
    EXPECT_EQ(message.message, 0x401u);
    EXPECT_EQ(GetMessageTimeout(&message, 0), 1);
    EXPECT_EQ(message.message, 0x402u);
    // The quit request comes only after 0x402, even though 0x402 was posted after PostQuitMessage.
    EXPECT_EQ(GetMessageTimeout(&message, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    // The quit request carries the exit code given to PostQuitMessage in wParam.
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&message, PM_REMOVE)) << "the request is delivered once";
}

TEST_F(MessageQueueTest, TheTimedWaitGivesUpWhenItsTimeHasPassedOnTheClock) {
    struct Case {
        uint32_t timeout;
    };
    for (const Case c : {Case{0}, Case{1}, Case{250}}) {
        // The clock is reset on each pass, so every wait starts at tick 1000.
        SetTestClock(1000 * kQueueMillisecond);
        MSG message{};
        EXPECT_EQ(GetMessageTimeout(&message, c.timeout), -1) << c.timeout;
        // The clock moves by exactly the timeout: for 250 the tick ends at 1250, and for 0 it does
        // not move.
        EXPECT_EQ(GetTickCount() - 1000, c.timeout) << "it slept through the wait, a millisecond at a time";
    }
}

TEST_F(MessageQueueTest, TheTimedWaitTakesAMessagePostedByAnotherThreadMeanwhile) {
    // Starting at 0 lets the poster tell that the waiter has slept once the tick count leaves 0.
    SetTestClock(0);
    const ThreadId waiter = GetCurrentThreadId();
    constexpr HWND kWindow = 0x4000'0060;
    BindWindowToThread(kWindow);
    // done frees the poster's spin if the wait ends while the clock still reads 0.
    std::atomic<bool> done{false};
    // Posts once the waiter has slept at least once, so the message arrives during the wait.
    std::thread poster([&] {
        while (GetTickCount() == 0 && !done) std::this_thread::yield();
        // The waiter's thread id travels in lParam, so the receiver can confirm that this post is
        // the message it got.
        EXPECT_TRUE(PostMessageW(kWindow, 0x8001, 0, waiter));
    });
    MSG message{};
    // An all-ones timeout waits until a message arrives, and the result 1 says it got one.
    EXPECT_EQ(GetMessageTimeout(&message, 0xFFFFFFFFu), 1);
    done = true;
    poster.join();
    EXPECT_EQ(message.message, 0x8001u);
    EXPECT_EQ(message.lParam, static_cast<LPARAM>(waiter));
    // A tick count above 0 shows the wait slept at least once before the message came.
    EXPECT_GT(GetTickCount(), 0u);
    UnbindWindow(kWindow);
}

}  // namespace
}  // namespace qob::platform
