#include "shell/windows/windows_shell.h"

#include "platform/windows/win32.h"  // windows.h first

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "platform/windows/text.h"
#include "shell/event_hub.h"
#include "shell/router.h"
#include "shell/services.h"
#include "shell/windows/main_thread.h"
#include "shell/windows/win32_window.h"

namespace quorix {
namespace {

// ---------------------------------------------------------------- application

class Win32App final : public WindowsShellApp {
 public:
  Win32App(std::shared_ptr<Win32MainThread> main, AppContext context, WindowsShellOptions options, InvokeHandler invoke,
           SetupHook setup)
      // No page is ever loaded, so no page listens.
      : WindowsShellApp(std::move(context), std::move(invoke),
                        [](const std::string&, const std::string&, const json&) {}),
        main_(std::move(main)),
        options_(std::move(options)),
        setup_(std::move(setup)) {}

  ~Win32App() override {
    // The windows first (they report to this application), then the
    // services' own windows, then the loop's.
    std::map<std::string, std::shared_ptr<Win32Window>> windows;
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows.swap(windows_);
    }
    for (auto& [label, w] : windows) w->dispose();
    tray_.reset();
    shortcuts_.reset();
    main_->stop();
  }

  // Services in their order, as on every platform.
  Status init() {
    if (Status s = register_window_class(); !s.ok()) return s;
    ShellServiceParts parts;
    parts.args = options_.args;
    if (options_.make_updater) parts.make_updater = [this] { return options_.make_updater(context_, *this); };
    parts.restart = options_.restart;
    start_services(std::move(parts));
    return Status{};
  }

  [[noreturn]] void run() override { exit_process(run_loop()); }

  int run_loop() override {
    quit_code_.reset();
    // The window exists before the loop turns, so nothing can ask for it
    // before it is there.
    ready();
    MSG msg;
    while (!quit_code_) {
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got <= 0) {
        if (!quit_code_) quit_code_ = got == 0 ? static_cast<int>(msg.wParam) : 101;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The quit posted with the code must not end a later loop of this thread.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return *quit_code_;
  }

  void handle_page_call(const CommandCall& call, const CallOrigin& origin) override {
    router_.route(call, origin, *this);
  }

  // ---- AppHandle

  std::shared_ptr<Window> get_window(const std::string& label) override {
    std::lock_guard<std::mutex> g(windows_mu_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  void run_on_main_thread(std::function<void()> fn) override {
    if (main_->here()) fn();
    else main_->post(std::move(fn));
  }

 private:
  void end_loop(int code) {
    quit_code_ = code;
    PostQuitMessage(code);  // also ends a modal loop the end came from
  }

  // The loop is ready: the window "main", then the setup hook.
  void ready() {
    const WindowConfig* main = context_.window("main");
    if (main == nullptr) return setup_failed("the window \"main\" is not configured");
    if (Status s = create_window(*main); !s.ok())
      return setup_failed("the window \"main\" could not be created: " + s.error());
    Status setup = setup_(*this);
    if (!setup.ok()) return setup_failed(setup.error());
  }

  void setup_failed(const std::string& why) {
    std::fprintf(stderr, "setup failure: %s\n", why.c_str());
    end_loop(101);
  }

  Status create_window(const WindowConfig& c) {
    auto w = std::make_shared<Win32Window>(main_, c, [this](Win32Window& gone) { destroyed(gone); });
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows_[c.label] = w;
    }
    Status s = w->create(win::to_utf16(c.title), default_window_icon());
    if (!s.ok()) {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows_.erase(c.label);
    }
    return s;
  }

  void destroyed(Win32Window& w) {
    hub_.forget_window(w.label());
    bool any_left = false;
    {
      std::lock_guard<std::mutex> g(windows_mu_);
      windows_.erase(w.label());
      any_left = !windows_.empty();
    }
    // The last window gone ends the program.
    if (!any_left) end_loop(0);
  }

  std::shared_ptr<Win32MainThread> main_;
  WindowsShellOptions options_;
  SetupHook setup_;
  std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<Win32Window>> windows_;
  std::optional<int> quit_code_;
};

// ---------------------------------------------------------------- builder

class WindowsShellBuilder : public CollectingShellBuilder {
 public:
  explicit WindowsShellBuilder(WindowsShellOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<ShellApp>> build(AppContext context) override {
    auto main = std::make_shared<Win32MainThread>();
    if (Status s = main->start(); !s.ok()) return Error{s.error()};
    auto app = std::make_unique<Win32App>(main, std::move(context), std::move(options_), invoke_, setup_);
    if (Status s = app->init(); !s.ok()) return Error{s.error()};
    return std::unique_ptr<ShellApp>(std::move(app));
  }

 private:
  WindowsShellOptions options_;
};

}  // namespace

std::unique_ptr<ShellBuilder> make_windows_shell(WindowsShellOptions options) {
  return std::make_unique<WindowsShellBuilder>(std::move(options));
}

}  // namespace quorix
