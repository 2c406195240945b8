#include "shell/windows/windows_shell.h"

#include "platform/windows/win32.h"  // windows.h first

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/setup.h"
#include "desktop/windows/window_flags.h"
#include "opener/opener.h"
#include "platform/windows/error_text.h"
#include "platform/windows/icon.h"
#include "platform/windows/text.h"
#include "shell/event_hub.h"
#include "shell/live_window.h"
#include "shell/router.h"
#include "shell/services.h"
#include "shell/wait_on_loop.h"
#include "shell/window_bounds.h"
#include "shell/window_minimum.h"

namespace quorix {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorixWindow";
constexpr wchar_t kPostClass[] = L"QuorixMainThread";
constexpr UINT kRunPosted = WM_APP + 0x51;
constexpr double kBaseDpi = 96.0;

int to_px(double value) { return static_cast<int>(std::lround(value)); }

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) return x;
  return static_cast<UINT>(kBaseDpi);
}

// ---------------------------------------------------------------- main thread

// The thread that runs the message loop, and a hidden message window on it
// through which other threads hand it work. Work goes through a window rather
// than the thread's queue so that modal loops (menus, moving a window) run it too.
class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  Status start() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &MainThread::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kPostClass;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    HWND window = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return Error{"the main thread's message window: " + win::last_error_text()};
    std::lock_guard<std::mutex> g(mu_);
    window_ = window;
    return Status{};
  }

  bool here() const { return std::this_thread::get_id() == id_; }

  // Queues `fn` for the loop; false once the loop's window is gone.
  bool post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mu_);
    if (window_ == nullptr) return false;
    auto* work = new std::function<void()>(std::move(fn));
    if (!PostMessageW(window_, kRunPosted, 0, reinterpret_cast<LPARAM>(work))) {
      delete work;
      return false;
    }
    return true;
  }

  // On the main thread: refuses further work and drops what is queued.
  void stop() {
    HWND window;
    {
      std::lock_guard<std::mutex> g(mu_);
      window = window_;
      window_ = nullptr;
    }
    if (window == nullptr) return;
    MSG msg;
    while (PeekMessageW(&msg, window, kRunPosted, kRunPosted, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    DestroyWindow(window);
  }

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunPosted) {
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  std::thread::id id_;
  std::mutex mu_;
  HWND window_ = nullptr;
};

// Runs `f` on the main thread and gives its result; called from another
// thread it waits for the loop to run it (or fails once the loop has ended).
template <class F>
auto on_main(MainThread& main, F f) -> decltype(f()) {
  return wait_on_loop(main, std::move(f));
}

// ---------------------------------------------------------------- window

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  using DestroyedHook = std::function<void(Win32Window&)>;

  Win32Window(std::shared_ptr<MainThread> main, const WindowConfig& config, DestroyedHook on_destroyed)
      : main_(std::move(main)), config_(config), on_destroyed_(std::move(on_destroyed)) {}

  std::string label() const override { return config_.label; }
  HWND hwnd() const { return hwnd_; }

  Status set_always_on_top(bool on) override {
    return live<Status>([&](HWND w) { return set_window_topmost(w, on); });
  }
  Status set_content_protected(bool on) override {
    return live<Status>([&](HWND w) { return set_window_excluded_from_capture(w, on); });
  }
  Result<bool> is_visible() override {
    return live<Result<bool>>([](HWND w) { return Result<bool>(IsWindowVisible(w) != FALSE); });
  }
  Result<bool> is_minimized() override {
    return live<Result<bool>>([](HWND w) { return Result<bool>(IsIconic(w) != FALSE); });
  }
  Status show() override {
    return live<Status>([](HWND w) {
      // A window minimised before it was hidden comes back restored.
      ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
      return Status{};
    });
  }
  Status hide() override {
    return live<Status>([](HWND w) {
      ShowWindow(w, SW_HIDE);
      return Status{};
    });
  }
  Status set_focus() override {
    return live<Status>([](HWND w) {
      if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
      // The system may refuse the foreground to a process that is not in
      // front; the window then only flashes in the taskbar.
      SetForegroundWindow(w);
      SetFocus(w);
      return Status{};
    });
  }
  Status minimize() override {
    return live<Status>([](HWND w) {
      ShowWindow(w, SW_MINIMIZE);
      return Status{};
    });
  }
  Status unminimize() override {
    return live<Status>([](HWND w) {
      if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
      return Status{};
    });
  }
  Status close() override {
    return live<Status>([](HWND w) {
      SendMessageW(w, WM_CLOSE, 0, 0);
      return Status{};
    });
  }
  // Both stay on the monitor that holds the window, frame included.
  Status set_size(double width, double height, bool logical) override {
    return live<Status>([&](HWND w) -> Status {
      double s = logical ? scale() : 1.0;
      SIZE frame = outer_for_inner(0, 0);
      MonitorArea m = monitor_area(w);
      m.width -= frame.cx;
      m.height -= frame.cy;
      PixelPair inner = size_within(width * s, height * s, m);
      // A request below the configured minimum lowers it (WM_GETMINMAXINFO reads it).
      minimum_ = minimum_after_request({config_.min_width, config_.min_height}, inner.first / scale(),
                                       inner.second / scale());
      SIZE outer = outer_for_inner(inner.first, inner.second);
      if (!SetWindowPos(w, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return Error{win::last_error_text()};
      return Status{};
    });
  }
  Status set_position(double x, double y, bool logical) override {
    return live<Status>([&](HWND w) -> Status {
      double s = logical ? scale() : 1.0;
      PixelPair at = position_within(x * s, y * s, monitor_area(w));
      if (!SetWindowPos(w, nullptr, at.first, at.second, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return Error{win::last_error_text()};
      return Status{};
    });
  }
  Result<PhysicalSize> outer_size() override {
    return live<Result<PhysicalSize>>([](HWND w) -> Result<PhysicalSize> {
      RECT r;
      if (!GetWindowRect(w, &r)) return Error{win::last_error_text()};
      return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
    });
  }
  Result<PhysicalPosition> outer_position() override {
    return live<Result<PhysicalPosition>>([](HWND w) -> Result<PhysicalPosition> {
      RECT r;
      if (!GetWindowRect(w, &r)) return Error{win::last_error_text()};
      return PhysicalPosition{r.left, r.top};
    });
  }
  Result<std::optional<Monitor>> current_monitor() override {
    return live<Result<std::optional<Monitor>>>([](HWND w) -> Result<std::optional<Monitor>> {
      HMONITOR monitor = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
      MONITORINFOEXW info{};
      info.cbSize = sizeof(info);
      if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::optional<Monitor>{};
      Monitor m;
      m.name = win::to_utf8(info.szDevice);
      m.size = {static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
      m.position = {info.rcMonitor.left, info.rcMonitor.top};
      m.scale_factor = monitor_dpi(monitor) / kBaseDpi;
      return std::optional<Monitor>(m);
    });
  }
  Status start_dragging() override {
    return live<Status>([](HWND w) {
      // The system's own move loop, as if the press had been on a title bar.
      POINT at{};
      GetCursorPos(&at);
      ReleaseCapture();
      PostMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
      return Status{};
    });
  }
  void on_window_event(WindowEventHandler handler) override {
    (void)on_main(*main_, [&]() -> Status {
      handlers_.push_back(std::move(handler));
      return Status{};
    });
  }

  // ---- main thread only

  // Creates the native window; the window procedure reaches this object
  // through the window's user data from its first message on.
  Status create(const std::wstring& title, const Image* icon) {
    const WindowConfig& c = config_;
    style_ = WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_SYSMENU | (c.decorations ? WS_CAPTION : WS_POPUP);
    if (c.resizable) style_ |= WS_THICKFRAME;
    if (c.minimizable) style_ |= WS_MINIMIZEBOX;
    if (c.maximizable) style_ |= WS_MAXIMIZEBOX;
    ex_style_ = c.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (c.always_on_top) ex_style_ |= WS_EX_TOPMOST;
    if (!c.focusable) ex_style_ |= WS_EX_NOACTIVATE;
    // The page's web view draws through composition, with no bitmap of the
    // window's own behind it: what it leaves clear shows the desktop.
    if (c.transparent) ex_style_ |= WS_EX_NOREDIRECTIONBITMAP;

    // Logical sizes are scaled by the DPI of the monitor the window opens on.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi = monitor_dpi(monitor);
    double s = dpi / kBaseDpi;
    SIZE outer = outer_for_inner(to_px(c.width * s), to_px(c.height * s), dpi);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (c.x && c.y) {
      x = to_px(*c.x * s);
      y = to_px(*c.y * s);
    } else if (c.center && GetMonitorInfoW(monitor, &info)) {
      const RECT& work = info.rcWork;
      x = work.left + (work.right - work.left - outer.cx) / 2;
      y = work.top + (work.bottom - work.top - outer.cy) / 2;
    }

    HWND w = CreateWindowExW(ex_style_, kWindowClass, title.c_str(), style_, x, y, outer.cx, outer.cy, nullptr,
                             nullptr, GetModuleHandleW(nullptr), this);
    if (w == nullptr) return Error{win::last_error_text()};
    if (!c.decorations && c.shadow) {
      // A one-pixel glass margin gives a frameless window the system's shadow.
      MARGINS margins{1, 1, 1, 1};
      (void)DwmExtendFrameIntoClientArea(w, &margins);
    }
    if (icon != nullptr) icon_ = win::icon_from_rgba(icon->width, icon->height, icon->rgba.data(), icon->rgba.size());
    if (icon_) {
      SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
      SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
    }
    // Not every system can keep a window out of captures; that is no reason
    // not to open it.
    if (c.content_protected) (void)set_window_excluded_from_capture(w, true);
    if (c.visible) {
      ShowWindow(w, c.focus && c.focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
      if (c.focus && c.focusable) SetForegroundWindow(w);
    }
    return Status{};
  }

  // Destroys the native window without reporting it (the application is going away).
  void dispose() {
    if (hwnd_ == nullptr) return;
    HWND w = hwnd_;
    detach();
    DestroyWindow(w);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto keep = self->shared_from_this();  // a handler may drop the last other reference
    return self->handle(message, wparam, lparam);
  }

 private:
  template <class R, class F>
  R live(F f) {
    return on_live_window<R>(*main_, hwnd_, f);
  }

  // The bounds of the monitor that holds the window.
  static MonitorArea monitor_area(HWND w) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info))
      return kUnboundedArea;
    const RECT& r = info.rcMonitor;
    return MonitorArea{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
                       static_cast<double>(r.bottom - r.top)};
  }

  double scale() const {
    UINT dpi = hwnd_ != nullptr ? GetDpiForWindow(hwnd_) : 0;
    return (dpi != 0 ? dpi : kBaseDpi) / kBaseDpi;
  }

  // The outer size of a window whose page area is `width` x `height`: the
  // same without a system frame.
  SIZE outer_for_inner(int width, int height, UINT dpi = 0) const {
    if (!config_.decorations) return SIZE{width, height};
    RECT r{0, 0, width, height};
    if (dpi == 0) dpi = static_cast<UINT>(scale() * kBaseDpi);
    AdjustWindowRectExForDpi(&r, style_, FALSE, ex_style_, dpi);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  void fire(const WindowEvent& e) {
    auto handlers = handlers_;
    for (auto& h : handlers) h(e);
  }

  void detach() {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    icon_.reset();
  }

  // Which border a point on a frameless, resizable window grabs.
  LRESULT resize_edge(LPARAM lparam) const {
    RECT r;
    GetWindowRect(hwnd_, &r);
    UINT dpi = static_cast<UINT>(scale() * kBaseDpi);
    int border = GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    bool left = x < r.left + border, right = x >= r.right - border;
    bool top = y < r.top + border, bottom = y >= r.bottom - border;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    return HTCLIENT;
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND w = hwnd_;
    switch (message) {
      case WM_NCCALCSIZE:
        if (!config_.decorations && wparam) {
          // No frame: the page area is the whole window. Maximised, the
          // window would hang over the monitor's edges by its border.
          if (IsZoomed(w)) {
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info))
              reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0] = info.rcWork;
          }
          return 0;
        }
        break;
      case WM_NCHITTEST:
        if (!config_.decorations) return config_.resizable && !IsZoomed(w) ? resize_edge(lparam) : HTCLIENT;
        break;
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        double s = scale();
        SIZE frame = outer_for_inner(0, 0);
        if (minimum_.width) limits->ptMinTrackSize.x = to_px(*minimum_.width * s) + frame.cx;
        if (minimum_.height) limits->ptMinTrackSize.y = to_px(*minimum_.height * s) + frame.cy;
        if (config_.max_width) limits->ptMaxTrackSize.x = to_px(*config_.max_width * s) + frame.cx;
        if (config_.max_height) limits->ptMaxTrackSize.y = to_px(*config_.max_height * s) + frame.cy;
        return 0;
      }
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(w, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        fire({WindowEventKind::ScaleFactorChanged, {}});
        return 0;
      }
      case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
          fire({WindowEventKind::Resized, {LOWORD(lparam), HIWORD(lparam)}});
        break;
      case WM_MOVE:
        if (!IsIconic(w)) fire({WindowEventKind::Moved, {}});
        break;
      case WM_SETFOCUS:
        fire({WindowEventKind::Focused, {}});
        break;
      case WM_KILLFOCUS:
        fire({WindowEventKind::Unfocused, {}});
        break;
      case WM_ERASEBKGND:
        if (config_.transparent) return 1;
        break;
      case WM_CLOSE:
        // Nothing objects to closing: the window goes.
        fire({WindowEventKind::CloseRequested, {}});
        if (hwnd_ != nullptr) DestroyWindow(w);
        return 0;
      case WM_DESTROY: {
        fire({WindowEventKind::Destroyed, {}});
        handlers_.clear();
        detach();
        if (on_destroyed_) on_destroyed_(*this);
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(w, message, wparam, lparam);
  }

  std::shared_ptr<MainThread> main_;
  WindowConfig config_;
  MinimumSize minimum_{config_.min_width, config_.min_height};  // lowered by a page's smaller request
  DestroyedHook on_destroyed_;
  HWND hwnd_ = nullptr;
  win::IconHandle icon_;
  DWORD style_ = 0, ex_style_ = 0;
  std::vector<WindowEventHandler> handlers_;
};

Status register_window_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Window::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{win::last_error_text()};
  return Status{};
}

// ---------------------------------------------------------------- application

class Win32App final : public WindowsShellApp {
 public:
  Win32App(std::shared_ptr<MainThread> main, AppContext context, WindowsShellOptions options, InvokeHandler invoke,
           SetupHook setup)
      // No page is ever loaded, so no page listens.
      : WindowsShellApp(std::move(context), std::move(invoke), [](const std::string&, const std::string&, const json&) {}),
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
    if (Status s = create_window(*main); !s.ok()) return setup_failed("the window \"main\" could not be created: " + s.error());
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

  std::shared_ptr<MainThread> main_;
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
    auto main = std::make_shared<MainThread>();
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
