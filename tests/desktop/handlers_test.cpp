/*
 * Drives the tray-menu, hotkey and deep-link handlers directly against an in-memory FakeApp and
 * checks what comes out: emitted events, exit codes and the calls recorded on a fake window. A
 * test adds the windows it needs, calls a handler, then drains the recordings with take_events or
 * take_calls, so a later check in the same test sees just the newer activity. Deep-link payloads
 * run as a table, each row saying whether the main window must come forward.
 */
#include <gtest/gtest.h>

#include "desktop/handlers.h"
#include "fake_app.h"

namespace quorix {
namespace {

using testing::FakeApp;
using Calls = std::vector<std::string>;

// Compared as a whole vector, so an extra, missing or reordered call fails. There is no unminimize
// in it because the window is not minimised in these tests.
const Calls kBringForward = {"show", "is_minimized", "set_always_on_top(true)", "set_content_protected(true)",
                             "set_focus"};

TEST(TrayMenu, ItemsInOrderWithTheirTexts) {
  auto items = tray_menu_items();
  // Has to be fatal: the loop below indexes items 0 to 2 and would read past the end of a shorter
  // menu.
  ASSERT_EQ(items.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"toggle", "Show / Hide overlay"}, {"updates", "Check for updates"}, {"quit", "Quit Quorix AI"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].id, expected[i].first);
    EXPECT_EQ(items[i].text, expected[i].second);
    EXPECT_TRUE(items[i].enabled);
    EXPECT_FALSE(items[i].accelerator.has_value());
  }
}

TEST(TrayMenu, EachIdDoesItsOneThing) {
  FakeApp app;
  auto window = app.add_window("main");

  on_tray_menu_event(app, "updates");
  auto events = app.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "");  // every listener
  EXPECT_EQ(events[0].event, "desktop-check-updates");
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_TRUE(window->take_calls().empty());

  on_tray_menu_event(app, "toggle");
  EXPECT_EQ(window->take_calls(), (Calls{"is_visible", "hide"}));
  EXPECT_TRUE(app.exit_codes.empty());

  on_tray_menu_event(app, "quit");
  // The fake records the code instead of ending the process, so the test can go on to check that
  // quitting emits no event.
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(app.take_events().empty());
}

TEST(TrayMenu, IdsMatchExactly) {
  FakeApp app;
  auto window = app.add_window("main");
  // Near misses by case, a trailing space or an added character, plus the empty id and the tray's
  // own id. The recordings are checked once after the loop, so a single match fails the test.
  for (const char* id : {"Quit", "quit ", "QUIT", "", "toggle2", "Updates", "main-tray"}) on_tray_menu_event(app, id);
  EXPECT_TRUE(app.exit_codes.empty());
  EXPECT_TRUE(app.take_events().empty());
  EXPECT_TRUE(window->take_calls().empty());
}

TEST(TrayMenu, FailedEmitIsIgnored) {
  FakeApp app;
  app.emit_fails = true;
  on_tray_menu_event(app, "updates");
  EXPECT_TRUE(app.exit_codes.empty());
}

TEST(Hotkeys, AnswerEmitsToMainOnPressOnly) {
  FakeApp app;
  app.add_window("main");
  Shortcut shortcut;
  // Sent before any press, so an event here could only come from the release.
  on_answer_hotkey(app, shortcut, ShortcutState::Released);
  EXPECT_TRUE(app.take_events().empty());
  on_answer_hotkey(app, shortcut, ShortcutState::Pressed);
  auto events = app.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "main");
  EXPECT_EQ(events[0].event, "hotkey-answer");
  EXPECT_TRUE(events[0].payload.is_null());
}

TEST(Hotkeys, ToggleActsOnPressOnly) {
  FakeApp app;
  auto window = app.add_window("main");
  Shortcut shortcut;
  on_toggle_hotkey(app, shortcut, ShortcutState::Released);
  EXPECT_TRUE(window->take_calls().empty());
  on_toggle_hotkey(app, shortcut, ShortcutState::Pressed);
  EXPECT_EQ(window->take_calls(), (Calls{"is_visible", "hide"}));
  // The first press hid the window, so this one takes the show path and visible goes true, false,
  // true.
  on_toggle_hotkey(app, shortcut, ShortcutState::Pressed);
  EXPECT_TRUE(window->visible);
}

struct DeepLinkCase {
  const char* payload;
  bool acts;
};

class DeepLinkTest : public ::testing::TestWithParam<DeepLinkCase> {};

TEST_P(DeepLinkTest, OnlyAListOfUrlsBringsMainForward) {
  FakeApp app;
  auto window = app.add_window("main");  // visible already: it is brought forward all the same
  on_deep_link_open_url(app, json::parse(GetParam().payload));
  EXPECT_EQ(window->take_calls(), GetParam().acts ? kBringForward : Calls{}) << GetParam().payload;
}

// An array counts when each entry is an absolute URL of whatever scheme, and the empty array
// counts too. One bad entry rejects the whole list, as the 5 does after a good URL. A bare string,
// a relative path, a scheme that starts with a digit and an http or https URL without a host are
// refused. In the last row the raw string passes backslash and n to the JSON parser, which turns
// them into a real newline inside the URL.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DeepLinkTest,
    ::testing::Values(DeepLinkCase{R"(["ravuridi://open"])", true},
                      DeepLinkCase{R"(["ravuridi://a?b=c", "https://example.com/x"])", true},
                      DeepLinkCase{R"(["mailto:someone@example.com"])", true}, DeepLinkCase{R"([])", true},
                      DeepLinkCase{R"("ravuridi://open")", false}, DeepLinkCase{R"(null)", false},
                      DeepLinkCase{R"({"url": "ravuridi://open"})", false}, DeepLinkCase{R"([1])", false},
                      DeepLinkCase{R"(["ravuridi://a", 5])", false}, DeepLinkCase{R"(["not a url"])", false},
                      DeepLinkCase{R"(["/just/a/path"])", false}, DeepLinkCase{R"(["1abc://x"])", false},
                      DeepLinkCase{R"(["http://"])", false}, DeepLinkCase{R"(["https:///path"])", false},
                      DeepLinkCase{R"(["ravuridi://a\nb"])", false}));

TEST(DeepLink, WithoutTheMainWindowNothingIsAsked) {
  FakeApp app;
  // Present so that falling back to some other window would show up as a recorded call.
  auto other = app.add_window("other");
  on_deep_link_open_url(app, json::parse(R"(["ravuridi://open"])"));
  EXPECT_TRUE(other->take_calls().empty());
  EXPECT_TRUE(app.take_events().empty());
  EXPECT_TRUE(app.exit_codes.empty());
}

}  // namespace
}  // namespace quorix
