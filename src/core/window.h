// What native code may do with a window of the desktop shell. The shell hands
// these out by label; an operation called off the main thread is forwarded to
// the main thread by the implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorix {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Monitor {
  std::string name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
};

enum class WindowEventKind {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,    // focus gained
  Unfocused,  // focus lost
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind;
  PhysicalSize size;  // for Resized
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;

  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_content_protected(bool on) = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status close() = 0;
  // Logical pixels when `logical`, else physical.
  virtual Status set_size(double width, double height, bool logical) = 0;
  virtual Status set_position(double x, double y, bool logical) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  // The top-left corner of the window with its frame, physical pixels.
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Status start_dragging() = 0;
  // The handler lives as long as the window.
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

}  // namespace quorix
