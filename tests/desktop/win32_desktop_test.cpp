// The Windows services on their own windows and message loop (runs under wine too).
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "desktop/setup.h"
#include "desktop/handlers.h"
#include "desktop/windows/window_flags.h"
#include "display_affinity.h"
#include "fake_app.h"

namespace quorix {
namespace {

using testing::FakeApp;

// Runs this thread's message loop for about the given time. The service windows belong to this
// thread, so messages posted to them are handled only while it pumps; a plain Sleep would leave
// them queued. The inner loop empties the queue, and the short sleep keeps the outer one from
// spinning.
void pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

// Wine's ntdll exports this function and that of Windows does not, so a null address means real
// Windows.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
// Wine makes top-level windows and tray icons only with an X display.
bool wine_without_display() { return under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0; }

bool class_registered(const wchar_t* name) {
  WNDCLASSEXW info{};
  // The structure's size has to be filled in before the call.
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), name, &info) != FALSE;
}

// FindWindowW does not see message-only windows; they have to be searched for under HWND_MESSAGE.
HWND find_window(const wchar_t* class_name, bool message_only) {
  return message_only ? FindWindowExW(HWND_MESSAGE, nullptr, class_name, nullptr) : FindWindowW(class_name, nullptr);
}

TEST(Win32ServiceWindows, GoWithTheirServiceAndTakeTheirClassAlong) {
  struct Case {
    const wchar_t* class_name;
    bool message_only;
    // shared_ptr<void> lets unrelated service types share one table and still runs the right
    // destructor when the last reference goes.
    std::function<std::shared_ptr<void>(FakeApp&)> make;  // the service, with its window made
  };
  const Case cases[] = {
      {L"QuorixHotkeyWindow", true,
       [](FakeApp& app) -> std::shared_ptr<void> {
         auto hotkeys = make_global_shortcut_service(app);
         EXPECT_TRUE(hotkeys
                         ->register_shortcut(hotkeys->parse("CmdOrCtrl+Shift+F7").value(),
                                             [](const Shortcut&, ShortcutState) {})
                         .ok());
         return hotkeys;
       }},
      {L"QuorixTrayWindow", false,
       [](FakeApp& app) -> std::shared_ptr<void> {
         auto tray = make_tray_service(app);
         EXPECT_TRUE(tray->build("main-tray", *app.default_window_icon(), "Quorix AI", tray_menu_items(),
                                 [](const std::string&) {})
                         .ok());
         return tray;
       }},
  };
  for (const Case& c : cases) {
    // Skips just the tray row; the message-only hotkey window is tested without a display too.
    if (!c.message_only && wine_without_display()) continue;  // no top-level windows
    FakeApp app;
    std::shared_ptr<void> service = c.make(app);
    EXPECT_NE(find_window(c.class_name, c.message_only), nullptr);
    EXPECT_TRUE(class_registered(c.class_name));
    // Drops the last reference. The window has to go before its class, because Windows refuses to
    // unregister a class that still has windows.
    service.reset();
    EXPECT_EQ(find_window(c.class_name, c.message_only), nullptr);
    EXPECT_FALSE(class_registered(c.class_name));
  }
  // The hotkey went with its window: the combination is free again.
  FakeApp app;
  auto again = make_global_shortcut_service(app);
  EXPECT_TRUE(
      again->register_shortcut(again->parse("CmdOrCtrl+Shift+F7").value(), [](const Shortcut&, ShortcutState) {}).ok());
}

TEST(Win32Hotkeys, OnePressThenReleaseOnceTheKeysAreUp) {
  FakeApp app;
  auto service = make_global_shortcut_service(app);
  std::vector<ShortcutState> states;
  ASSERT_TRUE(service
                  ->register_shortcut(service->parse("CmdOrCtrl+Shift+Enter").value(),
                                      [&](const Shortcut&, ShortcutState st) { states.push_back(st); })
                  .ok());
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"QuorixHotkeyWindow", nullptr);
  ASSERT_NE(window, nullptr);
  // What the system posts for the press; a second one while the first is held is not a new press.
  PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_RETURN));
  PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, VK_RETURN));
  // Both messages are queued before the loop runs, so the second is handled while the first press
  // still counts as held. No key is really down, so the service finds the keys up while the loop
  // turns and reports the release: two messages, one Pressed, one Released.
  pump(200);
  EXPECT_EQ(states, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST(Win32Hotkeys, CombinationHeldElsewhereIsRefusedAndTheOtherStillRegisters) {
  FakeApp app;
  auto first = make_global_shortcut_service(app);
  // Two services in one process are enough for a conflict, because the system hands out a
  // combination once, not once per window.
  auto second = make_global_shortcut_service(app);
  auto enter = first->parse("CmdOrCtrl+Shift+Enter").value();
  ASSERT_TRUE(first->register_shortcut(enter, [](const Shortcut&, ShortcutState) {}).ok());
  auto refused = second->register_shortcut(enter, [](const Shortcut&, ShortcutState) {});
  ASSERT_FALSE(refused.ok());
  // The refusal must carry the system's own error number, so that its text tells a taken
  // combination from other failures.
  EXPECT_NE(refused.error().find("(os error 1409)"), std::string::npos) << refused.error();
  EXPECT_TRUE(
      second->register_shortcut(second->parse("CmdOrCtrl+Shift+H").value(), [](const Shortcut&, ShortcutState) {})
          .ok());
}

TEST(Win32WindowFlags, TopmostAndCaptureExclusion) {
  if (wine_without_display()) GTEST_SKIP() << "wine has no top-level windows without a display";
  // STATIC is a built-in class, so nothing has to be registered, and without WS_VISIBLE the window
  // does not appear.
  HWND window = CreateWindowExW(0, L"STATIC", L"overlay", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(set_window_topmost(window, true).ok());
  // Reads the style back from the window, so a success status alone is not enough to pass.
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(set_window_topmost(window, false).ok());
  EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Has to exist before the flag is set in order to record that call. The request is checked here,
  // apart from the system's answer to it, which the helper judges.
  testing::DisplayAffinityRecorder recorder;
  testing::expect_answer_to_capture_exclusion(window, set_window_excluded_from_capture(window, true));
  EXPECT_EQ(recorder.take(), (std::vector<testing::DisplayAffinityRecorder::Call>{{window, WDA_EXCLUDEFROMCAPTURE}}));
  DestroyWindow(window);
}

class Win32Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests of this class need no check
    // of their own.
    if (wine_without_display()) GTEST_SKIP() << "wine has no notification area without a display";
  }
};

TEST_F(Win32Tray, MenuChoicesAndTaskbarRestart) {
  FakeApp app;
  auto tray = make_tray_service(app);
  std::vector<std::string> chosen;
  ASSERT_TRUE(tray->build("main-tray", *app.default_window_icon(), "Quorix AI", tray_menu_items(),
                          [&](const std::string& id) { chosen.push_back(id); })
                  .ok());
  HWND window = FindWindowW(L"QuorixTrayWindow", nullptr);
  ASSERT_NE(window, nullptr);

  // A click on the icon opens the menu; the keyboard picks the second item.
  std::atomic<bool> stop{false};
  // The menu runs its own loop inside the SendMessageW call below, which blocks this thread, so
  // the keys must come from another one. It looks for the menu every 10 ms, at most 200 times, or
  // about two seconds.
  std::thread keys([&] {
    for (int i = 0; i < 200 && !stop; ++i, Sleep(10))
      if (HWND menu = FindWindowW(L"#32768", nullptr); menu != nullptr && IsWindowVisible(menu)) {
        // The first Down selects "toggle", the second "updates", and Return chooses it.
        for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
        return;
      }
  });
  // Stands in for the icon's own notification: 1 is the icon's id, as in probe.uID below, and the
  // last argument is the mouse message.
  SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONUP);
  // Ends the search early if no menu appeared, so that join does not wait for the remaining tries.
  stop = true;
  keys.join();
  // Lets messages still queued by the choice reach the tray before the check.
  pump(50);
  EXPECT_EQ(chosen, std::vector<std::string>{"updates"});

  // Explorer restarted: the icon is gone until the taskbar announces itself.
  NOTIFYICONDATAW probe{};
  probe.cbSize = sizeof(probe);
  probe.hWnd = window;
  probe.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &probe));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &probe));
  // Registering the same text gives the same message number throughout the session, so the tray
  // window knows this message. It is sent, not posted, so it has been handled by the time the next
  // line looks for the icon.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe));
}

}  // namespace
}  // namespace quorix
