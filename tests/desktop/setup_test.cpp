/*
 * Runs setup_app against a fake app, tray and shortcut service, then fires the registered
 * callbacks to check that they reach their handlers. The tray comes before the hotkeys, so a tray
 * error is returned with no hotkey attempted, while a missing main window or a hotkey held
 * elsewhere does not stop start-up. A missing default icon or an unparsable hotkey ends the
 * process with code 101, so those cases run as death tests.
 */
#include <gtest/gtest.h>

#include "desktop/setup.h"
#include "fake_app.h"
#include "service_fakes.h"

namespace quorix {
namespace {

using testing::FakeApp;
using testing::FakeShortcuts;
using testing::FakeTray;
using Calls = std::vector<std::string>;

// The app is given the addresses of the two services, so all three must live together. Don't copy
// a Fixture: the copy's app would still point at the original's services.
struct Fixture {
  Fixture() {
    app.tray_service = &tray;
    app.shortcut_service = &shortcuts;
  }
  FakeApp app;
  FakeTray tray;
  FakeShortcuts shortcuts;
};

TEST(Setup, WiresWindowTrayHotkeysAndDeepLinks) {
  Fixture f;
  auto window = f.app.add_window("main");
  ASSERT_TRUE(setup_app(f.app).ok());

  EXPECT_EQ(window->take_calls(), (Calls{"set_always_on_top(true)", "set_content_protected(true)"}));
  // take_calls emptied the record above, so the same two calls can appear again only because of
  // this event.
  window->fire(WindowEvent{WindowEventKind::Resized, {1060, 620}});
  EXPECT_EQ(window->take_calls(), (Calls{"set_always_on_top(true)", "set_content_protected(true)"}));

  ASSERT_EQ(f.tray.builds, 1);
  EXPECT_EQ(f.tray.id, "main-tray");
  EXPECT_EQ(f.tray.tooltip, "Quorix AI");
  const Image* icon = f.app.default_window_icon();
  EXPECT_EQ(f.tray.icon.width, icon->width);
  EXPECT_EQ(f.tray.icon.rgba, icon->rgba);
  ASSERT_EQ(f.tray.menu.size(), 3u);
  f.tray.on_menu("quit");
  EXPECT_EQ(f.app.exit_codes, std::vector<int>{0});

  EXPECT_EQ(f.shortcuts.attempted, (std::vector<std::string>{"CmdOrCtrl+Shift+Enter", "CmdOrCtrl+Shift+H"}));
  f.shortcuts.fire("CmdOrCtrl+Shift+Enter", ShortcutState::Pressed);
  f.shortcuts.fire("CmdOrCtrl+Shift+Enter", ShortcutState::Released);
  auto events = f.app.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "hotkey-answer");
  f.shortcuts.fire("CmdOrCtrl+Shift+H", ShortcutState::Pressed);
  EXPECT_FALSE(window->visible);

  window->take_calls();
  // The toggle just hid the window, so it can become visible again only through the deep link.
  f.app.deliver("deep-link://new-url", json::parse(R"(["ravuridi://open"])"));
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST(Setup, WithoutMainTheRestIsStillSetUp) {
  Fixture f;
  ASSERT_TRUE(setup_app(f.app).ok());
  EXPECT_EQ(f.tray.builds, 1);
  EXPECT_EQ(f.shortcuts.handlers.size(), 2u);
  EXPECT_EQ(f.app.native_listeners.count("deep-link://new-url"), 1u);
}

TEST(Setup, TrayFailureIsReturnedBeforeAnyHotkey) {
  Fixture f;
  f.tray.fail = true;
  auto status = setup_app(f.app);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "tray failed");
  // Refused registrations are listed in attempted as well, so an empty list means that
  // registration was not reached.
  EXPECT_TRUE(f.shortcuts.attempted.empty());
}

TEST(Setup, HotkeyHeldElsewhereLeavesTheOtherWorking) {
  Fixture f;
  auto window = f.app.add_window("main");
  f.shortcuts.held_elsewhere = {"CmdOrCtrl+Shift+Enter"};
  ASSERT_TRUE(setup_app(f.app).ok());
  EXPECT_EQ(f.shortcuts.attempted.size(), 2u);
  ASSERT_EQ(f.shortcuts.handlers.count("CmdOrCtrl+Shift+H"), 1u);
  f.shortcuts.fire("CmdOrCtrl+Shift+H", ShortcutState::Pressed);
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(f.app.native_listeners.count("deep-link://new-url"), 1u);
}

#if GTEST_HAS_DEATH_TEST
TEST(SetupDeathTest, NoDefaultIconEndsTheProcessWith101) {
  // In this style the child process runs the test binary again and repeats the body up to
  // EXPECT_EXIT, so the lines before it must give the same result each time.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Fixture f;
  f.app.icon_present = false;
  EXPECT_EXIT(setup_app(f.app), ::testing::ExitedWithCode(101), "icon");
}

TEST(SetupDeathTest, UnparsableHotkeyEndsTheProcessNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    Fixture f;
    f.shortcuts.parse_fails = {"CmdOrCtrl+Shift+Enter"};
    // The last argument is matched against the child's stderr, so the message has to say which of
    // the two hotkeys failed.
    EXPECT_EXIT(setup_app(f.app), ::testing::ExitedWithCode(101), "answer hotkey: bad accelerator");
  }
  {
    Fixture f;
    f.shortcuts.parse_fails = {"CmdOrCtrl+Shift+H"};
    EXPECT_EXIT(setup_app(f.app), ::testing::ExitedWithCode(101), "toggle hotkey: bad accelerator");
  }
}
#endif

}  // namespace
}  // namespace quorix
