#include "shell/windows/win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>

#include "desktop/windows/window_flags.h"
#include "platform/windows/error_text.h"
#include "platform/windows/icon.h"
#include "platform/windows/text.h"
#include "shell/live_window.h"
#include "shell/wait_on_loop.h"

namespace quorix {
namespace {

constexpr wchar_t kWindowClass[] = L"QuorixWindow";
constexpr double kBaseDpi = 96.0;

int to_px(double value) { return static_cast<int>(std::lround(value)); }

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) return x;
  return static_cast<UINT>(kBaseDpi);
}

// Runs `f` on the main thread and gives its result; called from another
// thread it waits for the loop to run it (or fails once the loop has ended).
template <class F>
auto on_main(Win32MainThread& main, F f) -> decltype(f()) {
  return wait_on_loop(main, std::move(f));
}

}  // namespace

template <class R, class F>
R Win32Window::live(F f) {
  return on_live_window<R>(*main_, hwnd_, f);
}

Status Win32Window::set_always_on_top(bool on) {
  return live<Status>([&](HWND w) { return set_window_topmost(w, on); });
}

Status Win32Window::set_content_protected(bool on) {
  return live<Status>([&](HWND w) { return set_window_excluded_from_capture(w, on); });
}

Result<bool> Win32Window::is_visible() {
  return live<Result<bool>>([](HWND w) { return Result<bool>(IsWindowVisible(w) != FALSE); });
}

Result<bool> Win32Window::is_minimized() {
  return live<Result<bool>>([](HWND w) { return Result<bool>(IsIconic(w) != FALSE); });
}

Status Win32Window::show() {
  return live<Status>([](HWND w) {
    // A window minimised before it was hidden comes back restored.
    ShowWindow(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
    return Status{};
  });
}

Status Win32Window::hide() {
  return live<Status>([](HWND w) {
    ShowWindow(w, SW_HIDE);
    return Status{};
  });
}

Status Win32Window::set_focus() {
  return live<Status>([](HWND w) {
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    // The system may refuse the foreground to a process that is not in
    // front; the window then only flashes in the taskbar.
    SetForegroundWindow(w);
    SetFocus(w);
    return Status{};
  });
}

Status Win32Window::minimize() {
  return live<Status>([](HWND w) {
    ShowWindow(w, SW_MINIMIZE);
    return Status{};
  });
}

Status Win32Window::unminimize() {
  return live<Status>([](HWND w) {
    if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
    return Status{};
  });
}

Status Win32Window::close() {
  return live<Status>([](HWND w) {
    SendMessageW(w, WM_CLOSE, 0, 0);
    return Status{};
  });
}

Status Win32Window::set_size(double width, double height, bool logical) {
  return live<Status>([&](HWND w) -> Status {
    double s = logical ? scale() : 1.0;
    SIZE frame = outer_for_inner(0, 0);
    MonitorArea m = monitor_area(w);
    m.width -= frame.cx;
    m.height -= frame.cy;
    PixelPair inner = size_within(width * s, height * s, m);
    // A request below the configured minimum lowers it (WM_GETMINMAXINFO reads it).
    minimum_ =
        minimum_after_request({config_.min_width, config_.min_height}, inner.first / scale(), inner.second / scale());
    SIZE outer = outer_for_inner(inner.first, inner.second);
    if (!SetWindowPos(w, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Error{win::last_error_text()};
    return Status{};
  });
}

Status Win32Window::set_position(double x, double y, bool logical) {
  return live<Status>([&](HWND w) -> Status {
    double s = logical ? scale() : 1.0;
    PixelPair at = position_within(x * s, y * s, monitor_area(w));
    if (!SetWindowPos(w, nullptr, at.first, at.second, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
      return Error{win::last_error_text()};
    return Status{};
  });
}

Result<PhysicalSize> Win32Window::outer_size() {
  return live<Result<PhysicalSize>>([](HWND w) -> Result<PhysicalSize> {
    RECT r;
    if (!GetWindowRect(w, &r)) return Error{win::last_error_text()};
    return PhysicalSize{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
  });
}

Result<PhysicalPosition> Win32Window::outer_position() {
  return live<Result<PhysicalPosition>>([](HWND w) -> Result<PhysicalPosition> {
    RECT r;
    if (!GetWindowRect(w, &r)) return Error{win::last_error_text()};
    return PhysicalPosition{r.left, r.top};
  });
}

Result<std::optional<Monitor>> Win32Window::current_monitor() {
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

// Whether the primary mouse button is down: as this thread has taken its
// messages (a press taken, its release not yet), or on the device (a press
// that went to another thread's window, such as the web view's). Either way
// a release the thread has not yet taken still ends the move loop at once.
static bool primary_button_down() {
  if (GetKeyState(VK_LBUTTON) & 0x8000) return true;
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(primary) & 0x8000) != 0;
}

Status Win32Window::start_dragging() {
  return live<Status>([](HWND w) {
    // The system's move loop runs until the button comes up. Started after a
    // release that has already gone by (a tap, a quick click), it would wait
    // for one that never comes, the window following the pointer: it starts
    // only while the button is still down.
    if (!primary_button_down()) return Status{};
    // The system's own move loop, as if the press had been on a title bar.
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    return Status{};
  });
}

void Win32Window::on_window_event(WindowEventHandler handler) {
  (void)on_main(*main_, [&]() -> Status {
    handlers_.push_back(std::move(handler));
    return Status{};
  });
}

Status Win32Window::create(const std::wstring& title, const Image* icon) {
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

  HWND w = CreateWindowExW(ex_style_, kWindowClass, title.c_str(), style_, x, y, outer.cx, outer.cy, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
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

void Win32Window::dispose() {
  if (hwnd_ == nullptr) return;
  HWND w = hwnd_;
  detach();
  DestroyWindow(w);
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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

MonitorArea Win32Window::monitor_area(HWND w) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info)) return kUnboundedArea;
  const RECT& r = info.rcMonitor;
  return MonitorArea{static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
                     static_cast<double>(r.bottom - r.top)};
}

double Win32Window::scale() const {
  UINT dpi = hwnd_ != nullptr ? GetDpiForWindow(hwnd_) : 0;
  return (dpi != 0 ? dpi : kBaseDpi) / kBaseDpi;
}

SIZE Win32Window::outer_for_inner(int width, int height, UINT dpi) const {
  if (!config_.decorations) return SIZE{width, height};
  RECT r{0, 0, width, height};
  if (dpi == 0) dpi = static_cast<UINT>(scale() * kBaseDpi);
  AdjustWindowRectExForDpi(&r, style_, FALSE, ex_style_, dpi);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void Win32Window::fire(const WindowEvent& e) {
  auto handlers = handlers_;
  for (auto& h : handlers) h(e);
}

void Win32Window::detach() {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  icon_.reset();
}

LRESULT Win32Window::resize_edge(LPARAM lparam) const {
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

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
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
      if (wparam != SIZE_MINIMIZED) fire({WindowEventKind::Resized, {LOWORD(lparam), HIWORD(lparam)}});
      break;
    case WM_MOVE:
      if (!IsIconic(w)) fire({WindowEventKind::Moved, {}});
      break;
    case WM_SETFOCUS: fire({WindowEventKind::Focused, {}}); break;
    case WM_KILLFOCUS: fire({WindowEventKind::Unfocused, {}}); break;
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
    default: break;
  }
  return DefWindowProcW(w, message, wparam, lparam);
}

Status register_window_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &Win32Window::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return Error{win::last_error_text()};
  return Status{};
}

}  // namespace quorix
