// The Windows shell in this process: its loop runs on the test's thread, and
// a driver thread works the window the way tray, hotkeys and tasks do.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/app_context.h"
#include "desktop/overlay.h"
#include "display_affinity.h"
#include "shell/windows/windows_shell.h"

namespace quorix {
namespace {

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class WindowsShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine makes top-level windows only with an X display.
    if (under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
      GTEST_SKIP() << "wine has no top-level windows without a display";
  }

  // Builds the shell, runs its loop on this thread with `setup` as the setup
  // hook and gives the loop's exit code. `driver`, when given, starts on a
  // thread of its own once setup is done and is joined after the application
  // is gone. A loop still running after 30 s ends with 99.
  int run_shell(SetupHook setup, std::function<void(WindowsShellApp&)> driver = nullptr,
                WindowsShellOptions options = {}, std::function<void(AppContext&)> edit = nullptr) {
    auto builder = make_windows_shell(std::move(options));
    WindowsShellApp* app = nullptr;
    std::thread drive;
    builder->setup_hook([&](AppHandle& handle) {
      Status s = setup ? setup(handle) : Status{};
      if (driver) drive = std::thread([&] { driver(*app); });
      return s;
    });
    AppContext context = build_app_context({});
    if (edit) edit(context);
    auto built = builder->build(std::move(context));
    if (!built.ok()) {
      ADD_FAILURE() << built.error();
      return -1;
    }
    std::unique_ptr<ShellApp> owner = std::move(built.value());
    app = dynamic_cast<WindowsShellApp*>(owner.get());
    if (app == nullptr) {
      ADD_FAILURE() << "the Windows shell built something else";
      return -1;
    }
    UINT_PTR watchdog = SetTimer(nullptr, 0, 30000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); });
    int code = app->run_loop();
    KillTimer(nullptr, watchdog);
    owner.reset();
    if (drive.joinable()) drive.join();
    return code;
  }
};

// The native window of "main" (call on the loop's thread).
HWND main_hwnd() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t name[64];
        if (GetClassNameW(w, name, 64) && std::wcscmp(name, L"QuorixWindow") == 0) {
          *reinterpret_cast<HWND*>(out) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

double scale_of(HWND w) { return GetDpiForWindow(w) / 96.0; }
LONG px(double logical, double scale) { return std::lround(logical * scale); }

RECT rect_of(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

struct EventLog {
  std::mutex mu;
  std::vector<WindowEvent> events;
  WindowEventHandler handler() {
    return [this](const WindowEvent& e) {
      std::lock_guard<std::mutex> g(mu);
      events.push_back(e);
    };
  }
  std::vector<WindowEvent> take() {
    std::lock_guard<std::mutex> g(mu);
    auto out = events;
    events.clear();
    return out;
  }
};

bool has_event(const std::vector<WindowEvent>& events, WindowEventKind kind) {
  for (const auto& e : events)
    if (e.kind == kind) return true;
  return false;
}

TEST_F(WindowsShell, MainOpensFromItsSettingsAndClosingItEndsTheLoopWithZero) {
  EventLog log;
  testing::DisplayAffinityRecorder affinity;
  bool gone_after_close = false;
  int code = run_shell([&](AppHandle& app) -> Status {
    auto window = app.get_window("main");
    HWND w = main_hwnd();
    if (!window || w == nullptr) return Error{"no window \"main\""};
    EXPECT_EQ(window->label(), "main");
    wchar_t title[64] = {};
    GetWindowTextW(w, title, 64);
    EXPECT_STREQ(title, L"Quorix AI");
    EXPECT_TRUE(IsWindowVisible(w));

    // 420 x 640 logical pixels, centred in the primary monitor's work area.
    double s = scale_of(w);
    RECT r = rect_of(w);
    EXPECT_EQ(r.right - r.left, px(420, s));
    EXPECT_EQ(r.bottom - r.top, px(640, s));
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    EXPECT_NEAR(r.left - info.rcWork.left, (info.rcWork.right - info.rcWork.left - (r.right - r.left)) / 2, 1);
    EXPECT_NEAR(r.top - info.rcWork.top, (info.rcWork.bottom - info.rcWork.top - (r.bottom - r.top)) / 2, 1);

    // No system frame, resizable; on top and in the taskbar.
    LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_APPWINDOW);
    EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);

    // Capture exclusion was asked for at creation, and once more here.
    testing::expect_answer_to_capture_exclusion(w, window->set_content_protected(true));
    EXPECT_EQ(affinity.take(), (std::vector<testing::DisplayAffinityRecorder::Call>{{w, WDA_EXCLUDEFROMCAPTURE},
                                                                                    {w, WDA_EXCLUDEFROMCAPTURE}}));

    window->on_window_event(log.handler());
    EXPECT_TRUE(window->close().ok());
    gone_after_close = !IsWindow(w) && app.get_window("main") == nullptr;
    return Status{};
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(gone_after_close);
  // Asked to close, then gone (losing the focus on the way).
  auto events = log.take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().kind, WindowEventKind::CloseRequested);
  EXPECT_EQ(events.back().kind, WindowEventKind::Destroyed);
}

TEST_F(WindowsShell, WindowOperationsFromAnotherThread) {
  EventLog log;
  HWND w = nullptr;
  int code = run_shell(
      [&](AppHandle& app) -> Status {
        w = main_hwnd();
        app.get_window("main")->on_window_event(log.handler());
        return Status{};
      },
      [&](WindowsShellApp& app) {
        auto window = app.get_window("main");
        ASSERT_TRUE(window);
        const double s = scale_of(w);

        // Hide, then the toggle brings it back on top; toggled again it hides.
        ASSERT_TRUE(window->hide().ok());
        EXPECT_FALSE(window->is_visible().value());
        EXPECT_FALSE(IsWindowVisible(w));
        ASSERT_TRUE(window->set_always_on_top(false).ok());
        EXPECT_FALSE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
        toggle_overlay(app);
        EXPECT_TRUE(window->is_visible().value());
        EXPECT_TRUE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
        toggle_overlay(app);
        EXPECT_FALSE(window->is_visible().value());

        // Minimised, then hidden: shown again it comes back restored.
        ASSERT_TRUE(window->show().ok());
        ASSERT_TRUE(window->minimize().ok());
        EXPECT_TRUE(window->is_minimized().value());
        EXPECT_TRUE(window->is_visible().value());  // a minimised window counts as visible
        ASSERT_TRUE(window->hide().ok());
        ASSERT_TRUE(window->show().ok());
        EXPECT_TRUE(window->is_visible().value());
        EXPECT_FALSE(window->is_minimized().value());
        EXPECT_FALSE(IsIconic(w));

        // Sizes and positions, logical and physical; the minimum size holds.
        log.take();
        ASSERT_TRUE(window->set_size(380, 500, true).ok());
        auto size = window->outer_size();
        ASSERT_TRUE(size.ok());
        EXPECT_EQ(size.value().width, static_cast<std::uint32_t>(px(380, s)));
        EXPECT_EQ(size.value().height, static_cast<std::uint32_t>(px(500, s)));
        auto events = log.take();
        bool resized = false;
        for (const auto& e : events)
          if (e.kind == WindowEventKind::Resized && e.size.width == size.value().width &&
              e.size.height == size.value().height)
            resized = true;
        EXPECT_TRUE(resized) << "no Resized event with the new size";
        // The page may go below the configured minimum (the overlay's compact
        // bar); the user's own resizing may not, and a request at or above the
        // minimum gives it back.
        auto minimum_track = [&] {
          MINMAXINFO limits{};
          SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
          return std::pair<LONG, LONG>{limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
        };
        EXPECT_EQ(minimum_track(), (std::pair<LONG, LONG>{px(360, s), px(420, s)}));
        ASSERT_TRUE(window->set_size(640, 88, true).ok());
        EXPECT_EQ(window->outer_size().value().width, static_cast<std::uint32_t>(px(640, s)));
        EXPECT_EQ(window->outer_size().value().height, static_cast<std::uint32_t>(px(88, s)));
        EXPECT_EQ(minimum_track(), (std::pair<LONG, LONG>{px(360, s), px(88, s)}));
        ASSERT_TRUE(window->set_size(380, 500, true).ok());
        EXPECT_EQ(minimum_track(), (std::pair<LONG, LONG>{px(360, s), px(420, s)}));

        ASSERT_TRUE(window->set_position(40, 30, true).ok());
        EXPECT_EQ(rect_of(w).left, px(40, s));
        EXPECT_EQ(rect_of(w).top, px(30, s));
        ASSERT_TRUE(window->set_position(70, 50, false).ok());
        EXPECT_EQ(rect_of(w).left, 70);
        EXPECT_EQ(rect_of(w).top, 50);
        EXPECT_TRUE(has_event(log.take(), WindowEventKind::Moved));

        auto monitor = window->current_monitor();
        ASSERT_TRUE(monitor.ok());
        ASSERT_TRUE(monitor.value().has_value());
        EXPECT_FALSE(monitor.value()->name.empty());
        EXPECT_EQ(monitor.value()->size.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
        EXPECT_EQ(monitor.value()->scale_factor, s);

        ASSERT_TRUE(window->close().ok());
        // The window is gone: its operations say so instead of touching a dead handle.
        EXPECT_FALSE(window->show().ok());
      });
  EXPECT_EQ(code, 0);
}

TEST_F(WindowsShell, SizesAndPositionsStayOnTheMonitorThatHoldsTheWindow) {
  HWND w = nullptr;
  int code = run_shell(
      [&](AppHandle&) -> Status {
        w = main_hwnd();
        return Status{};
      },
      [&](WindowsShellApp& app) {
        auto window = app.get_window("main");
        ASSERT_TRUE(window);
        auto monitor = window->current_monitor();
        ASSERT_TRUE(monitor.ok() && monitor.value());
        const Monitor m = *monitor.value();

        // The window manager may still be placing the new window and answer
        // with a size of its own: ask again until the size holds.
        PhysicalSize size{};
        for (int i = 0; i < 100 && size.width <= m.size.width / 2; ++i) {
          ASSERT_TRUE(window->set_size(1e9, 1e9, true).ok());
          Sleep(50);
          size = window->outer_size().value();
          ASSERT_LE(size.width, m.size.width);
          ASSERT_LE(size.height, m.size.height);
        }
        EXPECT_GT(size.width, m.size.width / 2);

        ASSERT_TRUE(window->set_position(-1e9, 1e9, false).ok());
        RECT r = rect_of(w);
        EXPECT_GE(r.left, m.position.x);
        EXPECT_LT(r.top, m.position.y + static_cast<LONG>(m.size.height));
        ASSERT_TRUE(window->close().ok());
      });
  EXPECT_EQ(code, 0);
}

// Mouse input as a person gives it: a button going down or up, or the
// pointer going to a point of the screen.
void mouse(DWORD flags, POINT at = {}) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    in.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(1, &in, sizeof(in));
}

// Whether the thread that owns `w` runs the system's move or size loop.
bool in_move_loop(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) && (info.flags & GUI_INMOVESIZE);
}

// Waits until the loop's thread has taken every mouse and key message queued
// for it (it takes posted work first, so a busy loop leaves input waiting).
void input_taken(AppHandle& app) {
  for (int i = 0; i < 1000; ++i) {
    auto waiting = std::make_shared<std::promise<bool>>();
    auto answer = waiting->get_future();
    app.run_on_main_thread([waiting] { waiting->set_value(HIWORD(GetQueueStatus(QS_INPUT)) != 0); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) break;
    if (!answer.get()) return;
    Sleep(20);
  }
  ADD_FAILURE() << "the loop's thread left its input waiting";
}

// The page asks for a move on a press in its drag region: the system's move
// loop then runs until the button comes up. Asked for when the release has
// already gone by (a quick click), it would wait for a release that never
// comes, the window following the pointer.
TEST_F(WindowsShell, AMoveByTheDragRegionRunsOnlyWhileTheButtonIsDown) {
  HWND w = nullptr;
  int code = run_shell(
      [&](AppHandle&) -> Status {
        w = main_hwnd();
        return Status{};
      },
      [&](WindowsShellApp& app) {
        auto window = app.get_window("main");
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->set_position(200, 150, false).ok());
        const RECT start = rect_of(w);
        const POINT grip{start.left + 60, start.top + 20};

        mouse(MOUSEEVENTF_MOVE, grip);
        mouse(MOUSEEVENTF_LEFTDOWN);
        mouse(MOUSEEVENTF_LEFTUP);
        input_taken(app);  // the window has had both, as when the page's request comes late
        ASSERT_TRUE(window->start_dragging().ok());
        mouse(MOUSEEVENTF_MOVE, {grip.x + 150, grip.y + 120});
        Sleep(500);
        EXPECT_FALSE(in_move_loop(w)) << "a quick click started a move";
        EXPECT_EQ(rect_of(w).left, start.left);
        EXPECT_EQ(rect_of(w).top, start.top);
        if (in_move_loop(w)) mouse(MOUSEEVENTF_LEFTUP);

        ASSERT_TRUE(window->set_position(200, 150, false).ok());
        mouse(MOUSEEVENTF_MOVE, grip);
        input_taken(app);  // nothing of the click above is left to end the move below
        mouse(MOUSEEVENTF_LEFTDOWN);
        input_taken(app);  // the window has had the press when the page's request comes
        ASSERT_TRUE(window->start_dragging().ok());
        // The loop starts once the loop's thread has the request (on a busy machine, seconds).
        for (int i = 0; i < 1000 && !in_move_loop(w); ++i) Sleep(20);
        EXPECT_TRUE(in_move_loop(w)) << "a press in the drag region started no move";
        for (int step = 1; step <= 4; ++step) {
          mouse(MOUSEEVENTF_MOVE, {grip.x + 30 * step, grip.y + 20 * step});
          Sleep(50);
        }
        mouse(MOUSEEVENTF_LEFTUP);
        for (int i = 0; i < 1000 && in_move_loop(w); ++i) Sleep(20);
        EXPECT_FALSE(in_move_loop(w));
        EXPECT_EQ(rect_of(w).left, start.left + 120);
        EXPECT_EQ(rect_of(w).top, start.top + 80);
        ASSERT_TRUE(window->close().ok());
      });
  EXPECT_EQ(code, 0);
}

TEST_F(WindowsShell, WorkPostedFromOtherThreadsRunsOnTheLoopInOrder) {
  constexpr int kPerThread = 500;
  std::vector<int> seen[2];
  std::atomic<int> off_main{0};
  bool inline_on_main = false;
  std::thread::id loop_thread = std::this_thread::get_id();
  int code = run_shell(
      [&](AppHandle& app) -> Status {
        bool ran = false;
        app.run_on_main_thread([&] { ran = true; });
        inline_on_main = ran;  // already on the loop's thread: it runs at once
        return Status{};
      },
      [&](WindowsShellApp& app) {
        std::thread posters[2];
        for (int t = 0; t < 2; ++t)
          posters[t] = std::thread([&, t] {
            for (int i = 0; i < kPerThread; ++i)
              app.run_on_main_thread([&, t, i] {
                if (std::this_thread::get_id() != loop_thread) ++off_main;
                seen[t].push_back(i);
              });
          });
        for (auto& p : posters) p.join();
        // Queued behind every item above.
        app.run_on_main_thread([&app] { (void)app.get_window("main")->close(); });
      });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(inline_on_main);
  EXPECT_EQ(off_main, 0);
  for (const auto& items : seen) {
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(items[i], i);
  }
}

TEST_F(WindowsShell, EventsFromTasksReachNativeListeners) {
  std::mutex mu;
  std::vector<std::string> heard;
  std::thread::id task_thread;
  int code = run_shell([&](AppHandle& app) -> Status {
    for (const char* who : {"first", "second"})
      app.listen("quorix-test", [&, who](const json& payload) {
        std::lock_guard<std::mutex> g(mu);
        heard.push_back(std::string(who) + ":" + payload.dump());
      });
    app.listen("other-event", [&](const json&) {
      std::lock_guard<std::mutex> g(mu);
      heard.push_back("wrong listener");
    });
    AppHandle* handle = &app;
    app.spawn_task([&, handle] {
      {
        std::lock_guard<std::mutex> g(mu);
        task_thread = std::this_thread::get_id();
      }
      (void)handle->emit("quorix-test", json{{"n", 1}});
      handle->run_on_main_thread([handle] { (void)handle->get_window("main")->close(); });
    });
    return Status{};
  });
  EXPECT_EQ(code, 0);
  std::lock_guard<std::mutex> g(mu);
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(heard, (std::vector<std::string>{R"(first:{"n":1})", R"(second:{"n":1})"}));
}

TEST_F(WindowsShell, PageCallsReachTheRealWindowThroughTheAccessList) {
  struct Row {
    const char* name;
    json args;
    bool ok;
    json value;
  };
  const Row rows[] = {
      {"plugin:window|outer_size", json::object(), true, {{"width", 420}, {"height", 640}}},
      {"plugin:window|set_title", {{"title", "x"}}, false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:deep-link|get_current", json::object(), true, json::array({"ravuridi://open/session"})},
      {"plugin:window|hide", json::object(), true, nullptr},
  };
  WindowsShellOptions options;
  options.args = {"quorix-desktop.exe", "--flag", "ravuridi://open/session", "https://example.com/"};
  bool hidden = false;
  int code = run_shell(
      [&](AppHandle& app) -> Status {
        auto* shell = dynamic_cast<WindowsShellApp*>(&app);
        double s = scale_of(main_hwnd());
        for (const Row& row : rows) {
          int answers = 0;
          bool ok = false;
          json value;
          shell->handle_page_call(CommandCall{row.name, row.args, Reply([&](bool k, json v) {
                                                ++answers;
                                                ok = k;
                                                value = std::move(v);
                                              })},
                                  CallOrigin{"main", true});
          EXPECT_EQ(answers, 1) << row.name;
          EXPECT_EQ(ok, row.ok) << row.name;
          json expected = row.value;
          if (expected.is_object() && expected.contains("width")) {
            expected["width"] = px(420, s);
            expected["height"] = px(640, s);
          }
          EXPECT_EQ(value, expected) << row.name;
        }
        hidden = !IsWindowVisible(main_hwnd());
        (void)app.get_window("main")->close();
        return Status{};
      },
      nullptr, options);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(hidden);
}

TEST_F(WindowsShell, TheLoopsWorkWindowAndItsClassGoWithTheApplication) {
  auto work_window = [] { return FindWindowExW(HWND_MESSAGE, nullptr, L"QuorixMainThread", nullptr); };
  const SetupHook endings[] = {
      [](AppHandle& app) -> Status {
        (void)app.get_window("main")->close();
        return Status{};
      },
      [](AppHandle&) -> Status { return Error{"the tray could not be built"}; },
  };
  for (const SetupHook& end : endings) {
    bool there = false;
    run_shell([&](AppHandle& app) {
      there = work_window() != nullptr;
      return end(app);
    });
    EXPECT_TRUE(there);
    EXPECT_EQ(work_window(), nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"QuorixMainThread", &info));
  }
}

TEST_F(WindowsShell, FailedStartEndsTheLoopWith101) {
  struct Case {
    const char* what;
    SetupHook setup;
    std::function<void(AppContext&)> edit;
  };
  bool setup_ran = false;
  const Case cases[] = {
      {"setup hook fails", [](AppHandle&) -> Status { return Error{"the tray could not be built"}; }, nullptr},
      {"no window \"main\" configured",
       [&](AppHandle&) -> Status {
         setup_ran = true;
         return Status{};
       },
       [](AppContext& c) { c.config.windows.clear(); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_shell(c.setup, nullptr, {}, c.edit), 101) << c.what;
  }
  EXPECT_FALSE(setup_ran) << "setup ran without the window \"main\"";
}

}  // namespace
}  // namespace quorix
