// Windows that exist only to receive messages (the main thread's work, the
// hotkeys, the tray's notifications). Each owns its window and a share of its
// window class: the class is registered with the first window of its name and
// unregistered when the last one has gone.
#pragma once

#include "platform/windows/win32.h"  // windows.h first

#include <functional>
#include <memory>
#include <optional>

#include "core/result.h"

namespace quorix::win {

// Answers a message, or gives nothing to leave it to the system's default handling.
using MessageHandler = std::function<std::optional<LRESULT>(HWND window, UINT message, WPARAM wparam, LPARAM lparam)>;

enum class MessageWindowKind {
  // Hears what is sent or posted to it, never a broadcast.
  MessageOnly,
  // A hidden top-level tool window: hears broadcasts ("TaskbarCreated") too.
  HiddenTopLevel,
};

class MessageWindow {
 public:
  // Holds no window.
  MessageWindow() = default;

  // Creates a window of the class `class_name` on the calling thread, which
  // then runs its messages and is the only one that may destroy it. The
  // handler hears every message from the window's creation on, until the
  // window is destroyed by its owner (it does not hear that end) or by the
  // system.
  static Result<MessageWindow> create(const wchar_t* class_name, MessageHandler handler,
                                      MessageWindowKind kind = MessageWindowKind::MessageOnly);

  MessageWindow(MessageWindow&&) noexcept = default;
  MessageWindow& operator=(MessageWindow&& o) noexcept;
  ~MessageWindow() { reset(); }

  // Null when there is no window, also once the system destroyed it.
  HWND get() const;
  explicit operator bool() const { return get() != nullptr; }

  // Destroys the window now (a handler may do this to its own window) and
  // gives up the class share.
  void reset();

 private:
  struct State;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  std::shared_ptr<State> state_;
};

}  // namespace quorix::win
