// tests/platform/window_repaint_test.cpp
// What a change of a window makes paint again: hiding, destroying, moving and
// showing a child, invalidating a parent (a new colour), showing a window
// again; the update regions it leaves and the windows that hear WM_PAINT,
// in order (parents first, siblings back to front).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/window_manager.h"

namespace qob::platform {
namespace {

std::vector<HWND> gPainted;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) gPainted.push_back(window);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const std::optional<RECT>& rect) {
    if (!rect) return "none";
    return "(" + std::to_string(rect->left) + "," + std::to_string(rect->top) + ")-(" + std::to_string(rect->right) +
           "," + std::to_string(rect->bottom) + ")";
}

// A form at (0, 40) with three children: A behind B (made first), B
// overlapping A's lower right corner, C below them, in front of both.
class WindowRepaintTest : public ::testing::Test {
protected:
    static constexpr RECT kA{10, 10, 110, 60};
    static constexpr RECT kB{60, 40, 160, 100};
    static constexpr RECT kC{10, 150, 110, 200};

    void SetUp() override {
        ResetWindowManager();
        SetIdlePolicy(IdlePolicy::Fail);
        SetTestClock(1'000'000'000);
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = u"Recording";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        form = CreateWindowExW(0, u"Recording", u"", WS_VISIBLE, 0, 40, 240, 260, 0, 0, 0, nullptr);
        a = Child(kA, 1);
        b = Child(kB, 2);
        c = Child(kC, 3);
        names = {{form, "form"}, {a, "A"}, {b, "B"}, {c, "C"}};
        Pump();
        gPainted.clear();
    }

    void TearDown() override {
        ResetWindowManager();
        ClearTestClock();
        gPainted.clear();
    }

    HWND Child(const RECT& r, UINT id) const {
        return CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, form, id, 0, nullptr);
    }

    static void Pump() {
        MSG message;
        while (PeekMessageW(&message, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        (void)TakeIdleFailure();
    }

    std::optional<RECT> UpdateOf(HWND window) const {
        RECT rect{};
        if (!GetUpdateRect(window, &rect, false)) return std::nullopt;
        return rect;
    }

    std::vector<std::string> PaintedNames() const {
        std::vector<std::string> painted;
        for (HWND window : gPainted) {
            auto found = names.find(window);
            painted.push_back(found == names.end() ? "?" : found->second);
        }
        return painted;
    }

public:  // the cases' changes reach the windows
    HWND form = 0, a = 0, b = 0, c = 0;
    std::map<HWND, std::string> names;
};

TEST_F(WindowRepaintTest, EachChangeInvalidatesWhatItUncoversAndPaintsInOrder) {
    struct Case {
        const char* change;
        std::function<void(WindowRepaintTest&)> apply;
        // Update regions right after the change (client coordinates).
        std::optional<RECT> form, a, b, c;
        std::vector<std::string> painted;
    };
    const std::optional<RECT> none;
    const Case cases[] = {
        // B's place goes back to the form, and the part of A under it to A.
        {"hide B", [](WindowRepaintTest& t) { ShowWindow(t.b, SW_HIDE); },
         kB, RECT{50, 30, 100, 50}, none, none, {"form", "A"}},
        {"destroy B", [](WindowRepaintTest& t) { DestroyWindow(t.b); },
         kB, RECT{50, 30, 100, 50}, none, none, {"form", "A"}},
        // Moved down over C: its old place as when hidden, itself whole;
        // C, in front of it, paints after it where B covered it.
        {"move B", [](WindowRepaintTest& t) { MoveWindow(t.b, 60, 120, 100, 60, true); },
         kB, RECT{50, 30, 100, 50}, RECT{0, 0, 100, 60}, none, {"form", "A", "B", "C"}},
        // Moved without a redraw: nothing.
        {"move B, no redraw", [](WindowRepaintTest& t) { MoveWindow(t.b, 60, 120, 100, 60, false); },
         none, none, none, none, {}},
        // The form invalidated whole (what a new colour does): every child too.
        {"invalidate the form", [](WindowRepaintTest& t) { InvalidateRect(t.form, nullptr, true); },
         RECT{0, 0, 240, 260}, RECT{0, 0, 100, 50}, RECT{0, 0, 100, 60}, RECT{0, 0, 100, 50},
         {"form", "A", "B", "C"}},
        // Part of the form: the children there, in their own coordinates.
        {"invalidate part of the form", [](WindowRepaintTest& t) {
             const RECT part{100, 50, 200, 160};
             InvalidateRect(t.form, &part, true);
         },
         RECT{100, 50, 200, 160}, RECT{90, 40, 100, 50}, RECT{40, 10, 100, 60}, RECT{90, 0, 100, 10},
         {"form", "A", "B", "C"}},
        // Hidden and shown again: the form and all it holds.
        {"hide and show the form", [](WindowRepaintTest& t) {
             ShowWindow(t.form, SW_HIDE);
             ShowWindow(t.form, SW_SHOW);
         },
         RECT{0, 0, 240, 260}, RECT{0, 0, 100, 50}, RECT{0, 0, 100, 60}, RECT{0, 0, 100, 50},
         {"form", "A", "B", "C"}},
        // A sibling in front painted alone covers nothing of those behind.
        {"invalidate B", [](WindowRepaintTest& t) { InvalidateRect(t.b, nullptr, true); },
         none, none, RECT{0, 0, 100, 60}, none, {"B"}},
        // A behind B paints first: B, in front, paints again where they meet.
        {"invalidate A", [](WindowRepaintTest& t) { InvalidateRect(t.a, nullptr, true); },
         none, RECT{0, 0, 100, 50}, none, none, {"A", "B"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        TearDown();
        SetUp();
        test.apply(*this);
        const std::pair<const char*, std::pair<HWND, std::optional<RECT>>> expected[] = {
            {"form", {form, test.form}}, {"A", {a, test.a}}, {"B", {b, test.b}}, {"C", {c, test.c}}};
        for (const auto& [name, want] : expected) {
            const std::optional<RECT> got = IsWindow(want.first) ? UpdateOf(want.first) : std::nullopt;
            const bool same = got.has_value() == want.second.has_value() && (!got || SameRect(*got, *want.second));
            EXPECT_TRUE(same) << name << ": update " << Describe(got) << ", expected " << Describe(want.second);
        }
        Pump();
        EXPECT_EQ(PaintedNames(), test.painted);
        for (HWND window : {form, a, b, c}) {
            if (!IsWindow(window)) continue;
            EXPECT_FALSE(UpdateOf(window).has_value()) << names[window] << " still invalid";
        }
    }
}

// A child that paints before its parent (UpdateWindow on it first, as a new
// control does) paints again after the parent has painted over it.
TEST_F(WindowRepaintTest, AChildPaintedBeforeItsParentPaintsAgainAfterIt) {
    InvalidateRect(form, nullptr, true);
    UpdateWindow(b);
    EXPECT_EQ(PaintedNames(), (std::vector<std::string>{"B"}));
    Pump();
    EXPECT_EQ(PaintedNames(), (std::vector<std::string>{"B", "form", "A", "B", "C"}));
}

// A hidden child is left out; shown again, it alone paints (the form's own
// picture under it is still there).
TEST_F(WindowRepaintTest, AChildShownAgainPaintsWithoutItsParent) {
    ShowWindow(b, SW_HIDE);
    Pump();
    gPainted.clear();
    ShowWindow(b, SW_SHOW);
    EXPECT_FALSE(UpdateOf(form).has_value());
    ASSERT_TRUE(UpdateOf(b).has_value());
    EXPECT_TRUE(SameRect(*UpdateOf(b), RECT{0, 0, 100, 60}));
    Pump();
    EXPECT_EQ(PaintedNames(), (std::vector<std::string>{"B"}));
}

// The children of a hidden window are not painted; showing it paints them.
TEST_F(WindowRepaintTest, ChildrenOfAHiddenFormWaitForItToBeShown) {
    ShowWindow(form, SW_HIDE);
    InvalidateRect(form, nullptr, true);
    Pump();
    EXPECT_TRUE(gPainted.empty());
    ShowWindow(form, SW_SHOW);
    Pump();
    EXPECT_EQ(PaintedNames(), (std::vector<std::string>{"form", "A", "B", "C"}));
}

}  // namespace
}  // namespace qob::platform
