// An in-memory stand-in for the desktop shell's application handle and windows,
// recording what native code asked of them. Each operation can be made to fail.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_context.h"
#include "core/app_handle.h"

namespace quorix::testing {

class FakeWindow : public Window {
 public:
  // The label is fixed for the window's life. FakeApp keeps its windows under the same text, so
  // get_window(x) gives a window whose label() is x as long as tests add windows through
  // add_window().
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  Status set_always_on_top(bool on) override {
    // Recorded with its argument, as "set_always_on_top(true)", while the name to put in failing
    // is the bare "set_always_on_top".
    return op("set_always_on_top(" + b(on) + ")", [&] { always_on_top = on; });
  }
  Status set_content_protected(bool on) override {
    return op("set_content_protected(" + b(on) + ")", [&] { content_protected = on; });
  }
  Result<bool> is_visible() override {
    log("is_visible");
    // Queries answer with a value and so cannot go through op(), but they keep its order: record
    // the call, then check for a failure, then answer.
    if (failing.count("is_visible")) return Error{"is_visible failed"};
    return visible;
  }
  Result<bool> is_minimized() override {
    log("is_minimized");
    if (failing.count("is_minimized")) return Error{"is_minimized failed"};
    return minimized;
  }
  Status show() override {
    return op("show", [&] { visible = true; });
  }
  Status hide() override {
    return op("hide", [&] { visible = false; });
  }
  Status set_focus() override {
    return op("set_focus", [&] { focused = true; });
  }
  Status minimize() override {
    return op("minimize", [&] { minimized = true; });
  }
  Status unminimize() override {
    return op("unminimize", [&] { minimized = false; });
  }
  Status close() override {
    // Only sets the flag: no event is fired and the window stays in FakeApp::windows, so
    // get_window() still finds it.
    return op("close", [&] { closed = true; });
  }
  Status set_size(double w, double h, bool logical) override {
    // The recorded call leaves out the numbers, so tests read them from the field. The logical
    // flag is ignored and fractions are cut off: 420.9 by 640.2 is kept as 420 by 640. The values
    // must not be negative, as the field is unsigned.
    return op("set_size", [&] { size = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}; });
  }
  Status set_position(double x, double y, bool logical) override {
    return op("set_position", [&] { position = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}; });
  }
  Result<PhysicalSize> outer_size() override {
    log("outer_size");
    if (failing.count("outer_size")) return Error{"outer_size failed"};
    return size;
  }
  Result<PhysicalPosition> outer_position() override {
    log("outer_position");
    if (failing.count("outer_position")) return Error{"outer_position failed"};
    return position;
  }
  Result<std::optional<Monitor>> current_monitor() override {
    log("current_monitor");
    if (failing.count("current_monitor")) return Error{"current_monitor failed"};
    return monitor;
  }
  Status start_dragging() override {
    return op("start_dragging", [] {});
  }
  void on_window_event(WindowEventHandler handler) override { handlers.push_back(std::move(handler)); }

  void fire(const WindowEvent& e) {
    // Runs the handlers on the caller's thread in the order they were added. A handler must not
    // add another one meanwhile, since growing the vector would invalidate this loop's iterator.
    for (auto& h : handlers) h(e);
  }
  // Empties the list while reading it, so a test can check the calls of one step at a time.
  std::vector<std::string> take_calls() {
    std::lock_guard<std::mutex> g(mu);
    auto out = calls;
    calls.clear();
    return out;
  }

  std::set<std::string> failing;  // operation names that fail
  bool visible = true, minimized = false, focused = false, closed = false;
  bool always_on_top = false, content_protected = false;
  PhysicalSize size{420, 640};
  PhysicalPosition position{};
  // Set it to nullopt to have current_monitor() succeed without a monitor; to have the call fail,
  // use failing.
  std::optional<Monitor> monitor = Monitor{"fake", {1920, 1080}, {0, 0}, 1.0};
  std::vector<WindowEventHandler> handlers;

 private:
  static std::string b(bool v) { return v ? "true" : "false"; }
  void log(const std::string& c) {
    std::lock_guard<std::mutex> g(mu);
    calls.push_back(c);
  }
  // Records first, so a call that is made to fail still shows in take_calls(), and runs apply
  // last, so a failed call leaves the window's state as it was.
  template <class F>
  Status op(const std::string& call, F apply) {
    log(call);
    // Cuts the arguments off: "set_content_protected(true)" gives "set_content_protected". Without
    // a parenthesis find() gives npos and the whole text is the name.
    std::string name = call.substr(0, call.find('('));
    if (failing.count(name)) return Error{name + " failed"};
    apply();
    return Status{};
  }
  std::string label_;
  std::mutex mu;
  std::vector<std::string> calls;
};

struct EmittedEvent {
  std::string target;  // "" for all listeners
  std::string event;
  json payload;
};

class FakeApp : public AppHandle {
 public:
  FakeApp() : context_(build_app_context({})) {}
  // With a context built once elsewhere (building one takes a while).
  explicit FakeApp(AppContext context) : context_(std::move(context)) {}

  std::shared_ptr<Window> get_window(const std::string& label) override {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }
  Status emit(const std::string& event, const json& payload) override { return record("", event, payload); }
  Status emit_to(const std::string& label, const std::string& event, const json& payload) override {
    return record(label, event, payload);
  }
  std::uint64_t listen(const std::string& event, NativeEventHandler handler) override {
    std::lock_guard<std::mutex> g(mu);
    native_listeners[event].push_back(std::move(handler));
    // Ids count up from 1 across all event names, not per event.
    return ++next_listener;
  }
  // Notes the code and returns, so the code under test runs on after asking to exit.
  void exit(int code) override { exit_codes.push_back(code); }
  // Runs fn before returning, on whichever thread called, so the caller must not hold a lock that
  // fn takes.
  void run_on_main_thread(std::function<void()> fn) override { fn(); }
  // Tasks wait until the test runs them with run_tasks(), so a test decides
  // what has happened before a task ends, whatever the machine's load.
  void spawn_task(std::function<void()> fn) override {
    std::lock_guard<std::mutex> g(mu);
    pending_tasks.push_back(std::move(fn));
  }
  const AppContext& context() const override { return context_; }
  const Image* default_window_icon() const override { return icon_present ? &*context_.default_window_icon : nullptr; }
  // A test must set the pointer for a service before code asks for that service: each starts null
  // and is dereferenced as it is. The app does not own them.
  TrayService& tray() override { return *tray_service; }
  GlobalShortcutService& global_shortcut() override { return *shortcut_service; }
  Opener& opener() override { return *opener_service; }

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    // Adding a label again replaces the window in the map; code that already holds the earlier one
    // keeps that one.
    windows[label] = w;
    return w;
  }
  // Runs the tasks spawned so far, each on a thread of its own as the shell's
  // task pool would, and waits until they have ended.
  void run_tasks() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> g(mu);
      // Takes the whole batch and lets go of the lock before a task runs, because tasks may emit
      // or spawn, which lock mu too. A task spawned by a running task waits for the next
      // run_tasks().
      batch.swap(pending_tasks);
    }
    std::vector<std::thread> threads;
    for (auto& fn : batch) threads.emplace_back(std::move(fn));
    for (auto& t : threads) t.join();
  }
  std::vector<EmittedEvent> take_events() {
    std::lock_guard<std::mutex> g(mu);
    auto out = events;
    events.clear();
    return out;
  }
  // Delivers an event to the native listeners, as the shell would.
  void deliver(const std::string& event, const json& payload) {
    std::vector<NativeEventHandler> hs;
    {
      std::lock_guard<std::mutex> g(mu);
      // Copies the list so that handlers run without the lock and may themselves call listen() or
      // emit(). A handler added during a delivery first hears the next one.
      hs = native_listeners[event];
    }
    for (auto& h : hs) h(payload);
  }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<int> exit_codes;
  bool emit_fails = false;
  bool icon_present = true;
  TrayService* tray_service = nullptr;
  GlobalShortcutService* shortcut_service = nullptr;
  Opener* opener_service = nullptr;
  std::map<std::string, std::vector<NativeEventHandler>> native_listeners;

 private:
  Status record(const std::string& target, const std::string& event, const json& payload) {
    std::lock_guard<std::mutex> g(mu);
    // Unlike a failed window call, a failed emit leaves no trace in take_events().
    if (emit_fails) return Error{"emit failed"};
    events.push_back({target, event, payload});
    return Status{};
  }
  AppContext context_;
  // Guards the events, the listeners with their ids, and the pending tasks. The windows map, the
  // exit codes and the switches above are used without it.
  std::mutex mu;
  std::vector<EmittedEvent> events;
  std::vector<std::function<void()>> pending_tasks;
  std::uint64_t next_listener = 0;
};

}  // namespace quorix::testing
