// The thread that runs the Win32 message loop, and how other threads hand it work.
#pragma once

#include "platform/windows/win32.h"  // windows.h first

#include <functional>
#include <mutex>
#include <thread>

#include "core/result.h"
#include "platform/windows/message_window.h"

namespace quorix {

// The thread that runs the message loop, and a hidden message window on it
// through which other threads hand it work. Work goes through a window rather
// than the thread's queue so that modal loops (menus, moving a window) run it too.
class Win32MainThread {
 public:
  // The calling thread is the loop's.
  Win32MainThread() : id_(std::this_thread::get_id()) {}

  Status start();

  bool here() const { return std::this_thread::get_id() == id_; }

  // Queues `fn` for the loop; false once the loop's window is gone.
  bool post(std::function<void()> fn);

  // On the main thread: refuses further work and drops what is queued.
  void stop();

 private:
  std::thread::id id_;
  std::mutex mu_;
  win::MessageWindow window_;
};

}  // namespace quorix
