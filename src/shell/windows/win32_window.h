// A top-level Win32 window: the Window that native code and the page's window
// service drive. Its operations run on the main thread's loop.
#pragma once

#include "platform/windows/win32.h"  // windows.h first

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.h"
#include "core/window.h"
#include "platform/windows/handle.h"
#include "shell/window_bounds.h"
#include "shell/window_minimum.h"
#include "shell/windows/main_thread.h"

namespace quorix {

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  using DestroyedHook = std::function<void(Win32Window&)>;

  Win32Window(std::shared_ptr<Win32MainThread> main, const WindowConfig& config, DestroyedHook on_destroyed)
      : main_(std::move(main)), config_(config), on_destroyed_(std::move(on_destroyed)) {}

  std::string label() const override { return config_.label; }
  HWND hwnd() const { return hwnd_; }

  Status set_always_on_top(bool on) override;
  Status set_content_protected(bool on) override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status close() override;
  // Both stay on the monitor that holds the window, frame included.
  Status set_size(double width, double height, bool logical) override;
  Status set_position(double x, double y, bool logical) override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Status start_dragging() override;
  void on_window_event(WindowEventHandler handler) override;

  // ---- main thread only

  // Creates the native window; the window procedure reaches this object
  // through the window's user data from its first message on.
  Status create(const std::wstring& title, const Image* icon);

  // Destroys the native window without reporting it (the application is going away).
  void dispose();

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  template <class R, class F>
  R live(F f);

  // The bounds of the monitor that holds the window.
  static MonitorArea monitor_area(HWND w);

  double scale() const;
  // The outer size of a window whose page area is `width` x `height`: the
  // same without a system frame.
  SIZE outer_for_inner(int width, int height, UINT dpi = 0) const;

  void fire(const WindowEvent& e);
  void detach();
  // Which border a point on a frameless, resizable window grabs.
  LRESULT resize_edge(LPARAM lparam) const;

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  std::shared_ptr<Win32MainThread> main_;
  WindowConfig config_;
  MinimumSize minimum_{config_.min_width, config_.min_height};  // lowered by a page's smaller request
  DestroyedHook on_destroyed_;
  HWND hwnd_ = nullptr;
  win::IconHandle icon_;
  DWORD style_ = 0, ex_style_ = 0;
  std::vector<WindowEventHandler> handlers_;
};

// Registers the class of the program's windows; a class registered before is no failure.
Status register_window_class();

}  // namespace quorix
