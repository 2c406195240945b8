/*
 * Checks the overlay's behaviour on fake windows that record their calls: toggling between hidden
 * and shown, setting the always-on-top and content-protection flags, and setting them again on
 * window events. A toggle asks "main" whether it is visible, then hides it or runs the
 * bring-forward sequence. Window events go through an OverlayEventHandlerState, which gives the
 * app, the window's label and an applying flag. The last test lets setting a flag raise a new
 * event, to check that the handler does not feed itself.
 */
#include <gtest/gtest.h>

#include "desktop/overlay.h"
#include "fake_app.h"

namespace quorix {
namespace {

using testing::FakeApp;
using testing::FakeWindow;
using Calls = std::vector<std::string>;

const Calls kBringForward = {"show", "is_minimized", "set_always_on_top(true)", "set_content_protected(true)",
                             "set_focus"};

struct ToggleCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold no spaces or
  // punctuation.
  const char* name;
  bool visible, minimized;
  // Operations that return an error, named without arguments: "set_always_on_top" here, while the
  // recorded call reads "set_always_on_top(true)".
  std::set<std::string> failing;
  Calls expected;
};

class ToggleTest : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleTest, AsksTheWindowInOrderAndIgnoresErrors) {
  const auto& c = GetParam();
  FakeApp app;
  auto window = app.add_window("main");
  window->visible = c.visible;
  window->minimized = c.minimized;
  window->failing = c.failing;
  toggle_overlay(app);
  // Failed operations are recorded too, so the list shows what was attempted, not what succeeded.
  EXPECT_EQ(window->take_calls(), c.expected);
}

// Works on its own copy, so kBringForward stays as it is: five calls go in, six come out.
Calls with_visibility(Calls tail) {
  tail.insert(tail.begin(), "is_visible");
  return tail;
}

// Two rows fix what an unanswered question means. If is_visible fails, the window counts as
// hidden, so even a visible one is brought forward instead of hidden. If is_minimized fails, it
// counts as not minimised, so unminimize is left out although minimized is true, and the plain six
// calls remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleTest,
    ::testing::Values(ToggleCase{"Visible", true, false, {}, {"is_visible", "hide"}},
                      ToggleCase{"MinimisedCountsAsVisible", true, true, {}, {"is_visible", "hide"}},
                      ToggleCase{"Hidden", false, false, {}, with_visibility(kBringForward)},
                      ToggleCase{"HiddenWhileMinimised",
                                 false,
                                 true,
                                 {},
                                 with_visibility({"show", "is_minimized", "unminimize", "set_always_on_top(true)",
                                                  "set_content_protected(true)", "set_focus"})},
                      ToggleCase{"VisibilityUnknown", true, false, {"is_visible"}, with_visibility(kBringForward)},
                      ToggleCase{"HideFails", true, false, {"hide"}, {"is_visible", "hide"}},
                      ToggleCase{"EveryOperationFails",
                                 false,
                                 true,
                                 {"is_visible", "show", "is_minimized", "unminimize", "set_always_on_top",
                                  "set_content_protected", "set_focus"},
                                 with_visibility(kBringForward)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Toggle, HiddenWindowEndsShownOnTopProtectedAndFocused) {
  FakeApp app;
  auto window = app.add_window("main");
  // Hidden and minimised together force the longest path, unminimize included. The second toggle
  // then reads the state the first one left behind and hides the window.
  window->visible = false;
  window->minimized = true;
  toggle_overlay(app);
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->minimized);
  EXPECT_TRUE(window->always_on_top);
  EXPECT_TRUE(window->content_protected);
  EXPECT_TRUE(window->focused);
  toggle_overlay(app);
  EXPECT_FALSE(window->visible);
}

TEST(Toggle, OnlyTheWindowMainIsTouched) {
  FakeApp app;
  auto other = app.add_window("other");
  toggle_overlay(app);  // no "main": nothing happens
  EXPECT_TRUE(other->take_calls().empty());
}

TEST(OverlayFlags, AlwaysOnTopFirstAndProtectionEvenWhenItFails) {
  FakeWindow window("main");
  // The two flags are independent: an error from the first must not stop the second, or the
  // content would stay unprotected wherever always-on-top is refused.
  window.failing = {"set_always_on_top"};
  apply_overlay_window_flags(window);
  EXPECT_EQ(window.take_calls(), (Calls{"set_always_on_top(true)", "set_content_protected(true)"}));
  EXPECT_TRUE(window.content_protected);
}

struct EventCase {
  WindowEventKind kind;
  bool reapplies;
};

class WindowEventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(WindowEventTest, OnlyResizeAndFocusGainReapplyTheFlags) {
  FakeApp app;
  auto window = app.add_window("main");
  OverlayEventHandlerState state;
  state.app = &app;
  state.label = "main";
  on_overlay_window_event(state, WindowEvent{GetParam().kind, {800, 600}});
  // Stays empty for the other kinds, and the comparison then demands that no window call was made
  // at all.
  Calls expected;
  if (GetParam().reapplies) expected = {"set_always_on_top(true)", "set_content_protected(true)"};
  EXPECT_EQ(window->take_calls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowEventTest,
    ::testing::Values(EventCase{WindowEventKind::Resized, true}, EventCase{WindowEventKind::Focused, true},
                      EventCase{WindowEventKind::Unfocused, false}, EventCase{WindowEventKind::Moved, false},
                      EventCase{WindowEventKind::CloseRequested, false}, EventCase{WindowEventKind::Destroyed, false},
                      EventCase{WindowEventKind::ScaleFactorChanged, false},
                      EventCase{WindowEventKind::DragDrop, false}, EventCase{WindowEventKind::ThemeChanged, false}));

TEST(WindowEvents, WindowGoneMeansNothingToDoAndTheNextEventStillApplies) {
  FakeApp app;
  auto other = app.add_window("other");
  OverlayEventHandlerState state;
  // The state points to the app and knows the window just by its label, so the window is looked up
  // when an event comes. That is why one added later under the same label is found.
  state.app = &app;
  state.label = "main";
  on_overlay_window_event(state, WindowEvent{WindowEventKind::Resized, {1, 1}});
  EXPECT_TRUE(other->take_calls().empty());
  // Must be clear even when no window was found; left set, it would make the handler ignore the
  // Focused event below.
  EXPECT_FALSE(state.applying);

  // The window back: its next event applies the flags again.
  auto window = app.add_window("main");
  on_overlay_window_event(state, WindowEvent{WindowEventKind::Focused, {}});
  EXPECT_EQ(window->take_calls(), (Calls{"set_always_on_top(true)", "set_content_protected(true)"}));
}

// A platform where setting a flag resizes the window at once must not loop.
class ResizingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  // Fires the resize before returning, so the handler is entered again while its first call is
  // still running. Without a guard each call would raise the next; the limit ends that at the
  // eleventh call, and the test then sees a count of 11 instead of running out of stack.
  Status set_always_on_top(bool on) override {
    ++flag_calls;
    if (flag_calls > 10) return Error{"runaway"};
    fire(WindowEvent{WindowEventKind::Resized, {801, 600}});
    return FakeWindow::set_always_on_top(on);
  }
  int flag_calls = 0;
};

TEST(WindowEvents, FlagsThatResizeTheWindowDoNotFeedBack) {
  FakeApp app;
  auto window = std::make_shared<ResizingWindow>("main");
  // Put into the map directly so that the lookup by label finds this subclass.
  app.windows["main"] = window;
  auto state = std::make_shared<OverlayEventHandlerState>();
  state->app = &app;
  state->label = "main";
  // Outer and nested events must share one state, since the applying flag set by the outer one is
  // what stops the nested one.
  window->on_window_event([state](const WindowEvent& e) { on_overlay_window_event(*state, e); });
  window->fire(WindowEvent{WindowEventKind::Resized, {800, 600}});
  EXPECT_EQ(window->flag_calls, 1);
  window->fire(WindowEvent{WindowEventKind::Focused, {}});
  // A count of 2 shows that the guard was released after the first event; had it stayed set, the
  // count would still be 1.
  EXPECT_EQ(window->flag_calls, 2);
}

}  // namespace
}  // namespace quorix
