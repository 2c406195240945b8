// Global hotkeys and the tray against a real X server, driven by xdotool, with a GTK main
// loop in the test as in the program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "desktop/handlers.h"
#include "desktop/setup.h"
#include "fake_app.h"
#include "service_fakes.h"
#include "xvfb_server.h"

namespace quorix {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using testing::FakeTray;

// Runs an xdotool command while the main loop turns, then lets the loop run
// until `done` holds or a few seconds pass.
bool drive(const std::string& xdotool_args, const std::function<bool()>& done = nullptr,
           std::chrono::milliseconds settle = 300ms) {
  bool finished = false;
  std::thread input([&] {
    std::system(("xdotool " + xdotool_args + " >/dev/null 2>&1").c_str());
    finished = true;
  });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline && !(finished && (!done || done()))) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  input.join();
  // Anything that would still arrive (a repeat, a second event) arrives now.
  auto end = std::chrono::steady_clock::now() + settle;
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return !done || done();
}

class X11Desktop : public ::testing::Test {
 protected:
  // A private server: other tests' key presses and windows on the display of
  // the run cannot meet our grabs and clicks.
  static void SetUpTestSuite() {
    server_ = new testing::XvfbServer;
    if (server_->start({"-screen", "0", "1280x720x24"})) setenv("DISPLAY", server_->display().c_str(), 1);
    gtk_ready_ = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  }
  // GTK keeps its connection for the life of the process, but nothing reads
  // it after the last test, so the server can go now.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!gtk_ready_) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
  }

  static inline testing::XvfbServer* server_ = nullptr;
  static inline bool gtk_ready_ = false;
};

TEST_F(X11Desktop, PressAndReleaseEachReportedOnce) {
  FakeApp app;
  auto service = make_global_shortcut_service(app);
  auto shortcut = service->parse("CmdOrCtrl+Shift+Enter");
  ASSERT_TRUE(shortcut.ok());
  std::vector<ShortcutState> states;
  ASSERT_TRUE(service
                  ->register_shortcut(shortcut.value(),
                                      [&](const Shortcut& s, ShortcutState st) {
                                        EXPECT_EQ(s.text, "CmdOrCtrl+Shift+Enter");
                                        states.push_back(st);
                                      })
                  .ok());

  EXPECT_TRUE(drive("key ctrl+shift+Return", [&] { return states.size() >= 2; }));
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));

  // Held for a while: auto-repeat must not add presses.
  states.clear();
  EXPECT_TRUE(drive("keydown ctrl+shift+Return sleep 1.2 keyup Return keyup shift keyup ctrl",
                    [&] { return states.size() >= 2; }));
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));

  // Other modifiers are another combination.
  states.clear();
  drive("key ctrl+Return alt+shift+Return");
  EXPECT_TRUE(states.empty());
}

TEST_F(X11Desktop, CapsLockAndNumLockDoNotHideTheHotkey) {
  FakeApp app;
  auto service = make_global_shortcut_service(app);
  int presses = 0;
  ASSERT_TRUE(
      service
          ->register_shortcut(service->parse("CmdOrCtrl+Shift+H").value(),
                              [&](const Shortcut&, ShortcutState st) { presses += st == ShortcutState::Pressed; })
          .ok());
  drive("key Caps_Lock key Num_Lock key ctrl+shift+h key Caps_Lock key Num_Lock", [&] { return presses >= 1; });
  EXPECT_EQ(presses, 1);
}

TEST_F(X11Desktop, CombinationHeldByAnotherClientIsAbsentAndHarmless) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode enter = XKeysymToKeycode(other, XK_Return);
  for (unsigned extra : {0u, static_cast<unsigned>(LockMask)})
    XGrabKey(other, enter, ControlMask | ShiftMask | extra, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
  XSync(other, False);

  FakeApp app;
  auto window = app.add_window("main");
  FakeTray tray;
  auto service = make_global_shortcut_service(app);
  app.tray_service = &tray;
  app.shortcut_service = service.get();
  ASSERT_TRUE(setup_app(app).ok());  // the held combination does not stop start-up

  drive("key ctrl+shift+Return");
  EXPECT_TRUE(app.take_events().empty());

  // The toggle hotkey works all the same: hide, then show again.
  EXPECT_TRUE(drive("key ctrl+shift+h", [&] { return !window->visible; }));
  EXPECT_TRUE(drive("key ctrl+shift+h", [&] { return window->visible; }));
  EXPECT_TRUE(window->focused);
  XCloseDisplay(other);
}

TEST_F(X11Desktop, AnswerHotkeyThroughSetupReachesMainOnce) {
  FakeApp app;
  app.add_window("main");
  FakeTray tray;
  auto service = make_global_shortcut_service(app);
  app.tray_service = &tray;
  app.shortcut_service = service.get();
  ASSERT_TRUE(setup_app(app).ok());
  std::vector<testing::EmittedEvent> events;
  drive("keydown ctrl+shift+Return sleep 0.8 keyup Return keyup shift keyup ctrl", [&] {
    for (auto& e : app.take_events()) events.push_back(e);
    return !events.empty();
  });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "main");
  EXPECT_EQ(events[0].event, "hotkey-answer");
}

// The tray through an XEmbed host: the icon appears under its title, a click
// opens the menu, and each item reaches the handler with its own id.
TEST_F(X11Desktop, TrayMenuThroughAnXEmbedHost) {
  if (std::system("command -v trayer >/dev/null") != 0) GTEST_SKIP() << "trayer is not installed";
  testing::ChildProcess host;
  ASSERT_TRUE(host.start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32"}));
  drive("sleep 0.5");

  FakeApp app;
  auto tray = make_tray_service(app);
  std::vector<std::string> chosen;
  ASSERT_TRUE(tray->build("main-tray", *app.default_window_icon(), "Quorix AI", tray_menu_items(),
                          [&](const std::string& id) { chosen.push_back(id); })
                  .ok());
  drive("sleep 1");

  const std::pair<const char*, const char*> picks[] = {{"Down", "toggle"}, {"Up", "quit"}};
  for (const auto& [key, id] : picks) {
    drive("search --sync --limit 1 --name '^Quorix AI$' mousemove --window %1 12 12 click 1", nullptr, 700ms);
    ASSERT_TRUE(drive(std::string("key ") + key + " Return", [&] { return !chosen.empty(); })) << id;
    EXPECT_EQ(chosen, std::vector<std::string>{id});
    chosen.clear();
  }
}

}  // namespace
}  // namespace quorix
